import QtQuick
import QtTest
import Quorentix.Launcher

// The news page on the QML fake of the news service, as the window tests use it: the fake must
// offer everything the page reads and calls. The page itself is tested against the real service
// and database elsewhere.
Item {
    id: root
    width: 200
    height: 100

    Component {
        id: windowComponent
        Window {
            property alias page: page
            width: 1100
            height: 720
            visible: true
            color: themeManager.bgMain
            NewsPage { id: page; anchors.fill: parent }
        }
    }

    TestCase {
        name: "NewsPageFakes"
        when: windowShown

        function init() {
            failOnWarning(/Binding loop/)
            failOnWarning(/TypeError/)
            failOnWarning(/ReferenceError/)
            themeManager.themeMode = "dark"
            themeManager.uiLanguage = "en"
            launcherController.currentPage = "applications"
            newsService.setRows([])
            newsService.setValue("canLoadMore", false)
            newsService.clearCalls()
        }

        function test_page_reads_and_calls_the_fake() {
            const win = createTemporaryObject(windowComponent, root)
            tryCompare(win, "visible", true)
            const page = win.page
            launcherController.navigateTo("news")
            compare(newsService.calls(), ["refreshFeed()"])

            newsService.setRows([
                { productId: 1, newsId: 7, title: "Release 2.0", summary: "Faster start", body: "<p>Body</p>",
                  categoryKey: "categoryUpdate", authorName: "Anna", likesCount: 3, userReaction: "like" },
                { productId: 2, newsId: 8, title: "Event", summary: "Meet us" },
            ])
            newsService.setValue("canLoadMore", true)
            newsService.feedReset()
            compare(findChild(page, "previewRepeater").count, 2)
            compare(findChild(page, "articleTitle").text, "Release 2.0")

            // Pressing the active reaction again removes it.
            findChild(page, "reactionBar").likeActivated()
            findChild(page, "reactionBar").shareActivated()
            mouseClick(findChild(page, "loadMoreButton"))
            compare(newsService.calls(), ["refreshFeed()", "setReaction(1, 7, none)", "copyShareText(1, 7)",
                                          "loadMore()"])
            newsService.shareCopied()
            tryCompare(findChild(page, "shareToast"), "visible", true)
            frames.waitForFrame(win.contentItem)
            grabImage(win.contentItem).save(screenshotDir + "/news_page_fakes_dark.png")
        }
    }
}
