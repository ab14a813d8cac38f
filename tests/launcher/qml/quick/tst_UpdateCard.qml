import QtQuick
import QtQuick.Controls.Basic
import QtTest
import Quorentix.Launcher

Item {
    id: root
    width: 200
    height: 100

    // The card lives in a window of its own, like on the page: its dialogs cover that window.
    Component {
        id: windowComponent
        Window {
            property alias stage: stage
            width: 900
            height: 640
            visible: true
            color: themeManager.bgMain

            Flickable {
                id: flick
                objectName: "flick"
                anchors.fill: parent
                contentHeight: stage.height
                Column {
                    id: stage
                    x: 20
                    y: 20
                    width: 840
                    spacing: 12
                }
            }
        }
    }

    Component { id: cardComponent; UpdateCard { width: 840 } }
    Component { id: spyComponent; SignalSpy {} }

    readonly property var channels: [
        { id: "stable", name: "Stable", version: "2.0", runtimeId: "qt6", status: "active" },
        { id: "beta", name: "", version: "2.1", runtimeId: "", status: "active" },
        { id: "old", name: "Old", version: "1.0", status: "disabled" },
        { id: "locked", name: "Locked", version: "1.5", availableForSwitch: false },
        { id: "", name: "No id" },
        { id: "lts", name: "LTS", runtimeId: "qt5" },
    ]
    readonly property var signalNames: ["updateRequested", "checkRequested", "migrateRuntimeRequested",
        "switchChannelRequested", "pauseRequested", "resumeRequested", "cancelRequested", "rollbackRequested"]

    TestCase {
        id: test
        name: "UpdateCard"
        when: windowShown

        property var win: null

        function init() {
            failOnWarning(/Binding loop/)
            failOnWarning(/TypeError/)
            failOnWarning(/ReferenceError/)
            themeManager.themeMode = "dark"
            themeManager.uiLanguage = "en"
            win = createTemporaryObject(windowComponent, root)
            tryCompare(win, "visible", true)
            frames.waitForFrame(win.contentItem)
        }

        function makeCard(props) {
            const card = createTemporaryObject(cardComponent, win.stage, props)
            verify(card)
            const spies = {}
            for (const name of root.signalNames)
                spies[name] = createTemporaryObject(spyComponent, root, { target: card, signalName: name })
            frames.waitForFrame(card)
            return { card: card, spies: spies }
        }

        function shown(card, name) {
            const item = findChild(card, name)
            verify(item, name)
            return item.visible
        }

        function signalCounts(spies) {
            const counts = {}
            for (const name of root.signalNames) {
                if (spies[name].count > 0)
                    counts[name] = spies[name].count
            }
            return JSON.stringify(counts)
        }

        // The card's whole state table: what is on offer and what the job does decide the main
        // button, the halo, the badges and the progress block.
        function test_state_table_data() {
            const product = { productId: "human", installPath: "/opt/q/human", installed: true }
            function job(key, text, extra) {
                return Object.assign({}, product, { downloadActive: true, jobStatusKey: key, jobStatusText: text },
                                     extra || {})
            }
            return [
                { tag: "nothing on offer", props: product, main: "Check for updates", enabled: true, halo: false,
                  badges: [], progress: false },
                { tag: "nothing on offer without updater: a check stays possible",
                  props: Object.assign({ updateEnabled: false }, product), main: "Check for updates", enabled: true,
                  halo: false, badges: [], progress: false },
                { tag: "update", props: Object.assign({ updateAvailable: true, newVersion: "2.0" }, product),
                  main: "Update", enabled: true, halo: true, badges: ["updateBadge"], progress: false,
                  title: "Update available", confirm: "Update" },
                { tag: "update without updater", props: Object.assign({ updateAvailable: true, updateEnabled: false }, product),
                  main: "Update", enabled: false, halo: true, badges: ["updateBadge"], progress: false },
                { tag: "install", props: { productId: "dog", installAvailable: true, newVersion: "1.0" },
                  main: "Install", enabled: true, halo: true, badges: ["installBadge"], progress: false,
                  title: "Install available", confirm: "Install" },
                { tag: "staged launcher package without updater",
                  props: { readyToInstall: true, updateAvailable: true, updateEnabled: false, showAutoUpdateSetting: true },
                  main: "Restart and install", enabled: true, halo: true, badges: ["updateBadge"], progress: false,
                  title: "Update available", confirm: "Restart and install" },
                { tag: "checking", props: Object.assign({ updateAvailable: true, checking: true }, product),
                  main: "Checking…", enabled: false, halo: false, badges: ["updateBadge"], progress: false },
                { tag: "runtime update", props: Object.assign({ runtimeMigrationAvailable: true, localRuntimeId: "qt5",
                                                               remoteRuntimeId: "qt6" }, product),
                  main: "Check for updates", enabled: true, halo: false, badges: ["runtimeBadge"], progress: false,
                  runtime: "Runtime: qt5 → qt6" },
                { tag: "downloading in a batch", props: job("updateStatusDownloading", "Downloading",
                        { progress: 0.425, speedKbps: 2048, queuePosition: 1, queueTotal: 2, updateAvailable: true }),
                  main: "Downloading", enabled: false, halo: false, badges: ["updateBadge"], progress: true,
                  heading: "Download progress", detail: "1/2 · 43% · 2048 KB/s", moving: false, value: 0.425,
                  controls: true, pause: "Pause", pauseEnabled: true, cancelEnabled: true },
                { tag: "downloading alone without speed", props: job("updateStatusDownloading", "Downloading",
                        { progress: 0.1 }),
                  main: "Downloading", enabled: false, halo: false, badges: [], progress: true,
                  heading: "Download progress", detail: "10%", moving: false, value: 0.1, controls: true,
                  pause: "Pause", pauseEnabled: true, cancelEnabled: true },
                { tag: "all bytes in: verifying", props: job("updateStatusDownloading", "Downloading", { progress: 0.999 }),
                  main: "Downloading", enabled: false, halo: false, badges: [], progress: true,
                  heading: "Download complete", detail: "Verifying the package\u00a0…", moving: true, value: 1,
                  controls: true, pause: "Pause", pauseEnabled: true, cancelEnabled: true },
                { tag: "queued in a batch", props: job("updateStatusQueued", "Queued", { queuePosition: 1, queueTotal: 2 }),
                  main: "Queued", enabled: false, halo: false, badges: [], progress: true, heading: "Queued",
                  detail: "In queue · 1 of 2", moving: true, value: 1, controls: true, pause: "Pause",
                  pauseEnabled: false, cancelEnabled: true },
                { tag: "queued alone", props: job("updateStatusQueued", "Queued", { queuePosition: 1, queueTotal: 1 }),
                  main: "Queued", enabled: false, halo: false, badges: [], progress: true, heading: "Queued",
                  detail: "Preparing the installation\u00a0…", moving: true, value: 1, controls: true, pause: "Pause",
                  pauseEnabled: false, cancelEnabled: true },
                // Held where it stood: the bar at its progress with the percentage, never a full bar.
                { tag: "paused", props: job("updateStatusPaused", "Paused", { progress: 0.42, speedKbps: 512 }),
                  main: "Paused", enabled: false, halo: false, badges: [], progress: true, heading: "Paused",
                  detail: "42%", moving: false, value: 0.42, controls: true, pause: "Continue", pauseEnabled: true,
                  cancelEnabled: true, shot: true },
                { tag: "paused in a batch", props: job("updateStatusPaused", "Paused",
                        { progress: 0.999, queuePosition: 2, queueTotal: 3 }),
                  main: "Paused", enabled: false, halo: false, badges: [], progress: true, heading: "Paused",
                  detail: "2/3 · 100%", moving: false, value: 0.999, controls: true, pause: "Continue",
                  pauseEnabled: true, cancelEnabled: true },
                // A fresh install waiting for its turn is being installed, not on offer.
                { tag: "fresh install in the queue", props: { productId: "dog", installPath: "/opt/q/dog",
                        installAvailable: true, newVersion: "1.0", downloadActive: true,
                        jobStatusKey: "updateStatusQueued", jobStatusText: "Queued", queuePosition: 2, queueTotal: 2 },
                  main: "Queued", enabled: false, halo: false, badges: [], progress: true, heading: "Queued",
                  detail: "In queue · 2 of 2", moving: true, value: 1, controls: true, pause: "Pause",
                  pauseEnabled: false, cancelEnabled: true, shot: true },
                { tag: "ready", props: job("updateStatusReady", "Ready"),
                  main: "Ready", enabled: false, halo: false, badges: [], progress: true, heading: "Ready",
                  detail: "Download finished — the installation starts automatically.", moving: true, value: 1,
                  controls: true, pause: "Pause", pauseEnabled: false, cancelEnabled: true },
                { tag: "installing: job badge, no controls", props: job("updateStatusInstalling", "Installing"),
                  main: "Installing", enabled: false, halo: false, badges: ["jobBadge"], progress: true,
                  heading: "Installing", detail: "The package is being unpacked and installed. Depending on its "
                      + "size this can take a few minutes — please keep the launcher open.", moving: true, value: 1,
                  controls: false },
                { tag: "launcher job: badge, never controls",
                  props: { showAutoUpdateSetting: true, downloadActive: true, jobStatusKey: "updateStatusDownloading",
                           jobStatusText: "Downloading", progress: 0.3, updateAvailable: true },
                  main: "Downloading", enabled: false, halo: false, badges: ["updateBadge", "jobBadge"], progress: true,
                  heading: "Download progress", detail: "30%", moving: false, value: 0.3, controls: false },
            ]
        }

        function test_state_table(data) {
            const made = makeCard(data.props)
            const card = made.card
            const main = findChild(card, "mainAction")
            compare(main.text, data.main)
            compare(main.enabled, data.enabled)
            compare(main.active, data.halo || !!data.props.downloadActive)
            compare(shown(card, "halo"), data.halo)
            for (const badge of ["installBadge", "updateBadge", "runtimeBadge", "jobBadge"])
                compare(shown(card, badge), data.badges.indexOf(badge) >= 0, badge)
            // The new version shows with what is on offer, also while a job or check runs.
            compare(shown(card, "newVersionText"), !!(data.props.updateAvailable || data.props.installAvailable))
            compare(shown(card, "runtimeText"), !!data.runtime)
            if (data.runtime) {
                compare(findChild(card, "runtimeText").text, data.runtime)
                verify(shown(card, "runtimeButton"))
            }
            compare(shown(card, "progressBlock"), data.progress)
            if (data.progress) {
                compare(findChild(card, "progressHeading").text, data.heading)
                compare(findChild(card, "progressDetail").text, data.detail)
                compare(shown(card, "progressDetail"), data.detail !== "")
                const bar = findChild(card, "progressBar")
                compare(bar.indeterminate, data.moving)
                fuzzyCompare(bar.value, data.value, 0.0001)
                compare(shown(card, "controlRow"), data.controls)
                if (data.shot)
                    grabImage(card).save(screenshotDir + "/UpdateCard-" + data.tag.replace(/[ :,]+/g, "-") + ".png")
                if (data.controls) {
                    compare(findChild(card, "pauseButton").text, data.pause)
                    compare(findChild(card, "pauseButton").enabled, data.pauseEnabled)
                    compare(findChild(card, "cancelButton").enabled, data.cancelEnabled)
                }
            }

            // A click asks for confirmation when something is on offer, for a check otherwise, and
            // does nothing while a job or a check runs.
            mouseClick(main)
            const dialog = findChild(card, "installDialog")
            const offered = data.props.updateAvailable || data.props.installAvailable || data.props.readyToInstall
            if (data.enabled && offered) {
                tryCompare(dialog, "opened", true)
                // Worded for what it starts: an update is no fresh install, nor the other way round.
                compare(dialog.titleText, data.title)
                compare(dialog.confirmText, data.confirm)
                mouseClick(findChild(dialog.contentItem, "confirmButton"))
                tryCompare(dialog, "visible", false)
                compare(signalCounts(made.spies), JSON.stringify({ updateRequested: 1 }))
            } else if (data.enabled) {
                compare(signalCounts(made.spies), JSON.stringify({ checkRequested: 1 }))
            } else {
                // While a job or a check runs the confirmation refuses to open even when asked.
                if (data.props.downloadActive || data.props.checking)
                    card.openConfirmation(false)
                wait(50 * testTimeFactor)
                verify(!dialog.visible)
                compare(signalCounts(made.spies), "{}")
            }
        }

        function test_progress_controls_signals_data() {
            return [
                { tag: "pause", key: "updateStatusDownloading", button: "pauseButton", signal: "pauseRequested" },
                { tag: "resume", key: "updateStatusPaused", button: "pauseButton", signal: "resumeRequested" },
                { tag: "cancel", key: "updateStatusQueued", button: "cancelButton", signal: "cancelRequested" },
            ]
        }

        function test_progress_controls_signals(data) {
            const made = makeCard({ productId: "human", installPath: "/p", installed: true, downloadActive: true,
                                    jobStatusKey: data.key, progress: 0.2 })
            mouseClick(findChild(made.card, data.button))
            const expected = {}
            expected[data.signal] = 1
            compare(signalCounts(made.spies), JSON.stringify(expected))
        }

        function test_channel_list_and_visibility_data() {
            return [
                { tag: "installed, three switchable", props: { installed: true, availableChannels: root.channels,
                  installedChannelId: "beta" }, shown: true, entries: ["Stable (2.0)", "beta (2.1)", "LTS"], current: 1 },
                { tag: "unknown installed channel: first entry", props: { installed: true,
                  availableChannels: root.channels, installedChannelId: "gone" }, shown: true,
                  entries: ["Stable (2.0)", "beta (2.1)", "LTS"], current: 0 },
                { tag: "one switchable channel", props: { installed: true,
                  availableChannels: [root.channels[0], root.channels[2], root.channels[3]] }, shown: false },
                { tag: "not installed", props: { installed: false, availableChannels: root.channels }, shown: false },
            ]
        }

        function test_channel_list_and_visibility(data) {
            const card = makeCard(data.props).card
            const selector = findChild(card, "channelSelector")
            compare(selector.visible, data.shown)
            if (!data.shown)
                return
            compare(JSON.stringify(selector.model), JSON.stringify(data.entries))
            compare(selector.currentIndex, data.current)
            compare(selector.enabled, true)
            card.checking = true
            compare(selector.enabled, false)
            compare(selector.opacity, 0.55)
        }

        function pick(card, index) {
            const selector = findChild(card, "channelSelector")
            mouseClick(selector)
            tryCompare(selector.popup, "opened", true, 20000)
            tryVerify(() => win.active, 20000, "the card's window has the keyboard")
            // Keyboard navigation in the open list, then Return, as a user picks an entry.
            let steps = index - selector.highlightedIndex
            while (steps > 0) { keyClick(Qt.Key_Down); --steps }
            while (steps < 0) { keyClick(Qt.Key_Up); ++steps }
            keyClick(Qt.Key_Return)
            tryCompare(selector.popup, "visible", false, 20000)
            return selector
        }

        // A pick opens the confirmation; every way of closing it without confirming puts the
        // selector back and sends nothing; confirming sends exactly one request. The selector keeps
        // following the installed channel afterwards, also after several picks.
        function test_channel_switch_data() {
            return [
                { tag: "escape", close: "escape", signals: "{}" },
                { tag: "cancel button", close: "cancel", signals: "{}" },
                { tag: "press beside the dialog", close: "outside", signals: "{}" },
                { tag: "confirm", close: "confirm", signals: JSON.stringify({ switchChannelRequested: 1 }) },
            ]
        }

        function test_channel_switch(data) {
            const made = makeCard({ productId: "human", installPath: "/p", installed: true,
                                    availableChannels: root.channels, installedChannelId: "stable" })
            const card = made.card
            const dialog = findChild(card, "switchDialog")
            for (let round = 0; round < 2; ++round) {
                made.spies.switchChannelRequested.clear()
                const selector = pick(card, 2)
                tryCompare(dialog, "opened", true, 20000)
                compare(card.pendingSwitchIndex, 2)
                compare(selector.currentIndex, 2)
                compare(findChild(dialog.contentItem, "switchDialogBody").text,
                        "Switch from stable to LTS?\nTarget version: —\nRuntime: qt5\n"
                        + "User databases are preserved when compatibility matches.")
                if (data.close === "escape") {
                    // A key goes to the window that has the keyboard and there to the item that
                    // has it: wait until both are the dialog's, as a user would look first.
                    tryVerify(() => win.active && dialog.activeFocus, 20000, "the dialog has the keyboard")
                    keyClick(Qt.Key_Escape)
                }
                else if (data.close === "outside")
                    mouseClick(win.contentItem, 5, 5)
                else
                    mouseClick(findChild(dialog.contentItem, data.close === "confirm" ? "confirmButton" : "cancelButton"))
                tryCompare(dialog, "visible", false, 20000)
                compare(card.pendingSwitchIndex, -1)
                compare(selector.currentIndex, 0)
                compare(selector.displayText, "Stable (2.0)")
                const counts = {}
                if (made.spies.switchChannelRequested.count > 0)
                    counts.switchChannelRequested = made.spies.switchChannelRequested.count
                compare(JSON.stringify(counts), data.signals)
                if (data.close === "confirm")
                    compare(made.spies.switchChannelRequested.signalArguments[0][0], "lts")
            }
            // The page reports the new channel: the selector follows it.
            card.installedChannelId = "beta"
            compare(findChild(card, "channelSelector").currentIndex, 1)
        }

        function test_picking_the_installed_channel_opens_nothing() {
            const made = makeCard({ installed: true, availableChannels: root.channels, installedChannelId: "beta" })
            const selector = pick(made.card, 1)
            wait(50 * testTimeFactor)
            verify(!findChild(made.card, "switchDialog").visible)
            compare(selector.currentIndex, 1)
            made.card.pickChannel(7)
            wait(50 * testTimeFactor)
            verify(!findChild(made.card, "switchDialog").visible)
            compare(signalCounts(made.spies), "{}")
        }

        function test_install_confirmation_lines_data() {
            return [
                { tag: "version and size", props: { newVersion: "2.0", sizeText: "12 MB" }, version: true, size: true },
                { tag: "no version known", props: { newVersion: "—", sizeText: "12 MB" }, version: false, size: true },
                { tag: "no size", props: { newVersion: "2.0", sizeText: "—" }, version: true, size: false },
                { tag: "empty size", props: { newVersion: "2.0", sizeText: "" }, version: true, size: false },
            ]
        }

        function test_install_confirmation_lines(data) {
            const made = makeCard(Object.assign({ productName: "Human", updateAvailable: true }, data.props))
            mouseClick(findChild(made.card, "mainAction"))
            const dialog = findChild(made.card, "installDialog")
            tryCompare(dialog, "opened", true)
            compare(findChild(dialog.contentItem, "installDialogName").text, "Human")
            compare(findChild(dialog.contentItem, "installDialogVersion").visible, data.version)
            compare(findChild(dialog.contentItem, "installDialogSize").visible, data.size)
            keyClick(Qt.Key_Escape)
            tryCompare(dialog, "visible", false)
            compare(signalCounts(made.spies), "{}")
        }

        // A double click on the main action keeps its question: the second press lands on the dim
        // layer beside the dialog's card, while it fades in or once it stands.
        function test_double_click_on_the_main_action_keeps_the_question_data() {
            return [{ tag: "second press while fading in", gap: 120, open: false },
                    { tag: "second press once open", gap: 250, open: true }]
        }

        function test_double_click_on_the_main_action_keeps_the_question(data) {
            const made = makeCard({ productName: "Human", updateAvailable: true, newVersion: "2.0" })
            const action = findChild(made.card, "mainAction")
            const dialog = findChild(made.card, "installDialog")
            const at = action.mapToItem(win.contentItem, action.width / 2, action.height / 2)
            pointer.click(win.contentItem, at.x, at.y, -1)
            if (data.open)
                tryCompare(dialog, "opened", true)
            pointer.click(win.contentItem, at.x, at.y, data.gap)
            tryCompare(dialog, "opened", true)
            const card = findChild(dialog.contentItem, "dialogCard")
            const onCard = win.contentItem.mapToItem(card, at.x, at.y)
            verify(onCard.x < 0 || onCard.y < 0 || onCard.x > card.width || onCard.y > card.height,
                   "the main action lies beside the dialog's card")
            wait(300)
            verify(dialog.opened, "the question stands")
            mouseClick(findChild(dialog.contentItem, "confirmButton"))
            tryCompare(dialog, "visible", false)
            compare(signalCounts(made.spies), JSON.stringify({ updateRequested: 1 }))
        }

        function test_runtime_button_confirms_a_runtime_update() {
            const made = makeCard({ installed: true, runtimeMigrationAvailable: true, readyToInstall: false,
                                    updateAvailable: true })
            mouseClick(findChild(made.card, "runtimeButton"))
            const dialog = findChild(made.card, "installDialog")
            tryCompare(dialog, "opened", true)
            compare(dialog.titleText, "Runtime update available")
            compare(dialog.confirmText, "Install")
            mouseClick(findChild(dialog.contentItem, "confirmButton"))
            tryCompare(dialog, "visible", false)
            compare(signalCounts(made.spies), JSON.stringify({ migrateRuntimeRequested: 1 }))
        }

        function test_restore_button_data() {
            return [
                { tag: "offered", props: { showRollback: true, installed: true, rollbackVersion: "1.9" }, shown: true },
                { tag: "stable channel", props: { showRollback: false, installed: true, rollbackVersion: "1.9" },
                  shown: false },
                { tag: "not installed", props: { showRollback: true, installed: false, rollbackVersion: "1.9" },
                  shown: false },
                { tag: "no bundle", props: { showRollback: true, installed: true, rollbackVersion: "" }, shown: false },
                // A name is shown as it stands: its "%2" is not filled, its "$&" is no pattern.
                { tag: "name with a placeholder and a pattern",
                  props: { showRollback: true, installed: true, rollbackVersion: "1.9", productName: "Hu%2 $& man" },
                  shown: true, name: "Hu%2 $& man" },
            ]
        }

        function test_restore_button(data) {
            const made = makeCard(Object.assign({ productName: "Human", currentVersion: "2.0" }, data.props))
            const button = findChild(made.card, "rollbackButton")
            compare(button.visible, data.shown)
            if (!data.shown)
                return
            compare(button.text, "Restore previous version (1.9)")
            mouseClick(button)
            const dialog = findChild(made.card, "rollbackDialog")
            tryCompare(dialog, "opened", true)
            compare(findChild(dialog.contentItem, "rollbackDialogBody").text,
                    (data.name ? data.name : "Human") + " will be rolled back from 2.0 to 1.9. The program must be closed. "
                    + "Administrator rights are required.")
            mouseClick(findChild(dialog.contentItem, "confirmButton"))
            tryCompare(dialog, "visible", false)
            compare(signalCounts(made.spies), JSON.stringify({ rollbackRequested: 1 }))
            made.card.downloadActive = true
            verify(!button.enabled)
        }

        function test_veil_takes_clicks_but_not_the_wheel() {
            const made = makeCard({ productId: "dog", installAvailable: true, comingSoon: true })
            const filler = createTemporaryQmlObject("import QtQuick; Item { width: 10; height: 1200 }", win.stage)
            const card = made.card
            verify(findChild(card, "comingSoonVeil").visible)
            mouseClick(findChild(card, "mainAction"))
            card.openConfirmation(false)
            wait(50 * testTimeFactor)
            verify(!findChild(card, "installDialog").visible)
            compare(signalCounts(made.spies), "{}")
            const flick = findChild(win.contentItem, "flick")
            compare(flick.contentY, 0)
            mouseWheel(card, card.width / 2, card.height / 2, 0, -240)
            tryVerify(() => flick.contentY > 0)
        }

        function test_launcher_lines_and_auto_update_switch() {
            updateService.setValue("updaterAvailable", false)
            const card = makeCard({ showAutoUpdateSetting: true, currentVersion: "1.0", updaterVersion: "1.2" }).card
            compare(findChild(card, "updaterVersionText").text, "Updater: not found")
            updateService.setValue("updaterAvailable", true)
            compare(findChild(card, "updaterVersionText").text, "Updater: 1.2")
            card.updaterVersion = ""
            compare(findChild(card, "updaterVersionText").text, "Updater: —")

            updateService.autoUpdateLauncher = false
            const toggle = findChild(card, "autoUpdateSwitch")
            mouseClick(toggle)
            compare(updateService.autoUpdateLauncher, true)
            // The switch still follows the service after the click.
            updateService.autoUpdateLauncher = false
            compare(toggle.checked, false)
        }

        function test_screenshot_both_themes() {
            for (const theme of ["dark", "light"]) {
                themeManager.themeMode = theme
                const old = []
                for (let i = 0; i < win.stage.children.length; ++i)
                    old.push(win.stage.children[i])
                old.forEach(item => item.destroy())
                wait(0)
                makeCard({ productId: "human", installPath: "/home/user/Quorentix/Human", installed: true,
                           productName: "Human", currentVersion: "1.4.0", newVersion: "1.5.0", sizeText: "84 MB",
                           updateAvailable: true, installedChannelId: "stable", availableChannels: root.channels,
                           showRollback: true, rollbackVersion: "1.3.2", changelog: "Faster start.\nFixes." })
                makeCard({ productId: "dog", installPath: "/opt/dog", installed: true, productName: "Dog",
                           currentVersion: "0.9", downloadActive: true, jobStatusKey: "updateStatusDownloading",
                           jobStatusText: "Downloading", progress: 0.42, speedKbps: 1536, queuePosition: 1,
                           queueTotal: 2, changelog: "Launcher is up to date." })
                makeCard({ productId: "horse", productName: "Horse", currentVersion: "Not installed",
                           newVersion: "—", installAvailable: true, comingSoon: true, changelog: "x" })
                // Colour changes are animated for 100 ms (their end is not visible from here).
                wait(300 * testTimeFactor)
                frames.waitForFrame(win.contentItem)
                grabImage(win.contentItem).save(screenshotDir + "/update_card_" + theme + ".png")
            }
        }
    }
}
