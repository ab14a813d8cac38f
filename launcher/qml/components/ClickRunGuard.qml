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
MouseArea {
    id: guard

    // When and where (in the window) the last press was taken; 0: the last press was not taken.
    property double takenAt: 0
    property point takenPos
    // Whether the run of taken presses began after a press on a dialog.
    property bool afterDialog: false
    // When the last press on an open dialog came; 0: not since the last press here.
    property double dialogPressAt: 0

    function dialogPressed() {
        dialogPressAt = Date.now()
    }

    acceptedButtons: Qt.AllButtons

    onPressed: mouse => {
        const now = Date.now()
        const interval = Qt.styleHints.mouseDoubleClickInterval
        const at = guard.mapToItem(null, mouse.x, mouse.y)
        const distance = Qt.styleHints.mouseDoubleClickDistance
        const doubleClick = (mouse.flags & Qt.MouseEventCreatedDoubleClick) !== 0
        const fromDialog = dialogPressAt > 0 && now - dialogPressAt < interval
        const inRun = takenAt > 0 && now - takenAt < interval
        const near = Math.abs(at.x - takenPos.x) <= distance && Math.abs(at.y - takenPos.y) <= distance
        const sameRun = inRun && (afterDialog || near)
        mouse.accepted = doubleClick || fromDialog || sameRun
        afterDialog = mouse.accepted && (fromDialog || (sameRun && afterDialog))
        dialogPressAt = 0
        takenAt = mouse.accepted ? now : 0
        takenPos = at
    }
}
