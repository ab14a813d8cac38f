import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Basic

// A flat square window control of the title bar: minimise, maximise, restore or close, drawn
// from thin rectangles. It does nothing to the window itself; its user handles activated().
Item {
    id: control

    property string controlType: ""
    property string tooltip: ""
    property bool danger: false
    readonly property bool hovered: hoverHandler.hovered
    readonly property color iconColor: danger && hovered ? themeManager.accentDanger : themeManager.textSecondary
    readonly property int glyphSize: 14
    readonly property real lineWeight: 1.25
    readonly property int closeArm: 16
    readonly property color hoverFill: danger ? themeManager.withAlpha(themeManager.accentDanger, 0.18)
                                              : themeManager.overlayHover

    signal activated()

    width: 38
    height: 38
    implicitWidth: 38
    implicitHeight: 38

    ToolTip.visible: hovered && tooltip !== ""
    ToolTip.text: tooltip
    ToolTip.delay: 400

    HoverHandler {
        id: hoverHandler
        cursorShape: Qt.PointingHandCursor
    }

    TapHandler {
        acceptedButtons: Qt.LeftButton
        onTapped: control.activated()
    }

    // A double click is one click: the second would work what the first uncovered or moved here.
    ClickRunGuard {
        anchors.fill: parent
        z: 1
    }

    Rectangle {
        id: background
        objectName: "controlBackground"
        anchors.fill: parent
        radius: themeManager.buttonRadius
        color: control.hovered ? control.hoverFill : "transparent"
        border.width: 1
        border.color: control.hovered ? themeManager.borderSoft : "transparent"

        Item {
            objectName: "glyph_minimize"
            anchors.centerIn: parent
            width: control.glyphSize
            height: control.glyphSize
            visible: control.controlType === "minimize"

            Rectangle {
                anchors.bottom: parent.bottom
                anchors.horizontalCenter: parent.horizontalCenter
                width: control.glyphSize
                height: control.lineWeight
                radius: control.lineWeight / 2
                color: control.iconColor
            }
        }

        Rectangle {
            objectName: "glyph_maximize"
            anchors.centerIn: parent
            width: control.glyphSize
            height: control.glyphSize
            visible: control.controlType === "maximize"
            color: "transparent"
            radius: 1
            border.width: control.lineWeight
            border.color: control.iconColor
        }

        Item {
            objectName: "glyph_restore"
            anchors.centerIn: parent
            width: control.glyphSize
            height: control.glyphSize
            visible: control.controlType === "restore"

            Rectangle {
                x: 4
                y: 0
                width: control.glyphSize - 4
                height: control.glyphSize - 4
                color: "transparent"
                radius: 1
                border.width: control.lineWeight
                border.color: control.iconColor
            }

            // Filled with the button's background so that it hides the back square's lines.
            Rectangle {
                objectName: "restoreFront"
                x: 0
                y: 4
                width: control.glyphSize - 4
                height: control.glyphSize - 4
                color: control.hovered ? control.hoverFill : themeManager.bgMain
                radius: 1
                border.width: control.lineWeight
                border.color: control.iconColor
            }
        }

        Item {
            objectName: "glyph_close"
            anchors.centerIn: parent
            width: control.closeArm
            height: control.closeArm
            visible: control.controlType === "close"

            Repeater {
                model: [45, -45]

                Rectangle {
                    required property int modelData
                    anchors.centerIn: parent
                    width: control.closeArm
                    height: control.lineWeight
                    radius: control.lineWeight / 2
                    rotation: modelData
                    color: control.iconColor
                }
            }
        }
    }
}
