import QtQuick
import QtQuick.Controls.Basic

// A thin progress bar in the theme's colours: the done part in the accent colour over a faint
// accent track. An indeterminate bar runs a short accent segment across the track.
ProgressBar {
    id: bar

    implicitHeight: 6
    from: 0
    to: 1

    background: Rectangle {
        objectName: "progressTrack"
        implicitHeight: 6
        radius: 3
        color: themeManager.withAlpha(themeManager.accentBlue, 0.16)
    }

    contentItem: Item {
        implicitHeight: 6
        clip: true

        Rectangle {
            objectName: "progressFill"
            visible: !bar.indeterminate
            width: bar.visualPosition * parent.width
            height: parent.height
            radius: 3
            color: themeManager.accentBlue
        }

        Rectangle {
            id: runner
            objectName: "progressRunner"
            visible: bar.indeterminate
            width: parent.width * 0.3
            height: parent.height
            radius: 3
            color: themeManager.accentBlue

            // An animation on the GUI thread, not an animator: with Qt 6.4 an item destroyed
            // while its render-thread animator ran corrupted the heap.
            NumberAnimation on x {
                running: bar.indeterminate && bar.visible
                loops: Animation.Infinite
                from: -runner.width
                to: bar.width
                duration: 1200
                easing.type: Easing.InOutSine
            }
        }
    }
}
