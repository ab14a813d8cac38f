import QtQuick
import QtQuick.Layouts
import Quorentix.Launcher

// The strip above the page stack: the current page's title and subtitle and its header actions.
Item {
    id: header

    property string pageTitleKey: "applications"
    property string pageSubtitleKey: "chooseApplicationTitle"
    readonly property bool isNewsPage: launcherController.currentPage === "news"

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

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: 15
        spacing: 12

        ColumnLayout {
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
            objectName: "refreshFeedButton"
            Layout.alignment: Qt.AlignTop
            visible: header.isNewsPage
            borderless: true
            iconKey: "refresh"
            text: i18n.t("newsRefreshFeed", i18n.language)
            enabled: !newsService.loading
            onClicked: newsService.refreshFeed()
        }

        RowLayout {
            objectName: "applicationsActions"
            Layout.alignment: Qt.AlignTop
            spacing: 2
            visible: header.pageTitleKey === "applications"

            SecondaryButton {
                objectName: "addApplicationButton"
                Layout.alignment: Qt.AlignTop
                borderless: true
                iconKey: "download"
                text: i18n.t("addApplicationAction", i18n.language)
                onClicked: header.addApplicationRequested()
            }

            SecondaryButton {
                objectName: "scanAllDrivesButton"
                Layout.alignment: Qt.AlignTop
                borderless: true
                iconKey: "search"
                text: i18n.t("installSearchTitle", i18n.language)
                enabled: !installSearchService.running
                onClicked: installSearchService.scanAllDrives()
            }

            SecondaryButton {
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
