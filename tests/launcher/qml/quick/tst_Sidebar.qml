import QtQuick
import QtTest
import Quorentix.Launcher
import "helpers.js" as H

Item {
    id: root
    width: 300
    height: 200

    // The main window's left panel, with the member the sidebar reads.
    Component {
        id: windowComponent
        Window {
            property alias panel: panel
            readonly property bool compactHeight: height > 0 && height < 740
            width: 300
            height: 800
            visible: true
            color: themeManager.bgMain

            GlassPanel {
                id: panel
                x: 10
                y: 10
                width: 260
                height: parent.height - 20
                flatSurface: true
                Sidebar {}
            }
        }
    }

    TestCase {
        name: "Sidebar"
        when: windowShown

        function init() {
            failOnWarning(/Binding loop/)
            failOnWarning(/TypeError/)
            failOnWarning(/ReferenceError/)
            themeManager.themeMode = "dark"
            themeManager.uiLanguage = "en"
            launcherController.navigateTo("applications")
            launcherController.clearCalls()
            productCatalogService.setValue("availableUpdateCount", 0)
            updateService.setValue("updateAvailable", false)
        }

        function makeWindow(height) {
            const win = createTemporaryObject(windowComponent, root, { height: height })
            tryCompare(win, "visible", true)
            frames.waitForFrame(win.contentItem)
            return win
        }

        function entry(win, page) {
            return findChild(win.panel, "entry_" + page)
        }

        function test_compact_height_data() {
            return [
                { tag: "740 high", height: 740, item: 56, margin: 14 },
                { tag: "739 high", height: 739, item: 44, margin: 8 },
            ]
        }

        function test_compact_height(data) {
            const win = makeWindow(data.height)
            compare(entry(win, "news").height, data.item)
            const column = findChild(win.panel, "sidebarColumn")
            compare(column.anchors.topMargin, data.margin)
            compare(column.anchors.bottomMargin, data.margin)
            // Settings and about stand at the bottom.
            const about = entry(win, "about")
            fuzzyCompare(about.mapToItem(win.panel, 0, about.height).y, win.panel.height - data.margin, 1)
        }

        function test_follows_a_resize() {
            const win = makeWindow(800)
            compare(entry(win, "news").height, 56)
            win.height = 700
            tryCompare(entry(win, "news"), "height", 44)
        }

        function test_update_badge_data() {
            return [
                { tag: "nothing", products: 0, launcher: false, badge: "" },
                { tag: "launcher only", products: 0, launcher: true, badge: "1" },
                { tag: "both", products: 3, launcher: true, badge: "4" },
                { tag: "ten or more", products: 10, launcher: false, badge: "9+" },
            ]
        }

        function test_update_badge(data) {
            const win = makeWindow(800)
            productCatalogService.setValue("availableUpdateCount", data.products)
            updateService.setValue("updateAvailable", data.launcher)
            const badge = findChild(entry(win, "updates"), "badge")
            compare(badge.visible, data.badge !== "")
            if (data.badge !== "")
                compare(findChild(badge, "badgeLabel").text, data.badge)
            frames.waitForFrame(win.contentItem)
            grabImage(win.contentItem).save(screenshotDir + "/Sidebar-badge-" + data.tag.replace(/ /g, "-") + ".png")
        }

        function test_selection_follows_the_page_data() {
            return [
                { tag: "applications", page: "applications" }, { tag: "updates", page: "updates" },
                { tag: "news", page: "news" }, { tag: "settings", page: "settings" }, { tag: "about", page: "about" },
            ]
        }

        function test_selection_follows_the_page(data) {
            const win = makeWindow(800)
            launcherController.navigateTo(data.page)
            for (const page of ["applications", "updates", "news", "settings", "about"]) {
                const e = entry(win, page)
                compare(e.selected, page === data.page, page)
                compare(findChild(e, "stripe").visible, page === data.page)
            }
        }

        function test_unknown_page_selects_nothing() {
            const win = makeWindow(800)
            launcherController.setValue("currentPage", "elsewhere")
            for (const page of ["applications", "updates", "news", "settings", "about"])
                verify(!entry(win, page).selected, page)
        }

        function test_hover_and_click() {
            const win = makeWindow(800)
            const news = entry(win, "news")
            mouseMove(news, news.width / 2, news.height / 2)
            verify(news.highlighted)
            verify(!findChild(news, "stripe").visible)
            compare(findChild(news, "entryTitle").color, themeManager.textMain)
            compare(findChild(news, "entryTitle").font.weight, Font.Normal)
            compare(findChild(news, "navIcon").active, true)
            mouseClick(news)
            compare(launcherController.callCount("navigateTo"), 1)
            compare(launcherController.currentPage, "news")
            verify(news.selected)
            compare(findChild(news, "entryTitle").font.weight, Font.DemiBold)
            frames.waitForFrame(win.contentItem)
            grabImage(win.contentItem).save(screenshotDir + "/Sidebar-news-selected.png")
        }

        function test_titles_follow_the_language() {
            const win = makeWindow(800)
            compare(findChild(entry(win, "settings"), "entryTitle").text, "Settings")
            themeManager.uiLanguage = "de"
            compare(findChild(entry(win, "settings"), "entryTitle").text, i18n.t("settings"))
            verify(i18n.t("settings") !== "Settings")
        }

        // The icon's centre stands on the row's left margin and the title one spacing further:
        // the icon cell takes no room of its own, whatever height the window has.
        function test_icon_and_title_positions_data() {
            return [
                { tag: "normal", height: 800 },
                { tag: "compact", height: 600 },
            ]
        }

        function test_icon_and_title_positions(data) {
            const win = makeWindow(data.height)
            for (const page of ["applications", "updates", "news", "settings", "about"]) {
                const e = entry(win, page)
                const glyph = findChild(e, "navGlyph")
                const centre = glyph.mapToItem(e, glyph.width / 2, glyph.height / 2)
                fuzzyCompare(centre.x, 18, 0.5, page + " icon")
                fuzzyCompare(centre.y, e.height / 2, 0.5, page + " icon")
                compare(findChild(e, "entryTitle").mapToItem(e, 0, 0).x, 32, page + " title")
            }
            frames.waitForFrame(win.contentItem)
            grabImage(win.contentItem).save(screenshotDir + "/Sidebar-positions-" + data.tag + ".png")
        }

        function test_long_title_keeps_the_badge_inside() {
            const win = makeWindow(800)
            productCatalogService.setValue("availableUpdateCount", 2)
            const updates = entry(win, "updates")
            updates.title = "A very long title that never fits into the sidebar of the window"
            frames.waitForFrame(win.contentItem)
            const title = findChild(updates, "entryTitle")
            verify(title.truncated)
            const badge = findChild(updates, "badge")
            verify(badge.mapToItem(updates, badge.width, 0).x <= updates.width - 12 + 0.5)
        }
    }
}
