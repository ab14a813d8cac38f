import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QtTest
import Quorentix.Launcher

Item {
    id: root
    width: 420
    height: 420

    Component {
        id: progressComponent
        ProductJobProgress {
            width: 380
            showControls: true
            pausable: true
            cancellable: true
        }
    }

    // The progress as the card holds it: in a loader inside nested layouts.
    Component {
        id: nestComponent
        ColumnLayout {
            property alias progress: slot.item
            property alias slotActive: slot.active
            width: 380
            RowLayout {
                Layout.fillWidth: true
                ColumnLayout {
                    Layout.fillWidth: true
                    Loader {
                        id: slot
                        Layout.fillWidth: true
                        sourceComponent: ProductJobProgress {
                            showControls: true
                            pausable: true
                            cancellable: true
                        }
                    }
                }
            }
        }
    }

    Component {
        id: spyComponent
        SignalSpy {}
    }

    TestCase {
        name: "ProductJobProgress"
        when: windowShown

        function init() {
            failOnWarning(/Binding loop/)
            failOnWarning(/TypeError/)
            failOnWarning(/ReferenceError/)
            themeManager.themeMode = "dark"
            themeManager.uiLanguage = "en"
        }

        function make(props) {
            const p = createTemporaryObject(progressComponent, root, props || {})
            verify(p)
            return p
        }

        function step(p, index) {
            return findChild(p, "step" + index)
        }

        function shownDetail(p) {
            for (let i = 0; i < 3; ++i) {
                const row = step(p, i)
                if (row && row.active) {
                    const d = findChild(row, "stepDetail")
                    return d.visible ? d.text : ""
                }
            }
            return null
        }

        // A job that turns into an uninstall on a card that stays (its progress built in the
        // card's layouts, the turn the job showed or earlier): the checklist gives way to the
        // uninstall line without the layouts reading a step row that is gone, and comes back
        // for the next job.
        function test_job_turning_into_an_uninstall_in_a_live_layout_data() {
            return [{ tag: "progress made earlier", sameTurn: false },
                    { tag: "progress made in the same turn", sameTurn: true }]
        }

        function test_job_turning_into_an_uninstall_in_a_live_layout(data) {
            const holder = createTemporaryObject(nestComponent, root, { slotActive: !data.sameTurn })
            verify(holder)
            if (!data.sameTurn)
                waitForRendering(holder)
            for (const key of ["updateStatusQueued", "updateStatusUninstalling", "updateStatusDownloading",
                               "updateStatusUninstalling"]) {
                holder.slotActive = true
                holder.progress.jobStatusKey = key
                // The card's width changes with the job (its action column), laying the rows out again.
                holder.width = holder.width === 380 ? 360 : 380
                waitForRendering(holder)
                wait(50)
                const p = holder.progress
                const uninstall = key === "updateStatusUninstalling"
                compare(findChild(p, "uninstallBlock").visible, uninstall, key)
                for (let i = 0; i < 3; ++i) {
                    const row = step(p, i)
                    compare(!!row && row.visible, !uninstall, key + ", step " + i)
                }
            }
        }

        // The order the launcher met: the rows a job's change drops are freed on the next turn,
        // and the card's layouts lay the progress out anew before it has had a layout pass of its
        // own. No window here, so that pass never comes and the card's width change is the first
        // to lay the block out. The job goes from a download to an uninstall and back, and from
        // a finished update to an uninstall.
        function test_rows_freed_before_the_blocks_own_layout_pass_data() {
            return [{ tag: "download, uninstall, download",
                      keys: ["updateStatusDownloading", "updateStatusUninstalling", "updateStatusDownloading"] },
                    { tag: "completed, uninstall",
                      keys: ["updateStatusCompleted", "updateStatusUninstalling"] }]
        }

        function test_rows_freed_before_the_blocks_own_layout_pass(data) {
            const holder = createTemporaryObject(nestComponent, null)
            verify(holder)
            for (const key of data.keys) {
                holder.progress.jobStatusKey = key
                wait(0)
                holder.width = holder.width === 380 ? 360 : 380
                compare(holder.progress.width, holder.width, key)
                const p = holder.progress
                const uninstall = key === "updateStatusUninstalling"
                compare(findChild(p, "uninstallBlock").visible, uninstall, key)
                for (let i = 0; i < 3; ++i) {
                    const row = step(p, i)
                    compare(!!row && row.visible, !uninstall, key + ", step " + i)
                }
            }
        }

        // One row per job status: what the checklist, the bar and the controls show.
        function test_status_table_data() {
            return [
                { tag: "queued", key: "updateStatusQueued", progress: 0.3, uninstall: false, active: 0,
                  indeterminate: true, detail: "Preparing the installation\u00a0…", controls: true, button: "Pause" },
                { tag: "downloading", key: "updateStatusDownloading", progress: 0.5, uninstall: false, active: 0,
                  indeterminate: false, detail: "50%", controls: true, button: "Pause" },
                { tag: "downloading at 0.999 verifies", key: "updateStatusDownloading", progress: 0.999,
                  uninstall: false, active: 1, indeterminate: true, detail: "Verifying the package\u00a0…",
                  controls: false },
                { tag: "paused", key: "updateStatusPaused", progress: 0.25, uninstall: false, active: 0,
                  indeterminate: false, detail: "25%", controls: true, button: "Continue" },
                { tag: "ready keeps the controls", key: "updateStatusReady", progress: 1, uninstall: false,
                  active: 2, indeterminate: true, detail: "The package is being unpacked and installed. Depending on its size this can take a few minutes — please keep the launcher open.",
                  controls: true, button: "Pause" },
                { tag: "installing", key: "updateStatusInstalling", progress: 1, uninstall: false, active: 2,
                  indeterminate: true, detail: "The package is being unpacked and installed. Depending on its size this can take a few minutes — please keep the launcher open.",
                  controls: false },
                { tag: "completed", key: "updateStatusCompleted", progress: 1, uninstall: false, active: 3,
                  controls: false },
                { tag: "uninstalling", key: "updateStatusUninstalling", progress: 0, uninstall: true,
                  controls: false },
                { tag: "failed", key: "updateStatusFailed", progress: 0.1, uninstall: false, active: 0,
                  indeterminate: false, detail: "10%", controls: true, button: "Pause" },
                { tag: "idle", key: "updateStatusIdle", progress: 0, uninstall: false, active: 0,
                  indeterminate: false, detail: "0%", controls: true, button: "Pause" },
            ]
        }

        function test_status_table(data) {
            const p = make({ jobStatusKey: data.key, progress: data.progress })
            compare(findChild(p, "uninstallBlock").visible, data.uninstall)
            compare(findChild(p, "controlsRow").visible, data.controls)
            if (data.controls)
                compare(findChild(p, "pauseResumeButton").text, data.button)
            if (data.uninstall) {
                verify(!step(p, 0).visible)
                verify(findChild(p, "uninstallBar").indeterminate)
                return
            }
            compare(p.activeStep, data.active)
            for (let i = 0; i < 3; ++i) {
                const row = step(p, i)
                const expected = i < data.active ? "done" : (i === data.active ? "active" : "pending")
                compare(row.state_, expected, "step " + i)
                compare(findChild(row, "stepBar").visible, i === data.active, "bar of step " + i)
            }
            if (data.active < 3) {
                const bar = findChild(step(p, data.active), "stepBar")
                compare(bar.indeterminate, data.indeterminate)
                if (!data.indeterminate)
                    compare(bar.value, data.progress)
                compare(shownDetail(p), data.detail)
            } else {
                compare(shownDetail(p), null)
            }
        }

        function test_download_line_data() {
            return [
                { tag: "queued in a batch", key: "updateStatusQueued", pos: 2, total: 3,
                  expected: "In queue · 2 of 3" },
                { tag: "queued alone", key: "updateStatusQueued", pos: 1, total: 1,
                  expected: "Preparing the installation\u00a0…" },
                { tag: "queued without position", key: "updateStatusQueued", pos: 0, total: 3,
                  expected: "Preparing the installation\u00a0…" },
                { tag: "every part", pos: 2, total: 3, progress: 0.42, speed: 2048,
                  detail: { downloadedText: "120 MB", totalText: "300 MB", etaSeconds: 95 },
                  expected: "2/3 · 42% · 120 MB / 300 MB · 2.0 MB/s · ~2 min left" },
                { tag: "1023 KB/s", speed: 1023, expected: "0% · 1023 KB/s" },
                { tag: "1024 KB/s", speed: 1024, expected: "0% · 1.0 MB/s" },
                { tag: "1536 KB/s", speed: 1536, expected: "0% · 1.5 MB/s" },
                { tag: "missing total", detail: { downloadedText: "5 MB", etaSeconds: 59 },
                  expected: "0% · ~59 s left" },
                { tag: "empty downloaded", detail: { downloadedText: "", totalText: "9 MB" }, expected: "0%" },
                { tag: "half rounds up", progress: 0.125, expected: "13%" },
                { tag: "3569 s", detail: { etaSeconds: 3569 }, expected: "0% · ~59 min left" },
                { tag: "3570 s", detail: { etaSeconds: 3570 }, expected: "0% · ~1 h 0 min left" },
                { tag: "7260 s", detail: { etaSeconds: 7260 }, expected: "0% · ~2 h 1 min left" },
                { tag: "90 s", detail: { etaSeconds: 90 }, expected: "0% · ~2 min left" },
                { tag: "0 s", detail: { etaSeconds: 0 }, expected: "0%" },
                { tag: "negative", detail: { etaSeconds: -4 }, expected: "0%" },
            ]
        }

        function test_download_line(data) {
            const p = make({
                jobStatusKey: data.key || "updateStatusDownloading",
                progress: data.progress || 0,
                speedKbps: data.speed || 0,
                queuePosition: data.pos || 0,
                queueTotal: data.total || 0,
                detail: data.detail || {},
            })
            compare(shownDetail(p), data.expected)
        }

        function test_buttons_emit_without_changing_state_data() {
            return [
                { tag: "pause", key: "updateStatusDownloading", button: "pauseResumeButton", signal: "pauseRequested" },
                { tag: "resume", key: "updateStatusPaused", button: "pauseResumeButton", signal: "resumeRequested" },
                { tag: "cancel", key: "updateStatusQueued", button: "cancelJobButton", signal: "cancelRequested" },
            ]
        }

        function test_buttons_emit_without_changing_state(data) {
            const p = make({ jobStatusKey: data.key, progress: 0.2 })
            const spies = {}
            for (const name of ["pauseRequested", "resumeRequested", "cancelRequested"])
                spies[name] = createTemporaryObject(spyComponent, root, { target: p, signalName: name })
            mouseClick(findChild(p, data.button))
            for (const name in spies)
                compare(spies[name].count, name === data.signal ? 1 : 0, name)
            compare(p.jobStatusKey, data.key)
        }

        function test_disabled_and_hidden_controls() {
            const p = make({ jobStatusKey: "updateStatusDownloading", progress: 0.2, pausable: false })
            const spy = createTemporaryObject(spyComponent, root, { target: p, signalName: "pauseRequested" })
            verify(findChild(p, "controlsRow").visible)
            verify(!findChild(p, "pauseResumeButton").enabled)
            mouseClick(findChild(p, "pauseResumeButton"))
            compare(spy.count, 0)
            p.showControls = false
            for (const key of ["updateStatusQueued", "updateStatusDownloading", "updateStatusPaused",
                               "updateStatusReady", "updateStatusIdle"]) {
                p.jobStatusKey = key
                verify(!findChild(p, "controlsRow").visible, key)
            }
        }

        function test_language_switch_retranslates() {
            const p = make({ jobStatusKey: "updateStatusQueued" })
            compare(findChild(step(p, 0), "stepTitle").text, "Download package")
            themeManager.uiLanguage = "de"
            verify(findChild(step(p, 0), "stepTitle").text !== "Download package")
            compare(findChild(step(p, 0), "stepTitle").text, i18n.t("installStepDownload", i18n.language))
            compare(shownDetail(p), i18n.t("installQueuedHint", i18n.language).replace(" …", "\u00a0…"))
            compare(findChild(p, "cancelJobButton").text, i18n.t("cancel", i18n.language))
            themeManager.uiLanguage = "en"
        }
    }
}
