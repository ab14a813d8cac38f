import QtQuick
import QtQuick.Controls
import QtTest
import Quorentix.Launcher
import "helpers.js" as H

// Switches and progress bars where the user meets them (the settings page, a job's progress),
// drawn in both themes and read back by pixel: an on switch has the accent track, an off one the
// soft track, and a bar at 42 % is accent-filled up to 42 % and shows the faint track after it.
Item {
    id: root
    width: 200
    height: 100

    Component {
        id: settingsWindow
        Window {
            property alias page: page
            width: 900
            height: 760
            visible: true
            color: themeManager.bgMain
            SettingsPage { id: page; anchors.fill: parent }
        }
    }

    Component {
        id: progressWindow
        Window {
            property alias progress: progress
            width: 420
            height: 240
            visible: true
            color: themeManager.bgMain
            ProductJobProgress {
                id: progress
                x: 20
                y: 20
                width: 380
                jobStatusKey: "updateStatusDownloading"
                progress: 0.42
                speedKbps: 900
            }
        }
    }

    TestCase {
        name: "ThemedControls"
        when: windowShown

        function init() {
            failOnWarning(/Binding loop/)
            failOnWarning(/TypeError/)
            failOnWarning(/ReferenceError/)
            themeManager.uiLanguage = "en"
        }

        function pixelIn(win, item, x, y) {
            const p = item.mapToItem(win.contentItem, x, y)
            return grabImage(win.contentItem).pixel(Math.round(p.x), Math.round(p.y))
        }

        function test_switch_colours_data() {
            return [
                { tag: "dark, on", theme: "dark", on: true },
                { tag: "dark, off", theme: "dark", on: false },
                { tag: "light, on", theme: "light", on: true },
                { tag: "light, off", theme: "light", on: false },
            ]
        }

        function test_switch_colours(data) {
            themeManager.themeMode = data.theme
            updateService.setValue("silentUpdateDownload", data.on)
            const win = createTemporaryObject(settingsWindow, root)
            tryCompare(win, "visible", true)
            const toggle = findChild(win.page, "silentUpdateDownloadSwitch")
            verify(toggle)
            compare(toggle.checked, data.on)
            const track = toggle.indicator
            // Wait until the knob has moved to its side.
            tryVerify(function() {
                const knob = track.children[0]
                return data.on ? knob.x > track.width / 2 : knob.x < track.width / 2
            })
            frames.waitForFrame(win.contentItem)
            grabImage(win.contentItem).save(screenshotDir + "/ThemedControls-switch-" + data.tag.replace(/[ ,]+/g, "-") + ".png")
            // The track beside the knob: the accent when on, the soft panel colour when off.
            const trackPixel = pixelIn(win, track, data.on ? 8 : track.width - 8, track.height / 2)
            const expected = data.on ? themeManager.accentBlue : themeManager.bgPanelSoft
            verify(H.near(trackPixel, expected, 10), H.describe(trackPixel) + " instead of " + H.describe(expected))
            // The knob: white on the accent, muted on the soft track.
            const knobPixel = pixelIn(win, track, data.on ? track.width - 12 : 12, track.height / 2)
            const knob = data.on ? themeManager.textOnAccent : themeManager.textMuted
            verify(H.near(knobPixel, knob, 12), H.describe(knobPixel) + " instead of " + H.describe(knob))
        }

        function test_progress_bar_colours_data() {
            return [{ tag: "dark", theme: "dark" }, { tag: "light", theme: "light" }]
        }

        function test_progress_bar_colours(data) {
            themeManager.themeMode = data.theme
            const win = createTemporaryObject(progressWindow, root)
            tryCompare(win, "visible", true)
            const bar = findChild(findChild(win.progress, "step0"), "stepBar")
            verify(bar && bar.visible && !bar.indeterminate)
            frames.waitForFrame(win.contentItem)
            grabImage(win.contentItem).save(screenshotDir + "/ThemedControls-progress-" + data.tag + ".png")
            const track = H.over(themeManager.withAlpha(themeManager.accentBlue, 0.16), themeManager.bgMain)
            const table = [
                { at: 0.05, colour: themeManager.accentBlue },
                { at: 0.38, colour: themeManager.accentBlue },
                { at: 0.46, colour: track },
                { at: 0.95, colour: track },
            ]
            for (const row of table) {
                const pixel = pixelIn(win, bar, bar.width * row.at, bar.height / 2)
                verify(H.near(pixel, row.colour, 10), "at " + row.at + ": " + H.describe(pixel) + " instead of "
                       + H.describe(row.colour))
            }
        }
    }
}
