import QtQuick
import QtQuick.Controls
import QtTest
import Quorentix.Launcher

// The main window with fakes of the services: its derived members and page stack, the update
// notices and the silent launcher install, the quit guard, the close path and the window dialogs.
Item {
    id: root
    width: 200
    height: 100

    Component {
        id: mainComponent
        Main {}
    }

    TestCase {
        id: tc
        name: "MainWindow"
        when: windowShown

        property var win: null

        function init() {
            failOnWarning(/Binding loop/)
            failOnWarning(/TypeError/)
            failOnWarning(/ReferenceError/)
            themeManager.themeMode = "dark"
            themeManager.uiLanguage = "en"
            for (const service of [launcherController, productCatalogService, updateService, trayController,
                                   networkStatus, newsService]) {
                service.clearCalls()
                service.clearResults()
                service.clearOnCall()
            }
            launcherController.navigateTo("applications")
            productCatalogService.setValue("activeDownloadProductIds", [])
            productCatalogService.setValue("availableUpdateCount", 0)
            productCatalogService.setValue("silentProductDownload", false)
            productCatalogService.setValue("updaterAvailable", true)
            updateService.setValue("downloadActive", false)
            updateService.setValue("updateReadyToInstall", false)
            updateService.setValue("updateAvailable", false)
            updateService.setValue("autoUpdateLauncher", false)
            updateService.setValue("silentUpdateDownload", false)
            networkStatus.setValue("networkIssueKey", "")
            networkStatus.setValue("isOnline", true)
            networkStatus.setValue("databaseReachable", true)
            quitCounter.reset()
            win = createTemporaryObject(mainComponent, root)
            verify(win)
            tryCompare(win, "visible", true)
            tryCompare(win, "openedCentered", true)
            tryCompare(findChild(win, "fitRetryTimer"), "running", false)
            // Keys reach the active window only; a loaded window manager may still be handing the
            // focus around after the previous test's window went away.
            win.requestActivate()
            tryCompare(win, "active", true)
        }

        function dialog(name) { return findChild(win, name) }
        function button(dlg, name) { return findChild(dlg.contentItem, name) }
        function balloons() {
            return trayController.calls().filter(function(c) { return c.startsWith("showMessage(") })
        }
        function waitOpen(dlg) { tryCompare(dlg, "opened", true) }
        function waitClosed(dlg) { tryCompare(dlg, "visible", false) }

        function test_compact_layout_data() {
            return [
                { tag: "740 high is not compact", w: 1300, h: 740, compactHeight: false, compactWidth: false },
                { tag: "739 high is compact", w: 1300, h: 739, compactHeight: true, compactWidth: false },
                { tag: "1279 wide is compact", w: 1279, h: 800, compactHeight: false, compactWidth: true },
                { tag: "both", w: 1100, h: 650, compactHeight: true, compactWidth: true },
            ]
        }

        function test_compact_layout(data) {
            win.width = data.w
            win.height = data.h
            tryCompare(win, "height", data.h)
            tryCompare(win, "width", data.w)
            // The members follow the size the window really got, which arrives a little later.
            tryCompare(win, "compactHeight", data.compactHeight)
            tryCompare(win, "compactWidth", data.compactWidth)
            compare(win.effectiveTopBarHeight, data.compactHeight ? 56 : themeManager.topBarHeight)
            compare(win.effectivePagePadding, data.compactHeight ? 10 : themeManager.pagePadding)
            compare(win.effectiveSidebarWidth, data.compactWidth ? 200 : themeManager.sidebarWidth)
            tryCompare(findChild(win, "topBar"), "height", win.effectiveTopBarHeight)
            tryCompare(findChild(win, "sidebarPanel"), "width", win.effectiveSidebarWidth)
        }

        // The size the window has before the fit runs is the size the fit gives in the same work
        // area: on a small screen the first frame already has the compact metrics.
        function test_start_size_data() {
            return [
                { tag: "large screen", w: 1920, h: 1080, size: Qt.size(1440, 900), compact: false },
                { tag: "1280x720", w: 1280, h: 720, size: Qt.size(1256, 696), compact: true },
                { tag: "1000x700", w: 1000, h: 700, size: Qt.size(976, 676), compact: true },
                { tag: "no work area known", w: 0, h: 0, size: Qt.size(1440, 900), compact: false },
            ]
        }

        function test_start_size(data) {
            const size = win.startSize(data.w, data.h)
            compare(size, data.size)
            compare(size.height < 740 || size.width < 1280, data.compact)
            // On this screen the fitted window has the start size.
            const area = windowFit.workArea
            compare(Qt.size(win.width, win.height), win.startSize(area.width, area.height))
        }

        function test_page_stack_follows_the_controller() {
            const stack = findChild(win, "pageStack")
            const pages = ["applications", "updates", "news", "settings", "about"]
            for (let i = pages.length - 1; i >= 0; --i) {
                launcherController.setValue("currentPage", pages[i])
                compare(stack.currentIndex, i, pages[i])
                // Pages built on their first showing are there and shown at once.
                const page = findChild(win, pages[i] + "Page")
                verify(page !== null, pages[i])
                verify(page.visible, pages[i])
                verify(page.width > 0 && page.height > 0, pages[i])
            }
            // Shown once, a page stays built when another is shown.
            verify(findChild(win, "settingsPage") !== null)
            verify(!findChild(win, "settingsPage").visible)
            launcherController.setValue("currentPage", "nowhere")
            compare(stack.currentIndex, 0)
        }

        function test_pages_built_by_their_first_opening_do_the_opening_work_once_data() {
            return [
                { tag: "updates", calls: [[productCatalogService, "syncInstallState()"], [updateService, "refresh()"]] },
                { tag: "news", calls: [[newsService, "refreshFeed()"]] },
            ]
        }

        function test_pages_built_by_their_first_opening_do_the_opening_work_once(data) {
            const count = function(entry) {
                return entry[0].calls().filter(function(c) { return c === entry[1] }).length
            }
            verify(findChild(win, data.tag + "Page") === null, "not built at start")
            launcherController.navigateTo(data.tag)
            const page = findChild(win, data.tag + "Page")
            verify(page !== null && page.visible)
            for (const entry of data.calls)
                compare(count(entry), 1, entry[1])
            // Built, the page reacts to every later opening.
            launcherController.navigateTo("applications")
            launcherController.navigateTo(data.tag)
            for (const entry of data.calls)
                compare(count(entry), 2, entry[1])
        }

        function test_updates_tab_is_chosen_before_the_page_was_ever_shown_data() {
            return [
                { tag: "launcher notice's view button", tab: 1 },
                { tag: "tray's open-updates request", tab: 1, tray: true },
                { tag: "tray, products tab", tab: 0, tray: true },
            ]
        }

        function test_updates_tab_is_chosen_before_the_page_was_ever_shown(data) {
            verify(findChild(win, "updatesPage") === null)
            if (data.tray) {
                win.lastUpdateNoticeTab = data.tab
                trayController.openUpdatesRequested()
            } else {
                const notice = dialog("updateNoticeDialog")
                updateService.setValue("updateAvailable", true)
                updateService.launcherUpdateFound("3.1")
                waitOpen(notice)
                mouseClick(button(notice, "confirmButton"))
                waitClosed(notice)
                compare(launcherController.currentPage, "updates")
            }
            const updates = findChild(win, "updatesPage")
            verify(updates !== null)
            compare(updates.activeTab, data.tab)
        }

        function test_stored_geometry_is_clamped_and_small_ones_ignored() {
            const area = windowFit.workArea
            verify(area.width > 0 && area.height > 0)
            themeManager.setWindowedGeometry(area.x - 500, area.y - 500, area.width + 400, area.height + 400)
            verify(win.applyStoredWindowedGeometry())
            compare(Qt.rect(win.x, win.y, win.width, win.height), Qt.rect(area.x, area.y, area.width, area.height))

            themeManager.setWindowedGeometry(10, 10, 719, 600)
            verify(!win.hasStoredWindowedGeometry())
            verify(!win.applyStoredWindowedGeometry())
        }

        function test_restore_from_maximised_keeps_the_windowed_geometry() {
            win.showNormal()
            win.x = 40; win.y = 30; win.width = 1200; win.height = 760
            tryVerify(function() { return themeManager.windowedGeometry.width === 1200
                                   && themeManager.windowedGeometry.x === win.x })
            const windowed = Qt.rect(win.x, win.y, win.width, win.height)
            win.persistWindowedGeometry()
            win.showMaximized()
            tryVerify(function() { return themeManager.windowMaximized })
            tryVerify(function() { return win.width > 1200 }, 5000, "the window manager maximised the window")
            win.showNormal()
            tryVerify(function() { return !themeManager.windowMaximized })
            tryVerify(function() { return win.width === windowed.width && win.height === windowed.height })
            wait(400 * testTimeFactor) // longer than the geometry save's quiet time
            const g = themeManager.windowedGeometry
            compare(Qt.rect(g.x, g.y, g.width, g.height), windowed)
        }

        function test_product_updates_found_data() {
            return [
                { tag: "silent download: balloon only, downloading words", silent: true, active: [], count: 1,
                  names: ["Human"], balloon: "A new version of Human is downloading: 2.0", notice: false },
                { tag: "job running: downloading notice that opens the products tab", silent: false,
                  active: ["human"], count: 0, names: ["Human"], balloon: "A new version of Human is downloading: 2.0",
                  notice: true, confirm: "View", calls: [] },
                { tag: "updates to install: install notice", silent: false, active: [], count: 2,
                  names: ["Human", "Dog"], balloon: "New versions are available for: Human, Dog", notice: true,
                  confirm: "Install now", calls: ["installAvailableUpdates()"] },
                { tag: "nothing left to install: balloon only", silent: false, active: [], count: 0,
                  names: ["Human"], balloon: "A new version of Human is available: 2.0", notice: false },
                { tag: "launcher about to update: balloon only", silent: false, active: [], count: 1,
                  names: ["Human"], launcherReady: true, balloon: "A new version of Human is available: 2.0",
                  notice: false },
                { tag: "a name holding %2 is not filled again", silent: false, active: [], count: 1,
                  names: ["A%2B"], balloon: "A new version of A%2B is available: 2.0", notice: true,
                  confirm: "Install now", calls: ["installAvailableUpdates()"] },
            ]
        }

        function test_product_updates_found(data) {
            productCatalogService.setValue("silentProductDownload", data.silent)
            productCatalogService.setValue("activeDownloadProductIds", data.active)
            productCatalogService.setValue("availableUpdateCount", data.count)
            updateService.setValue("updateReadyToInstall", data.launcherReady === true)
            launcherController.clearCalls()
            const notice = dialog("updateNoticeDialog")
            productCatalogService.productUpdatesFound(data.names, data.names.map(function() { return "2.0" }))
            compare(balloons(), ["showMessage(Updates available, " + data.balloon + ", true)"])
            compare(win.lastUpdateNoticeTab, 0)
            if (!data.notice) {
                wait(50 * testTimeFactor)
                verify(!notice.visible)
                return
            }
            waitOpen(notice)
            compare(notice.messageText, data.balloon)
            compare(notice.kind, "productUpdate")
            compare(button(notice, "confirmButton").text, data.confirm)
            compare(button(notice, "cancelButton").text, "Later")
            // The updates page, built by an earlier opening, shows the other tab.
            launcherController.setValue("currentPage", "updates")
            launcherController.setValue("currentPage", "applications")
            const updates = findChild(win, "updatesPage")
            updates.activeTab = 1
            mouseClick(button(notice, "confirmButton"))
            waitClosed(notice)
            compare(productCatalogService.calls().filter(function(c) { return c === "installAvailableUpdates()" }),
                    data.calls)
            compare(updates.activeTab, 0)
            compare(launcherController.currentPage, "updates")
            compare(notice.kind, "")
        }

        function test_notice_is_reused_brings_the_window_up_and_dismisses_itself() {
            win.showMinimized()
            tryCompare(win, "visibility", Window.Minimized)
            const notice = dialog("updateNoticeDialog")
            updateService.setValue("updateAvailable", true)
            updateService.launcherUpdateFound("3.1")
            waitOpen(notice)
            tryVerify(function() { return win.visibility !== Window.Minimized })
            compare(notice.kind, "launcherUpdate")
            compare(notice.messageText, "A new launcher version is available: 3.1")
            compare(win.lastUpdateNoticeTab, 1)

            // A product notice replaces it in place.
            productCatalogService.setValue("availableUpdateCount", 1)
            productCatalogService.productUpdatesFound(["Human"], ["2.0"])
            compare(notice.kind, "productUpdate")
            compare(notice.messageText, "A new version of Human is available: 2.0")
            verify(notice.opened)

            // Still pending: it stays; once nothing is pending it closes without its action.
            productCatalogService.stateChanged()
            verify(notice.opened)
            productCatalogService.setValue("availableUpdateCount", 0)
            productCatalogService.stateChanged()
            waitClosed(notice)
            compare(productCatalogService.callCount("installAvailableUpdates"), 0)

            // The tray's open-updates request picks the tab of the latest notice, even closed.
            launcherController.setValue("currentPage", "updates")
            launcherController.setValue("currentPage", "applications")
            findChild(win, "updatesPage").activeTab = 1
            trayController.openUpdatesRequested()
            compare(findChild(win, "updatesPage").activeTab, 0)
        }

        function test_notice_refilled_while_fading_out_keeps_its_kind() {
            const notice = dialog("updateNoticeDialog")
            updateService.setValue("updateAvailable", true)
            updateService.launcherUpdateFound("3.1")
            waitOpen(notice)
            notice.close()
            verify(notice.visible, "still fading out")
            productCatalogService.setValue("availableUpdateCount", 1)
            productCatalogService.productUpdatesFound(["Human"], ["2.0"])
            waitOpen(notice)
            wait(200 * testTimeFactor)
            compare(notice.kind, "productUpdate")
            productCatalogService.setValue("availableUpdateCount", 0)
            productCatalogService.stateChanged()
            waitClosed(notice)
        }

        // The launcher dismisses its notice itself once nothing is pending, often just as the user
        // clicks: the click works the control that the fading notice uncovers.
        function test_a_click_as_the_launcher_dismisses_its_notice_works_what_lies_beneath() {
            productCatalogService.setValue("silentProductDownload", false)
            productCatalogService.setValue("activeDownloadProductIds", [])
            productCatalogService.setValue("availableUpdateCount", 1)
            updateService.setValue("updateReadyToInstall", false)
            const notice = dialog("updateNoticeDialog")
            productCatalogService.productUpdatesFound(["Human"], ["2.0"])
            waitOpen(notice)
            const entry = findChild(win, "entry_settings")
            const at = entry.mapToItem(win.contentItem, entry.width / 2, entry.height / 2)
            productCatalogService.setValue("availableUpdateCount", 0)
            productCatalogService.stateChanged()
            verify(notice.visible && !notice.opened, "fading out")
            pointer.click(win.contentItem, at.x, at.y, -1)
            compare(launcherController.currentPage, "settings", "the click on the sidebar was lost")
            waitClosed(notice)
            compare(productCatalogService.callCount("installAvailableUpdates"), 0)
        }

        function test_launcher_ready_and_installed_notices() {
            const notice = dialog("updateNoticeDialog")
            updateService.launcherUpdateReadyToInstall("3.1")
            waitOpen(notice)
            compare(notice.messageText, "Version 3.1 has been downloaded and is ready to install. "
                    + "Restart the launcher to finish updating.")
            compare(button(notice, "confirmButton").text, "Restart and install")
            mouseClick(button(notice, "confirmButton"))
            waitClosed(notice)
            compare(updateService.calls().filter(function(c) { return c.startsWith("startUpdate") }),
                    ["startUpdate(false)"])

            trayController.clearCalls()
            updateService.launcherUpdateInstalled("3.1")
            waitOpen(notice)
            compare(balloons().length, 1)
            compare(button(notice, "confirmButton").text, "Open launcher")
            compare(notice.kind, "")
            updateService.clearCalls()
            launcherController.clearCalls()
            mouseClick(button(notice, "confirmButton"))
            waitClosed(notice)
            compare(launcherController.callCount("navigateTo"), 0)
            compare(updateService.callCount("startUpdate"), 0)
        }

        function test_silent_launcher_install_waits_for_running_jobs() {
            const retry = findChild(win, "launcherAutoInstallRetry")
            updateService.setValue("autoUpdateLauncher", true)
            updateService.setValue("silentUpdateDownload", true)
            updateService.setResult("jobStatusKey", "updateStatusReady")
            productCatalogService.setValue("activeDownloadProductIds", ["human"])
            updateService.setValue("remoteVersion", "3.1")

            updateService.launcherUpdateReadyToInstall("3.1")
            verify(retry.running)
            verify(!dialog("updateNoticeDialog").visible)
            compare(balloons().length, 0)
            verify(win.launcherSelfUpdateActive)

            // Found product updates meanwhile give a balloon only.
            productCatalogService.setValue("availableUpdateCount", 1)
            productCatalogService.productUpdatesFound(["Human"], ["2.0"])
            compare(balloons().length, 1)
            verify(!dialog("updateNoticeDialog").visible)

            retry.triggered() // a tick while the job runs: keep waiting
            verify(retry.running)
            compare(updateService.callCount("startUpdate"), 0)

            productCatalogService.setValue("activeDownloadProductIds", [])
            trayController.clearCalls()
            retry.triggered()
            verify(!retry.running)
            compare(balloons(), ["showMessage(Updates available, The launcher is updating to version 3.1 and will "
                                 + "restart automatically\u2026, true)"])
            tryVerify(function() { return updateService.calls().indexOf("startUpdate(true)") >= 0 })
            compare(updateService.callCount("startUpdate"), 1)
        }

        function test_silent_install_wait_ends_when_silent_mode_is_switched_off() {
            const retry = findChild(win, "launcherAutoInstallRetry")
            updateService.setValue("autoUpdateLauncher", true)
            updateService.setValue("silentUpdateDownload", true)
            updateService.setResult("jobStatusKey", "updateStatusReady")
            updateService.setValue("downloadActive", true)
            updateService.launcherUpdateReadyToInstall("3.1")
            verify(retry.running)
            updateService.setValue("silentUpdateDownload", false)
            updateService.setValue("downloadActive", false)
            retry.triggered()
            verify(!retry.running)
            wait(50 * testTimeFactor)
            compare(updateService.callCount("startUpdate"), 0)
        }

        function test_manual_check_results_data() {
            return [
                { tag: "products up to date", service: "products", available: false, error: "",
                  message: "No product updates available right now." },
                { tag: "launcher up to date", service: "launcher", available: false, error: "",
                  message: "You are on the latest version." },
                { tag: "error key", service: "launcher", available: false, error: "updateCheckFailed",
                  message: "error" },
                { tag: "updates found speak for themselves", service: "products", available: true, error: "",
                  message: "" },
            ]
        }

        function test_manual_check_results(data) {
            const notice = dialog("updateNoticeDialog")
            const service = data.service === "products" ? productCatalogService : updateService
            service.manualCheckCompleted(data.available, data.error)
            compare(balloons().length, 0)
            if (data.message === "") {
                wait(50 * testTimeFactor)
                verify(!notice.visible)
                return
            }
            waitOpen(notice)
            compare(notice.titleText, "Check for updates")
            compare(notice.messageText, data.error ? i18n.t(data.error, i18n.language) : data.message)
            verify(!button(notice, "cancelButton").visible)
            compare(button(notice, "confirmButton").text, "OK")
        }

        function test_quit_guard_data() {
            return [
                { tag: "no job: quits at once", marker: false, productJobs: [], launcherDownload: false, quits: true },
                { tag: "product job: asks", marker: false, productJobs: ["human"], launcherDownload: false,
                  quits: false },
                { tag: "launcher download: asks", marker: false, productJobs: [], launcherDownload: true,
                  quits: false },
                { tag: "updater's marker: quits despite jobs", marker: true, productJobs: ["human"],
                  launcherDownload: true, quits: true },
            ]
        }

        function test_quit_guard(data) {
            launcherController.setResult("shouldQuitForUpdate", data.marker)
            productCatalogService.setValue("activeDownloadProductIds", data.productJobs)
            updateService.setValue("downloadActive", data.launcherDownload)
            win.hide()
            win.requestExplicitQuit()
            const exitDialog = dialog("activeOperationExitDialog")
            if (data.quits) {
                compare(quitCounter.count, 1)
                wait(50 * testTimeFactor)
                verify(!exitDialog.visible)
                return
            }
            compare(quitCounter.count, 0)
            tryCompare(win, "visible", true)
            waitOpen(exitDialog)
            compare(exitDialog.closePolicy, Popup.NoAutoClose)
        }

        function test_exit_dialog_choices_data() {
            return [
                { tag: "stop and exit", button: "stopExitBtn", quits: 1,
                  product: ["cancelAllActiveDownloads()"], launcher: ["cancelUpdate()"] },
                { tag: "exit and keep downloading", button: "exitContinueBtn", quits: 1, product: [], launcher: [] },
                { tag: "stay", button: "stayBtn", quits: 0, product: [], launcher: [] },
            ]
        }

        function test_exit_dialog_choices(data) {
            productCatalogService.setValue("activeDownloadProductIds", ["human"])
            win.requestExplicitQuit()
            const exitDialog = dialog("activeOperationExitDialog")
            waitOpen(exitDialog)
            productCatalogService.clearCalls()
            updateService.clearCalls()
            keyClick(Qt.Key_Escape)
            verify(exitDialog.opened, "Escape does not close it")
            mouseClick(button(exitDialog, data.button))
            waitClosed(exitDialog)
            compare(quitCounter.count, data.quits)
            compare(productCatalogService.calls().filter(function(c) { return c.startsWith("cancel") }), data.product)
            compare(updateService.calls().filter(function(c) { return c.startsWith("cancel") }), data.launcher)
        }

        // Work that ends while the quit question waits for its answer leaves nothing to ask: the
        // quit goes ahead once, also when the finished update's notice comes up over the question.
        // Work that goes on, a job followed at once by the next, or an answer given first keep
        // what the question and its answer say.
        function test_work_ending_while_the_quit_question_waits_data() {
            return [
                { tag: "product job ends", product: ["human"], launcher: false,
                  then: { product: [], launcher: false }, quits: 1 },
                { tag: "product job ends, its notice comes up", product: ["human"], launcher: false,
                  then: { product: [], launcher: false }, notice: true, quits: 1 },
                { tag: "launcher download ends", product: [], launcher: true,
                  then: { product: [], launcher: false }, quits: 1 },
                // The silent install of the launcher would start it again: the asked quit stands.
                { tag: "launcher download ends ready to install itself", product: [], launcher: true,
                  then: { product: [], launcher: false }, readyToInstall: true, quits: 1 },
                { tag: "both end", product: ["human", "dog"], launcher: true,
                  then: { product: [], launcher: false }, quits: 1 },
                { tag: "one of two jobs ends", product: ["human", "dog"], launcher: false,
                  then: { product: ["dog"], launcher: false }, notice: true, quits: 0, asks: true },
                { tag: "launcher download ends, a product job goes on", product: ["human"], launcher: true,
                  then: { product: ["human"], launcher: false }, quits: 0, asks: true },
                { tag: "a job ends as the next starts", product: ["human"], launcher: false,
                  then: { product: [], launcher: false }, next: ["dog"], quits: 0, asks: true },
                { tag: "stay answered first", product: ["human"], launcher: false, answer: "stayBtn",
                  then: { product: [], launcher: false }, quits: 0 },
                { tag: "exit answered first", product: ["human"], launcher: false, answer: "exitContinueBtn",
                  then: { product: [], launcher: false }, quits: 1 },
                { tag: "stop answered first", product: ["human"], launcher: true, answer: "stopExitBtn",
                  then: { product: [], launcher: false }, quits: 1 },
            ]
        }

        function test_work_ending_while_the_quit_question_waits(data) {
            productCatalogService.setValue("activeDownloadProductIds", data.product)
            updateService.setValue("downloadActive", data.launcher)
            win.requestExplicitQuit()
            const exitDialog = dialog("activeOperationExitDialog")
            waitOpen(exitDialog)
            if (data.answer) {
                mouseClick(button(exitDialog, data.answer))
                waitClosed(exitDialog)
            }
            // As the services report the end of a job: the state first, then the notice.
            productCatalogService.setValue("activeDownloadProductIds", data.then.product)
            updateService.setValue("downloadActive", data.then.launcher)
            if (data.next)
                productCatalogService.setValue("activeDownloadProductIds", data.next)
            if (data.notice)
                productCatalogService.productUpdatesInstalled(["Human"], ["2.0"])
            if (data.readyToInstall) {
                updateService.setValue("autoUpdateLauncher", true)
                updateService.setValue("silentUpdateDownload", true)
                updateService.setResult("jobStatusKey", "updateStatusReady")
                updateService.launcherUpdateReadyToInstall("2.0")
            }
            if (data.quits) {
                tryCompare(quitCounter, "count", 1)
                waitClosed(exitDialog)
            }
            // Long enough for a deferred quit to have come.
            wait(200 * testTimeFactor)
            compare(quitCounter.count, data.quits)
            compare(updateService.callCount("startUpdate"), 0, "no install that starts the launcher again")
            if (data.asks) {
                verify(exitDialog.opened, "the question still waits for its answer")
                const notice = dialog("updateNoticeDialog")
                if (notice.visible) {
                    mouseClick(button(notice, "cancelButton"))
                    waitClosed(notice)
                }
                mouseClick(button(exitDialog, "exitContinueBtn"))
                waitClosed(exitDialog)
                compare(quitCounter.count, 1, "its answer still quits")
            } else {
                verify(!exitDialog.visible)
            }
        }

        // Where the window has room, the card is as wide as the three buttons need: one line.
        function test_exit_buttons_stand_on_one_line_data() {
            const rows = []
            for (const width of [720, 1200])
                for (const language of ["en", "de", "fr", "ru"])
                    rows.push({ tag: language + " " + width, language: language, width: width })
            return rows
        }

        function test_exit_buttons_stand_on_one_line(data) {
            themeManager.uiLanguage = data.language
            win.minimumWidth = win.hardMinWidth
            win.width = data.width
            tryCompare(win, "width", data.width)
            productCatalogService.setValue("activeDownloadProductIds", ["human"])
            win.requestExplicitQuit()
            const exitDialog = dialog("activeOperationExitDialog")
            waitOpen(exitDialog)
            const stop = button(exitDialog, "stopExitBtn")
            for (const name of ["exitContinueBtn", "stayBtn"])
                compare(button(exitDialog, name).y, stop.y, name + " on the first line")
            mouseClick(button(exitDialog, "stayBtn"))
            waitClosed(exitDialog)
        }

        // Narrower than any window the launcher allows (a screen smaller than its minimum): the
        // card keeps inside the window and the buttons wrap.
        function test_exit_buttons_wrap_on_a_narrow_window() {
            win.minimumWidth = 400
            win.width = 480
            tryCompare(win, "width", 480)
            productCatalogService.setValue("activeDownloadProductIds", ["human"])
            win.requestExplicitQuit()
            const exitDialog = dialog("activeOperationExitDialog")
            waitOpen(exitDialog)
            verify(exitDialog.cardWidth <= 480 - 48)
            const stop = button(exitDialog, "stopExitBtn")
            const stay = button(exitDialog, "stayBtn")
            verify(stay.y > stop.y, "the buttons went onto a second line")
            const flow = button(exitDialog, "exitButtons")
            verify(flow.width <= exitDialog.cardWidth)
            mouseClick(stay)
            waitClosed(exitDialog)
        }

        function test_closing_the_window_data() {
            return [
                { tag: "updater's marker quits", marker: true, tray: true, quits: 1, visibility: Window.Windowed },
                { tag: "hides to the tray", marker: false, tray: true, quits: 0, visibility: Window.Hidden },
                { tag: "without a tray it minimises", marker: false, tray: false, quits: 0,
                  visibility: Window.Minimized },
            ]
        }

        function test_closing_the_window(data) {
            launcherController.setResult("shouldQuitForUpdate", data.marker)
            trayController.setResult("trayAvailable", data.tray)
            themeManager.windowMaximized = true
            win.close()
            compare(quitCounter.count, data.quits)
            if (data.quits === 0) {
                tryCompare(win, "visibility", data.visibility)
                verify(!themeManager.windowMaximized, "the state was stored before hiding")
            }
        }

        function test_close_confirmation_data() {
            return [
                { tag: "no reason", reason: "", message: "Close Human and save any unsaved changes?" },
                { tag: "update", reason: "update",
                  message: "Close Human and save any unsaved changes so the update can continue?" },
                { tag: "uninstall", reason: "uninstall", key: "closeProductUninstallPrompt" },
            ]
        }

        function test_close_confirmation(data) {
            const closeDialog = dialog("closeProductDialog")
            win.hide()
            launcherController.productCloseConfirmationRequested("Human", data.reason)
            tryCompare(win, "visible", true)
            waitOpen(closeDialog)
            compare(closeDialog.closeReason, data.reason === "" ? "user" : data.reason)
            compare(closeDialog.titleText, "Human")
            compare(closeDialog.messageText,
                    data.message ? data.message : i18n.t(data.key, i18n.language).replace("%1", "Human"))
            keyClick(Qt.Key_Escape)
            verify(closeDialog.opened)
            mouseClick(button(closeDialog, "confirmButton"))
            waitClosed(closeDialog)
            compare(launcherController.calls().filter(function(c) { return c.indexOf("ProductClose") >= 0 }),
                    ["confirmProductClose()"])
        }

        // The controller asks about the next waiting product inside the answer to this one: the
        // new question is shown, and it can be answered in turn.
        function test_next_close_question_raised_inside_the_answer_data() {
            return [
                { tag: "confirm", button: "confirmButton", call: "confirmProductClose" },
                { tag: "cancel", button: "cancelButton", call: "cancelProductClose" },
            ]
        }

        function test_next_close_question_raised_inside_the_answer(data) {
            const closeDialog = dialog("closeProductDialog")
            launcherController.raiseOnCall(data.call, "productCloseConfirmationRequested", ["Dog", "update"])
            launcherController.productCloseConfirmationRequested("Human", "user")
            waitOpen(closeDialog)
            mouseClick(button(closeDialog, data.button))
            tryVerify(function() { return launcherController.callCount(data.call) === 1 })
            launcherController.clearOnCall()
            waitOpen(closeDialog)
            // Still open once every fade has run.
            wait(300 * testTimeFactor)
            verify(closeDialog.opened)
            compare(closeDialog.titleText, "Dog")
            compare(closeDialog.closeReason, "update")
            mouseClick(button(closeDialog, "cancelButton"))
            waitClosed(closeDialog)
            tryVerify(function() { return launcherController.callCount("cancelProductClose")
                                          === (data.call === "cancelProductClose" ? 2 : 1) })
        }

        function test_product_closed_by_itself_closes_both_dialogs_silently() {
            launcherController.productCloseConfirmationRequested("Human", "user")
            launcherController.forceProductCloseConfirmationRequested("Human")
            const closeDialog = dialog("closeProductDialog")
            const forceDialog = dialog("forceCloseProductDialog")
            waitOpen(forceDialog)
            compare(forceDialog.messageText, "Human did not close within 15 seconds. Force it to close?")
            compare(button(forceDialog, "confirmButton").text, "Force close")
            launcherController.clearCalls()
            launcherController.productCloseCompleted()
            waitClosed(closeDialog)
            waitClosed(forceDialog)
            compare(launcherController.calls().filter(function(c) { return c.indexOf("ProductClose") >= 0 }), [])
        }

        // Many users double-click buttons. At 1440x900 the install dialog's own "Install" shows
        // where the second card's "Install" stands: the second press of a double click on the card
        // must not press it. At 720x480, the card scrolled to the top of the page, that press lands
        // beside the dialog's buttons. Either way the question stands until the user answers it.
        function test_double_click_on_a_cards_install_keeps_the_question_data() {
            return [
                { tag: "1440x900: the dialog's Install over the card's", w: 1440, h: 900, underConfirm: true },
                { tag: "720x480: the card at the top of the page", w: 720, h: 480, underConfirm: false },
            ]
        }

        function test_double_click_on_a_cards_install_keeps_the_question(data) {
            const entry = { installId: "", path: "", folder: "", version: "", updateOnly: false, comingSoon: false,
                            installed: false }
            launcherController.setResult("applicationCards", [
                Object.assign({}, entry, { installId: "i1", path: "/opt/quorentix/human", folder: "human",
                                           version: "1.4.0", installed: true, product: "QUORENTIX HUMAN KT",
                                           productName: "QUORENTIX HUMAN KT", productId: "human",
                                           descriptionKey: "productDesc_human" }),
                Object.assign({}, entry, { product: "QUORENTIX DOG ZEV", productName: "QUORENTIX DOG ZEV",
                                           productId: "dog", descriptionKey: "productDesc_dog" }),
            ])
            launcherController.setValue("installsRevision", launcherController.installsRevision + 1)
            win.minimumWidth = win.hardMinWidth
            win.minimumHeight = win.hardMinHeight
            win.width = data.w
            win.height = data.h
            tryCompare(win.contentItem, "width", data.w)
            tryCompare(win.contentItem, "height", data.h)
            const page = findChild(win, "applicationsPage")
            const flick = findChild(page, "cardsScrollView").contentItem
            const cards = findChild(page, "cardRepeater")
            let opener = null
            tryVerify(function() {
                opener = cards.count === 2 ? findChild(cards.itemAt(1), "installButton") : null
                return opener !== null && opener.width > 0
            })
            if (!data.underConfirm)
                flick.contentY = opener.mapToItem(flick.contentItem, 0, 0).y - 12
            // Measured once the page has stopped moving.
            let at = null
            tryVerify(function() {
                frames.waitForFrame(win.contentItem)
                const now = opener.mapToItem(win.contentItem, opener.width / 2, opener.height / 2)
                const still = at !== null && at.x === now.x && at.y === now.y
                at = now
                return still
            })

            // Where the dialog's buttons show.
            const dialog = findChild(win, "productInstallDialog")
            dialog.open()
            tryCompare(dialog, "opened", true)
            const under = function(name) {
                const b = findChild(dialog.contentItem, name)
                const p = b.mapFromItem(win.contentItem, at.x, at.y)
                return p.x >= 0 && p.y >= 0 && p.x <= b.width && p.y <= b.height
            }
            compare(under("installDialogConfirm"), data.underConfirm)
            verify(!under("installDialogCancel"))
            dialog.close()
            tryCompare(dialog, "visible", false)

            const installs = function() {
                return launcherController.calls().filter(function(c) { return c.startsWith("beginProductInstall") })
            }
            pointer.click(win.contentItem, at.x, at.y, -1)
            tryCompare(dialog, "opened", true)
            pointer.click(win.contentItem, at.x, at.y, 250)
            wait(300)
            verify(dialog.opened, "the question stands")
            compare(installs(), [])
            grabImage(win.contentItem).save(screenshotDir + "/MainWindow-double-click-install-" + data.w + "x"
                                            + data.h + ".png")
            mouseClick(findChild(dialog.contentItem, "installDialogConfirm"))
            tryCompare(dialog, "visible", false)
            compare(installs(), ["beginProductInstall(dog, )"])
        }

        // One installed copy of "human" on the applications page, at 1440x900; returns its card.
        function showOneInstalledCard() {
            launcherController.setResult("applicationCards", [
                { installId: "i1", path: "/opt/quorentix/human", folder: "human", version: "1.4.0", installed: true,
                  updateOnly: false, comingSoon: false, product: "QUORENTIX HUMAN KT",
                  productName: "QUORENTIX HUMAN KT", productId: "human", descriptionKey: "productDesc_human" },
            ])
            launcherController.setResult("canLaunchInstall", true)
            launcherController.setValue("installsRevision", launcherController.installsRevision + 1)
            win.width = 1440
            win.height = 900
            tryCompare(win.contentItem, "width", 1440)
            const cards = findChild(findChild(win, "applicationsPage"), "cardRepeater")
            tryVerify(function() { return cards.count === 1 && findChild(cards.itemAt(0), "launchButton") !== null })
            const card = cards.itemAt(0)
            tryVerify(function() { return findChild(card, "uninstallButton").width > 0 })
            frames.waitForFrame(win.contentItem)
            return card
        }

        function within(ancestor, item) {
            for (let p = item; p; p = p.parent) {
                if (p === ancestor)
                    return true
            }
            return false
        }

        function shownOnScreen(item) {
            for (let p = item; p; p = p.parent) {
                if (!p.visible)
                    return false
            }
            return true
        }

        // A control that opened a dialog has the keyboard focus again once the dialog is cancelled.
        // A switch of page by the sidebar takes it along into the page shown: Space then works
        // nothing of the page left behind, and Tab goes on to a control that shows.
        function test_keys_follow_the_page_shown_data() {
            return [
                { tag: "Uninstall", opener: "uninstallButton", dialog: "uninstallConfirmDialog",
                  cancel: "cancelButton", page: "updates" },
                { tag: "Update", opener: "updateButton", dialog: "updateConfirmationDialog", cancel: "cancelButton",
                  page: "updates", update: true },
                { tag: "Add application", opener: "addApplicationButton", dialog: "addApplicationDialog",
                  cancel: "addDialogCancel", page: "settings" },
                { tag: "Uninstall, to the news", opener: "uninstallButton", dialog: "uninstallConfirmDialog",
                  cancel: "cancelButton", page: "news" },
            ]
        }

        function test_keys_follow_the_page_shown(data) {
            if (data.update)
                productCatalogService.setResult("isUpdateAvailable", true)
            const card = showOneInstalledCard()
            const opener = findChild(card, data.opener) || findChild(win, data.opener)
            verify(opener, data.opener)
            mouseClick(opener)
            let dlg = null
            tryVerify(function() {
                dlg = findChild(card, data.dialog) || findChild(win, data.dialog)
                return dlg !== null && dlg.opened
            })
            mouseClick(findChild(dlg.contentItem, data.cancel))
            tryCompare(dlg, "visible", false)
            verify(opener.activeFocus, "the opener has the focus back")
            // The presses that follow an answer within the double-click interval reach nothing.
            wait(Qt.styleHints.mouseDoubleClickInterval + 100)

            mouseClick(findChild(win, "entry_" + data.page))
            compare(launcherController.currentPage, data.page)
            const stack = findChild(win, "pageStack")
            const shownPage = stack.children[stack.currentIndex]
            tryVerify(function() { return win.activeFocusItem !== null && within(shownPage, win.activeFocusItem) },
                      5000, "the focus is in the page shown")
            keyClick(Qt.Key_Space)
            keyClick(Qt.Key_Return)
            wait(200 * testTimeFactor)
            verify(!dlg.visible, "a key worked the hidden page's button")
            compare(launcherController.callCount("requestUninstallProduct"), 0)
            grabImage(win.contentItem).save(screenshotDir + "/MainWindow-keys-after-switch-"
                                            + data.tag.replace(/[ ,]+/g, "-") + ".png")

            // The next stop: a control of the page, or past its last one, of the window's frame.
            keyClick(Qt.Key_Tab)
            const stop = win.activeFocusItem
            verify(stop !== null)
            verify(!within(findChild(win, "applicationsPage"), stop), "Tab stayed in the hidden page: " + stop)
            verify(shownOnScreen(stop), "Tab stopped on something hidden: " + stop)
            verify(stop.activeFocusOnTab === true, "Tab stopped on no control: " + stop)
            grabImage(win.contentItem).save(screenshotDir + "/MainWindow-first-tab-after-switch-"
                                            + data.tag.replace(/[ ,]+/g, "-") + ".png")
        }

        // A page shown again gives the focus back to the control that had it when the page was
        // left. Keys work that control, so it shows its ring: Space on a card's Uninstall is never
        // a surprise. Left and shown again by the sidebar, and by the notice's "View" and back.
        function test_a_page_shown_again_rings_the_focus_it_gives_back_data() {
            return [{ tag: "Uninstall, by the sidebar", opener: "uninstallButton", away: "settings" },
                    { tag: "Launch, by the sidebar", opener: "launchButton", away: "about" },
                    { tag: "Uninstall, by a notice", opener: "uninstallButton", away: "notice" }]
        }

        function test_a_page_shown_again_rings_the_focus_it_gives_back(data) {
            const card = showOneInstalledCard()
            const control = findChild(card, data.opener)
            control.forceActiveFocus(Qt.TabFocusReason)
            verify(control.visualFocus)
            if (data.away === "notice") {
                win.showUpdateNotice("Updates", "Ready.", "View", "Later", function() { win.openUpdatesFromNotice(0) }, "")
                waitOpen(dialog("updateNoticeDialog"))
                mouseClick(button(dialog("updateNoticeDialog"), "confirmButton"))
                waitClosed(dialog("updateNoticeDialog"))
                compare(launcherController.currentPage, "updates")
                // The presses that follow an answer within the double-click interval reach nothing.
                wait(Qt.styleHints.mouseDoubleClickInterval + 100)
            } else {
                mouseClick(findChild(win, "entry_" + data.away))
                compare(launcherController.currentPage, data.away)
            }
            verify(!control.activeFocus)
            mouseClick(findChild(win, "entry_applications"))
            compare(launcherController.currentPage, "applications")
            tryVerify(function() { return control.activeFocus }, 5000, "the focus came back")
            verify(control.visualFocus, "the focus came back without its ring")
            const ring = findChild(control, "focusRing")
            verify(ring !== null && ring.visible)
            frames.waitForFrame(win.contentItem)
            grabImage(win.contentItem).save(screenshotDir + "/MainWindow-focus-given-back-"
                                            + data.tag.replace(/[ ,]+/g, "-") + ".png")
        }

        // A control focused by a press is not handed the keys back when its page is shown again:
        // the page keeps its scroll position, nothing shows a ring, and Space works nothing (a
        // running product's Close, the update switch). One reached by Tab comes back ringed.
        function test_a_page_shown_again_rings_only_a_focus_given_by_the_keyboard_data() {
            return [{ tag: "update switch, by the mouse", page: "settings", control: "autoUpdateLauncherSwitch", by: "mouse" },
                    { tag: "update switch, by Tab", page: "settings", control: "autoUpdateLauncherSwitch", by: "tab" },
                    { tag: "Close of a running product, by a press", page: "applications", control: "launchButton",
                      by: "press" }]
        }

        function test_a_page_shown_again_rings_only_a_focus_given_by_the_keyboard(data) {
            let control
            if (data.page === "applications") {
                control = findChild(showOneInstalledCard(), data.control)
                // The product runs: the button reads Close, and working it asks to close the product.
                launcherController.setResult("isInstallRunningById", true)
                launcherController.setValue("installsRevision", launcherController.installsRevision + 1)
                launcherController.raiseOnCall("launchById", "productCloseConfirmationRequested",
                                               ["QUORENTIX HUMAN KT", "user"])
                tryCompare(control, "text", "Close")
            } else {
                win.minimumWidth = win.hardMinWidth
                win.minimumHeight = win.hardMinHeight
                win.width = win.hardMinWidth
                win.height = win.hardMinHeight
                tryCompare(win.contentItem, "height", win.hardMinHeight)
                launcherController.navigateTo(data.page)
                tryVerify(function() { return findChild(win, data.control) !== null })
                control = findChild(win, data.control)
            }
            let view = null
            for (let p = control.parent; p && view === null; p = p.parent)
                if (p.contentY !== undefined && p.contentHeight > p.height)
                    view = p
            if (data.page === "settings")
                verify(view !== null, "the settings page scrolls at the smallest size")
            // Scrolled to show the control below the page's top, as the user scrolls to reach it.
            for (let i = 0; view && i < 2; ++i) {
                frames.waitForFrame(win.contentItem)
                const y = control.mapToItem(view.contentItem, 0, 0).y
                view.contentY = Math.min(view.originY + view.contentHeight - view.height,
                                         Math.max(view.originY + 1, y - 20))
            }
            frames.waitForFrame(win.contentItem)
            const shownAt = control.mapToItem(win.contentItem, 0, 0)
            verify(view === null || view.contentY > view.originY)
            verify(shownAt.y >= 0 && shownAt.y + control.height <= win.contentItem.height, "the control is in view")
            if (data.by !== "tab") {
                // A press focuses the button as a click on it would, without asking to close yet.
                if (data.by === "mouse")
                    mouseClick(control)
                else
                    control.forceActiveFocus(Qt.MouseFocusReason)
                verify(control.activeFocus && !control.visualFocus)
            } else {
                control.forceActiveFocus(Qt.TabFocusReason)
                verify(control.visualFocus)
            }
            wait(0)
            const top = view ? view.originY : 0
            if (view)
                view.contentY = top
            mouseClick(findChild(win, "entry_news"))
            compare(launcherController.currentPage, "news")
            mouseClick(findChild(win, "entry_" + data.page))
            compare(launcherController.currentPage, data.page)
            wait(0)
            frames.waitForFrame(win.contentItem)
            const ring = findChild(control, "focusRing")
            if (data.by === "tab") {
                tryVerify(function() { return control.visualFocus }, 5000, "the focus came back with its ring")
                verify(ring === null || ring.visible)
                return
            }
            if (view)
                compare(view.contentY, top, "the page scrolled by itself")
            verify(!control.visualFocus, "a ring around a control the user only clicked")
            verify(ring === null || !ring.visible)
            verify(!control.activeFocus, "the keys still work a control that shows nothing")
            const checked = control.checked
            launcherController.clearCalls()
            keyClick(Qt.Key_Space)
            wait(300 * testTimeFactor)
            if (checked !== undefined)
                compare(control.checked, checked, "Space toggled the switch")
            verify(!dialog("closeProductDialog").visible, "Space asked to close the product")
            grabImage(win.contentItem).save(screenshotDir + "/MainWindow-mouse-focus-given-back-"
                                            + data.tag.replace(/[ ,]+/g, "-") + ".png")
        }

        // Launch takes a double click's first press; "Close" then stands where it stood. The
        // second press of the double click is no click on "Close": the product is not asked to
        // close; nor is it by the third press of a triple click, which Qt counts as a first again.
        function test_double_click_on_launch_starts_once_and_asks_nothing_data() {
            return [{ tag: "double click", clicks: 2 }, { tag: "triple click", clicks: 3 }]
        }

        function test_double_click_on_launch_starts_once_and_asks_nothing(data) {
            const card = showOneInstalledCard()
            const launch = findChild(card, "launchButton")
            compare(launch.text, "Launch")
            let started = false
            const running = function() {
                if (started || launcherController.callCount("launchById") === 0)
                    return
                started = true
                launcherController.setResult("isInstallRunningById", true)
                launcherController.setValue("installsRevision", launcherController.installsRevision + 1)
                // From now on a launch of the running copy asks to close it, as the controller does.
                launcherController.raiseOnCall("launchById", "productCloseConfirmationRequested",
                                               ["QUORENTIX HUMAN KT", "user"])
            }
            launcherController.raiseOnCall("launchById", "stateChanged")
            launcherController.stateChanged.connect(running)
            try {
                const at = launch.mapToItem(win.contentItem, launch.width / 2, launch.height / 2)
                pointer.click(win.contentItem, at.x, at.y, -1)
                tryCompare(launch, "text", "Close")
                for (let i = 1; i < data.clicks; ++i)
                    pointer.click(win.contentItem, at.x, at.y, 150)
                // Past the double-click interval: the next press is a click of its own.
                wait(Math.max(300 * testTimeFactor, Qt.styleHints.mouseDoubleClickInterval + 100))
                compare(launcherController.callCount("launchById"), 1)
                verify(!dialog("closeProductDialog").visible, "the second press asked to close the product")
                grabImage(win.contentItem).save(screenshotDir + "/MainWindow-" + data.tag.replace(" ", "-") + "-launch.png")
                // A click of its own still closes.
                pointer.click(win.contentItem, at.x, at.y, -1)
                waitOpen(dialog("closeProductDialog"))
                compare(launcherController.callCount("launchById"), 2)
                mouseClick(button(dialog("closeProductDialog"), "cancelButton"))
                waitClosed(dialog("closeProductDialog"))
            } finally {
                launcherController.stateChanged.disconnect(running)
            }
        }

        function test_error_dialog_shows_the_key_text_and_takes_a_second_error() {
            const errorDialog = dialog("errorDialog")
            launcherController.errorOccurred("updateNoUpdater")
            waitOpen(errorDialog)
            compare(errorDialog.titleText, "Error")
            compare(errorDialog.messageText, i18n.t("updateNoUpdater", i18n.language))
            verify(!button(errorDialog, "cancelButton").visible)
            launcherController.errorOccurred("someUnknownKey")
            compare(errorDialog.messageText, i18n.t("someUnknownKey", i18n.language))
            keyClick(Qt.Key_Escape)
            waitClosed(errorDialog)
        }

        function test_network_notice_once_per_blocked_spell() {
            const notice = dialog("updateNoticeDialog")
            const blocked = function() {
                networkStatus.setValue("networkIssueKey", "networkBlocksDatabase")
                networkStatus.setValue("databaseReachable", false)
            }
            // It replaces an open update notice.
            updateService.setValue("updateAvailable", true)
            updateService.launcherUpdateFound("3.1")
            waitOpen(notice)
            blocked()
            compare(notice.titleText, "Network problem")
            compare(notice.kind, "")
            verify(!button(notice, "cancelButton").visible)
            keyClick(Qt.Key_Escape)
            waitClosed(notice)

            networkStatus.connectivityChanged() // still blocked: not again
            wait(50 * testTimeFactor)
            verify(!notice.visible)

            networkStatus.setValue("networkIssueKey", "")
            networkStatus.setValue("databaseReachable", true) // online and reachable in between
            blocked()
            waitOpen(notice)
            compare(notice.titleText, "Network problem")
            keyClick(Qt.Key_Escape)
            waitClosed(notice)
        }

        function test_title_follows_the_language() {
            compare(win.title, "Quorentix Launcher v1.0.1.95")
            themeManager.uiLanguage = "ru"
            compare(win.title, i18n.t("launcherTitle", "ru") + " v1.0.1.95")
            themeManager.uiLanguage = "en"
        }
    }
}
