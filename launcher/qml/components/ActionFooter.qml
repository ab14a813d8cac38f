import QtQuick
import QtQuick.Layouts

// A footer panel with a hint, an optional refresh button and an optional launch button for the
// application selected in the catalogue.
Rectangle {
    id: footer

    property string hintText: ""
    property string selectedProductName: ""
    property bool showRefresh: false
    property bool showLaunch: false
    property bool launchEnabled: false

    height: 84
    implicitHeight: 84
    radius: themeManager.panelRadius
    color: themeManager.bgPanel
    border.width: 1
    border.color: themeManager.borderSoft
    clip: true

    Rectangle {
        anchors.fill: parent
        radius: footer.radius
        gradient: Gradient {
            GradientStop { position: 0.0; color: themeManager.withAlpha(themeManager.textMain, 0.03) }
            GradientStop { position: 1.0; color: "transparent" }
        }
    }

    Rectangle {
        objectName: "topLine"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: 1
        opacity: footer.launchEnabled ? 0.5 : 0.18
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0.0; color: "transparent" }
            GradientStop { position: 0.5; color: themeManager.borderActive }
            GradientStop { position: 1.0; color: "transparent" }
        }
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 20
        anchors.rightMargin: 20
        spacing: 16

        ColumnLayout {
            objectName: "textColumn"
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            spacing: 3

            Text {
                objectName: "hintText"
                Layout.fillWidth: true
                text: footer.hintText
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                color: footer.launchEnabled ? themeManager.textMain : themeManager.textMuted
                font.pixelSize: 15
            }

            Text {
                objectName: "pressLaunchText"
                Layout.fillWidth: true
                visible: footer.selectedProductName !== "" && footer.launchEnabled
                text: i18n.t("pressLaunch", i18n.language)
                color: themeManager.textMuted
                font.pixelSize: 12
            }
        }

        SecondaryButton {
            objectName: "refreshButton"
            Layout.alignment: Qt.AlignVCenter
            compact: true
            visible: footer.showRefresh
            text: i18n.t("refresh", i18n.language)
            onClicked: launcherController.refresh()
        }

        PrimaryButton {
            objectName: "launchButton"
            Layout.alignment: Qt.AlignVCenter
            Layout.preferredWidth: 200
            visible: footer.showLaunch
            enabled: footer.launchEnabled
            text: i18n.t("launch", i18n.language)
            onClicked: launcherController.launchSelectedApp()
        }
    }
}
