import QtQuick
import QtQuick.Layouts
import Quorentix.Launcher

// The window's navigation: the page entries in the left panel. It keeps no state: the selection
// follows launcherController.currentPage and a tap asks the controller to switch pages.
Item {
    id: sidebar

    readonly property color surfaceColor: parent && parent.surfaceColor !== undefined ? parent.surfaceColor
                                                                                       : themeManager.bgPanel
    readonly property int edgeInset: parent && parent.contentInset !== undefined ? parent.contentInset : 2
    readonly property bool compact: Window.window !== null && Window.window.compactHeight === true
    readonly property int itemHeight: compact ? 44 : 56

    anchors.fill: parent

    component Entry: SidebarItem {
        required property string page
        objectName: "entry_" + page
        Layout.fillWidth: true
        Layout.preferredHeight: sidebar.itemHeight
        iconKey: page
        title: i18n.t(page, i18n.language)
        selected: launcherController.currentPage === page
        surfaceColor: sidebar.surfaceColor
        onClicked: launcherController.navigateTo(page)
    }

    ColumnLayout {
        objectName: "sidebarColumn"
        anchors.fill: parent
        anchors.leftMargin: sidebar.edgeInset
        anchors.rightMargin: sidebar.edgeInset
        anchors.topMargin: sidebar.edgeInset + (sidebar.compact ? 6 : 12)
        anchors.bottomMargin: sidebar.edgeInset + (sidebar.compact ? 6 : 12)
        spacing: 2

        Text {
            Layout.fillWidth: true
            Layout.leftMargin: 18
            Layout.bottomMargin: 6
            text: i18n.t("menuSection", i18n.language)
            color: themeManager.textMuted
            font.pixelSize: 11
            font.weight: Font.DemiBold
            font.letterSpacing: 1.4
        }

        Entry { page: "applications" }
        Entry {
            page: "updates"
            badgeCount: productCatalogService.availableUpdateCount + (updateService.updateAvailable ? 1 : 0)
        }
        Entry { page: "news" }

        Item { Layout.fillHeight: true }

        Entry { page: "settings" }
        Entry { page: "about" }
    }
}
