import QtQuick

// When the last press on its item was made, as the press event tells it: the clock Qt's own
// double-click detection reads. A window busy for a moment handles the presses made meanwhile one
// right after the other, so the time they are handled says nothing of how far apart they came.
// It only watches: the press goes on to the items as before.
PointHandler {
    // Milliseconds on the events' clock; 0 until a press is seen.
    property double lastPress: 0

    acceptedButtons: Qt.AllButtons
    // Each press is held passively once, as it comes.
    onGrabChanged: (transition, point) => {
        if (transition === PointerDevice.GrabPassive)
            lastPress = Number(point.timestamp)
    }
}
