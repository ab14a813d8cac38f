import QtQuick
import QtQuick.Controls
import QtTest
import Quorentix.Launcher
import "layout_checks.js" as L
import "window_rows.js" as Rows

// The whole window at every size it allows, from its design size down to its declared minimum, in
// both themes and in German (the longest labels): on every page each text is in the theme's family,
// no text runs out of its box, no control lies on another and everything can be reached, scrolling
// where the page scrolls. Each state is written as a screenshot.
Item {
    id: root
    width: 200
    height: 100

    readonly property var sizes: Rows.sizes
    readonly property var smallest: sizes[sizes.length - 1]
    readonly property var pages: ["applications", "updates", "news", "settings", "about"]

    Component {
        id: mainComponent
        Main {}
    }

    TestCase {
        id: tc
        name: "WindowLayout"
        when: windowShown

        property var win: null

        function initTestCase() {
            themeManager.uiLanguage = "de"
            launcherController.setResult("applicationCards", Rows.cards)
            launcherController.setValue("installsRevision", launcherController.installsRevision + 1)
            productCatalogService.setValue("updaterAvailable", true)
            productCatalogService.setRows(Rows.updateRows)
            newsService.setRows(Rows.newsRows)
            newsService.setValue("canLoadMore", true)
            newsService.setValue("statusKey", "newsReady")
        }

        function cleanupTestCase() {
            themeManager.uiLanguage = "en"
            launcherController.clearResults()
            productCatalogService.setRows([])
            newsService.setRows([])
            launcherController.navigateTo("applications")
        }

        function init() {
            failOnWarning(/Binding loop/)
            failOnWarning(/TypeError/)
            failOnWarning(/ReferenceError/)
            failOnWarning(/Polish loop/)
            launcherController.navigateTo("applications")
        }

        function makeWindow(size, theme) {
            themeManager.themeMode = theme
            win = createTemporaryObject(mainComponent, root)
            verify(win)
            tryCompare(win, "openedCentered", true)
            tryCompare(findChild(win, "fitRetryTimer"), "running", false)
            // On a screen smaller than the design's minimum the fit leaves the declared minimum;
            // this screen is large, so it is lowered here as such a screen would.
            win.minimumWidth = win.hardMinWidth
            win.minimumHeight = win.hardMinHeight
            win.width = size.w
            win.height = size.h
            tryCompare(win, "width", size.w)
            tryCompare(win, "height", size.h)
            tryCompare(win.contentItem, "width", size.w)
            tryCompare(win.contentItem, "height", size.h)
            return win
        }

        function show(page) {
            launcherController.navigateTo(page)
            const item = findChild(win, page + "Page")
            verify(item !== null && item.visible, page)
            // Let the layouts of a page built by this showing settle before it is measured: a
            // resize reaches nested layouts over a few polish passes, so the page is measured once
            // two frames in a row show every item where the one before did.
            wait(0)
            frames.waitForFrame(win.contentItem)
            let before = layoutOf()
            for (let i = 0; i < 50; ++i) {
                frames.waitForFrame(win.contentItem)
                const now = layoutOf()
                if (now === before)
                    break
                before = now
            }
            return item
        }

        // Where every shown item stands and how large it is, as one text.
        function layoutOf() {
            return L.shownItems(win.contentItem).map(function(o) {
                const p = o.mapToItem(win.contentItem, 0, 0)
                return Math.round(p.x) + "," + Math.round(p.y) + "," + Math.round(o.width) + "," + Math.round(o.height)
            }).join(";")
        }

        function families() {
            return [themeManager.fontFamily, themeManager.brandFontFamily]
        }

        function test_every_page_fits_data() {
            const rows = []
            for (const size of root.sizes)
                for (const theme of ["dark", "light"])
                    rows.push({ tag: size.tag + " " + size.w + "x" + size.h + " " + theme, size: size, theme: theme })
            return rows
        }

        function test_every_page_fits(data) {
            makeWindow(data.size, data.theme)
            const problems = []
            for (const page of root.pages) {
                show(page)
                grabImage(win.contentItem).save(screenshotDir + "/WindowLayout-" + page + "-" + data.size.tag
                                                + "-" + data.size.w + "x" + data.size.h + "-" + data.theme + ".png")
                for (const p of pageProblems(page))
                    problems.push(p)
                if (page === "updates")
                    for (const p of runtimeCardProblems(data, ""))
                        problems.push("scrolled: " + p)
            }
            for (const p of problems)
                console.warn(data.tag + " " + p)
            compare(problems.length, 0, "what a user sees wrong (listed above)")
        }

        // The updates page scrolled to the card with the runtime update and two channels (its top
        // in view, or its controls where the card is higher than the view, then its bottom),
        // written as screenshots (`lang` leads its size in the names) and checked; scrolled back
        // after.
        function runtimeCardProblems(data, lang) {
            const flick = findChild(win, "cardsScroll").contentItem
            const last = findChild(win, "productCards").itemAt(Rows.updateRows.length - 1)
            verify(last !== null && last.visible)
            const main = findChild(last, "mainAction")
            const cardTop = last.mapToItem(flick.contentItem, 0, 0).y
            const mainBottom = main.mapToItem(flick.contentItem, 0, main.height).y
            flick.contentY = Math.max(0, Math.min(Math.max(cardTop - 12, mainBottom + 12 - flick.height),
                                                  flick.contentHeight - flick.height))
            frames.waitForFrame(win.contentItem)
            verify(L.offScreenProblem(main, win.contentItem) === "", L.offScreenProblem(main, win.contentItem))
            grabImage(win.contentItem).save(screenshotDir + "/WindowLayout-updates-runtime-" + lang + data.size.tag
                                            + "-" + data.size.w + "x" + data.size.h + "-" + data.theme + ".png")
            const found = pageProblems("updates")
            // And its bottom in view: where the card is higher than the view, the runtime update
            // stands below the main action.
            const runtime = findChild(last, "runtimeButton")
            const cardBottom = last.mapToItem(flick.contentItem, 0, last.height).y
            flick.contentY = Math.max(0, Math.min(cardBottom + 12 - flick.height, flick.contentHeight - flick.height))
            frames.waitForFrame(win.contentItem)
            verify(L.offScreenProblem(runtime, win.contentItem) === "", L.offScreenProblem(runtime, win.contentItem))
            grabImage(win.contentItem).save(screenshotDir + "/WindowLayout-updates-runtime-bottom-" + lang
                                            + data.size.tag + "-" + data.size.w + "x" + data.size.h + "-"
                                            + data.theme + ".png")
            for (const p of pageProblems("updates"))
                found.push("card's bottom: " + p)
            flick.contentY = 0
            return found
        }

        // The updates page in English too (its breaks are not German's), at every size and theme.
        function test_updates_page_fits_in_english_data() {
            return test_every_page_fits_data()
        }

        function test_updates_page_fits_in_english(data) {
            themeManager.uiLanguage = "en"
            makeWindow(data.size, data.theme)
            show("updates")
            grabImage(win.contentItem).save(screenshotDir + "/WindowLayout-updates-en-" + data.size.tag
                                            + "-" + data.size.w + "x" + data.size.h + "-" + data.theme + ".png")
            const problems = pageProblems("updates")
            for (const p of runtimeCardProblems(data, "en-"))
                problems.push("scrolled: " + p)
            themeManager.uiLanguage = "de"
            for (const p of problems)
                console.warn(data.tag + " " + p)
            compare(problems.length, 0, "what a user sees wrong (listed above)")
        }

        function pageProblems(page) {
            const items = L.shownItems(win.contentItem)
            const found = [].concat(L.fontProblems(items, families()), L.overflowProblems(items), L.buttonProblems(items),
                                    L.reachProblems(items, win.contentItem), L.overlapProblems(items),
                                    L.textUnderControlProblems(items),
                                    L.outOfBoxProblems(items, function(o) {
                                        return /^(productCard\d+|launcherCard)$/.test(o.objectName)
                                    }))
            // A product's name stands on one line wherever it is shown.
            for (const o of items)
                if ((o.objectName === "productLine" || o.objectName === "productName") && L.isText(o)
                        && o.lineCount > 1)
                    found.push("name on " + o.lineCount + " lines: " + L.describe(o))
            // Every product card shows its picture, big enough to be one.
            const repeater = findChild(win, "cardRepeater")
            for (let i = 0; page === "applications" && i < repeater.count; ++i) {
                const card = repeater.itemAt(i)
                const portrait = findChild(card, "portraitImage")
                if (card.portraitUrl !== "" && (!portrait.visible || portrait.paintedWidth < 64))
                    found.push("portrait " + Math.round(portrait.paintedWidth) + " px wide: " + card.productName)
            }
            return found.map(function(p) { return page + ": " + p })
        }

        // Between the sizes above as well: every 20 px of width from the window's minimum to its
        // design width, the height growing with it, one window resized step by step; in German
        // (the longest labels) and in English (other breaks).
        function test_every_width_fits_data() {
            return [{ tag: "German", language: "de" }, { tag: "English", language: "en" }]
        }

        function test_every_width_fits(data) {
            themeManager.uiLanguage = data.language
            makeWindow(root.smallest, "dark")
            const problems = []
            for (let w = win.hardMinWidth; w <= root.sizes[0].w; w += 20) {
                const h = Math.round(win.hardMinHeight + (w - win.hardMinWidth) * (root.sizes[0].h - win.hardMinHeight)
                                     / (root.sizes[0].w - win.hardMinWidth))
                win.width = w
                win.height = h
                tryCompare(win.contentItem, "width", w)
                tryCompare(win.contentItem, "height", h)
                for (const page of root.pages) {
                    show(page)
                    for (const p of pageProblems(page))
                        problems.push(w + "x" + h + " " + p)
                }
            }
            themeManager.uiLanguage = "de"
            for (const p of problems)
                console.warn(p)
            compare(problems.length, 0, "what a user sees wrong (listed above)")
        }

        // Tab walks the controls of a page and each one it reaches shows the focus ring in the
        // theme's active colour; the window's pixels change with every step.
        function test_tab_shows_where_the_focus_is_data() {
            return [
                { tag: "settings, dark", page: "settings", theme: "dark", steps: 8 },
                { tag: "settings, light", page: "settings", theme: "light", steps: 8 },
                { tag: "updates, dark", page: "updates", theme: "dark", steps: 4 },
                { tag: "about, light", page: "about", theme: "light", steps: 1 },
            ]
        }

        function test_tab_shows_where_the_focus_is(data) {
            makeWindow(root.sizes[0], data.theme)
            show(data.page)
            win.requestActivate()
            tryCompare(win, "active", true)
            let before = grabImage(win.contentItem)
            for (let i = 0; i < data.steps; ++i) {
                // A loaded window manager may still be handing the focus around after the previous
                // test's window went away; a key sent to an inactive window reaches no item.
                if (!win.active)
                    win.requestActivate()
                tryCompare(win, "active", true)
                keyClick(Qt.Key_Tab)
                const item = win.activeFocusItem
                verify(item !== null && item !== win.contentItem, "step " + i)
                const ring = findChild(item, "focusRing")
                verify(ring !== null && ring.visible, "step " + i + ": no focus ring on " + L.describe(item))
                compare(ring.border.color, themeManager.borderActive)
                frames.waitForFrame(win.contentItem)
                const after = grabImage(win.contentItem)
                verify(!after.equals(before), "step " + i + " changed no pixel")
                if (i === 0)
                    after.save(screenshotDir + "/WindowLayout-focus-" + data.tag.replace(/[ ,]+/g, "-") + ".png")
                before = after
            }
        }

        // Tab reaches every control of the window, page by page, and each one it reaches shows
        // whole on screen: the page scrolls to it. Walked round the whole ring of Tab stops.
        function test_tab_keeps_the_focus_on_screen_data() {
            const rows = []
            for (const size of [root.smallest, root.sizes[3]])
                for (const page of root.pages)
                    rows.push({ tag: page + " " + size.w + "x" + size.h, page: page, size: size })
            return rows
        }

        function test_tab_keeps_the_focus_on_screen(data) {
            makeWindow(data.size, "dark")
            const page = show(data.page)
            win.requestActivate()
            tryCompare(win, "active", true)
            const seen = []
            let inPage = 0
            for (let i = 0; i < 80; ++i) {
                if (!win.active)
                    win.requestActivate()
                tryCompare(win, "active", true)
                keyClick(Qt.Key_Tab)
                const item = win.activeFocusItem
                verify(item !== null, "step " + i)
                if (seen.indexOf(item) >= 0)
                    break
                seen.push(item)
                if (L.isAncestor(page, item))
                    ++inPage
                // The page scrolls a turn after the focus moves.
                tryVerify(function() { return L.offScreenProblem(item, win.contentItem) === "" }, 2000,
                          "step " + i + ": " + L.offScreenProblem(item, win.contentItem))
                // The last Tab stop of the applications page, its page scrolled to it.
                if (data.page === "applications" && L.isAncestor(page, item)) {
                    frames.waitForFrame(win.contentItem)
                    grabImage(win.contentItem).save(screenshotDir + "/WindowLayout-tab-last-" + data.page + "-"
                                                    + data.size.w + "x" + data.size.h + ".png")
                }
            }
            verify(inPage > 0, "Tab reached no control of the page")
            if (data.page === "applications") {
                // All three cards' controls are Tab stops, the last card's below the first view.
                const scroller = findChild(page, "cardsScrollView").contentItem
                verify(scroller.contentHeight > scroller.height, "the cards fit without scrolling here")
                verify(inPage >= 3, "Tab stops on the page: " + inPage)
            }
        }

        // A feed that could not be loaded says so in the list column as well as in the article
        // pane, readable at every size.
        function test_failed_feed_shows_in_both_columns_data() {
            return root.sizes.map(function(size) { return { tag: size.tag, size: size } })
        }

        function test_failed_feed_shows_in_both_columns(data) {
            newsService.setRows([])
            newsService.setValue("statusKey", "newsError")
            makeWindow(data.size, "dark")
            show("news")
            grabImage(win.contentItem).save(screenshotDir + "/WindowLayout-news-failed-" + data.size.tag + ".png")
            const column = findChild(win, "previewList").parent.parent
            for (const name of ["listStatus", "panelStatus"]) {
                const line = findChild(win, name)
                verify(line.visible, name)
                compare(line.text, i18n.t("newsError"), name)
                compare(L.reachProblem(line, win.contentItem), "", name)
                compare(L.overflowProblems([line]), [], name)
            }
            // The list's line stands inside the list column, where the previews would be.
            const list = findChild(win, "listStatus")
            const r = list.mapToItem(column, 0, 0, list.width, list.height)
            verify(r.x >= 0 && r.x + r.width <= column.width + 0.5, "inside the column")
            verify(r.y >= 0 && r.y + list.contentHeight <= column.height / 2, "in the column's upper half, where the list begins")
            newsService.setRows(Rows.newsRows)
            newsService.setValue("statusKey", "newsReady")
        }
    }
}
