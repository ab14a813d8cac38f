import QtQuick
import QtTest
import Quorentix.Launcher
import "helpers.js" as H

Item {
    id: root
    width: 760
    height: 260

    Rectangle {
        id: stage
        anchors.fill: parent
        color: themeManager.bgMain
    }

    Component { id: headerComponent; PageHeader { x: 20; y: 10 } }
    Component { id: footerComponent; ActionFooter { x: 20; y: 60; width: 720 } }
    Component { id: barComponent; LauncherBottomBar { x: 0; y: 170; width: 760 } }

    TestCase {
        name: "ShellPieces"
        when: windowShown

        function init() {
            failOnWarning(/Binding loop/)
            failOnWarning(/TypeError/)
            failOnWarning(/ReferenceError/)
            themeManager.themeMode = "dark"
            launcherController.clearCalls()
        }

        function test_page_header_defaults() {
            const header = createTemporaryObject(headerComponent, stage, { title: "Settings" })
            compare(header.text, "Settings")
            compare(header.font.pixelSize, 22)
            compare(header.font.weight, Font.DemiBold)
            compare(header.color, themeManager.textMain)
        }

        function test_action_footer_data() {
            return [
                { tag: "dark, launch possible", theme: "dark", props: { hintText: "QUORENTIX HUMAN KT", selectedProductName: "QUORENTIX HUMAN KT",
                  showRefresh: true, showLaunch: true, launchEnabled: true },
                  hint: "textMain", pressLaunch: true, line: 0.5 },
                { tag: "light, launch possible", theme: "light", props: { hintText: "QUORENTIX HUMAN KT", selectedProductName: "QUORENTIX HUMAN KT",
                  showRefresh: true, showLaunch: true, launchEnabled: true },
                  hint: "textMain", pressLaunch: true, line: 0.5 },
                { tag: "dark, launch not possible", theme: "dark", props: { hintText: "Select an application", selectedProductName: "QUORENTIX HUMAN KT",
                  showRefresh: true, showLaunch: true, launchEnabled: false },
                  hint: "textMuted", pressLaunch: false, line: 0.18 },
                { tag: "dark, nothing selected", theme: "dark", props: { hintText: "Select an application", selectedProductName: "",
                  showLaunch: true, launchEnabled: true },
                  hint: "textMain", pressLaunch: false, line: 0.5 },
                { tag: "light, text only", theme: "light", props: { hintText: "Select an application" },
                  hint: "textMuted", pressLaunch: false, line: 0.18 },
            ]
        }

        function test_action_footer(data) {
            themeManager.themeMode = data.theme
            const footer = createTemporaryObject(footerComponent, stage, data.props)
            compare(footer.height, 84)
            compare(findChild(footer, "hintText").color, themeManager[data.hint])
            compare(findChild(footer, "pressLaunchText").visible, data.pressLaunch)
            compare(findChild(footer, "topLine").opacity, data.line)
            const refresh = findChild(footer, "refreshButton")
            const launch = findChild(footer, "launchButton")
            compare(refresh.visible, !!data.props.showRefresh)
            compare(launch.visible, !!data.props.showLaunch)
            compare(launch.enabled, !!data.props.launchEnabled)
            frames.waitForFrame(footer)
            grabImage(root).save(screenshotDir + "/ActionFooter-" + data.tag.replace(/[ ,]+/g, "-") + ".png")
            if (!data.props.showRefresh && !data.props.showLaunch) {
                const column = findChild(footer, "textColumn")
                fuzzyCompare(column.width, footer.width - 40, 1)
                return
            }
            if (refresh.visible) {
                mouseClick(refresh)
                compare(launcherController.callCount("refresh"), 1)
            }
            launcherController.clearCalls()
            mouseClick(launch)
            compare(launcherController.callCount("launchSelectedApp"), data.props.launchEnabled ? 1 : 0)
        }

        function test_bottom_bar_data() {
            return [
                { tag: "dark, enabled", theme: "dark", enabled: true },
                { tag: "dark, disabled", theme: "dark", enabled: false },
                { tag: "light, enabled", theme: "light", enabled: true },
                { tag: "light, disabled", theme: "light", enabled: false },
            ]
        }

        function test_bottom_bar(data) {
            themeManager.themeMode = data.theme
            const bar = createTemporaryObject(barComponent, stage, { launchEnabled: data.enabled })
            const play = findChild(bar, "playButton")
            compare(findChild(bar, "separator").visible, data.enabled)
            compare(findChild(bar, "launchButton").enabled, data.enabled)
            compare(play.color, data.enabled ? themeManager.accentBlue : themeManager.bgPanelSoft)
            compare(play.opacity, data.enabled ? 1.0 : 0.6)
            compare(findChild(play, "cursorArea").cursorShape, data.enabled ? Qt.PointingHandCursor : Qt.ArrowCursor)
            frames.waitForFrame(bar)
            grabImage(root).save(screenshotDir + "/LauncherBottomBar-" + data.tag.replace(/[ ,]+/g, "-") + ".png")
            // The play button as drawn.
            const spot = play.mapToItem(root, 4, play.height / 2)
            const seen = grabImage(root).pixel(spot.x, spot.y)
            const expected = data.enabled ? themeManager.accentBlue
                                          : H.over(themeManager.withAlpha(themeManager.bgPanelSoft, 0.6), themeManager.bgMain)
            verify(H.near(seen, expected, 5), H.describe(seen) + " is not " + H.describe(expected))
            mouseClick(play)
            mouseClick(findChild(bar, "launchButton"))
            compare(launcherController.callCount("launchSelectedApp"), data.enabled ? 2 : 0)
        }
    }
}
