import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Basic
import QtQuick.Layouts
import "TextFill.js" as TextFill

// The strip of a running install search: status, found count, progress, detail, the folder being
// scanned and a cancel button. It grows open when a search starts and folds away when it ends.
Item {
    id: strip

    readonly property bool active: installSearchService.running

    implicitHeight: active ? panel.implicitHeight : 0
    clip: true

    Behavior on implicitHeight { NumberAnimation { duration: 180; easing.type: Easing.OutCubic } }

    GlassPanel {
        id: panel
        objectName: "searchPanel"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        implicitHeight: contentColumn.implicitHeight + 28
        opacity: strip.active ? 1 : 0
        visible: opacity > 0.01

        Behavior on opacity { NumberAnimation { duration: 150; easing.type: Easing.Linear } }

        ColumnLayout {
            id: contentColumn
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.margins: 14
            spacing: 8

            RowLayout {
                Layout.fillWidth: true
                spacing: 10

                ThemedIcon {
                    Layout.alignment: Qt.AlignVCenter
                    iconKey: "search"
                    iconScale: 0.72
                    tint: themeManager.textSecondary
                }

                Text {
                    objectName: "searchStatus"
                    Layout.fillWidth: true
                    text: i18n.t(installSearchService.statusKey, i18n.language)
                    color: themeManager.textMain
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                    elide: Text.ElideRight
                }

                Text {
                    objectName: "searchFound"
                    visible: installSearchService.foundCount > 0
                    text: TextFill.fill(i18n.t("installSearchFound", i18n.language), installSearchService.foundCount)
                    color: themeManager.textMain
                    font.pixelSize: 12
                    font.weight: Font.DemiBold
                }

                SecondaryButton {
                    objectName: "searchCancel"
                    z: 2
                    text: i18n.t("installSearchCancel", i18n.language)
                    iconKey: "close"
                    compact: true
                    active: true
                    accentColor: themeManager.accentDanger
                    onClicked: installSearchService.cancel()
                }
            }

            ThemedProgressBar {
                objectName: "searchProgress"
                Layout.fillWidth: true
                value: installSearchService.progress
            }

            Text {
                objectName: "searchDetail"
                Layout.fillWidth: true
                visible: installSearchService.statusDetail !== ""
                text: installSearchService.statusDetail
                textFormat: Text.PlainText
                color: themeManager.textMuted
                font.pixelSize: 11
                wrapMode: Text.WordWrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }

            Text {
                objectName: "searchPath"
                Layout.fillWidth: true
                visible: installSearchService.currentPath !== ""
                text: TextFill.fill(i18n.t("installSearchScanning", i18n.language), installSearchService.currentPath)
                textFormat: Text.PlainText
                color: themeManager.textMuted
                font.pixelSize: 12
                wrapMode: Text.NoWrap
                elide: Text.ElideMiddle
            }
        }
    }
}
