import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quorentix.Launcher

// The settings page: theme, language, launcher update channel and the update and start-up
// switches. It keeps nothing itself: each control shows a service property and writes it on a
// tap or toggle; the services store the values and act on them.
Item {
    id: page

    readonly property var themeChoices: [
        { id: "system", key: "themeSystem", top: "#F3F5F7", bottom: "#B7C0CB" },
        { id: "dark", key: "themeDark", top: "#132238", bottom: "#07111F" },
        { id: "light", key: "themeLight", top: "#F7F8FA", bottom: "#D5DCE3" }
    ]
    readonly property var languageChoices: [
        { code: "ru", key: "languageRu" }, { code: "en", key: "languageEn" },
        { code: "de", key: "languageDe" }, { code: "fr", key: "languageFr" },
        { code: "es", key: "languageEs" }, { code: "it", key: "languageIt" },
        { code: "nl", key: "languageNl" }, { code: "cs", key: "languageCs" }
    ]
    readonly property var channelChoices: [
        { id: "stable", key: "updateChannelStable" }, { id: "test", key: "updateChannelTest" }
    ]

    component Heading: Text {
        property string key
        Layout.fillWidth: true
        text: i18n.t(key, i18n.language)
        color: themeManager.textMain
        font.pixelSize: 15
        font.weight: Font.DemiBold
    }

    component Divider: Rectangle {
        Layout.fillWidth: true
        Layout.preferredHeight: 1
        color: themeManager.borderSoft
        opacity: 0.45
    }

    component TileLabel: Text {
        property bool selected: false
        color: selected ? themeManager.textMain : themeManager.textSecondary
        font.weight: selected ? Font.DemiBold : Font.Normal
    }

    component Tile: Rectangle {
        id: tile
        property bool selected: false
        // What the tile's label says; screen readers and the end-to-end driver see the tile as a
        // button of that name.
        property string label: ""
        signal tapped()
        Accessible.role: Accessible.Button
        Accessible.name: label
        Accessible.selectable: true
        Accessible.selected: selected
        Accessible.onPressAction: tile.tapped()
        activeFocusOnTab: true
        Keys.onSpacePressed: tile.tapped()
        Keys.onReturnPressed: tile.tapped()
        Keys.onEnterPressed: tile.tapped()
        border.width: selected ? 2 : 1
        border.color: selected ? themeManager.borderActive : themeManager.borderSoft
        color: themeManager.bgPanelSoft

        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: tile.tapped()
        }

        FocusRing {
            shown: tile.activeFocus
            radius: tile.radius + 3
        }

        // A double click is one tap: the first one's write is not written again.
        ClickRunGuard {
            anchors.fill: parent
        }
    }

    // A switch that shows a service value. After the user's toggle is written, a service that
    // refused or normalised the value leaves the switch where it holds the value, not where the
    // finger left it.
    component SwitchRow: RowLayout {
        id: row
        property string titleKey
        property string hintKey
        property bool value: false
        signal written(bool on)

        Layout.fillWidth: true
        spacing: 12

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 4

            Text {
                Layout.fillWidth: true
                text: i18n.t(row.titleKey, i18n.language)
                color: themeManager.textMain
                font.pixelSize: 14
                wrapMode: Text.WordWrap
            }

            Text {
                Layout.fillWidth: true
                text: i18n.t(row.hintKey, i18n.language)
                color: themeManager.textSecondary
                font.pixelSize: 13
                wrapMode: Text.WordWrap
            }
        }

        ThemedSwitch {
            id: toggle
            objectName: row.objectName + "Switch"
            Accessible.name: i18n.t(row.titleKey, i18n.language)
            checked: row.value
            onToggled: {
                row.written(checked)
                if (checked !== row.value)
                    checked = Qt.binding(function() { return row.value })
            }
        }
    }

    ScrollView {
        id: settingsScroll
        objectName: "settingsScroll"
        anchors.fill: parent
        anchors.leftMargin: 15
        anchors.rightMargin: themeManager.pagePadding
        anchors.bottomMargin: themeManager.pagePadding
        clip: true
        padding: 0
        contentWidth: availableWidth
        ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

        ColumnLayout {
            width: settingsScroll.availableWidth
            spacing: themeManager.sectionSpacing

            GlassPanel {
                objectName: "settingsPanel"
                Layout.fillWidth: true
                implicitHeight: settingsColumn.implicitHeight + 28
                Layout.preferredHeight: implicitHeight

                ColumnLayout {
                    id: settingsColumn
                    objectName: "settingsColumn"
                    anchors.fill: parent
                    anchors.margins: 18
                    spacing: 18

                    Heading { key: "theme" }

                    // Tiles of a fixed size that wrap to the next line where the panel is
                    // narrower than a row of them.
                    Flow {
                        objectName: "themeFlow"
                        Layout.fillWidth: true
                        spacing: 12

                        Repeater {
                            model: page.themeChoices

                            Tile {
                                id: themeTile
                                label: i18n.t(modelData.key, i18n.language)
                                required property var modelData
                                objectName: "themeTile_" + modelData.id
                                width: 148
                                height: 92
                                radius: themeManager.cardRadius
                                selected: themeManager.themeMode === modelData.id
                                onTapped: themeManager.themeMode = modelData.id

                                Column {
                                    anchors.fill: parent
                                    anchors.margins: 12
                                    spacing: 8

                                    Rectangle {
                                        width: parent.width
                                        height: 36
                                        radius: 8
                                        border.width: 1
                                        border.color: themeManager.borderSoft
                                        gradient: Gradient {
                                            GradientStop { position: 0.0; color: themeTile.modelData.top }
                                            GradientStop { position: 1.0; color: themeTile.modelData.bottom }
                                        }
                                    }

                                    TileLabel {
                                        selected: themeTile.selected
                                        text: i18n.t(themeTile.modelData.key, i18n.language)
                                        font.pixelSize: 13
                                    }
                                }
                            }
                        }
                    }

                    Divider {}

                    Heading { key: "language" }

                    Flow {
                        objectName: "languageFlow"
                        Layout.fillWidth: true
                        spacing: 10

                        Repeater {
                            model: page.languageChoices

                            Tile {
                                id: languageTile
                                label: i18n.t(modelData.key, i18n.language)
                                required property var modelData
                                objectName: "languageTile_" + modelData.code
                                width: 148
                                height: 48
                                radius: themeManager.buttonRadius
                                selected: themeManager.uiLanguage === modelData.code
                                border.width: 1
                                color: selected ? themeManager.withAlpha(themeManager.accentBlue, 0.18)
                                                : themeManager.bgPanelSoft
                                onTapped: themeManager.uiLanguage = modelData.code

                                Row {
                                    anchors.centerIn: parent
                                    spacing: 10

                                    Image {
                                        anchors.verticalCenter: parent.verticalCenter
                                        width: 22
                                        height: 16
                                        sourceSize: Qt.size(44, 32)
                                        fillMode: Image.PreserveAspectFit
                                        smooth: true
                                        source: launcherController.flagUrl(languageTile.modelData.code)
                                    }

                                    TileLabel {
                                        anchors.verticalCenter: parent.verticalCenter
                                        selected: languageTile.selected
                                        text: i18n.t(languageTile.modelData.key, i18n.language)
                                        font.pixelSize: 14
                                    }
                                }
                            }
                        }
                    }

                    Divider {}

                    Heading { key: "updateChannel" }

                    Text {
                        Layout.fillWidth: true
                        text: i18n.t("updateChannelHint", i18n.language)
                        color: themeManager.textSecondary
                        font.pixelSize: 13
                        wrapMode: Text.WordWrap
                    }

                    Flow {
                        objectName: "channelFlow"
                        Layout.fillWidth: true
                        spacing: 12

                        Repeater {
                            model: page.channelChoices

                            Tile {
                                id: channelTile
                                label: i18n.t(modelData.key, i18n.language)
                                required property var modelData
                                objectName: "channelTile_" + modelData.id
                                width: 168
                                height: 48
                                radius: themeManager.buttonRadius
                                // The service stores "test" for "beta" and "dev" and "stable" for
                                // anything else: Production is the tile of every value but "test".
                                selected: modelData.id === "test" ? updateService.updateChannel === "test"
                                                                  : updateService.updateChannel !== "test"
                                color: !selected ? themeManager.bgPanelSoft
                                       : modelData.id === "test" ? themeManager.withAlpha(themeManager.accentWarning, 0.22)
                                                                 : themeManager.withAlpha(themeManager.accentBlue, 0.18)
                                onTapped: updateService.updateChannel = modelData.id

                                TileLabel {
                                    anchors.centerIn: parent
                                    selected: channelTile.selected
                                    text: i18n.t(channelTile.modelData.key, i18n.language)
                                    font.pixelSize: 14
                                }
                            }
                        }
                    }

                    Text {
                        objectName: "testChannelNote"
                        Layout.fillWidth: true
                        visible: updateService.testUpdateChannel
                        text: i18n.t("updateChannelTestActive", i18n.language)
                        font.pixelSize: 12
                        wrapMode: Text.WordWrap
                        color: themeManager.effectiveTheme === "light" ? Qt.darker(themeManager.accentWarning, 1.15)
                                                                       : themeManager.accentWarning
                    }

                    Divider {}

                    Heading { key: "updatesSectionTitle" }

                    SwitchRow {
                        objectName: "autoUpdateLauncher"
                        titleKey: "autoUpdateLauncher"
                        hintKey: "autoUpdateLauncherHint"
                        value: updateService.autoUpdateLauncher
                        onWritten: function(on) { updateService.autoUpdateLauncher = on }
                    }

                    SwitchRow {
                        objectName: "silentUpdateDownload"
                        titleKey: "silentUpdateDownload"
                        hintKey: "silentUpdateDownloadHint"
                        value: updateService.silentUpdateDownload
                        onWritten: function(on) { updateService.silentUpdateDownload = on }
                    }

                    Divider { visible: autoStartManager.supported }

                    Heading {
                        objectName: "startupHeading"
                        key: "startup"
                        visible: autoStartManager.supported
                    }

                    SwitchRow {
                        objectName: "startWithWindows"
                        titleKey: "startWithWindows"
                        hintKey: "startWithWindowsHint"
                        visible: autoStartManager.supported
                        value: autoStartManager.enabled
                        onWritten: function(on) { autoStartManager.enabled = on }
                    }
                }
            }

            Item {
                Layout.preferredHeight: themeManager.pagePadding
            }
        }
    }
}
