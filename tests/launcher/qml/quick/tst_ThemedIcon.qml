import QtQuick
import QtTest
import Quorentix.Launcher
import "helpers.js" as H

Item {
    id: root
    width: 400
    height: 200

    Rectangle {
        id: stage
        anchors.fill: parent
        color: themeManager.bgMain
    }

    Component {
        id: iconComponent
        ThemedIcon {}
    }

    TestCase {
        name: "ThemedIcon"
        when: windowShown

        function init() {
            failOnWarning(/Binding loop/)
            failOnWarning(/TypeError/)
            failOnWarning(/ReferenceError/)
            themeManager.themeMode = "dark"
            launcherController.clearCalls()
        }

        function createIcon(props) {
            const icon = createTemporaryObject(iconComponent, stage, props)
            verify(icon)
            return icon
        }

        // A fully covered pixel of the "about" glyph: inside its filled circle, left of the cut-out
        // letter i.
        function centreColour(icon) {
            const image = grabImage(icon)
            return image.pixel(Math.floor(icon.width / 4), Math.floor(icon.height / 2))
        }

        function test_size_and_source_data() {
            return [
                { tag: "known key", key: "refresh", scale: 1.0, size: 24, hasSource: true },
                { tag: "scaled", key: "launch", scale: 1.8, size: 43.2, hasSource: true },
                { tag: "small scale", key: "play", scale: 0.54, size: 12.96, hasSource: true },
                { tag: "empty key", key: "", scale: 1.0, size: 24, hasSource: false },
                { tag: "unknown key", key: "nosuchicon", scale: 1.0, size: 24, hasSource: false },
                { tag: "unknown product", key: "product_cat", scale: 0.86, size: 20.64, hasSource: false },
            ]
        }

        function test_size_and_source(data) {
            const icon = createIcon({ iconKey: data.key, iconScale: data.scale })
            fuzzyCompare(icon.implicitWidth, data.size, 0.001)
            fuzzyCompare(icon.implicitHeight, data.size, 0.001)
            compare(icon.iconSource !== "", data.hasSource)
            const tinted = findChild(icon, "glyphImage")
            compare(tinted.visible, data.hasSource)
            if (data.hasSource) {
                verify(icon.iconSource.startsWith("qrc:/assets/launcher/icons/" + data.key + ".svg"))
                tryCompare(tinted, "status", Image.Ready)
                compare(tinted.sourceSize.width, Math.floor(data.size * 2))
            }
        }

        function test_tint_colour_data() {
            return [
                { tag: "default tint, dark", theme: "dark", props: {}, expected: "textSecondary" },
                { tag: "default tint, light", theme: "light", props: {}, expected: "textSecondary" },
                { tag: "caller tint", theme: "dark", props: { tint: "#ff0000" }, expected: "#ff0000" },
                { tag: "active wins over tint", theme: "dark", props: { tint: "#ff0000", active: true },
                  expected: "borderActive" },
                { tag: "active, light", theme: "light", props: { active: true }, expected: "borderActive" },
            ]
        }

        function test_tint_colour(data) {
            themeManager.themeMode = data.theme
            const props = Object.assign({ iconKey: "about", iconScale: 3, x: 20, y: 20 }, data.props)
            const icon = createIcon(props)
            tryCompare(findChild(icon, "glyphImage"), "status", Image.Ready)
            const expected = data.expected.startsWith("#") ? Qt.color(data.expected) : themeManager[data.expected]
            compare(icon.effectiveTint, expected)
            frames.waitForFrame(icon)
            grabImage(root).save(screenshotDir + "/ThemedIcon-" + data.tag.replace(/[ ,]+/g, "-") + ".png")
            const pixel = centreColour(icon)
            verify(H.near(pixel, expected), H.describe(pixel) + " is not " + H.describe(expected))
        }

        // Hidden icons (closed dialogs, idle spinners) are not decoded until first shown, then kept.
        function test_icon_built_hidden_is_tinted_once_shown() {
            const icon = createIcon({ iconKey: "about", iconScale: 3, tint: "#ff0000", visible: false })
            const tinted = findChild(icon, "glyphImage")
            compare(tinted.status, Image.Null, "nothing decoded while hidden")
            icon.visible = true
            tryCompare(tinted, "status", Image.Ready)
            frames.waitForFrame(icon)
            const pixel = centreColour(icon)
            verify(H.near(pixel, Qt.color("#ff0000")), H.describe(pixel))
            icon.visible = false
            compare(tinted.status, Image.Ready, "kept while hidden again")
            icon.tint = "#00ff00"
            icon.visible = true
            frames.waitForFrame(icon)
            const recoloured = centreColour(icon)
            verify(H.near(recoloured, Qt.color("#00ff00")), H.describe(recoloured))
        }

        function test_colorize_off_shows_the_glyph_in_its_own_colour() {
            const icon = createIcon({ iconKey: "about", iconScale: 3, colorize: false, tint: "#ff0000", active: true })
            const plain = findChild(icon, "glyphImage")
            verify(plain.visible)
            tryCompare(plain, "status", Image.Ready)
            frames.waitForFrame(icon)
            const pixel = centreColour(icon)
            // The glyph's own drawing is dark, neither the tint nor the active colour.
            verify(pixel.r < 0.35 && pixel.g < 0.35 && pixel.b < 0.35, H.describe(pixel))

            // The same image takes the tint once colorize is on again, and drops it after.
            icon.colorize = true
            tryVerify(() => H.near(centreColour(icon), themeManager.borderActive), 2000, "tinted again")
            icon.colorize = false
            tryVerify(() => { const p = centreColour(icon); return p.r < 0.35 && p.g < 0.35 && p.b < 0.35 },
                      2000, "own colours again")
        }

        function test_theme_switch_recolours_without_reloading() {
            const icon = createIcon({ iconKey: "about", iconScale: 3 })
            tryCompare(findChild(icon, "glyphImage"), "status", Image.Ready)
            const lookups = launcherController.callCount("iconUrl")
            themeManager.themeMode = "light"
            compare(icon.effectiveTint, themeManager.textSecondary)
            frames.waitForFrame(icon)
            verify(H.near(centreColour(icon), themeManager.textSecondary))
            compare(launcherController.callCount("iconUrl"), lookups)
        }

        function test_key_change_swaps_the_glyph() {
            const icon = createIcon({ iconKey: "launch" })
            const before = icon.iconSource
            icon.iconKey = "close"
            verify(icon.iconSource !== before)
            verify(icon.iconSource.endsWith("icons/close.svg"))
            compare(launcherController.callCount("iconUrl"), 2)
        }

        function test_rotation_about_the_centre() {
            const icon = createIcon({ iconKey: "like", iconRotation: 180 })
            compare(icon.rotation, 180)
            compare(icon.transformOrigin, Item.Center)
        }
    }
}
