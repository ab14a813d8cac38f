import QtQuick

// Stand-in for the updates page until its own build lands: the surface the main window uses
// of it (0 the products tab, 1 the launcher tab).
Item {
    id: page

    property int activeTab: 0
}
