import QtQuick
import QtQuick.Controls
import QtTest
import Quorentix.Launcher
import "layout_checks.js" as L
import "window_rows.js" as Rows

// A double or triple click does one thing wherever it lands. Every dialog of the window and of the
// applications page (a card's uninstall question among them) is answered with a triple click on
// each of its buttons (and beside its card where a press there answers), over every page scrolled
// to its top, middle and end, at every window size: the window is left as one click leaves it,
// whatever the answer uncovered under the pointer (a language or theme tile, a switch, a sidebar
// entry, a card's Launch or Uninstall).
Item {
    id: root
    // Every item a test clicks lies inside the window, as it does for a user: pointer handlers see
    // no press outside their window (the settings page is the largest).
    width: 1100
    height: 1000

    readonly property var pages: ["applications", "updates", "news", "settings", "about"]

    // What each answer does by itself: the page it shows, the service calls it makes (service and
    // call), the quits it asks for.
    readonly property var answers: [
        { tag: "notice, View", dialog: "updateNoticeDialog", open: "notice", button: "confirmButton",
          page: "updates", calls: ["launcherController.navigateTo(updates)"] },
        { tag: "notice, Later", dialog: "updateNoticeDialog", open: "notice", button: "cancelButton" },
        { tag: "notice, beside the card", dialog: "updateNoticeDialog", open: "notice", button: "" },
        { tag: "network notice, OK", dialog: "updateNoticeDialog", open: "networkNotice", button: "confirmButton" },
        { tag: "error, OK", dialog: "errorDialog", button: "confirmButton" },
        { tag: "error, beside the card", dialog: "errorDialog", button: "" },
        { tag: "close product, Cancel", dialog: "closeProductDialog", button: "cancelButton",
          calls: ["launcherController.cancelProductClose()"] },
        { tag: "close product, Close and save", dialog: "closeProductDialog", button: "confirmButton",
          calls: ["launcherController.confirmProductClose()"] },
        { tag: "force close, Cancel", dialog: "forceCloseProductDialog", button: "cancelButton",
          calls: ["launcherController.cancelForceProductClose()"] },
        { tag: "force close, Force close", dialog: "forceCloseProductDialog", button: "confirmButton",
          calls: ["launcherController.confirmForceProductClose()"] },
        { tag: "exit, Stay", dialog: "activeOperationExitDialog", button: "stayBtn" },
        { tag: "exit, Exit and keep downloading", dialog: "activeOperationExitDialog", button: "exitContinueBtn",
          quits: 1 },
        { tag: "exit, Stop and exit", dialog: "activeOperationExitDialog", button: "stopExitBtn", quits: 1,
          calls: ["productCatalogService.cancelAllActiveDownloads()", "updateService.cancelUpdate()"] },
        { tag: "install, Cancel", dialog: "productInstallDialog", open: "install", button: "installDialogCancel" },
        { tag: "install, Install", dialog: "productInstallDialog", open: "install", button: "installDialogConfirm",
          calls: ["launcherController.beginProductInstall(dog, )"] },
        { tag: "add application, Cancel", dialog: "addApplicationDialog", button: "addDialogCancel" },
        { tag: "uninstall, Cancel", dialog: "uninstallConfirmDialog", open: "uninstall", button: "cancelButton" },
        { tag: "uninstall, Uninstall", dialog: "uninstallConfirmDialog", open: "uninstall", button: "confirmButton",
          calls: ["launcherController.requestUninstallProduct(human, /opt/quorentix/human, i1)"] },
    ]

    Component {
        id: mainComponent
        Main {}
    }

    // The click-taking items that are neither PrimaryButton nor SecondaryButton, each on its own
    // with a count of what its clicks did.
    Component {
        id: switchComponent
        ThemedSwitch { property int count: 0; onToggled: ++count }
    }
    Component {
        id: sidebarItemComponent
        SidebarItem { width: 220; height: 56; title: "Settings"; property int count: 0; onClicked: ++count }
    }
    Component {
        id: windowControlComponent
        WindowControlButton { controlType: "minimize"; property int count: 0; onActivated: ++count }
    }
    Component {
        id: appCardComponent
        AppCard { width: 300; height: 120; productId: "human"; productName: "Human"; property int count: 0
                  onActivated: ++count }
    }
    Component {
        id: newsItemComponent
        NewsListItem { width: 300; height: 90; newsTitle: "Version 2.0"; property int count: 0; onActivated: ++count }
    }
    Component {
        id: settingsComponent
        SettingsPage { width: 1100; height: 1000; property int count: 0 }
    }

    TestCase {
        id: tc
        name: "ClickRuns"
        when: windowShown

        property var win: null
        property var showUpdatesCalls: []

        function initTestCase() {
            launcherController.setResult("applicationCards", Rows.cards)
            launcherController.setResult("canLaunchInstall", true)
            launcherController.setValue("installsRevision", launcherController.installsRevision + 1)
            productCatalogService.setValue("updaterAvailable", true)
            productCatalogService.setRows(Rows.updateRows)
            newsService.setRows(Rows.newsRows)
            newsService.setValue("canLoadMore", true)
            newsService.setValue("statusKey", "newsReady")
            autoStartManager.setValue("supported", true)
        }

        function cleanupTestCase() {
            launcherController.clearResults()
            productCatalogService.setRows([])
            newsService.setRows([])
            launcherController.navigateTo("applications")
            settle()
        }

        function init() {
            failOnWarning(/Binding loop/)
            failOnWarning(/TypeError/)
            failOnWarning(/ReferenceError/)
            launcherController.navigateTo("applications")
            settle()
        }

        // The settings every sweep starts from, put back after each answer.
        function settle() {
            themeManager.themeMode = "dark"
            themeManager.uiLanguage = "en"
            updateService.setValue("updateChannel", "stable")
            updateService.setValue("autoUpdateLauncher", false)
            updateService.setValue("silentUpdateDownload", false)
            autoStartManager.setValue("enabled", false)
            for (const service of [launcherController, productCatalogService, updateService, trayController,
                                   networkStatus, newsService, installSearchService, autoStartManager])
                service.clearCalls()
            quitCounter.reset()
        }

        function makeWindow(size) {
            win = createTemporaryObject(mainComponent, root)
            verify(win)
            tryCompare(win, "openedCentered", true)
            tryCompare(findChild(win, "fitRetryTimer"), "running", false)
            win.minimumWidth = win.hardMinWidth
            win.minimumHeight = win.hardMinHeight
            win.width = size.w
            win.height = size.h
            tryCompare(win.contentItem, "width", size.w)
            tryCompare(win.contentItem, "height", size.h)
        }

        // The fakes log their queries too; what a binding asks changes nothing.
        function isQuery(call) {
            const name = call.substring(0, call.indexOf("("))
            return /^(is|can|has)[A-Z]|Url$|ForProduct$|^(versionForInstall|applicationCards|installableProducts|suggestInstallFolderName|jobStatusKey|backgroundDownloadInFlight|installQueueTotal)$/
                .test(name)
        }

        // Everything a click beneath a dialog could change, as one text; the dialog under test
        // is not counted among the popups shown.
        function state(dlg) {
            const calls = []
            const services = { launcherController: launcherController, productCatalogService: productCatalogService,
                               updateService: updateService, trayController: trayController,
                               networkStatus: networkStatus, newsService: newsService,
                               installSearchService: installSearchService, autoStartManager: autoStartManager }
            for (const name in services)
                for (const call of services[name].calls())
                    if (!isQuery(call))
                        calls.push(name + "." + call)
            calls.sort()
            const popups = []
            const overlay = win.Overlay.overlay
            for (let i = 0; overlay && i < overlay.children.length; ++i)
                if (overlay.children[i].visible && overlay.children[i] !== dlg.contentItem.parent)
                    popups.push(String(overlay.children[i]))
            const updatesPage = findChild(win, "updatesPage")
            return JSON.stringify({
                page: launcherController.currentPage, theme: themeManager.themeMode,
                language: themeManager.uiLanguage, channel: updateService.updateChannel,
                autoUpdate: updateService.autoUpdateLauncher, silent: updateService.silentUpdateDownload,
                autoStart: autoStartManager.enabled, quits: quitCounter.count, calls: calls, popups: popups,
                updatesTab: updatesPage ? updatesPage.activeTab : -1
            }, null, 1)
        }

        // The page's largest scrolling view, or null where nothing scrolls.
        function scroller(page) {
            let best = null
            for (const o of L.shownItems(page))
                if (L.isFlickable(o) && o.contentHeight > o.height + 1
                        && (best === null || o.width * o.height > best.width * best.height))
                    best = o
            return best
        }

        function showPage(name) {
            launcherController.navigateTo(name)
            const page = findChild(win, name + "Page")
            verify(page !== null && page.visible, name)
            wait(0)
            frames.waitForFrame(win.contentItem)
            return page
        }

        // Top, middle and end of the page's scrolling view (one position where nothing scrolls).
        function scrollPositions(page) {
            const view = scroller(page)
            if (view === null)
                return [{ view: null, y: 0, tag: "still" }]
            const end = view.originY + view.contentHeight - view.height
            return [{ view: view, y: view.originY, tag: "top" },
                    { view: view, y: Math.round((view.originY + end) / 2), tag: "middle" },
                    { view: view, y: end, tag: "end" }]
        }

        function openDialog(answer) {
            if (answer.open === "notice")
                win.showUpdateNotice("Updates", "QUORENTIX HUMAN KT 1.5 is ready.", "View", "Later",
                                     function() { win.openUpdatesFromNotice(0) }, "")
            else if (answer.open === "networkNotice")
                win.showUpdateNotice("Network problem", "The news port is blocked.", "OK", "", null, "")
            else if (answer.open === "install")
                findChild(win, "productInstallDialog").openFor("dog", "QUORENTIX DOG ZEV", "", "0.9.0.0", "12 MB")
            const card = findChild(win, "cardRepeater").itemAt(0)
            if (answer.open === "uninstall")
                findChild(card, "uninstallButton").clicked()
            const dlg = findChild(win, answer.dialog) || findChild(card, answer.dialog)
            verify(dlg !== null, answer.dialog)
            if (answer.dialog === "errorDialog")
                dlg.messageText = "Something failed."
            if (answer.dialog === "closeProductDialog" || answer.dialog === "forceCloseProductDialog")
                dlg.productName = "QUORENTIX HUMAN KT"
            if (!dlg.opened)
                dlg.open()
            tryCompare(dlg, "opened", true)
            return dlg
        }

        // Where the answer is clicked, in the window: the button's centre, or beside the card
        // halfway between the window's left edge and the card.
        function answerPoint(dlg, answer) {
            if (answer.button !== "") {
                const b = findChild(dlg.contentItem, answer.button)
                verify(b !== null && b.visible, answer.button)
                return b.mapToItem(win.contentItem, b.width / 2, b.height / 2)
            }
            const card = findChild(dlg.contentItem, "dialogCard")
            const left = card.mapToItem(win.contentItem, 0, card.height / 2)
            return Qt.point(Math.round(left.x / 2), left.y)
        }

        // What one click of the answer leaves: the state before with the answer's own effect.
        function expected(before, answer) {
            const s = JSON.parse(before)
            let calls = answer.calls || []
            // Showing the updates page refreshes it: what that costs is measured once.
            if (answer.page === "updates" && s.page !== "updates")
                calls = showUpdatesCalls
            if (answer.page)
                s.page = answer.page
            if (answer.page === "updates")
                s.updatesTab = 0
            s.quits += answer.quits || 0
            s.calls = s.calls.concat(calls).sort()
            return JSON.stringify(s, null, 1)
        }

        // Each item on its own: a double and a triple click do what one click does; a click of
        // its own, later, works it again. The settings tiles count their writes to the service.
        function test_a_double_or_triple_click_on_an_item_is_one_click_data() {
            const rows = []
            const items = [
                { tag: "switch", component: switchComponent },
                { tag: "sidebar entry", component: sidebarItemComponent },
                { tag: "window control", component: windowControlComponent },
                { tag: "application card", component: appCardComponent },
                { tag: "news item", component: newsItemComponent },
                { tag: "channel tile", component: settingsComponent, child: "channelTile_test",
                  writes: function() {
                      return updateService.calls().filter(function(c) { return c === "setUpdateChannel(test)" }).length
                  } },
            ]
            for (const item of items)
                for (const clicks of [2, 3])
                    rows.push(Object.assign({}, item, { tag: item.tag + ", " + clicks + " clicks", clicks: clicks }))
            return rows
        }

        function test_a_double_or_triple_click_on_an_item_is_one_click(data) {
            settle()
            const made = createTemporaryObject(data.component, root)
            verify(made)
            const target = data.child ? findChild(made, data.child) : made
            verify(target !== null)
            frames.waitForFrame(made)
            const count = function() { return data.writes ? data.writes() : made.count }
            pointer.click(target, target.width / 2, target.height / 2, -1)
            for (let i = 1; i < data.clicks; ++i)
                pointer.click(target, target.width / 2, target.height / 2, 150)
            compare(count(), 1)
            if (data.writes)
                return
            // Past the double-click time, by the clock as well as by the events' times.
            wait(Qt.styleHints.mouseDoubleClickInterval + 100)
            pointer.click(target, target.width / 2, target.height / 2, -1)
            compare(count(), 2, "a click of its own")
        }

        // A window busy for a moment (a page built, a dialog's first blur) handles the presses made
        // meanwhile one right after the other. They count by the times their events carry, as Qt
        // counts a double click, not by when they are handled: a click made past the double-click
        // interval works what it lands on, however soon after the run before it it is handled.
        // Each row is a run and then such a click, with no time passing in between here.
        function test_a_click_handled_at_once_after_a_run_counts_by_its_own_time_data() {
            const rows = test_a_double_or_triple_click_on_an_item_is_one_click_data()
                .filter(function(row) { return !row.writes })
            for (const size of [Rows.sizes[0], Rows.sizes[Rows.sizes.length - 1]]) {
                const at = " " + size.w + "x" + size.h
                rows.push({ tag: "Install after a dialog answered with a click" + at, size: size, run: "answer" })
                rows.push({ tag: "Install after a dialog answered with a double click" + at, size: size,
                            run: "double answer" })
                rows.push({ tag: "a dialog's button after the dialog took a second press" + at, size: size,
                            run: "dialog took" })
            }
            return rows
        }

        function test_a_click_handled_at_once_after_a_run_counts_by_its_own_time(data) {
            settle()
            const later = Qt.styleHints.mouseDoubleClickInterval + 100
            if (data.component) {
                const made = createTemporaryObject(data.component, root)
                verify(made)
                const target = data.child ? findChild(made, data.child) : made
                frames.waitForFrame(made)
                pointer.click(target, target.width / 2, target.height / 2, -1)
                for (let i = 1; i < data.clicks; ++i)
                    pointer.click(target, target.width / 2, target.height / 2, 150)
                compare(made.count, 1)
                pointer.click(target, target.width / 2, target.height / 2, later)
                compare(made.count, 2, "the click past the interval")
                return
            }
            makeWindow(data.size)
            showPage("applications")
            const errorAnswer = { dialog: "errorDialog", button: "confirmButton" }
            const card = findChild(win, "cardRepeater").itemAt(1)
            const install = findChild(card, "installButton")
            verify(install !== null && install.visible && install.enabled)
            // The Install button in sight, at every size.
            const view = findChild(win, "cardsScrollView").contentItem
            const y = install.mapToItem(view.contentItem, 0, 0).y
            view.contentY = Math.max(view.originY, Math.min(y - 20, view.originY + view.contentHeight - view.height))
            frames.waitForFrame(win.contentItem)
            if (data.run === "dialog took") {
                // The first press lands on the page; the dialog shows before the second one, which
                // it takes. The next click on the dialog's button, past the interval, answers it.
                const dlg = findChild(win, "errorDialog")
                dlg.messageText = "Something failed."
                dlg.open()
                tryCompare(dlg, "opened", true)
                const at = answerPoint(dlg, errorAnswer)
                dlg.close()
                tryCompare(dlg, "visible", false)
                pointer.click(win.contentItem, at.x, at.y, -1)
                dlg.open()
                pointer.click(win.contentItem, at.x, at.y, 150)
                verify(dlg.visible, "the second press answered nothing")
                pointer.click(win.contentItem, at.x, at.y, later)
                tryCompare(dlg, "visible", false)
                return
            }
            const dlg = openDialog(errorAnswer)
            const at = answerPoint(dlg, errorAnswer)
            pointer.click(win.contentItem, at.x, at.y, -1)
            if (data.run === "double answer")
                pointer.click(win.contentItem, at.x, at.y, 150)
            const c = install.mapToItem(win.contentItem, install.width / 2, install.height / 2)
            pointer.click(win.contentItem, c.x, c.y, later)
            const installDialog = findChild(win, "productInstallDialog")
            verify(installDialog.visible, "the click on Install opened its dialog")
            installDialog.close()
            tryCompare(installDialog, "visible", false)
        }

        // A hand that answers a dialog with a double click drifts: the next presses within the
        // double-click interval land a few pixels off and still reach no item beneath, wherever
        // the settings page stands; a click after the interval works what it lands on.
        function test_presses_after_a_dialog_answer_reach_nothing_beneath_data() {
            return Rows.sizes.map(function(size) {
                return { tag: size.tag + " " + size.w + "x" + size.h, size: size }
            })
        }

        function test_presses_after_a_dialog_answer_reach_nothing_beneath(data) {
            makeWindow(data.size)
            const page = showPage("settings")
            const answer = { tag: "error, OK", dialog: "errorDialog", button: "confirmButton" }
            const problems = []
            let tried = 0
            for (const position of scrollPositions(page)) {
                for (const off of [[10, 0], [-10, 0], [0, 10], [0, -10], [30, 0], [-30, 0], [0, 30], [0, -30]]) {
                    if (position.view)
                        position.view.contentY = position.y
                    settle()
                    const dlg = openDialog(answer)
                    const at = answerPoint(dlg, answer)
                    const before = state(dlg)
                    pointer.click(win.contentItem, at.x, at.y, -1)
                    pointer.click(win.contentItem, at.x, at.y, 150)
                    pointer.click(win.contentItem, at.x + off[0], at.y + off[1], 150)
                    tryCompare(dlg, "visible", false)
                    const after = state(dlg)
                    ++tried
                    if (after !== expected(before, answer))
                        problems.push(position.tag + " " + off + ":\n" + after)
                    if (JSON.parse(after).popups.length > 0) {
                        keyClick(Qt.Key_Escape)
                        wait(300)
                    }
                }
            }
            for (const p of problems)
                console.warn(data.tag + " " + p)
            compare(problems.length, 0, "presses after the answer that reached the page (listed above)")
            // The same answer, then a click after the interval: it works the tile it lands on.
            settle()
            const dlg = openDialog(answer)
            const at = answerPoint(dlg, answer)
            pointer.click(win.contentItem, at.x, at.y, -1)
            pointer.click(win.contentItem, at.x, at.y, 150)
            tryCompare(dlg, "visible", false)
            wait(Qt.styleHints.mouseDoubleClickInterval + 100)
            const tile = findChild(page, "languageTile_fr")
            const view = scroller(page)
            if (view) {
                const y = tile.mapToItem(view.contentItem, 0, 0).y
                view.contentY = Math.max(view.originY, Math.min(y - 20, view.originY + view.contentHeight - view.height))
            }
            frames.waitForFrame(win.contentItem)
            const c = tile.mapToItem(win.contentItem, tile.width / 2, tile.height / 2)
            pointer.click(win.contentItem, c.x, c.y, -1)
            compare(themeManager.uiLanguage, "fr", "a click after the interval")
            settle()
        }

        function test_triple_click_on_every_answer_does_one_thing_data() {
            return Rows.sizes.map(function(size) { return { tag: size.tag + " " + size.w + "x" + size.h, size: size } })
        }

        function test_triple_click_on_every_answer_does_one_thing(data) {
            makeWindow(data.size)
            // What showing the updates page calls, the page once built: the View answer does it.
            showPage("updates")
            showPage("applications")
            settle()
            showPage("updates")
            showUpdatesCalls = JSON.parse(state(findChild(win, "errorDialog"))).calls
            const problems = []
            let tried = 0
            for (const pageName of root.pages) {
                const page = showPage(pageName)
                for (const position of scrollPositions(page)) {
                    for (const answer of root.answers) {
                        // Where the previous answer left the page, it is shown again as it was.
                        if (launcherController.currentPage !== pageName)
                            showPage(pageName)
                        if (position.view)
                            position.view.contentY = position.y
                        settle()
                        const dlg = openDialog(answer)
                        const at = answerPoint(dlg, answer)
                        const before = state(dlg)
                        pointer.click(win.contentItem, at.x, at.y, -1)
                        pointer.click(win.contentItem, at.x, at.y, 150)
                        pointer.click(win.contentItem, at.x, at.y, 150)
                        tryCompare(dlg, "visible", false)
                        const after = state(dlg)
                        const want = expected(before, answer)
                        ++tried
                        if (after !== want) {
                            const where = pageName + " " + position.tag + ", " + answer.tag
                            problems.push(where + ":\n" + after + "\nwanted:\n" + want)
                            grabImage(win.contentItem).save(screenshotDir + "/ClickRuns-" + data.size.tag + "-"
                                                            + where.replace(/[ ,]+/g, "-") + ".png")
                        }
                        // Whatever a stray press opened is closed before the next answer.
                        if (JSON.parse(after).popups.length > 0) {
                            keyClick(Qt.Key_Escape)
                            wait(300)
                        }
                    }
                }
            }
            for (const p of problems)
                console.warn(data.tag + " " + p)
            verify(tried > root.answers.length * root.pages.length, "answers tried: " + tried)
            compare(problems.length, 0, "triple clicks that did more than one click (listed above)")
        }
    }
}
