import QtQuick
import QtQuick.Controls.Basic

// The filled button of a main action; the soft variant is the grey one beside it. While loading,
// its icon turns into a spinner and the button looks and points as not interactive.
Button {
    id: control

    property bool loading: false
    property bool compact: false
    property bool soft: false
    property string iconKey: ""
    readonly property bool interactive: enabled && !loading
    readonly property bool visuallyHovered: hovered && interactive && !down
    readonly property bool visuallyPressed: down && interactive
    readonly property color contentColor: !interactive ? themeManager.textMuted
                                                       : (soft ? themeManager.textMain : themeManager.textOnAccent)
    readonly property color fillColor: {
        if (!interactive)
            return themeManager.withAlpha(themeManager.bgPanelSoft, soft ? 0.45 : 0.7)
        if (visuallyPressed)
            return soft ? themeManager.withAlpha(themeManager.accentBlue, 0.22) : themeManager.accentPressed
        if (visuallyHovered)
            return soft ? themeManager.overlayHover : themeManager.accentHover
        return soft ? themeManager.bgPanelSoft : themeManager.accentBlue
    }
    readonly property color strokeColor: {
        if (!interactive)
            return themeManager.borderSoft
        if (visuallyPressed || visuallyHovered)
            return themeManager.borderActive
        return soft ? themeManager.borderSoft : themeManager.borderActive
    }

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
    implicitWidth: compact ? Math.max(88, contentRow.implicitWidth + 24)
                           : Math.max(140, contentRow.implicitWidth + 32)
    implicitHeight: themeManager.controlHeight

    HoverHandler {
        objectName: "cursorArea"
        cursorShape: control.interactive ? Qt.PointingHandCursor : Qt.ArrowCursor
    }

    background: Rectangle {
        objectName: "buttonBackground"
        radius: themeManager.buttonRadius
        color: control.fillColor
        border.width: 1
        border.color: control.strokeColor
        opacity: control.interactive ? 1.0 : 0.6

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
            spacing: 8

            // While loading, the icon itself turns into the spinner: the refresh glyph, rotating.
            // No second icon is built for it; every card's update button loads at each check.
            ThemedIcon {
                id: buttonIcon
                objectName: "buttonIcon"
                anchors.verticalCenter: parent.verticalCenter
                iconKey: control.loading ? "refresh" : control.iconKey
                iconScale: control.compact ? 0.5 : 0.54
                tint: control.contentColor
                visible: control.loading || control.iconKey !== ""

                NumberAnimation on iconRotation {
                    objectName: "spinnerAnimation"
                    running: control.loading && buttonIcon.visible
                    from: 0
                    to: 360
                    duration: 800
                    loops: Animation.Infinite
                    // The next spinner starts upright.
                    onRunningChanged: if (!running) buttonIcon.iconRotation = 0
                }
            }

            Text {
                objectName: "buttonLabel"
                anchors.verticalCenter: parent.verticalCenter
                text: control.text
                textFormat: Text.PlainText
                color: control.contentColor
                font.pixelSize: themeManager.controlFontSize
                font.weight: Font.DemiBold
            }
        }
    }
}
