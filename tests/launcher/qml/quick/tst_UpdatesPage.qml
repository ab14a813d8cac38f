import QtQuick
import QtQuick.Controls.Basic
import QtTest
import Quorentix.Launcher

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

            UpdatesPage {
                id: page
                anchors.fill: parent
                anchors.topMargin: 16
            }
        }
    }

    readonly property var channels: [
        { id: "stable", name: "Stable", version: "2.0", runtimeId: "qt6" },
        { id: "lts", name: "LTS", version: "1.8", runtimeId: "qt5" },
    ]
    readonly property var humanRow: ({ productId: "human", installPath: "/opt/q/human", displayName: "Human",
        installed: true, localVersion: "1.4.0", remoteVersion: "1.5.0", packageSizeText: "84 MB",
        releaseNotes: "Faster start.", updateAvailable: true, installedChannelId: "stable",
        channels: root.channels })
    readonly property var dogRow: ({ productId: "dog", displayName: "Dog", installAvailable: true,
        remoteVersion: "0.9", packageSizeText: "12 MB" })
    readonly property var freshRow: ({ productId: "human", installPath: "/home/u/human2", displayName: "Human 2",
        installAvailable: true, remoteVersion: "", packageSizeText: "—" })

    TestCase {
        name: "UpdatesPage"
        when: windowShown

        property var win: null
        property var page: null

        function init() {
            failOnWarning(/Binding loop/)
            failOnWarning(/TypeError/)
            failOnWarning(/ReferenceError/)
            themeManager.themeMode = "dark"
            themeManager.uiLanguage = "en"
            launcherController.currentPage = "applications"
            productCatalogService.setRows([])
            productCatalogService.setValue("statusMessage", "")
            productCatalogService.setValue("statusProducts", "")
            productCatalogService.setValue("checking", false)
            productCatalogService.setValue("updaterAvailable", true)
            updateService.setValue("statusMessage", "")
            updateService.setValue("checking", false)
            updateService.setValue("updaterAvailable", true)
            updateService.setValue("downloadActive", false)
            updateService.setValue("updateReadyToInstall", false)
            updateService.setValue("updateAvailable", false)
            updateService.setValue("localVersion", "1.0.1.95")
            updateService.setValue("remoteVersion", "")
            updateService.updateChannel = "stable"
            for (const s of [productCatalogService, updateService, networkStatus, launcherController]) {
                s.clearResults()
                s.clearCalls()
                s.clearOnCall()
            }
            win = createTemporaryObject(windowComponent, root)
            tryCompare(win, "visible", true)
            page = win.page
            frames.waitForFrame(win.contentItem)
        }

        function card(name) {
            const found = findChild(page, name)
            verify(found, name)
            return found
        }

        // The check and action calls the page made, in order (queries such as the coming-soon
        // look-up and the restore version left out).
        function actions(service) {
            return service.calls().filter(c => !c.startsWith("isComingSoonProduct(")
                                               && !c.startsWith("rollbackVersionForProduct(")
                                               && !c.startsWith("jobStatusKey(")
                                               && !c.startsWith("iconUrl("))
        }

        function test_entering_the_page_reads_local_state_only() {
            productCatalogService.setRows([root.humanRow])
            for (let entry = 1; entry <= 2; ++entry) {
                launcherController.navigateTo("updates")
                compare(JSON.stringify(actions(productCatalogService)), JSON.stringify(["syncInstallState()"]))
                compare(JSON.stringify(actions(updateService)), JSON.stringify(["refresh()"]))
                compare(networkStatus.calls().length, 0)
                productCatalogService.clearCalls()
                updateService.clearCalls()
                launcherController.navigateTo("news")
                compare(actions(productCatalogService).length, 0)
            }
        }

        function test_tab_binding_survives_clicks() {
            const tabs = findChild(page, "tabs")
            mouseClick(findChild(tabs, "tab1"))
            compare(page.activeTab, 1)
            verify(card("launcherCard").visible)
            mouseClick(findChild(tabs, "tab0"))
            compare(page.activeTab, 0)
            compare(tabs.currentIndex, 0)
            // The main window opens the launcher tab (an update notice) after the user's click.
            page.activeTab = 1
            compare(tabs.currentIndex, 1)
            verify(findChild(tabs, "tab1").active)
            verify(!findChild(tabs, "tab0").active)
            verify(!card("emptyPanel").visible)
            // Leaving and entering the page keeps the tab.
            launcherController.navigateTo("news")
            launcherController.navigateTo("updates")
            compare(tabs.currentIndex, 1)
        }

        function test_status_line_data() {
            return [
                { tag: "catalogue message wins on products", tab: 0, catalogMessage: "productCatalogChecking",
                  catalogChecking: true, text: "Checking product versions..." },
                { tag: "launcher check shows on products", tab: 0, launcherChecking: true,
                  text: "Checking for updates..." },
                { tag: "catalogue message not on the launcher tab", tab: 1, catalogMessage: "productCatalogChecking",
                  text: "" },
                { tag: "launcher message", tab: 1, launcherMessage: "updateCheckFailed",
                  text: "Could not check for updates. Verify your internet connection." },
                { tag: "nothing: hidden", tab: 0, text: "" },
                { tag: "a message about products names them", tab: 0, catalogMessage: "updatePackageMissing",
                  catalogProducts: "Dog, 100% Horse",
                  text: "Dog, 100% Horse: The manifest is available, but the update package is missing on the server." },
            ]
        }

        function test_status_line(data) {
            page.activeTab = data.tab
            productCatalogService.setValue("statusMessage", data.catalogMessage || "")
            productCatalogService.setValue("statusProducts", data.catalogProducts || "")
            productCatalogService.setValue("checking", !!data.catalogChecking)
            updateService.setValue("statusMessage", data.launcherMessage || "")
            updateService.setValue("checking", !!data.launcherChecking)
            const line = findChild(page, "statusLine")
            compare(line.text, data.text)
            compare(line.visible, data.text !== "")
        }

        function test_check_button_data() {
            return [
                { tag: "products", tab: 0, service: "productCatalogService", idle: "Check all updates",
                  call: "checkForUpdates()" },
                { tag: "launcher", tab: 1, service: "updateService", idle: "Check for updates",
                  call: "checkForUpdates()" },
            ]
        }

        function test_check_button(data) {
            const service = data.service === "updateService" ? updateService : productCatalogService
            const other = data.service === "updateService" ? productCatalogService : updateService
            page.activeTab = data.tab
            const button = findChild(page, "checkButton")
            compare(button.text, data.idle)
            compare(button.active, false)
            mouseClick(button)
            compare(networkStatus.callCount("probeDatabasePortNow"), 1)
            compare(JSON.stringify(actions(service)), JSON.stringify([data.call]))
            compare(actions(other).length, 0)
            service.setValue("checking", true)
            compare(button.text, "Checking…")
            verify(button.active)
            verify(!button.enabled)
        }

        // Every product card request is one catalogue call with the row's product and folder.
        function test_product_card_requests_data() {
            return [
                { tag: "update", signal: "updateRequested", args: [], call: "installProduct(human, /opt/q/human)" },
                { tag: "check", signal: "checkRequested", args: [], call: "checkForUpdatesForProduct(human)",
                  probe: 1 },
                { tag: "runtime", signal: "migrateRuntimeRequested", args: [],
                  call: "migrateProductRuntime(human, /opt/q/human)" },
                { tag: "switch", signal: "switchChannelRequested", args: ["lts"],
                  call: "switchProductChannel(human, lts, /opt/q/human)" },
                { tag: "pause", signal: "pauseRequested", args: [], call: "pauseProductDownload(human, /opt/q/human)" },
                { tag: "resume", signal: "resumeRequested", args: [],
                  call: "resumeProductDownload(human, /opt/q/human)" },
                { tag: "cancel", signal: "cancelRequested", args: [],
                  call: "cancelProductDownload(human, /opt/q/human)" },
                { tag: "restore", signal: "rollbackRequested", args: [], call: "rollbackProduct(human, /opt/q/human)" },
            ]
        }

        function test_product_card_requests(data) {
            productCatalogService.setRows([root.humanRow])
            const product = card("productCard0")
            product[data.signal].apply(product, data.args)
            compare(JSON.stringify(actions(productCatalogService)), JSON.stringify([data.call]))
            compare(networkStatus.callCount("probeDatabasePortNow"), data.probe || 0)
            compare(actions(updateService).length, 0)
        }

        function test_launcher_card_requests() {
            page.activeTab = 1
            const launcher = card("launcherCard")
            launcher.updateRequested()
            launcher.checkRequested()
            // Not quiet: the updater shows its window while it replaces the launcher.
            compare(JSON.stringify(actions(updateService)), JSON.stringify(["startUpdate(false)", "checkForUpdates()"]))
            compare(networkStatus.callCount("probeDatabasePortNow"), 1)
            compare(actions(productCatalogService).length, 0)
        }

        // A real click through the card's confirmation reaches the service once.
        function test_confirmed_install_reaches_the_service_once() {
            productCatalogService.setRows([root.freshRow])
            const product = card("productCard0")
            mouseClick(findChild(product, "mainAction"))
            const dialog = findChild(product, "installDialog")
            tryCompare(dialog, "opened", true)
            // Values of the row change while the dialog is open: card and dialog stay.
            productCatalogService.setRows([Object.assign({}, root.freshRow, { packageSizeText: "13 MB" })])
            compare(card("productCard0"), product)
            verify(dialog.visible)
            mouseClick(findChild(dialog.contentItem, "confirmButton"))
            tryCompare(dialog, "visible", false)
            compare(JSON.stringify(actions(productCatalogService)), JSON.stringify(["installProduct(human, /home/u/human2)"]))
        }

        // The confirmed action replaces the rows inside the call, as the real service does when
        // a job starts: the card that asked and its dialog are gone when the call returns. The
        // window goes on, the service is asked once, and the new card shows the job.
        function test_confirmed_action_that_replaces_the_card_data() {
            const queued = { status: "queued" }
            return [
                { tag: "install of a product not installed", row: root.freshRow, open: "mainAction",
                  dialog: "installDialog", call: "installProduct(human, /home/u/human2)",
                  after: Object.assign({}, root.freshRow, queued, { installed: true, installAvailable: false,
                                                                    instanceKey: "human|/home/u/human2|job" }) },
                { tag: "update", row: root.humanRow, open: "mainAction", dialog: "installDialog",
                  call: "installProduct(human, /opt/q/human)",
                  after: Object.assign({}, root.humanRow, queued, { instanceKey: "human|/opt/q/human|job" }) },
                { tag: "restore", row: root.humanRow, open: "rollbackButton", dialog: "rollbackDialog",
                  call: "rollbackProduct(human, /opt/q/human)",
                  after: Object.assign({}, root.humanRow, queued, { instanceKey: "human|/opt/q/human|job" }) },
                { tag: "the row goes away", row: root.freshRow, open: "mainAction", dialog: "installDialog",
                  call: "installProduct(human, /home/u/human2)", after: null },
            ]
        }

        function test_confirmed_action_that_replaces_the_card(data) {
            updateService.updateChannel = "test"
            productCatalogService.setResult("rollbackVersionForProduct(human)", "1.3.2")
            productCatalogService.setRows([data.row])
            const method = data.call.substring(0, data.call.indexOf("("))
            productCatalogService.setRowsOnCall(method, data.after ? [data.after] : [])
            const product = card("productCard0")
            mouseClick(findChild(product, data.open))
            const dialog = findChild(product, data.dialog)
            tryCompare(dialog, "opened", true)
            mouseClick(findChild(dialog.contentItem, "confirmButton"))
            tryVerify(() => actions(productCatalogService).length > 0)
            // Let the deferred deletions and the fade-out run.
            wait(300 * testTimeFactor)
            frames.waitForFrame(win.contentItem)
            compare(JSON.stringify(actions(productCatalogService)), JSON.stringify([data.call]))
            if (data.after) {
                const replaced = card("productCard0")
                verify(replaced !== product)
                compare(replaced.jobStatusKey, "updateStatusQueued")
                verify(findChild(replaced, "progressBlock").visible)
            } else {
                verify(card("emptyPanel").visible)
            }
            // No dialog stays over the window: the next click reaches the page.
            mouseClick(findChild(page, "checkButton"))
            compare(productCatalogService.callCount("checkForUpdates"), 1)
        }

        // The card of the row with this key, wherever the row stands now.
        function cardOf(instanceKey) {
            const cards = findChild(page, "productCards")
            for (let i = 0; i < cards.count; ++i) {
                const c = cards.itemAt(i)
                if (c && c.productId + "|" + c.installPath === instanceKey)
                    return c
            }
            return null
        }

        // Another card comes, goes or moves while a dialog is open on one: the card that opened
        // it stays, and with it the dialog, its answer and the place of the focus.
        function test_dialog_stays_open_while_other_cards_change_data() {
            const humanOnly = { productId: "human", displayName: "Human", installAvailable: true,
                remoteVersion: "1.5.0", packageSizeText: "84 MB" }
            const uninstalling = Object.assign({}, root.humanRow, { status: "uninstalling", updateAvailable: false })
            const copy = { productId: "human", installPath: "/opt/q/human3", displayName: "Human 3", installed: true,
                localVersion: "1.3.0", remoteVersion: "1.5.0", updateAvailable: true }
            return [
                { tag: "an uninstall's card ends", before: [uninstalling, humanOnly], after: [humanOnly],
                  key: "human|", call: "installProduct(human, )" },
                { tag: "a check adds a copy above", before: [copy], after: [root.humanRow, copy],
                  key: "human|/opt/q/human3", call: "installProduct(human, /opt/q/human3)" },
                { tag: "a copy goes above", before: [root.humanRow, root.freshRow, copy],
                  after: [root.humanRow, copy], key: "human|/opt/q/human3",
                  call: "installProduct(human, /opt/q/human3)" },
                { tag: "the cards change order", before: [root.humanRow, copy], after: [copy, root.humanRow],
                  key: "human|/opt/q/human", call: "installProduct(human, /opt/q/human)" },
            ]
        }

        function test_dialog_stays_open_while_other_cards_change(data) {
            productCatalogService.setRows(data.before)
            const product = cardOf(data.key)
            verify(product, data.key)
            // The card in view, in its settled layout.
            const flick = findChild(page, "cardsScroll").contentItem
            frames.waitForFrame(win.contentItem)
            const top = Math.max(0, Math.min(product.y, flick.contentHeight - flick.height))
            flick.contentY = top
            tryCompare(flick, "contentY", top)
            frames.waitForFrame(win.contentItem)
            mouseClick(findChild(product, "mainAction"))
            const dialog = findChild(product, "installDialog")
            tryCompare(dialog, "opened", true)
            const confirm = findChild(dialog.contentItem, "confirmButton")
            productCatalogService.setRows(data.after)
            frames.waitForFrame(win.contentItem)
            compare(cardOf(data.key), product)
            verify(dialog.opened)
            verify(dialog.visible)
            grabImage(win.contentItem).save(screenshotDir + "/updates_dialog_kept_"
                                            + data.tag.replace(/[^a-z]+/g, "_") + ".png")
            mouseClick(confirm)
            tryCompare(dialog, "visible", false)
            compare(JSON.stringify(actions(productCatalogService)), JSON.stringify([data.call]))
        }

        // The confirmed action changes the row set inside the call, as the real service does when
        // the job of a new copy joins the queue: the card that asked stays and shows its job.
        function test_confirmed_action_that_adds_a_card_keeps_the_asking_one() {
            const copy = { productId: "human", installPath: "/opt/q/human3", displayName: "Human 3", installed: true,
                localVersion: "1.3.0", remoteVersion: "1.5.0", updateAvailable: true }
            productCatalogService.setRows([root.humanRow, copy])
            productCatalogService.setRowsOnCall("installProduct", [
                Object.assign({}, root.freshRow, { status: "queued", queuePosition: 2, queueTotal: 2 }),
                Object.assign({}, root.humanRow, { status: "queued", queuePosition: 1, queueTotal: 2 }), copy])
            const product = cardOf("human|/opt/q/human")
            // Clicked where the settled layout puts the button.
            frames.waitForFrame(win.contentItem)
            mouseClick(findChild(product, "mainAction"))
            const dialog = findChild(product, "installDialog")
            tryCompare(dialog, "opened", true)
            mouseClick(findChild(dialog.contentItem, "confirmButton"))
            tryCompare(dialog, "visible", false)
            compare(cardOf("human|/opt/q/human"), product)
            compare(product.jobStatusKey, "updateStatusQueued")
            compare(JSON.stringify(actions(productCatalogService)), JSON.stringify(["installProduct(human, /opt/q/human)"]))
            mouseClick(findChild(page, "checkButton"))
            compare(productCatalogService.callCount("checkForUpdates"), 1)
        }

        function test_product_card_values() {
            productCatalogService.setRows([root.humanRow, root.dogRow, root.freshRow])
            const human = card("productCard0")
            compare(human.currentVersion, "1.4.0")
            compare(human.newVersion, "1.5.0")
            compare(human.changelog, "Faster start.")
            compare(human.comingSoon, false)
            verify(findChild(human, "channelSelector").visible)
            compare(findChild(human, "channelSelector").displayText, "Stable (2.0)")
            const dog = card("productCard1")
            compare(dog.comingSoon, true)
            verify(findChild(dog, "comingSoonVeil").visible)
            const fresh = card("productCard2")
            compare(fresh.currentVersion, "Not installed")
            compare(fresh.newVersion, "—")
            compare(fresh.changelog, "Click Install to download and unpack the application.")
            // Without the updater no card can start an install; the check stays possible.
            productCatalogService.setValue("updaterAvailable", false)
            verify(!findChild(fresh, "mainAction").enabled)
            productCatalogService.setRows([Object.assign({}, root.humanRow, { updateAvailable: false })])
            verify(findChild(card("productCard0"), "mainAction").enabled)
        }

        // A product without release notes or a known size: its card speaks of the product, not of
        // the launcher, and an unknown size reads as the dash.
        function test_product_card_without_notes_or_size_data() {
            return [
                { tag: "installed, checked, current", row: { installed: true, localVersion: "1.4.0",
                  remoteVersion: "1.4.0" }, changelog: "You are on the latest version." },
                { tag: "installed, never checked", row: { installed: true, localVersion: "1.4.0" },
                  changelog: "—" },
                { tag: "installed, newer release without a package", row: { installed: true,
                  localVersion: "1.4.0", remoteVersion: "1.5.0" }, changelog: "—" },
                { tag: "installed, update without notes", row: { installed: true, localVersion: "1.4.0",
                  remoteVersion: "1.5.0", updateAvailable: true }, changelog: "Update available" },
                { tag: "not installed, nothing offered", row: {}, changelog: "—" },
                { tag: "installable", row: { installAvailable: true, remoteVersion: "0.9" },
                  changelog: "Click Install to download and unpack the application." },
            ]
        }

        function test_product_card_without_notes_or_size(data) {
            productCatalogService.setRows([Object.assign({ productId: "human", installPath: "/opt/q/human",
                displayName: "Human", releaseNotes: "", packageSizeText: "" }, data.row)])
            const human = card("productCard0")
            compare(human.changelog, data.changelog)
            const log = findChild(human, "changelogText")
            compare(log.text, "Changelog\n" + data.changelog)
            verify(log.text.indexOf("Launcher") < 0)
            compare(findChild(human, "sizeText").text, "Size: —")
            frames.waitForFrame(win.contentItem)
            grabImage(win.contentItem).save(screenshotDir + "/updates_card_without_notes_"
                                  + data.tag.replace(/[^a-z]+/g, "_") + ".png")
        }

        function test_restore_offer_follows_channel_and_jobs() {
            productCatalogService.setResult("rollbackVersionForProduct(human)", "1.3.2")
            productCatalogService.setRows([root.humanRow, root.freshRow])
            const human = card("productCard0")
            const button = findChild(human, "rollbackButton")
            verify(!button.visible)
            updateService.updateChannel = "test"
            verify(findChild(page, "testChannelBanner").visible)
            verify(button.visible)
            compare(button.text, "Restore previous version (1.3.2)")
            // A folder that is not installed is never asked.
            verify(!productCatalogService.calls().includes("rollbackVersionForProduct(human, /home/u/human2)"))
            // A finished rollback: the offer is read again.
            productCatalogService.setResult("rollbackVersionForProduct(human)", "")
            productCatalogService.setValue("jobRevision", 1)
            verify(!button.visible)
            page.activeTab = 1
            verify(findChild(page, "testChannelBanner").visible)
            updateService.updateChannel = "stable"
            verify(!findChild(page, "testChannelBanner").visible)
        }

        function test_empty_panel_follows_the_rows() {
            const panel = card("emptyPanel")
            verify(panel.visible)
            page.activeTab = 1
            verify(!panel.visible)
            page.activeTab = 0
            productCatalogService.setRows([root.humanRow])
            verify(!panel.visible)
            verify(card("productCard0").visible)
            productCatalogService.setRows([])
            verify(panel.visible)
        }

        // The launcher card follows its job while the page stays open, up to "Restart and install".
        function test_launcher_card_follows_the_job() {
            page.activeTab = 1
            const launcher = card("launcherCard")
            compare(launcher.newVersion, "1.0.1.95")
            compare(launcher.changelog, "Launcher is up to date.")
            const main = findChild(launcher, "mainAction")
            compare(main.text, "Check for updates")
            updateService.setValue("remoteVersion", "1.1.0.0")
            updateService.setValue("updateAvailable", true)
            compare(launcher.newVersion, "1.1.0.0")
            compare(launcher.changelog, "Update available")
            const steps = [
                { key: "updateStatusQueued", text: "Queued", heading: "Queued" },
                { key: "updateStatusDownloading", text: "Downloading", heading: "Download progress" },
                { key: "updateStatusInstalling", text: "Installing", heading: "Installing" },
            ]
            updateService.setValue("downloadActive", true)
            for (const step of steps) {
                updateService.setResult("jobStatusKey", step.key)
                updateService.setValue("progress", 0.5)
                updateService.setValue("progress", 0.25)
                compare(main.text, step.text)
                compare(findChild(launcher, "jobBadge").label, step.text)
                verify(findChild(launcher, "jobBadge").visible)
                compare(findChild(launcher, "progressHeading").text, step.heading)
                verify(!findChild(launcher, "controlRow").visible)
            }
            // The job text follows a language change as well.
            themeManager.uiLanguage = "de"
            compare(main.text, "Wird installiert")
            themeManager.uiLanguage = "en"
            updateService.setResult("jobStatusKey", "updateStatusReady")
            updateService.setValue("downloadActive", false)
            updateService.setValue("updateReadyToInstall", true)
            updateService.setValue("updaterAvailable", false)
            compare(main.text, "Restart and install")
            verify(main.enabled)
            compare(findChild(launcher, "updaterVersionText").text, "Updater: not found")
        }

        function test_screenshots_both_tabs_both_themes() {
            productCatalogService.setResult("rollbackVersionForProduct(human)", "1.3.2")
            updateService.updateChannel = "test"
            updateService.setValue("updaterVersion", "1.0.1.90")
            updateService.setValue("remoteVersion", "1.1.0.0")
            updateService.setValue("updateAvailable", true)
            updateService.setValue("packageSizeText", "31 MB")
            productCatalogService.setRows([root.humanRow,
                Object.assign({}, root.freshRow, { status: "downloading", bytesDownloaded: 42, bytesTotal: 100,
                                                   speedKbps: 900, queuePosition: 1, queueTotal: 2 }),
                root.dogRow])
            productCatalogService.setValue("statusMessage", "productInstallStarted")
            for (const theme of ["dark", "light"]) {
                themeManager.themeMode = theme
                for (const tab of [0, 1]) {
                    page.activeTab = tab
                    // Colour changes are animated for 100 ms (their end is not visible from here).
                    wait(300 * testTimeFactor)
                    frames.waitForFrame(win.contentItem)
                    grabImage(win.contentItem).save(screenshotDir + "/updates_page_" + (tab === 0 ? "products" : "launcher")
                                                    + "_" + theme + ".png")
                }
            }
        }
    }
}
