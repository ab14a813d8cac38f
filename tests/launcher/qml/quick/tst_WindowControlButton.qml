import QtQuick
import QtQuick.Controls
import QtTest
import Quorentix.Launcher
import "helpers.js" as H

Item {
    id: root
    width: 300
    height: 120

    Rectangle {
        id: stage
        anchors.fill: parent
        color: themeManager.bgPanel
    }

    Component { id: buttonComponent; WindowControlButton { x: 20; y: 20 } }
    Component { id: spyComponent; SignalSpy {} }

    TestCase {
        name: "WindowControlButton"
        when: windowShown

        function init() {
            failOnWarning(/Binding loop/)
            failOnWarning(/TypeError/)
            failOnWarning(/ReferenceError/)
            themeManager.themeMode = "dark"
            mouseMove(root, root.width - 1, root.height - 1)
        }

        function test_look_data() {
            const rows = []
            for (const theme of ["dark", "light"]) {
                for (const type of ["minimize", "maximize", "restore", "close", ""]) {
                    for (const hover of [false, true])
                        rows.push({ tag: theme + " " + (type || "none") + (hover ? " hovered" : ""), theme: theme,
                                    type: type, hover: hover, danger: type === "close" })
                }
            }
            return rows
        }

        function test_look(data) {
            themeManager.themeMode = data.theme
            const button = createTemporaryObject(buttonComponent, stage, { controlType: data.type, danger: data.danger })
            compare(button.width, 38)
            if (data.hover)
                mouseMove(button, 19, 19)
            compare(button.hovered, data.hover)
            for (const type of ["minimize", "maximize", "restore", "close"])
                compare(findChild(button, "glyph_" + type).visible, type === data.type, type)
            const fill = data.danger ? themeManager.withAlpha(themeManager.accentDanger, 0.18) : themeManager.overlayHover
            const background = findChild(button, "controlBackground")
            compare(background.color, data.hover ? fill : Qt.color("transparent"))
            compare(background.border.color, data.hover ? themeManager.borderSoft : Qt.color("transparent"))
            compare(button.iconColor, data.danger && data.hover ? themeManager.accentDanger : themeManager.textSecondary)
            if (data.type === "restore")
                compare(findChild(button, "restoreFront").color, data.hover ? fill : themeManager.bgMain)
            frames.waitForFrame(button)
            grabImage(root).save(screenshotDir + "/WindowControlButton-" + data.tag.replace(/ /g, "-") + ".png")
            if (data.type === "maximize") {
                // The outline's left stroke, as drawn.
                const spot = button.mapToItem(root, 12, 19)
                const seen = grabImage(root).pixel(spot.x, spot.y)
                verify(H.near(seen, button.iconColor, 70), H.describe(seen))
            }
        }

        function test_tap_and_tooltip() {
            const button = createTemporaryObject(buttonComponent, stage, { controlType: "minimize", tooltip: "Minimize" })
            const spy = createTemporaryObject(spyComponent, root, { target: button, signalName: "activated" })
            mouseClick(button)
            compare(spy.count, 1)
            mouseClick(button, 19, 19, Qt.RightButton)
            compare(spy.count, 1, "only the left button activates")
            mousePress(button, 19, 19)
            mouseMove(button, 37, 37)
            mouseMove(root, 280, 100)
            mouseRelease(root, 280, 100)
            compare(spy.count, 1, "a press dragged away does not activate")
            mouseMove(button, 10, 10)
            mouseMove(button, 19, 19)
            tryCompare(button, "hovered", true)
            // The shared tooltip shows after its delay.
            compare(button.ToolTip.delay, 400)
            tryVerify(function() { return button.ToolTip.visible })
            compare(button.ToolTip.text, "Minimize")
            button.tooltip = ""
            tryVerify(function() { return !button.ToolTip.visible })
        }
    }
}
