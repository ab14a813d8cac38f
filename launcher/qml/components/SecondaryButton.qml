import QtQuick
import QtQuick.Controls.Basic

// The outlined button of every other action and of toggles. Active: accent-tinted fill and
// border; borderless: only the hover overlay. There is no separate disabled look.
Button {
    id: control

    property bool active: false
    property bool compact: false
    property bool dense: false
    property bool borderless: false
    property color accentColor: themeManager.accentBlue
    property string iconKey: ""
    property real iconRotation: 0
    readonly property real effectiveIconScale: dense ? 0.62 : (compact ? 0.46 : 0.5)
    readonly property int effectiveFontSize: dense ? 12 : themeManager.controlFontSize
    readonly property int contentInsetH: dense ? 10 : (compact ? 11 : 14)

    hoverEnabled: true

    // The second press of a double click is no second click: the first click may have turned
    // this button into another (Launch into Close) or put another in its place, and only a press
    // of its own works it. (A button that handles doubleClicked sends no clicked for it, mouse or
    // touch.) A dialog that the first click opened takes that press itself.
    onDoubleClicked: {}

    // Enter and Return work a focused button as Space does: down while the key is held, a click
    // when it is let go. A key let go that was pressed elsewhere (on the control that opened this
    // button's dialog) clicks nothing.
    property bool enterHeld: false
    function isEnterKey(event) {
        return event.key === Qt.Key_Return || event.key === Qt.Key_Enter
    }
    Keys.onPressed: event => {
        if (!isEnterKey(event))
            return
        event.accepted = true
        if (event.isAutoRepeat)
            return
        enterHeld = true
        down = true
    }
    Keys.onReleased: event => {
        if (!isEnterKey(event))
            return
        event.accepted = true
        if (event.isAutoRepeat || !enterHeld)
            return
        enterHeld = false
        down = undefined
        clicked()
    }
    onActiveFocusChanged: {
        if (!activeFocus && enterHeld) {
            enterHeld = false
            down = undefined
        }
    }
    implicitWidth: {
        if (dense)
            return Math.max(68, contentRow.implicitWidth + 2 * contentInsetH)
        if (compact)
            return Math.max(84, contentRow.implicitWidth + 22)
        if (borderless)
            return contentRow.implicitWidth + 12
        return Math.max(96, contentRow.implicitWidth + 28)
    }
    implicitHeight: {
        if (dense)
            return 30
        if (borderless)
            return Math.max(32, contentRow.implicitHeight + 8)
        return themeManager.controlHeight
    }

    HoverHandler {
        objectName: "cursorArea"
        cursorShape: control.enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
    }

    background: Rectangle {
        objectName: "buttonBackground"
        radius: themeManager.buttonRadius
        color: {
            if (control.borderless)
                return control.hovered ? themeManager.overlayHover : "transparent"
            if (control.active)
                return themeManager.withAlpha(control.accentColor, 0.22)
            return control.hovered ? themeManager.overlayHover : "transparent"
        }
        border.width: control.borderless ? 0 : 1
        border.color: control.active ? control.accentColor : themeManager.borderSoft

        FocusRing {
            shown: control.visualFocus
            radius: parent.radius + 3
        }
    }

    contentItem: Item {
        implicitWidth: contentRow.implicitWidth
        implicitHeight: contentRow.implicitHeight

        Row {
            id: contentRow
            objectName: "contentRow"
            anchors.centerIn: parent
            spacing: control.dense ? 4 : 7

            // Only a button with an icon builds one.
            Loader {
                anchors.verticalCenter: parent.verticalCenter
                active: control.iconKey !== ""
                visible: active

                sourceComponent: ThemedIcon {
                    objectName: "buttonIcon"
                    iconKey: control.iconKey
                    iconScale: control.effectiveIconScale
                    iconRotation: control.iconRotation
                    active: control.active
                    tint: control.active ? themeManager.textMain : themeManager.textSecondary
                }
            }

            Text {
                objectName: "buttonLabel"
                anchors.verticalCenter: parent.verticalCenter
                text: control.text
                textFormat: Text.PlainText
                color: control.active ? themeManager.textMain : themeManager.textSecondary
                font.pixelSize: control.effectiveFontSize
                font.weight: control.active ? Font.DemiBold : Font.Normal
            }
        }
    }
}
