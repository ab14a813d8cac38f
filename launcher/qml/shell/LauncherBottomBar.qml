import QtQuick
import QtQuick.Layouts
import Quorentix.Launcher

// A bar along the bottom of the content with a split launch button at its right edge.
Rectangle {
    id: bar

    property bool launchEnabled: false

    height: 72
    implicitHeight: 72
    color: "transparent"

    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: 1
        color: themeManager.borderSoft
        opacity: 0.45
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: themeManager.pagePadding
        anchors.rightMargin: themeManager.pagePadding
        spacing: 0

        Item { Layout.fillWidth: true }

        RowLayout {
            Layout.alignment: Qt.AlignVCenter
            spacing: 0

            PrimaryButton {
                id: launchButton
                objectName: "launchButton"
                Layout.preferredWidth: 300
                iconKey: "launch"
                text: i18n.t("launchSelectedApp", i18n.language)
                enabled: bar.launchEnabled
                onClicked: launcherController.launchSelectedApp()
            }

            Rectangle {
                objectName: "separator"
                Layout.preferredWidth: 1
                Layout.preferredHeight: themeManager.controlHeight
                color: themeManager.withAlpha(themeManager.textMain, 0.25)
                visible: launchButton.enabled
            }

            Rectangle {
                objectName: "playButton"
                Layout.preferredWidth: themeManager.controlHeight
                Layout.preferredHeight: themeManager.controlHeight
                radius: themeManager.buttonRadius
                color: launchButton.enabled ? themeManager.accentBlue : themeManager.bgPanelSoft
                border.width: 1
                border.color: launchButton.enabled ? themeManager.borderActive : themeManager.borderSoft
                opacity: launchButton.enabled ? 1.0 : 0.6

                ThemedIcon {
                    anchors.centerIn: parent
                    iconKey: "play"
                    iconScale: 0.5
                    tint: themeManager.textMain
                }

                HoverHandler {
                    objectName: "cursorArea"
                    cursorShape: launchButton.enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
                }

                TapHandler {
                    objectName: "playTap"
                    onTapped: {
                        if (launchButton.enabled)
                            launcherController.launchSelectedApp()
                    }
                }

                // A double click launches once.
                ClickRunGuard {
                    anchors.fill: parent
                    z: 1
                }
            }
        }
    }
}
