import QtQuick

// Makes a double or triple click one click for everything it covers. It takes the second press of
// a double click (as Qt counts it: same button, same spot, within the double-click interval) and
// every press that follows a taken one within that interval on the same spot: Qt counts afresh
// after a double click, so a triple click's third press comes unmarked. Every other press passes
// on to what lies below. The first click may have changed what stands under the pointer (Launch
// became Close, a dialog answered with OK uncovered a language tile): only a click of its own
// works that.
MouseArea {
    id: guard

    // When and where (in the window) the last press was taken; 0: the last press was not taken.
    property double takenAt: 0
    property point takenPos

    acceptedButtons: Qt.AllButtons

    onPressed: mouse => {
        const now = Date.now()
        const at = guard.mapToItem(null, mouse.x, mouse.y)
        const distance = Qt.styleHints.mouseDoubleClickDistance
        const doubleClick = (mouse.flags & Qt.MouseEventCreatedDoubleClick) !== 0
        const sameRun = takenAt > 0 && now - takenAt < Qt.styleHints.mouseDoubleClickInterval
            && Math.abs(at.x - takenPos.x) <= distance && Math.abs(at.y - takenPos.y) <= distance
        mouse.accepted = doubleClick || sameRun
        takenAt = mouse.accepted ? now : 0
        takenPos = at
    }
}
