import QtQuick

// When the last press on its item was made, as the press event tells it: the clock Qt's own
// double-click detection reads. A window busy for a moment handles the presses made meanwhile one
// right after the other, so the time they are handled says nothing of how far apart they came.
// It only watches: the press goes on to the items as before.
PointHandler {
    // Milliseconds on the events' clock; 0 until a press is seen.
    property double lastPress: 0
    // The press time handed out last by newPress().
    property double handedOut: 0

    // The time of the press being handled, or 0 when this clock saw no press since the last call
    // (a clock that did not move saw no new press).
    function newPress() {
        const time = lastPress !== handedOut ? lastPress : 0
        handedOut = lastPress
        return time
    }

    // Whether `later` came within the double-click interval after `earlier`, both on the events'
    // clock. A time not known, or going backwards, is not within it.
    function within(earlier, later) {
        return earlier > 0 && later >= earlier && later - earlier < Qt.styleHints.mouseDoubleClickInterval
    }

    acceptedButtons: Qt.AllButtons
    // Each press is held passively once, as it comes.
    onGrabChanged: (transition, point) => {
        if (transition === PointerDevice.GrabPassive)
            lastPress = Number(point.timestamp)
    }
}
