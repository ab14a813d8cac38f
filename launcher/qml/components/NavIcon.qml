import QtQuick

// The icon square of a sidebar entry.
Item {
    property string iconKey: ""
    property bool active: false

    width: themeManager.iconSize
    height: themeManager.iconSize

    ThemedIcon {
        objectName: "navGlyph"
        anchors.centerIn: parent
        iconKey: parent.iconKey
        active: parent.active
        iconScale: 0.86
    }
}
