import QtQuick
import QtTest
import Quorentix.Launcher
import "helpers.js" as H

// Without the hardware scene graph the effects draw nothing: the dialog falls back to the sharp
// window under the stronger dim; tinted icons, which need no effect, keep their tint. Runs in the software
// pass of the runner (QT_QUICK_BACKEND=software); skipped on the hardware scene graph.
Item {
    id: root
    width: 400
    height: 300

    Rectangle {
        id: stage
        anchors.fill: parent
        color: themeManager.bgMain
    }

    Component {
        id: windowComponent
        Window {
            property alias content: content
            property Item blurCaptureItem: content
            width: 400
            height: 300
            visible: true
            Rectangle { id: content; anchors.fill: parent; color: "#d02020" }
        }
    }

    Component { id: iconComponent; ThemedIcon { x: 20; y: 20; iconKey: "about"; iconScale: 3 } }
    Component { id: dialogComponent; ModalBlurDialog { titleText: "Title" } }

    TestCase {
        name: "SoftwareFallback"
        when: windowShown

        function init() {
            if (root.GraphicsInfo.api !== GraphicsInfo.Software)
                skip("hardware scene graph: the effects themselves are tested")
            failOnWarning(/Binding loop/)
            failOnWarning(/TypeError/)
            themeManager.themeMode = "dark"
        }

        // The tint is painted into the glyph itself, so it needs no effect and shows here too.
        function test_icon_shows_the_tinted_glyph() {
            const icon = createTemporaryObject(iconComponent, stage, { tint: "#ff0000" })
            const image = findChild(icon, "glyphImage")
            tryCompare(image, "status", Image.Ready)
            verify(image.visible)
            frames.waitForFrame(icon)
            const seen = grabImage(root).pixel(20 + icon.width / 4, 20 + icon.height / 2)
            verify(H.near(seen, Qt.color("#ff0000")), "the tinted glyph, not nothing: " + H.describe(seen))
            grabImage(root).save(screenshotDir + "/ThemedIcon-software.png")
        }

        function test_dialog_dims_the_sharp_window() {
            const win = createTemporaryObject(windowComponent, root)
            tryCompare(win, "visible", true)
            const dialog = createTemporaryObject(dialogComponent, win.content)
            dialog.open()
            tryCompare(dialog, "opened", true)
            verify(dialog.blurSource !== null)
            verify(!dialog.blurShown)
            const dim = findChild(dialog.contentItem, "dimLayer")
            compare(dim.color, themeManager.withAlpha(themeManager.bgMain, 0.55))
            frames.waitForFrame(win.contentItem)
            const seen = grabImage(win.contentItem).pixel(20, 150)
            verify(H.near(seen, H.over(dim.color, win.content.color), 6), H.describe(seen))
            grabImage(win.contentItem).save(screenshotDir + "/ModalBlurDialog-software.png")
        }
    }
}
