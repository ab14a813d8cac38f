import QtQuick

// The rounded glass surface that the window's blocks sit on. It has no implicit size and lays out
// nothing: its users size it and place their content themselves.
Rectangle {
    id: panel

    property bool flatSurface: false
    readonly property color surfaceColor: color
    readonly property int contentInset: 2

    radius: themeManager.panelRadius
    color: themeManager.bgPanel
    border.width: 1
    border.color: themeManager.borderSoft
    clip: true

    Rectangle {
        objectName: "sheen"
        anchors.fill: parent
        radius: panel.radius
        visible: !panel.flatSurface
        gradient: Gradient {
            GradientStop { position: 0.0; color: themeManager.withAlpha(themeManager.textMain, 0.04) }
            GradientStop { position: 1.0; color: "transparent" }
        }
    }

    Rectangle {
        objectName: "innerHighlight"
        anchors.fill: parent
        anchors.margins: 1
        radius: panel.radius - 1
        color: "transparent"
        border.width: 1
        border.color: themeManager.glassHighlight
    }
}
