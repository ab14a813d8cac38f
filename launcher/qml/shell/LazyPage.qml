import QtQuick
import QtQuick.Layouts

// A page of the window's stack that is built when it is first shown and kept from then on, so
// the window maps without paying for pages the user has not opened yet. build() makes it at once
// for a caller that must reach into the page before it is shown.
Loader {
    id: slot

    readonly property bool current: StackLayout.isCurrentItem

    function build() {
        active = true
        return item
    }

    active: false
    onCurrentChanged: if (current) active = true
    Component.onCompleted: if (current) active = true
}
