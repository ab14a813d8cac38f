import QtQuick
import QtQuick.Layouts
import Quorentix.Launcher

// The strip above the page stack: the current page's title and subtitle and its header actions.
Item {
    id: header

    property string pageTitleKey: "applications"
    property string pageSubtitleKey: "chooseApplicationTitle"
    readonly property bool isNewsPage: launcherController.currentPage === "news"
    // Where the title and the actions do not fit side by side (a narrow window, long labels),
    // the actions move under the title, and wrap there as their labels need.
    readonly property real rowWidth: width - 2 * row.anchors.margins
    readonly property real actionsWidth: {
        if (refreshFeedButton.visible)
            return refreshFeedButton.implicitWidth
        if (!applicationsActions.visible)
            return 0
        return addApplicationButton.implicitWidth + scanAllDrivesButton.implicitWidth
               + chooseFolderButton.implicitWidth + 2 * applicationsActions.columnSpacing
    }
    readonly property bool stacked: actionsWidth > 0
                                    && titleColumn.implicitWidth + row.columnSpacing + actionsWidth > rowWidth
    readonly property int actionColumns: {
        if (!stacked || actionsWidth <= rowWidth)
            return 3
        const two = addApplicationButton.implicitWidth + scanAllDrivesButton.implicitWidth
                    + applicationsActions.columnSpacing
        return two <= rowWidth ? 2 : 1
    }

    signal addApplicationRequested()

    implicitHeight: row.implicitHeight + 30

    function followPage() {
        const page = launcherController.currentPage
        if (page === "updates" || page === "news" || page === "settings" || page === "about") {
            pageTitleKey = page
            pageSubtitleKey = page + "Subtitle"
        } else {
            pageTitleKey = "applications"
            pageSubtitleKey = "chooseApplicationTitle"
        }
    }

    Component.onCompleted: followPage()

    Connections {
        target: launcherController
        function onCurrentPageChanged() { header.followPage() }
    }

    GridLayout {
        id: row
        anchors.fill: parent
        anchors.margins: 15
        columns: header.stacked ? 1 : 3
        columnSpacing: 12
        rowSpacing: 6

        ColumnLayout {
            id: titleColumn
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignTop
            spacing: 2

            Text {
                objectName: "pageTitle"
                Layout.fillWidth: true
                text: i18n.t(header.pageTitleKey, i18n.language)
                color: themeManager.textMain
                font.pixelSize: 24
                font.bold: true
            }

            Text {
                objectName: "pageSubtitle"
                Layout.fillWidth: true
                visible: !header.isNewsPage
                text: i18n.t(header.pageSubtitleKey, i18n.language)
                color: themeManager.textSecondary
                font.pixelSize: 11
            }
        }

        SecondaryButton {
            id: refreshFeedButton
            objectName: "refreshFeedButton"
            Layout.alignment: Qt.AlignTop | Qt.AlignLeft
            visible: header.isNewsPage
            borderless: true
            iconKey: "refresh"
            text: i18n.t("newsRefreshFeed", i18n.language)
            enabled: !newsService.loading
            onClicked: newsService.refreshFeed()
        }

        GridLayout {
            id: applicationsActions
            objectName: "applicationsActions"
            Layout.alignment: Qt.AlignTop | Qt.AlignLeft
            columns: header.actionColumns
            columnSpacing: 2
            rowSpacing: 2
            visible: header.pageTitleKey === "applications"

            SecondaryButton {
                id: addApplicationButton
                objectName: "addApplicationButton"
                Layout.alignment: Qt.AlignTop
                borderless: true
                iconKey: "download"
                text: i18n.t("addApplicationAction", i18n.language)
                onClicked: header.addApplicationRequested()
            }

            SecondaryButton {
                id: scanAllDrivesButton
                objectName: "scanAllDrivesButton"
                Layout.alignment: Qt.AlignTop
                borderless: true
                iconKey: "search"
                text: i18n.t("installSearchTitle", i18n.language)
                enabled: !installSearchService.running
                onClicked: installSearchService.scanAllDrives()
            }

            SecondaryButton {
                id: chooseFolderButton
                objectName: "chooseFolderButton"
                Layout.alignment: Qt.AlignTop
                borderless: true
                iconKey: "folder"
                text: i18n.t("installSearchChooseFolder", i18n.language)
                enabled: !installSearchService.running
                onClicked: installSearchService.pickFolderAndScan()
            }
        }
    }
}
