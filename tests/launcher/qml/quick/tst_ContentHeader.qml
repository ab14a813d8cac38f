import QtQuick
import QtTest
import Quorentix.Launcher

Item {
    id: root
    width: 900
    height: 120

    Rectangle {
        id: stage
        anchors.fill: parent
        color: themeManager.bgPanel
    }

    Component { id: headerComponent; ContentHeader { width: 900 } }
    Component { id: spyComponent; SignalSpy {} }

    TestCase {
        name: "ContentHeader"
        when: windowShown

        function init() {
            failOnWarning(/Binding loop/)
            failOnWarning(/TypeError/)
            failOnWarning(/ReferenceError/)
            themeManager.themeMode = "dark"
            themeManager.uiLanguage = "en"
            launcherController.navigateTo("applications")
            newsService.setValue("loading", false)
            installSearchService.setValue("running", false)
            newsService.clearCalls()
            installSearchService.clearCalls()
        }

        function test_page_data() {
            return [
                { tag: "applications", page: "applications", title: "Applications", subtitle: "Choose application",
                  news: false, apps: true },
                { tag: "updates", page: "updates", title: "Updates", subtitle: "Check and install updates",
                  news: false, apps: false },
                { tag: "news", page: "news", title: "News", subtitle: null, news: true, apps: false },
                { tag: "settings", page: "settings", title: "Settings",
                  subtitle: "Theme, language and launcher options", news: false, apps: false },
                { tag: "about", page: "about", title: "About", subtitle: "Version and product information",
                  news: false, apps: false },
                { tag: "unknown page", page: "elsewhere", title: "Applications", subtitle: "Choose application",
                  news: false, apps: true },
            ]
        }

        function test_page(data) {
            const header = createTemporaryObject(headerComponent, stage)
            if (data.page === "elsewhere") {
                launcherController.navigateTo("about")
                launcherController.setValue("currentPage", "elsewhere")
            } else {
                launcherController.navigateTo(data.page)
            }
            compare(findChild(header, "pageTitle").text, data.title)
            compare(findChild(header, "pageSubtitle").visible, data.subtitle !== null)
            if (data.subtitle !== null)
                compare(findChild(header, "pageSubtitle").text, data.subtitle)
            compare(findChild(header, "refreshFeedButton").visible, data.news)
            compare(findChild(header, "applicationsActions").visible, data.apps)
            frames.waitForFrame(header)
            grabImage(root).save(screenshotDir + "/ContentHeader-" + data.tag.replace(/ /g, "-") + ".png")
        }

        function test_actions_while_work_runs() {
            const header = createTemporaryObject(headerComponent, stage)
            const spy = createTemporaryObject(spyComponent, root, { target: header, signalName: "addApplicationRequested" })
            installSearchService.setValue("running", true)
            verify(!findChild(header, "scanAllDrivesButton").enabled)
            verify(!findChild(header, "chooseFolderButton").enabled)
            verify(findChild(header, "addApplicationButton").enabled)
            installSearchService.setValue("running", false)
            frames.waitForFrame(header)
            mouseClick(findChild(header, "addApplicationButton"))
            mouseClick(findChild(header, "scanAllDrivesButton"))
            mouseClick(findChild(header, "chooseFolderButton"))
            compare(spy.count, 1)
            compare(installSearchService.calls(), ["scanAllDrives()", "pickFolderAndScan()"])

            launcherController.navigateTo("news")
            const refresh = findChild(header, "refreshFeedButton")
            newsService.setValue("loading", true)
            verify(!refresh.enabled)
            newsService.setValue("loading", false)
            frames.waitForFrame(header)
            mouseClick(refresh)
            compare(newsService.calls(), ["refreshFeed()"])
        }

        function test_language_switch() {
            const header = createTemporaryObject(headerComponent, stage)
            themeManager.uiLanguage = "fr"
            compare(findChild(header, "pageTitle").text, i18n.t("applications"))
            compare(findChild(header, "pageSubtitle").text, i18n.t("chooseApplicationTitle"))
            compare(findChild(header, "addApplicationButton").text, i18n.t("addApplicationAction"))
            verify(i18n.t("chooseApplicationTitle") !== "Choose application")
        }
    }
}
