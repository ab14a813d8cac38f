import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorentix.Launcher

// The about page: brand, title, version and theme badges, a short description, the user manual
// button and the launcher's base folder and last status line. It scrolls where the window is
// too low for the whole panel.
Item {
    id: page

    // The controller's status is a translation key; the values it names (product and folder
    // names) are put in place of %1, %2, ... as they stand, in one pass.
    function statusText() {
        const values = launcherController.statusArguments || []
        return i18n.t(launcherController.statusMessage, i18n.language).replace(/%([1-9])/g, function(whole, n) {
            return n <= values.length ? values[n - 1] : whole
        })
    }

    ScrollView {
        id: aboutScroll
        objectName: "aboutScroll"
        anchors.fill: parent
        anchors.leftMargin: 15
        anchors.rightMargin: themeManager.pagePadding
        anchors.bottomMargin: themeManager.pagePadding
        clip: true
        padding: 0
        contentWidth: availableWidth
        ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

        ColumnLayout {
            width: aboutScroll.availableWidth
            spacing: themeManager.sectionSpacing

            GlassPanel {
                objectName: "aboutPanel"
                Layout.fillWidth: true
                implicitHeight: aboutColumn.implicitHeight + 36
                Layout.preferredHeight: implicitHeight

                Column {
                    id: aboutColumn
                    objectName: "aboutColumn"
                    anchors.fill: parent
                    anchors.margins: 24
                    spacing: 16

                    BrandMark {
                        objectName: "aboutBrand"
                        width: 56
                        height: 56
                    }

                    Text {
                        objectName: "aboutTitle"
                        text: i18n.t("launcherTitle", i18n.language)
                        color: themeManager.textMain
                        font.pixelSize: 22
                        font.weight: Font.DemiBold
                    }

                    Row {
                        spacing: 10

                        StatusBadge {
                            objectName: "versionBadge"
                            label: i18n.t("versionLabel", i18n.language) + " " + launcherController.version
                            accentColor: themeManager.accentBlue
                        }

                        StatusBadge {
                            objectName: "themeBadge"
                            label: themeManager.effectiveTheme === "light" ? i18n.t("themeLight", i18n.language)
                                                                            : i18n.t("themeDark", i18n.language)
                            accentColor: themeManager.accentPurple
                        }
                    }

                    Text {
                        objectName: "aboutDescription"
                        width: aboutColumn.width
                        text: i18n.t("aboutDescription", i18n.language)
                        color: themeManager.textSecondary
                        font.pixelSize: 14
                        lineHeight: 1.45
                        lineHeightMode: Text.ProportionalHeight
                        wrapMode: Text.WordWrap
                    }

                    SecondaryButton {
                        objectName: "openManualButton"
                        iconKey: "about"
                        text: i18n.t("openUserManual", i18n.language)
                        onClicked: launcherController.openUserManual(i18n.language)
                    }

                    Rectangle {
                        width: aboutColumn.width
                        height: 1
                        color: themeManager.borderSoft
                        opacity: 0.45
                    }

                    // Folder names and the controller's status come from outside: plain text only.
                    Text {
                        objectName: "basePathLine"
                        width: aboutColumn.width
                        text: i18n.t("basePath", i18n.language) + ": " + launcherController.basePath
                        textFormat: Text.PlainText
                        color: themeManager.textMuted
                        font.pixelSize: 12
                        wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                    }

                    Text {
                        objectName: "statusLine"
                        width: aboutColumn.width
                        text: i18n.t("status", i18n.language) + ": " + page.statusText()
                        textFormat: Text.PlainText
                        color: themeManager.textMuted
                        font.pixelSize: 12
                        wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                    }
                }
            }
        }
    }
}
