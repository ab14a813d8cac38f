import QtQuick
import QtQuick.Controls.Basic

// An on/off switch in the theme's colours: an accent track with a white knob on the right when
// on, a soft track with a muted knob on the left when off.
Switch {
    id: control

    padding: 0
    implicitWidth: 44
    implicitHeight: 24

    indicator: Rectangle {
        objectName: "switchTrack"
        implicitWidth: 44
        implicitHeight: 24
        x: control.leftPadding
        y: (control.height - height) / 2
        radius: height / 2
        color: control.checked ? themeManager.accentBlue : themeManager.bgPanelSoft
        border.width: 1
        border.color: control.checked ? themeManager.accentBlue : themeManager.borderSoft
        opacity: control.enabled ? 1.0 : 0.5
        Behavior on color { ColorAnimation { duration: 100 } }

        Rectangle {
            objectName: "switchKnob"
            x: control.checked ? parent.width - width - 3 : 3
            anchors.verticalCenter: parent.verticalCenter
            width: 18
            height: 18
            radius: 9
            color: control.checked ? themeManager.textOnAccent : themeManager.textMuted
            Behavior on x { NumberAnimation { duration: 120; easing.type: Easing.OutCubic } }
        }

        FocusRing {
            shown: control.visualFocus
            radius: parent.radius + 3
        }
    }
    contentItem: Item {}

    // A double click toggles once, not on and back off.
    ClickRunGuard {
        anchors.fill: parent
    }
}
