import QtQuick

// Makes a double or triple click one click for everything it covers. It takes the second press of
// a double click (as Qt counts it: same button, same spot, within the double-click interval) and
// every press that follows a taken one within that interval on the same spot: Qt counts afresh
// after a double click, so a triple click's third press comes unmarked. Every other press passes
// on to what lies below. The first click may have changed what stands under the pointer (Launch
// became Close, a dialog answered with OK uncovered a language tile): only a click of its own
// works that.
// After a press on an open dialog (the window tells it by dialogPressed()) the spot does not count:
// the presses that reach this guard within the interval after it, and after each other, are taken
// wherever they land (they reach it once that press has closed the dialog). A hand that answers a
// dialog with a double or triple click drifts a few pixels, and what the dialog uncovered there is
// not what the user meant.
// Time is the presses' own, as their events carry it: a window busy for a moment handles a click
// made a second after the last one right after it, and that click is still a click of its own.
MouseArea {
    id: guard

    // When (on the events' clock) and where (in the window) the last press was taken; 0: the last
    // press was not taken.
    property double takenAt: 0
    property point takenPos
    // Whether the run of taken presses began after a press on a dialog.
    property bool afterDialog: false
    // The press clock of the dialog pressed last, when that press came after the last press here;
    // it holds the time of that press once the press has reached the dialog.
    property PressClock dialogPress: null

    function dialogPressed(clock) {
        dialogPress = clock
    }

    acceptedButtons: Qt.AllButtons

    PressClock {
        id: pressClock
    }

    onPressed: mouse => {
        const now = pressClock.newPress()
        const at = guard.mapToItem(null, mouse.x, mouse.y)
        const distance = Qt.styleHints.mouseDoubleClickDistance
        const doubleClick = (mouse.flags & Qt.MouseEventCreatedDoubleClick) !== 0
        const fromDialog = dialogPress !== null && pressClock.within(dialogPress.lastPress, now)
        const inRun = pressClock.within(takenAt, now)
        const near = Math.abs(at.x - takenPos.x) <= distance && Math.abs(at.y - takenPos.y) <= distance
        const sameRun = inRun && (afterDialog || near)
        mouse.accepted = doubleClick || fromDialog || sameRun
        afterDialog = mouse.accepted && (fromDialog || (sameRun && afterDialog))
        dialogPress = null
        takenAt = mouse.accepted ? now : 0
        takenPos = at
    }
}
