import QtQuick

// The keyboard focus mark of a control: a ring in the theme's active border colour just outside
// the item it is placed in. Shown only while the control has focus from the keyboard, and built
// only then: most controls never take it, and a card alone holds three of them.
Loader {
    property bool shown: false
    property real radius: 0

    anchors.fill: parent
    anchors.margins: -3
    active: shown
    visible: shown

    sourceComponent: Rectangle {
        objectName: "focusRing"
        radius: parent ? parent.radius : 0
        color: "transparent"
        border.width: 2
        border.color: themeManager.borderActive
    }
}
