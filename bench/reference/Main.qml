import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// Five pages of a few dozen items each, all created at start (a StackLayout builds every child).
ApplicationWindow {
    id: window
    width: 1280
    height: 800
    visible: true
    title: "same-module reference"

    // The tab bar keeps laying itself out for about half a second after the first frame (some
    // thirty frames), which a static window does not: with "--static" the same pages are switched
    // by a row of plain tab buttons, so the reference draws its first frames and then stays idle.
    header: staticReference ? staticTabs : tabs

    property int currentPage: staticReference ? 0 : tabs.currentIndex

    TabBar {
        id: tabs
        visible: !staticReference
        Repeater {
            model: 5
            TabButton { text: "Page " + (index + 1) }
        }
    }

    Row {
        id: staticTabs
        visible: staticReference
        Repeater {
            model: 5
            TabButton { width: 120; text: "Page " + (index + 1) }
        }
    }

    StackLayout {
        anchors.fill: parent
        currentIndex: window.currentPage

        Repeater {
            model: 5
            Pane {
                id: page
                required property int index
                ColumnLayout {
                    anchors.fill: parent
                    spacing: 12
                    RowLayout {
                        Label { text: "Page " + (page.index + 1); font.pixelSize: 24; font.bold: true }
                        Item { Layout.fillWidth: true }
                        TextField { placeholderText: "Search" }
                        Button { text: "Refresh" }
                    }
                    Flow {
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        spacing: 12
                        Repeater {
                            model: 8
                            Rectangle {
                                width: 280
                                height: 140
                                radius: 12
                                color: "#24303a"
                                border.color: "#3a4a58"
                                ColumnLayout {
                                    anchors.fill: parent
                                    anchors.margins: 12
                                    Label { text: "Item " + (index + 1); color: "white"; font.pixelSize: 18 }
                                    ProgressBar { Layout.fillWidth: true; value: (index + 1) / 8 }
                                    RowLayout {
                                        CheckBox { text: "Option" }
                                        Button { text: "Open" }
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
