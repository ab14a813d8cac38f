import QtQuick

// The keyboard focus mark of a control: a ring in the theme's active border colour just outside
// the item it is placed in. Shown only while the control has focus from the keyboard.
Rectangle {
    property bool shown: false

    objectName: "focusRing"
    anchors.fill: parent
    anchors.margins: -3
    visible: shown
    color: "transparent"
    border.width: 2
    border.color: themeManager.borderActive
}
