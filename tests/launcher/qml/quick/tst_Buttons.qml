import QtQuick
import QtTest
import Quorentix.Launcher
import "helpers.js" as H

Item {
    id: root
    width: 640
    height: 200

    Rectangle {
        id: stage
        anchors.fill: parent
        color: themeManager.bgMain
    }

    Component {
        id: primaryComponent
        PrimaryButton {}
    }

    Component {
        id: spyComponent
        SignalSpy {}
    }

    Component {
        id: secondaryComponent
        SecondaryButton {}
    }

    TestCase {
        name: "Buttons"
        when: windowShown

        function init() {
            failOnWarning(/Binding loop/)
            failOnWarning(/TypeError/)
            failOnWarning(/ReferenceError/)
            themeManager.themeMode = "dark"
            mouseMove(root, root.width - 1, root.height - 1)
        }

        function shot(name) {
            grabImage(root).save(screenshotDir + "/" + name.replace(/[ ,]+/g, "-") + ".png")
        }

        // Puts the button into a state: "rest", "hover", "press", "disabled" or "loading".
        function enterState(button, state) {
            if (state === "disabled")
                button.enabled = false
            if (state === "loading") {
                button.loading = true
                button.enabled = false
            }
            if (state === "hover" || state === "press" || state === "disabled" || state === "loading")
                mouseMove(button, button.width / 2, button.height / 2)
            if (state === "press")
                mousePress(button, button.width / 2, button.height / 2)
        }

        function test_primary_look_data() {
            const rows = []
            for (const theme of ["dark", "light"]) {
                rows.push({ tag: theme + " rest", theme: theme, state: "rest", soft: false, fill: "accentBlue",
                            stroke: "borderActive", content: "textOnAccent" })
                rows.push({ tag: theme + " hover", theme: theme, state: "hover", soft: false, fill: "accentHover",
                            stroke: "borderActive", content: "textOnAccent" })
                rows.push({ tag: theme + " press", theme: theme, state: "press", soft: false, fill: "accentPressed",
                            stroke: "borderActive", content: "textOnAccent" })
                rows.push({ tag: theme + " disabled", theme: theme, state: "disabled", soft: false,
                            fill: ["bgPanelSoft", 0.7], stroke: "borderSoft", content: "textMuted" })
                rows.push({ tag: theme + " loading", theme: theme, state: "loading", soft: false,
                            fill: ["bgPanelSoft", 0.7], stroke: "borderSoft", content: "textMuted" })
                rows.push({ tag: theme + " soft rest", theme: theme, state: "rest", soft: true, fill: "bgPanelSoft",
                            stroke: "borderSoft", content: "textMain" })
                rows.push({ tag: theme + " soft hover", theme: theme, state: "hover", soft: true, fill: "overlayHover",
                            stroke: "borderActive", content: "textMain" })
                rows.push({ tag: theme + " soft press", theme: theme, state: "press", soft: true,
                            fill: ["accentBlue", 0.22], stroke: "borderActive", content: "textMain" })
                rows.push({ tag: theme + " soft disabled", theme: theme, state: "disabled", soft: true,
                            fill: ["bgPanelSoft", 0.45], stroke: "borderSoft", content: "textMuted" })
            }
            return rows
        }

        function themeColour(spec) {
            return Array.isArray(spec) ? themeManager.withAlpha(themeManager[spec[0]], spec[1]) : themeManager[spec]
        }

        function test_primary_look(data) {
            themeManager.themeMode = data.theme
            const button = createTemporaryObject(primaryComponent, stage,
                                                 { x: 20, y: 20, text: "Install", iconKey: "download", soft: data.soft })
            frames.waitForFrame(button)
            enterState(button, data.state)
            compare(button.fillColor, themeColour(data.fill))
            compare(button.strokeColor, themeColour(data.stroke))
            compare(button.contentColor, themeColour(data.content))
            const interactive = data.state !== "disabled" && data.state !== "loading"
            compare(button.interactive, interactive)
            compare(findChild(button, "buttonBackground").opacity, interactive ? 1.0 : 0.6)
            compare(findChild(button, "cursorArea").cursorShape, interactive ? Qt.PointingHandCursor : Qt.ArrowCursor)
            compare(findChild(button, "buttonLabel").color, button.contentColor)
            frames.waitForFrame(button)
            shot("PrimaryButton-" + data.tag)
            if (data.state === "rest" && !data.soft) {
                // The fill as drawn, beside the label.
                const pixel = grabImage(button).pixel(4, button.height / 2)
                verify(H.near(pixel, themeManager.accentBlue, 8), H.describe(pixel))
            }
            if (data.state === "press")
                mouseRelease(button, button.width / 2, button.height / 2)
        }

        function test_primary_width_data() {
            return [
                { tag: "short label", text: "OK", compact: false, icon: "", narrow: true },
                { tag: "short label, compact", text: "OK", compact: true, icon: "", narrow: true },
                { tag: "long label", text: "Stop downloads and quit the launcher", compact: false, icon: "", narrow: false },
                { tag: "long label, compact", text: "Stop downloads and quit", compact: true, icon: "download", narrow: false },
            ]
        }

        function test_primary_width(data) {
            const button = createTemporaryObject(primaryComponent, stage,
                                                 { text: data.text, compact: data.compact, iconKey: data.icon })
            const row = findChild(button, "contentRow")
            const minimum = data.compact ? 88 : 140
            const extra = data.compact ? 24 : 32
            compare(row.implicitWidth + extra > minimum, !data.narrow)
            compare(button.implicitWidth, data.narrow ? minimum : row.implicitWidth + extra)
            compare(button.implicitHeight, themeManager.controlHeight)
        }

        function test_loading_swaps_icon_for_spinner() {
            const withIcon = createTemporaryObject(primaryComponent, stage,
                                                   { text: "Update install now", iconKey: "refresh" })
            const width = withIcon.implicitWidth
            withIcon.loading = true
            // Rows lay out when the frame is polished.
            frames.waitForFrame(withIcon)
            compare(withIcon.implicitWidth, width, "the spinner takes the icon's place")

            const noIcon = createTemporaryObject(primaryComponent, stage, { text: "Stop downloads and quit now" })
            const before = noIcon.implicitWidth
            noIcon.loading = true
            // A button without an icon shows the spinner in the icon's place.
            const spinner = findChild(noIcon, "buttonIcon")
            verify(spinner.visible)
            compare(spinner.iconKey, "refresh")
            tryCompare(noIcon, "implicitWidth", before + spinner.width + 8)

            // A click still arrives while loading; only the look changes.
            const clicks = createTemporaryObject(spyComponent, stage,
                                                 { target: noIcon, signalName: "clicked" })
            mouseClick(noIcon)
            compare(clicks.count, 1)

            tryVerify(function() { return spinner.iconRotation > 0 })
            noIcon.loading = false
            compare(spinner.iconRotation, 0, "the next spinner starts upright")
            verify(!spinner.visible, "no icon once it has loaded")

            // A button with an icon gets it back, upright, when the loading ends.
            const icon = findChild(withIcon, "buttonIcon")
            compare(icon.iconKey, "refresh")
            withIcon.iconKey = "launch"
            tryVerify(function() { return icon.iconRotation > 0 })
            withIcon.loading = false
            compare(icon.iconKey, "launch")
            compare(icon.iconRotation, 0)
            verify(icon.visible)
        }

        function test_secondary_size_data() {
            return [
                { tag: "default", props: {}, minWidth: 96, extra: 28, height: 42 },
                { tag: "compact", props: { compact: true }, minWidth: 84, extra: 22, height: 42 },
                { tag: "dense", props: { dense: true }, minWidth: 68, extra: 20, height: 30 },
                { tag: "dense and compact", props: { dense: true, compact: true }, minWidth: 68, extra: 20, height: 30 },
                { tag: "borderless", props: { borderless: true }, minWidth: 0, extra: 12, height: 32 },
                { tag: "compact and borderless", props: { compact: true, borderless: true }, minWidth: 84, extra: 22,
                  height: 32 },
            ]
        }

        function test_secondary_size(data) {
            const props = Object.assign({ text: "Cancel" }, data.props)
            const button = createTemporaryObject(secondaryComponent, stage, props)
            const row = findChild(button, "contentRow")
            compare(button.implicitWidth, Math.max(data.minWidth, row.implicitWidth + data.extra))
            compare(button.implicitHeight, Math.max(data.height, data.props.borderless ? row.implicitHeight + 8 : 0))
            compare(findChild(button, "buttonLabel").font.pixelSize, data.props.dense ? 12 : themeManager.controlFontSize)
        }

        function test_secondary_look_data() {
            const rows = []
            for (const theme of ["dark", "light"]) {
                rows.push({ tag: theme + " rest", theme: theme, props: {}, hover: false, fill: "transparent",
                            border: "borderSoft", label: "textSecondary" })
                rows.push({ tag: theme + " hover", theme: theme, props: {}, hover: true, fill: "overlayHover",
                            border: "borderSoft", label: "textSecondary" })
                rows.push({ tag: theme + " active", theme: theme, props: { active: true }, hover: false,
                            fill: ["accentBlue", 0.22], border: "accentBlue", label: "textMain" })
                rows.push({ tag: theme + " borderless active", theme: theme, props: { borderless: true, active: true },
                            hover: false, fill: "transparent", border: null, label: "textMain" })
                rows.push({ tag: theme + " borderless hover", theme: theme, props: { borderless: true }, hover: true,
                            fill: "overlayHover", border: null, label: "textSecondary" })
                rows.push({ tag: theme + " disabled", theme: theme, props: { enabled: false }, hover: false,
                            fill: "transparent", border: "borderSoft", label: "textSecondary" })
            }
            return rows
        }

        function test_secondary_look(data) {
            themeManager.themeMode = data.theme
            const props = Object.assign({ x: 20, y: 20, text: "Software", iconKey: "search" }, data.props)
            const button = createTemporaryObject(secondaryComponent, stage, props)
            frames.waitForFrame(button)
            if (data.hover)
                mouseMove(button, button.width / 2, button.height / 2)
            const background = findChild(button, "buttonBackground")
            const fill = data.fill === "transparent" ? Qt.color("transparent") : themeColour(data.fill)
            compare(background.color, fill)
            if (data.border === null)
                compare(background.border.width, 0)
            else
                compare(background.border.color, themeColour(data.border))
            compare(findChild(button, "buttonLabel").color, themeManager[data.label])
            const icon = findChild(button, "buttonIcon")
            compare(icon.effectiveTint, data.props.active ? themeManager.borderActive : themeManager.textSecondary)
            compare(findChild(button, "cursorArea").cursorShape,
                    data.props.enabled === false ? Qt.ArrowCursor : Qt.PointingHandCursor)
            frames.waitForFrame(button)
            shot("SecondaryButton-" + data.tag)
        }

        // A double click's first press works the button under it, which then gives its place to
        // another (a button hidden, one shown where it stood) or stays; the second press works
        // neither. A click of its own, later, works the one standing there.
        function test_second_press_of_a_double_click_works_no_button_data() {
            return [
                { tag: "primary replaced by secondary", first: primaryComponent, second: secondaryComponent },
                { tag: "secondary replaced by primary", first: secondaryComponent, second: primaryComponent },
                { tag: "primary stays", first: primaryComponent, second: null },
                { tag: "secondary stays", first: secondaryComponent, second: null },
            ]
        }

        function test_second_press_of_a_double_click_works_no_button(data) {
            const first = createTemporaryObject(data.first, stage, { x: 20, y: 20, width: 160, text: "Launch" })
            const second = data.second
                ? createTemporaryObject(data.second, stage, { x: 20, y: 20, width: 160, text: "Close", visible: false })
                : first
            const firstClicks = createTemporaryObject(spyComponent, root, { target: first, signalName: "clicked" })
            const secondClicks = second === first ? firstClicks
                : createTemporaryObject(spyComponent, root, { target: second, signalName: "clicked" })
            if (second !== first)
                first.clicked.connect(function() { first.visible = false; second.visible = true })
            frames.waitForFrame(first)
            pointer.click(first, first.width / 2, first.height / 2, -1)
            compare(firstClicks.count, 1)
            verify(second.visible)
            pointer.click(second, second.width / 2, second.height / 2, 120)
            wait(50)
            compare(firstClicks.count + (second === first ? 0 : secondClicks.count), 1,
                    "the second press of the double click worked a button")
            pointer.click(second, second.width / 2, second.height / 2, -1)
            compare(secondClicks.count, second === first ? 2 : 1)
        }
    }
}
