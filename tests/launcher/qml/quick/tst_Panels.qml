import QtQuick
import QtQuick.Layouts
import QtTest
import Quorentix.Launcher
import "helpers.js" as H

Item {
    id: root
    width: 420
    height: 240

    Rectangle {
        id: stage
        anchors.fill: parent
        color: themeManager.bgMain
    }

    Component {
        id: panelComponent
        GlassPanel {}
    }

    Component {
        id: boxComponent
        DashedBorderBox {}
    }

    Component {
        id: filledBoxComponent
        DashedBorderBox {
            Rectangle { implicitWidth: 100; implicitHeight: 40; color: "transparent" }
        }
    }

    TestCase {
        name: "Panels"
        when: windowShown

        function init() {
            failOnWarning(/Binding loop/)
            failOnWarning(/TypeError/)
            failOnWarning(/ReferenceError/)
            themeManager.themeMode = "dark"
        }

        function test_glass_panel_data() {
            return [
                { tag: "dark", theme: "dark", flat: false },
                { tag: "dark flat", theme: "dark", flat: true },
                { tag: "light", theme: "light", flat: false },
                { tag: "light flat", theme: "light", flat: true },
            ]
        }

        function test_glass_panel(data) {
            themeManager.themeMode = data.theme
            const panel = createTemporaryObject(panelComponent, stage,
                                                { x: 20, y: 20, width: 200, height: 160, flatSurface: data.flat })
            compare(panel.implicitWidth, 0)
            compare(panel.implicitHeight, 0)
            compare(panel.color, themeManager.bgPanel)
            compare(panel.surfaceColor, themeManager.bgPanel)
            compare(panel.border.color, themeManager.borderSoft)
            compare(panel.radius, themeManager.panelRadius)
            compare(panel.contentInset, 2)
            compare(findChild(panel, "sheen").visible, !data.flat)
            compare(findChild(panel, "innerHighlight").border.color, themeManager.glassHighlight)
            frames.waitForFrame(panel)
            grabImage(root).save(screenshotDir + "/GlassPanel-" + data.tag.replace(" ", "-") + ".png")
            // Near the bottom the sheen has faded out: the plain panel fill shows.
            const image = grabImage(panel)
            const bottom = image.pixel(100, 150)
            verify(H.near(bottom, themeManager.bgPanel, 3), H.describe(bottom))
            // Near the top the sheen lightens (dark) or darkens (light) the fill, unless flat.
            const top = image.pixel(100, 4)
            compare(H.near(top, themeManager.bgPanel, 1), data.flat, H.describe(top))
        }

        function test_panel_follows_the_theme_and_reports_its_own_colour() {
            const panel = createTemporaryObject(panelComponent, stage, { width: 100, height: 100 })
            themeManager.themeMode = "light"
            compare(panel.color, themeManager.bgPanel)
            panel.color = "#123456"
            compare(panel.surfaceColor, Qt.color("#123456"))
        }

        function test_dashed_box_size_data() {
            return [
                { tag: "empty", component: boxComponent, props: {}, width: 32, height: 32 },
                { tag: "padding 4", component: boxComponent, props: { padding: 4 }, width: 8, height: 8 },
                { tag: "with content", component: filledBoxComponent, props: {}, width: 132, height: 72 },
            ]
        }

        function test_dashed_box_size(data) {
            const box = createTemporaryObject(data.component, stage, data.props)
            compare(box.implicitWidth, data.width)
            compare(box.implicitHeight, data.height)
        }

        // Counts outline pixels along a row or column of the grabbed box.
        function strokePixels(image, coords, colour) {
            let n = 0
            for (const c of coords) {
                if (H.near(image.pixel(c[0], c[1]), colour, 40))
                    ++n
            }
            return n
        }

        function test_dashed_outline_data() {
            return [
                { tag: "dark", theme: "dark", width: 200, height: 100, radius: 8, drawn: true },
                { tag: "light", theme: "light", width: 200, height: 100, radius: 8, drawn: true },
                { tag: "pill radius", theme: "dark", width: 200, height: 40, radius: 100, drawn: true },
                { tag: "as wide as its line", theme: "dark", width: 1, height: 100, radius: 8, drawn: false },
            ]
        }

        function test_dashed_outline(data) {
            themeManager.themeMode = data.theme
            const box = createTemporaryObject(boxComponent, stage, { x: 20, y: 20, width: data.width,
                                                                     height: data.height, cornerRadius: data.radius,
                                                                     strokeColor: "#ff2020", lineWidth: 2 })
            frames.waitForFrame(box)
            wait(0) // the canvas paints at the next frame
            frames.waitForFrame(box)
            grabImage(root).save(screenshotDir + "/DashedBorderBox-" + data.tag.replace(/ /g, "-") + ".png")
            const image = grabImage(box)
            const red = Qt.color("#ff2020")
            const top = []
            for (let x = 0; x < data.width; ++x)
                top.push([x, 0])
            const left = []
            for (let y = 0; y < data.height; ++y)
                left.push([0, y])
            const onTop = strokePixels(image, top, red)
            const onLeft = strokePixels(image, left, red)
            if (!data.drawn) {
                compare(onTop + onLeft, 0)
                return
            }
            // The top edge is dashed: stroke pixels and gaps both occur along it.
            verify(onTop > 0 && onTop < data.width - 2 * Math.min(data.radius, data.height / 2), onTop)
            // A pill has no straight left edge: only the apex of its end arc touches x = 0.
            if (data.radius * 2 >= data.height)
                verify(onLeft < 8, onLeft)
            else
                verify(onLeft > 0)
        }

        function test_dashed_outline_follows_the_theme() {
            const box = createTemporaryObject(boxComponent, stage, { x: 20, y: 20, width: 120, height: 60,
                                                                     lineWidth: 2 })
            frames.waitForFrame(box)
            themeManager.themeMode = "light"
            compare(box.strokeColor, themeManager.borderSoft)
            tryVerify(function() {
                const image = grabImage(box)
                for (let x = 10; x < 110; ++x)
                    if (H.near(image.pixel(x, 0), themeManager.borderSoft, 12))
                        return true
                return false
            })
        }
    }
}
