import QtQuick
import QtTest
import Quorentix.Launcher
import "helpers.js" as H

Item {
    id: root
    width: 420
    height: 160

    Rectangle {
        id: stage
        anchors.fill: parent
        color: themeManager.bgMain
    }

    Component { id: markComponent; BrandMark { x: 20; y: 20; width: 55; height: 55 } }
    Component { id: textComponent; BrandHeaderText { x: 90; y: 20 } }

    // The top bar's pairing: the text lines up with the logo's painted top.
    Component {
        id: pairComponent
        Item {
            property alias mark: mark
            property alias text: text
            BrandMark { id: mark; x: 20; y: 40; width: 55; height: 55 }
            BrandHeaderText {
                id: text
                x: 90
                y: 40
                logoSize: 55
                topInset: mark.contentTopInset
                versionText: launcherController.version
            }
        }
    }

    TestCase {
        name: "Brand"
        when: windowShown

        readonly property string missing: "file:///nonexistent/quorentix-logo.svg"

        function init() {
            failOnWarning(/Binding loop/)
            failOnWarning(/TypeError/)
            failOnWarning(/ReferenceError/)
            themeManager.themeMode = "dark"
            launcherController.clearResults()
            launcherController.clearCalls()
        }

        function cleanup() {
            launcherController.clearResults()
        }

        // The Rajdhani fonts are third-party files that tools/setup.sh fetches and the build
        // embeds when they are there; a build without them falls back to the theme's brand font,
        // which the rows with missing fonts check. The rows of the real fonts need them built in.
        function requireBuiltInFonts() {
            if (launcherController.launcherAssetUrl("fonts/Rajdhani-Bold.ttf") === ""
                    || launcherController.launcherAssetUrl("fonts/Rajdhani-Medium.ttf") === "")
                skip("the Rajdhani fonts are not built in: run tools/setup.sh, then configure again")
        }

        function test_mark_sources_data() {
            const builtInIcon = "qrc:/assets/launcher/brand/launcher.ico"
            return [
                { tag: "built-in logo", brand: undefined, app: undefined, shown: "brand", fallback: false },
                { tag: "no brand logo: application icon", brand: "", app: undefined, shown: builtInIcon,
                  fallback: false },
                { tag: "nothing at all: monogram", brand: "", app: "", shown: "", fallback: true },
                { tag: "brand logo fails: application icon", brand: missing, app: undefined, shown: builtInIcon,
                  fallback: false },
                { tag: "brand logo fails, no icon: monogram", brand: missing, app: "", shown: "", fallback: true },
                { tag: "both fail: empty box", brand: missing, app: missing + "2", shown: missing + "2",
                  fallback: false },
            ]
        }

        function test_mark_sources(data) {
            if (data.brand !== undefined)
                launcherController.setResult("brandLogoUrl", data.brand)
            if (data.app !== undefined)
                launcherController.setResult("applicationIconUrl", data.app)
            if (data.brand === missing)
                ignoreWarning(/Cannot open/)
            if (data.app === missing + "2")
                ignoreWarning(/Cannot open/)
            const mark = createTemporaryObject(markComponent, stage, { markScale: 1.5 })
            const expected = data.shown === "brand" ? launcherController.brandLogoUrl() : data.shown
            tryCompare(mark, "resolvedLogoSource", expected)
            const fallback = findChild(mark, "fallbackRow")
            compare(fallback.visible, data.fallback)
            if (data.fallback) {
                compare(mark.implicitWidth, 60)
                compare(mark.implicitHeight, 60)
                compare(mark.contentTopInset, 0)
            }
            frames.waitForFrame(mark)
            grabImage(root).save(screenshotDir + "/BrandMark-" + data.tag.replace(/[ ,:]+/g, "-") + ".png")
        }

        function test_mark_geometry_data() {
            return [
                { tag: "top bar box", size: 55, bottom: true, painted: 55 * 2033 / 2121, inset: 55 - 55 * 2033 / 2121 },
                { tag: "about page box", size: 56, bottom: true, painted: 56 * 2033 / 2121, inset: 56 - 56 * 2033 / 2121 },
                { tag: "centred", size: 55, bottom: false, painted: 55 * 2033 / 2121, inset: (55 - 55 * 2033 / 2121) / 2 },
            ]
        }

        function test_mark_geometry(data) {
            const mark = createTemporaryObject(markComponent, stage, { width: data.size, height: data.size,
                                                                       anchorBottom: data.bottom })
            const image = findChild(mark, "markImage")
            tryCompare(image, "status", Image.Ready)
            // The SVG is rasterised to whole pixels first, so the painted aspect is close, not exact.
            fuzzyCompare(mark.paintedContentHeight, data.painted, 0.15)
            fuzzyCompare(mark.contentTopInset, data.inset, 0.15)
            compare(image.sourceSize.width, Math.round(data.size * Screen.devicePixelRatio * 2))
        }

        function test_tall_logo_keeps_to_the_left() {
            launcherController.setResult("brandLogoUrl", "qrc:/assets/launcher/products/human.png")
            const mark = createTemporaryObject(markComponent, stage)
            tryCompare(findChild(mark, "markImage"), "status", Image.Ready)
            fuzzyCompare(mark.paintedContentHeight, 55, 0.01)
            verify(mark.paintedContentWidth < 55)
            compare(mark.contentTopInset, 0)
            frames.waitForFrame(mark)
            // Left alignment: the right part of the box stays empty.
            const spot = mark.mapToItem(root, 53, 27)
            verify(H.near(grabImage(root).pixel(spot.x, spot.y), themeManager.bgMain, 2))
        }

        function test_text_sizes_data() {
            return [
                { tag: "logo 55", logo: 55, title: 28, sub: 15, version: 12, nudge: -3 },
                { tag: "logo 52", logo: 52, title: 26, sub: 14, version: 11, nudge: -3 },
            ]
        }

        function test_text_sizes(data) {
            const text = createTemporaryObject(textComponent, stage, { logoSize: data.logo })
            compare(text.brandTitleSize, data.title)
            compare(text.brandSubSize, data.sub)
            compare(text.brandVersionSize, data.version)
            compare(text.titleTopNudge, data.nudge)
            fuzzyCompare(text.titleTracking, data.title * 0.046, 0.0001)
            fuzzyCompare(text.subTracking, data.sub * 0.046, 0.0001)
            compare(text.implicitHeight, data.logo)
            const title = findChild(text, "brandTitle")
            compare(title.mapToItem(text, 0, 0).y, data.nudge, "the title sits above the item's top edge")
        }

        function test_text_fonts_data() {
            return [
                { tag: "both fonts", bold: undefined, medium: undefined, ready: true },
                { tag: "no fonts", bold: "", medium: "", ready: false },
                { tag: "bold font only", bold: undefined, medium: "", ready: false },
                { tag: "unreadable font", bold: missing, medium: undefined, ready: false },
            ]
        }

        function test_text_fonts(data) {
            if (data.ready)
                requireBuiltInFonts()
            if (data.bold !== undefined)
                launcherController.setResult("launcherAssetUrl(fonts/Rajdhani-Bold.ttf)", data.bold)
            if (data.medium !== undefined)
                launcherController.setResult("launcherAssetUrl(fonts/Rajdhani-Medium.ttf)", data.medium)
            if (data.bold === missing)
                ignoreWarning(/Cannot load font/)
            const text = createTemporaryObject(textComponent, stage, { versionText: "1.0.1.95" })
            if (data.ready) {
                tryCompare(text, "fontsReady", true)
                compare(text.titleFamily, "Rajdhani")
                compare(findChild(text, "brandTitle").font.family, "Rajdhani")
                compare(text.launcherOpticalPad, Math.round(text.launcherOpticalPad))
            } else {
                compare(text.fontsReady, false)
                compare(text.titleFamily, themeManager.brandFontFamily)
                compare(text.subFamily, themeManager.brandFontFamily)
                compare(text.launcherOpticalPad, 0)
                compare(findChild(text, "brandLauncher").leftPadding, 0)
            }
        }

        function test_version_line() {
            const text = createTemporaryObject(textComponent, stage, { versionText: "" })
            compare(findChild(text, "brandVersion").text, "v")
            const title = findChild(text, "brandTitle")
            const line = findChild(text, "brandSecondLine")
            text.versionText = "1.0.1.95-very-long-test-build-name"
            tryVerify(function() { return line.implicitWidth > title.implicitWidth })
            compare(text.implicitWidth, line.implicitWidth)
            const markup = "<b>9</b>"
            text.versionText = markup
            compare(findChild(text, "brandVersion").textFormat, Text.PlainText)
        }

        function test_top_bar_pairing_data() {
            return [ { tag: "dark", theme: "dark" }, { tag: "light", theme: "light" } ]
        }

        function test_top_bar_pairing(data) {
            requireBuiltInFonts()
            themeManager.themeMode = data.theme
            const pair = createTemporaryObject(pairComponent, stage)
            tryCompare(findChild(pair.mark, "markImage"), "status", Image.Ready)
            tryCompare(pair.text, "fontsReady", true)
            compare(pair.text.topInset, pair.mark.contentTopInset)
            fuzzyCompare(pair.text.topInset, 2.28, 0.15)
            const title = findChild(pair.text, "brandTitle")
            compare(title.mapToItem(pair.text, 0, 0).y, pair.mark.contentTopInset - 3)
            compare(findChild(pair.text, "brandVersion").text, "v1.0.1.95")
            frames.waitForFrame(pair.text)
            grabImage(root).save(screenshotDir + "/Brand-top-bar-" + data.tag + ".png")
        }
    }
}
