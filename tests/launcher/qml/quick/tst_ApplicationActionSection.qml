import QtQuick
import QtQuick.Controls.Basic
import QtTest
import Quorentix.Launcher

Item {
    id: root
    width: 900
    height: 700

    Component {
        id: sectionComponent
        ApplicationActionSection {
            width: 560
            productId: "human"
            productName: "QUORENTIX HUMAN KT"
        }
    }

    Component {
        id: spyComponent
        SignalSpy {}
    }

    TestCase {
        name: "ApplicationActionSection"
        when: windowShown

        readonly property string path: "/opt/quorentix/human"

        function init() {
            failOnWarning(/Binding loop/)
            failOnWarning(/TypeError/)
            failOnWarning(/ReferenceError/)
            themeManager.themeMode = "dark"
            themeManager.uiLanguage = "en"
            for (const s of [launcherController, productCatalogService, networkStatus]) {
                s.clearResults()
                s.clearCalls()
            }
            productCatalogService.setValue("updaterAvailable", true)
            productCatalogService.setValue("checking", false)
        }

        function bump() {
            launcherController.setValue("installsRevision", launcherController.installsRevision + 1)
            productCatalogService.setValue("jobRevision", productCatalogService.jobRevision + 1)
        }

        function apply(results) {
            for (const service of ["controller", "catalog"]) {
                const target = service === "controller" ? launcherController : productCatalogService
                const set = (results || {})[service] || {}
                for (const key in set)
                    target.setResult(key, set[key])
            }
        }

        function make(props, results) {
            apply(results)
            const s = createTemporaryObject(sectionComponent, root, props || {})
            verify(s)
            return s
        }

        function installedProps(extra) {
            const props = { installed: true, installId: "i1", installPath: path }
            for (const k in extra || {})
                props[k] = extra[k]
            return props
        }

        // The situation table: which parts show, what they read and whether they act.
        function test_situation_table_data() {
            const downloading = { isDownloadActiveForProduct: true, jobStatusKeyForProduct: "updateStatusDownloading" }
            return [
                { tag: "not installed, idle",
                  props: { showCatalogInstall: true },
                  expect: { installHint: { visible: true }, installButton: { visible: true, enabled: true },
                            checkButton: { visible: true, enabled: true, text: "Check for updates" },
                            actionsColumn: { visible: false }, jobBadge: { visible: false },
                            updateBadge: { visible: false }, freshInstallProgress: { visible: false },
                            versionLine: { visible: false } } },
                { tag: "not installed, check running",
                  props: { showCatalogInstall: true }, catalog: { isCheckingForProduct: true },
                  expect: { installButton: { visible: true },
                            checkButton: { visible: true, enabled: false, text: "Checking…", active: true },
                            actionsColumn: { visible: false } } },
                { tag: "not installed, job active",
                  props: { showCatalogInstall: true }, catalog: downloading,
                  expect: { jobBadge: { visible: true, label: "Downloading" }, installHint: { visible: true },
                            installButton: { visible: false }, checkButton: { visible: false },
                            freshInstallProgress: { visible: true }, actionsColumn: { visible: false } } },
                { tag: "not installed, no updater",
                  props: { showCatalogInstall: true }, updater: false,
                  expect: { installButton: { visible: true, enabled: false }, checkButton: { enabled: true } } },
                { tag: "installed, idle, no update",
                  props: installedProps(), controller: { versionForInstall: "1.2.3" },
                  expect: { versionLine: { visible: true, text: "Version: 1.2.3" }, actionsColumn: { visible: true },
                            launchButton: { enabled: true, text: "Launch", loading: false },
                            updateButton: { enabled: true, text: "Check for updates" },
                            uninstallButton: { enabled: true }, blockedNote: { visible: false },
                            installedJobProgress: { visible: false }, installButton: { visible: false },
                            updateBadge: { visible: false }, jobBadge: { visible: false } } },
                { tag: "installed, unknown live version falls back",
                  props: installedProps({ installVersion: "0.9" }), controller: { versionForInstall: "unknown" },
                  expect: { versionLine: { visible: true, text: "Version: 0.9" } } },
                { tag: "installed, no version at all",
                  props: installedProps({ installVersion: "unknown" }),
                  expect: { versionLine: { visible: false } } },
                { tag: "installed, running",
                  props: installedProps(), controller: { isInstallRunningById: true },
                  expect: { launchButton: { enabled: true, text: "Close" }, updateButton: { text: "Check for updates" },
                            uninstallButton: { enabled: true } } },
                { tag: "installed, update available",
                  props: installedProps(), catalog: { isUpdateAvailable: true },
                  expect: { updateBadge: { visible: true, label: "Update available" },
                            launchButton: { enabled: true, text: "Launch" },
                            updateButton: { enabled: true, text: "Update" } } },
                { tag: "installed, check running",
                  props: installedProps(), catalog: { isCheckingForProduct: true },
                  expect: { launchButton: { enabled: true, text: "Launch" },
                            updateButton: { enabled: false, text: "Checking…", loading: true } } },
                { tag: "installed, job active",
                  props: installedProps(),
                  catalog: Object.assign({ isUpdateAvailable: true }, downloading),
                  expect: { jobBadge: { visible: true, label: "Downloading" }, updateBadge: { visible: false },
                            launchButton: { enabled: false, text: "Launch" }, blockedNote: { visible: true },
                            updateButton: { enabled: false, text: "Downloading" },
                            installedJobProgress: { visible: true }, freshInstallProgress: { visible: false },
                            uninstallButton: { enabled: false } } },
                { tag: "installed, job active while running",
                  props: installedProps(), controller: { isInstallRunningById: true }, catalog: downloading,
                  expect: { launchButton: { enabled: true, text: "Close" }, blockedNote: { visible: false },
                            uninstallButton: { enabled: false } } },
                { tag: "job badge counts the batch",
                  props: installedProps(),
                  catalog: Object.assign({ installQueueTotal: 3, installQueuePositionForProduct: 2 }, downloading),
                  expect: { jobBadge: { visible: true, label: "Downloading 2/3" } } },
                { tag: "installed, paused job",
                  props: installedProps(),
                  catalog: { isDownloadActiveForProduct: true, jobStatusKeyForProduct: "updateStatusPaused" },
                  expect: { jobBadge: { label: "Paused" }, updateButton: { text: "Paused", enabled: false } } },
                { tag: "no updater, update available",
                  props: installedProps(), updater: false, catalog: { isUpdateAvailable: true },
                  expect: { updateBadge: { visible: true }, updateButton: { enabled: false, text: "Update" },
                            uninstallButton: { enabled: false }, launchButton: { enabled: true } } },
                { tag: "no updater, plain check stays possible",
                  props: installedProps(), updater: false,
                  expect: { updateButton: { enabled: true, text: "Check for updates" } } },
                { tag: "launch refused by the controller",
                  props: installedProps(), controller: { canLaunchInstall: false },
                  expect: { launchButton: { enabled: false } } },
                { tag: "coming soon",
                  props: installedProps({ comingSoon: true }), catalog: { isUpdateAvailable: true },
                  expect: { launchButton: { enabled: false }, updateBadge: { visible: false },
                            updateButton: { text: "Check for updates" }, installButton: { visible: false } } },
                { tag: "coming soon, not installed",
                  props: { comingSoon: true, showCatalogInstall: false },
                  expect: { installButton: { visible: false }, checkButton: { visible: false },
                            installHint: { visible: false }, actionsColumn: { visible: false } } },
            ]
        }

        function test_situation_table(data) {
            productCatalogService.setValue("updaterAvailable", data.updater === undefined ? true : data.updater)
            const s = make(data.props, { controller: data.controller, catalog: data.catalog })
            for (const name in data.expect) {
                const item = findChild(s, name)
                const want = data.expect[name]
                // A part of another state is built when first shown: one never shown may be missing.
                if (item === null && want.visible === false && Object.keys(want).length === 1)
                    continue
                verify(item, name)
                for (const prop in want)
                    compare(item[prop], want[prop], name + "." + prop)
            }
        }

        // A part that the first state did not show is built when a later state shows it: it must
        // come with its content and take its place in the column, inside the section's height.
        function test_part_of_a_later_state_data() {
            const downloading = { isDownloadActiveForProduct: true, jobStatusKeyForProduct: "updateStatusDownloading" }
            return [
                { tag: "update offered later", props: installedProps(), later: { isUpdateAvailable: true },
                  expect: { updateBadge: { label: "Update available" } } },
                { tag: "job started later", props: installedProps(), later: downloading,
                  expect: { jobBadge: { label: "Downloading" },
                            blockedNote: { text: "Launch is disabled while an update or uninstall is in progress." } } },
            ]
        }

        function test_part_of_a_later_state(data) {
            const s = make(data.props)
            for (const name in data.expect) {
                const part = findChild(s, name)
                verify(part === null || !part.visible, name + " shows too early")
            }
            apply({ catalog: data.later })
            bump()
            frames.waitForFrame(s)
            for (const name in data.expect) {
                const part = findChild(s, name)
                verify(part && part.visible, name)
                for (const prop in data.expect[name])
                    compare(part[prop], data.expect[name][prop], name + "." + prop)
                // Its size and place come with the column's next polish passes, which a loaded
                // machine may not have run by the first frame.
                tryVerify(function() { return part.width > 0 && part.height > 0 }, 5000, name + " has no size")
                tryVerify(function() { return part.mapToItem(s, 0, part.height).y <= s.implicitHeight + 0.5 }, 5000,
                          name + " ends at " + part.mapToItem(s, 0, part.height).y + " below " + s.implicitHeight)
            }
        }

        function test_launch_runs_once_after_the_spinner() {
            const s = make(installedProps())
            const button = findChild(s, "launchButton")
            mouseClick(button)
            verify(s.launchPending)
            compare(button.text, "Starting…")
            verify(button.loading)
            verify(!button.enabled)
            tryVerify(() => launcherController.callCount("launchById") === 1)
            // A second press while launching is ignored, by the button and by the action itself.
            mouseClick(button)
            s.startOrStopApp()
            frames.waitForFrame(s)
            compare(launcherController.callCount("launchById"), 1)
            compare(launcherController.callCount("launchForProduct"), 0)
        }

        function test_launching_ends_data() {
            return [
                { tag: "an error clears the spinner", end: "error", text: "Launch" },
                { tag: "the application seen running", end: "running", text: "Close" },
            ]
        }

        function test_launching_ends(data) {
            const s = make(installedProps())
            mouseClick(findChild(s, "launchButton"))
            verify(s.launchPending)
            const watchdog = findChild(s, "launchWatchdog")
            verify(watchdog.running)
            if (data.end === "error") {
                launcherController.errorOccurred("launchBlockedByUpdate")
            } else {
                launcherController.setResult("isInstallRunningById", true)
                bump()
            }
            verify(!s.launchPending)
            verify(!watchdog.running)
            const button = findChild(s, "launchButton")
            compare(button.text, data.text)
            verify(!button.loading)
            verify(button.enabled)
        }

        function test_an_error_while_idle_is_ignored() {
            const s = make(installedProps())
            launcherController.errorOccurred("error")
            verify(!s.launchPending)
            compare(launcherController.callCount("launchById"), 0)
        }

        function test_close_and_product_launch_data() {
            return [
                { tag: "close a running installation at once", props: installedProps(),
                  controller: { isInstallRunningById: true }, call: "launchById(i1)" },
                { tag: "without install id the product is launched", props: { installed: true },
                  call: "launchForProduct(human)" },
                { tag: "without install id the running product is closed", props: { installed: true },
                  controller: { isProductRunning: true }, call: "launchForProduct(human)" },
            ]
        }

        function test_close_and_product_launch(data) {
            const s = make(data.props, { controller: data.controller })
            mouseClick(findChild(s, "launchButton"))
            tryVerify(() => launcherController.calls().indexOf(data.call) >= 0)
            const launches = launcherController.calls().filter(c => c.startsWith("launch"))
            compare(launches, [data.call])
            if (data.controller)
                verify(!s.launchPending)
        }

        // One slow case: the watchdog frees a launch that never shows a running application.
        function test_watchdog_frees_the_button() {
            const s = make(installedProps())
            mouseClick(findChild(s, "launchButton"))
            compare(findChild(s, "launchWatchdog").interval, 12000)
            tryCompare(s, "launchPending", false, 20000)
            compare(findChild(s, "launchButton").text, "Launch")
            verify(findChild(s, "launchButton").enabled)
        }

        function test_check_probes_then_checks_data() {
            return [
                { tag: "installed update button", props: installedProps(), button: "updateButton" },
                { tag: "not installed check button", props: { showCatalogInstall: true }, button: "checkButton" },
            ]
        }

        function test_check_probes_then_checks(data) {
            const s = make(data.props)
            mouseClick(findChild(s, data.button))
            compare(networkStatus.calls(), ["probeDatabasePortNow()"])
            compare(productCatalogService.callCount("checkForUpdatesForProduct"), 1)
            verify(productCatalogService.calls().indexOf("checkForUpdatesForProduct(human)") >= 0)
        }

        function test_install_button_raises_install_requested() {
            const s = make({ showCatalogInstall: true, installPath: "" },
                           { catalog: { remoteVersionForProduct: "3.1.0", packageSizeTextForProduct: "512 MB" } })
            const spy = createTemporaryObject(spyComponent, root, { target: s, signalName: "installRequested" })
            mouseClick(findChild(s, "installButton"))
            compare(spy.count, 1)
            compare(Array.from(spy.signalArguments[0]), ["human", "QUORENTIX HUMAN KT", "", "3.1.0", "512 MB"])
            compare(productCatalogService.callCount("installProduct"), 0)
            compare(launcherController.callCount("beginProductInstall"), 0)
        }

        function test_job_controls_reach_the_service_data() {
            return [
                { tag: "pause", key: "updateStatusDownloading", button: "pauseResumeButton",
                  call: "pauseProductDownload(human, /opt/quorentix/human)" },
                { tag: "resume", key: "updateStatusPaused", button: "pauseResumeButton",
                  call: "resumeProductDownload(human, /opt/quorentix/human)" },
                { tag: "cancel", key: "updateStatusQueued", button: "cancelJobButton",
                  call: "cancelProductDownload(human, /opt/quorentix/human)" },
                { tag: "fresh install passes the empty folder", key: "updateStatusDownloading", fresh: true,
                  button: "cancelJobButton", call: "cancelProductDownload(human, )" },
            ]
        }

        function test_job_controls_reach_the_service(data) {
            const s = make(data.fresh ? { showCatalogInstall: true } : installedProps(),
                           { catalog: { isDownloadActiveForProduct: true, jobStatusKeyForProduct: data.key } })
            const progress = findChild(s, data.fresh ? "freshInstallProgress" : "installedJobProgress")
            verify(progress.visible)
            mouseClick(findChild(progress, data.button))
            const actions = productCatalogService.calls().filter(c => /Download\(/.test(c) && !/ForProduct/.test(c))
            compare(actions, [data.call])
        }

        function test_job_started_after_the_card_shows_its_progress_data() {
            return [
                { tag: "installed", fresh: false },
                { tag: "fresh install", fresh: true },
            ]
        }

        // The progress is built only when a job first shows; one that starts later still gets it.
        function test_job_started_after_the_card_shows_its_progress(data) {
            const s = make(data.fresh ? { showCatalogInstall: true } : installedProps())
            const progress = findChild(s, data.fresh ? "freshInstallProgress" : "installedJobProgress")
            verify(!progress.visible)
            verify(findChild(progress, "cancelJobButton") === null, "not built before a job")
            apply({ catalog: { isDownloadActiveForProduct: true, jobStatusKeyForProduct: "updateStatusDownloading" } })
            bump()
            tryCompare(progress, "visible", true)
            tryVerify(function() { return progress.height > 0 })
            mouseClick(findChild(progress, "cancelJobButton"))
            compare(productCatalogService.calls().filter(c => /^cancelProductDownload\(/.test(c)),
                    ["cancelProductDownload(human, " + (data.fresh ? "" : path) + ")"])
            // Kept when the job ends.
            apply({ catalog: { isDownloadActiveForProduct: false, jobStatusKeyForProduct: "updateStatusIdle" } })
            bump()
            tryCompare(progress, "visible", false)
            verify(findChild(progress, "cancelJobButton") !== null)
        }

        // Confirm gives exactly one call with the exact arguments; every other way out gives none.
        function test_confirmation_dialogs_data() {
            const rows = []
            const dialogs = [
                { name: "updateConfirmationDialog", opener: "updateButton",
                  call: { service: "catalog", method: "installProduct", text: "installProduct(human, /opt/quorentix/human)" } },
                { name: "uninstallConfirmDialog", opener: "uninstallButton",
                  call: { service: "controller", method: "requestUninstallProduct",
                          text: "requestUninstallProduct(human, /opt/quorentix/human, i1)" } },
            ]
            for (const d of dialogs)
                for (const action of ["confirm", "cancel", "escape", "outside"])
                    rows.push({ tag: d.name + " " + action, dialog: d, action: action })
            return rows
        }

        function test_confirmation_dialogs(data) {
            const s = make(installedProps(), { catalog: { isUpdateAvailable: true } })
            mouseClick(findChild(s, data.dialog.opener))
            const dialog = findChild(s, data.dialog.name)
            tryCompare(dialog, "opened", true)
            // The dialog leaves the card and covers the whole window.
            compare(dialog.width, dialog.parent.width)
            compare(dialog.height, dialog.parent.height)
            const card = findChild(dialog.contentItem, "dialogCard")
            if (data.action === "confirm")
                mouseClick(findChild(card, "confirmButton"))
            else if (data.action === "cancel")
                mouseClick(findChild(card, "cancelButton"))
            else if (data.action === "escape")
                keyClick(Qt.Key_Escape)
            else
                mouseClick(dialog.contentItem, 5, 5)
            tryCompare(dialog, "visible", false)
            const service = data.dialog.call.service === "catalog" ? productCatalogService : launcherController
            const expected = data.action === "confirm" ? [data.dialog.call.text] : []
            compare(service.calls().filter(c => c.startsWith(data.dialog.call.method + "(")), expected)
            compare(productCatalogService.callCount("checkForUpdatesForProduct"), 0)
        }

        function test_dialog_card_width_data() {
            return [
                { tag: "300", width: 300, update: 320, uninstall: 320 },
                { tag: "368", width: 368, update: 320, uninstall: 320 },
                { tag: "468", width: 468, update: 420, uninstall: 420 },
                { tag: "488", width: 488, update: 420, uninstall: 440 },
                { tag: "700", width: 700, update: 420, uninstall: 440 },
            ]
        }

        function test_dialog_card_width(data) {
            const s = make(installedProps({ width: data.width }), { catalog: { isUpdateAvailable: true } })
            const dialogs = [
                { name: "updateConfirmationDialog", opener: "updateButton", width: data.update },
                { name: "uninstallConfirmDialog", opener: "uninstallButton", width: data.uninstall },
            ]
            for (const d of dialogs) {
                mouseClick(findChild(s, d.opener))
                const dialog = findChild(s, d.name)
                tryCompare(dialog, "opened", true)
                compare(dialog.cardWidth, d.width)
                dialog.close()
                tryCompare(dialog, "visible", false)
            }
        }

        function test_update_dialog_follows_live_values() {
            const s = make(installedProps(), { catalog: { isUpdateAvailable: true, remoteVersionForProduct: "",
                                                          packageSizeTextForProduct: "—" } })
            mouseClick(findChild(s, "updateButton"))
            const dialog = findChild(s, "updateConfirmationDialog")
            tryCompare(dialog, "opened", true)
            verify(!findChild(dialog.contentItem, "updateDialogVersion").visible)
            verify(!findChild(dialog.contentItem, "updateDialogSize").visible)
            verify(!findChild(dialog.contentItem, "runningNote").visible)
            productCatalogService.setResult("remoteVersionForProduct", "2.0.0")
            productCatalogService.setResult("packageSizeTextForProduct", "80 MB")
            productCatalogService.setValue("checking", true)
            productCatalogService.setValue("checking", false)
            compare(findChild(dialog.contentItem, "updateDialogVersion").text, "New version: 2.0.0")
            compare(findChild(dialog.contentItem, "updateDialogSize").text, "Size: 80 MB")
            launcherController.setResult("isInstallRunningById", true)
            bump()
            verify(findChild(dialog.contentItem, "runningNote").visible)
            dialog.close()
        }

        function test_uninstall_dialog_texts_are_plain() {
            const s = make({ installed: true, installId: "i9", installPath: "", productName: "<b>A %2</b>" })
            mouseClick(findChild(s, "uninstallButton"))
            const dialog = findChild(s, "uninstallConfirmDialog")
            tryCompare(dialog, "opened", true)
            verify(!findChild(dialog.contentItem, "uninstallDialogFolder").visible)
            const prompt = findChild(dialog.contentItem, "uninstallDialogPrompt")
            verify(prompt.text.startsWith("Remove <b>A %2</b> from this computer?"), prompt.text)
            compare(prompt.textFormat, Text.PlainText)
            compare(findChild(dialog.contentItem, "uninstallDialogName").textFormat, Text.PlainText)
            mouseClick(findChild(dialog.contentItem, "confirmButton"))
            tryCompare(dialog, "visible", false)
            compare(launcherController.calls().filter(c => c.startsWith("requestUninstallProduct")),
                    ["requestUninstallProduct(human, , i9)"])
        }
    }
}
