import QtQuick

// Stand-in for the applications page until its own build lands: the surface the main window
// uses of it.
Item {
    id: page

    function openAddApplicationDialog() {
    }
}
