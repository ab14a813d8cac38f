import QtQuick
import QtQuick.Layouts
import QtTest
import Quorentix.Launcher
import "helpers.js" as H

Item {
    id: root
    width: 520
    height: 240

    Rectangle {
        id: stage
        anchors.fill: parent
        color: themeManager.bgMain
    }

    Component { id: badgeComponent; StatusBadge {} }
    Component { id: softComponent; SoftStatusBadge {} }
    Component { id: noteComponent; WarningNote { width: 300 } }

    TestCase {
        name: "Badges"
        when: windowShown

        function init() {
            failOnWarning(/Binding loop/)
            failOnWarning(/TypeError/)
            failOnWarning(/ReferenceError/)
            themeManager.themeMode = "dark"
        }

        // Qt.darker gives an HSV colour whose channels differ from the RGB one in the last bits.
        function sameColour(actual, expected) {
            verify(H.near(actual, expected, 1) && Math.abs(actual.a - expected.a) < 0.01,
                   H.describe(actual) + " is not " + H.describe(expected))
        }

        function test_status_badge_data() {
            return [
                { tag: "empty label", label: "", width: 72 },
                { tag: "short label", label: "v1", width: 72 },
                { tag: "long label", label: "Update available for every installation", width: -1 },
            ]
        }

        function test_status_badge(data) {
            const badge = createTemporaryObject(badgeComponent, stage, { label: data.label })
            const label = findChild(badge, "badgeLabel")
            compare(badge.height, 26)
            compare(badge.radius, 13)
            compare(badge.implicitWidth, data.width > 0 ? data.width : label.implicitWidth + 20)
            compare(label.lineCount, 1)
        }

        function test_soft_badge_data() {
            return [
                { tag: "one line, empty", label: "", maxWidth: 0 },
                { tag: "one line, long", label: "Downloading the update in the background", maxWidth: 0 },
                { tag: "capped, short", label: "Queued", maxWidth: 160 },
                { tag: "capped, long", label: "Waiting for the running installation to finish first", maxWidth: 160 },
            ]
        }

        function test_soft_badge(data) {
            const badge = createTemporaryObject(softComponent, stage, { x: 10, y: 10, label: data.label,
                                                                        maxWidth: data.maxWidth })
            const label = findChild(badge, "badgeLabel")
            frames.waitForFrame(badge)
            if (data.maxWidth <= 0) {
                compare(badge.implicitWidth, Math.max(label.implicitWidth + 12, 52))
                compare(badge.implicitHeight, Math.max(22, label.height + 6))
                compare(label.lineCount, 1)
                return
            }
            compare(label.width, data.maxWidth - 12)
            const natural = label.implicitWidth + 12
            if (natural < data.maxWidth) {
                fuzzyCompare(badge.implicitWidth, natural, 1)
                compare(label.lineCount, 1)
            } else {
                compare(badge.implicitWidth, data.maxWidth)
                verify(label.lineCount > 1)
                compare(badge.implicitHeight, Math.max(22, label.height + 8))
                compare(badge.radius, Math.min(badge.implicitHeight / 4, 8))
            }
        }

        function test_warning_note_height() {
            const note = createTemporaryObject(noteComponent, stage, { text: "Short" })
            compare(note.implicitHeight, 32)
            note.text = "The product is running. It will be closed before the update is installed, and unsaved work may be lost."
            const text = findChild(note, "noteText")
            verify(text.lineCount > 1)
            compare(note.implicitHeight, text.implicitHeight + 16)
        }

        function test_theme_strengths_data() {
            return [
                { tag: "dark", theme: "dark", fill: 0.15, border: 0.55, noteFill: 0.22, noteBorder: 0.45,
                  badgeDarker: 1, noteDarker: 1 },
                { tag: "light", theme: "light", fill: 0.12, border: 0.45, noteFill: 0.20, noteBorder: 0.38,
                  badgeDarker: 1.25, noteDarker: 1.35 },
            ]
        }

        function test_theme_strengths(data) {
            themeManager.themeMode = data.theme
            const column = createTemporaryObject(columnComponent, stage)
            const badge = column.children[0]
            const soft = column.children[1]
            const note = column.children[2]
            const accent = themeManager.accentBlue
            compare(badge.color, themeManager.withAlpha(accent, data.fill))
            compare(badge.border.color, themeManager.withAlpha(accent, data.border))
            sameColour(findChild(badge, "badgeLabel").color, Qt.darker(accent, data.badgeDarker))
            compare(soft.color, themeManager.withAlpha(themeManager.accentGreen, data.fill))
            sameColour(findChild(soft, "badgeLabel").color, Qt.darker(themeManager.accentGreen, data.badgeDarker))
            compare(note.color, themeManager.withAlpha(themeManager.accentWarning, data.noteFill))
            compare(note.border.color, themeManager.withAlpha(themeManager.accentWarning, data.noteBorder))
            sameColour(findChild(note, "noteText").color, Qt.darker(themeManager.accentWarning, data.noteDarker))
            frames.waitForFrame(column)
            grabImage(root).save(screenshotDir + "/Badges-" + data.tag + ".png")
            // The drawn fill of the note: its tint over the window background.
            const spot = note.mapToItem(root, note.width / 2, 3)
            const pixel = grabImage(root).pixel(spot.x, spot.y)
            const expected = H.over(note.color, themeManager.bgMain)
            verify(H.near(pixel, expected, 4), H.describe(pixel) + " is not " + H.describe(expected))
        }

        function test_outside_text_is_plain() {
            // Labels and notes carry catalogue names and paths: markup must show as typed.
            const markup = "<b>bold</b><img src=\"http://127.0.0.1:1/x.png\">"
            const items = [
                createTemporaryObject(badgeComponent, stage, { label: markup }),
                createTemporaryObject(softComponent, stage, { label: markup }),
                createTemporaryObject(noteComponent, stage, { text: markup }),
            ]
            for (const item of items) {
                const text = findChild(item, item.label !== undefined ? "badgeLabel" : "noteText")
                compare(text.textFormat, Text.PlainText)
                compare(text.text, markup)
            }
        }
    }

    Component {
        id: columnComponent
        Column {
            x: 20
            y: 20
            width: 320
            spacing: 12
            StatusBadge { label: "v1.0.1.95" }
            SoftStatusBadge { label: "Update available"; accentColor: themeManager.accentGreen }
            WarningNote { width: parent.width; text: "A running job blocks the launch of this product." }
        }
    }
}
