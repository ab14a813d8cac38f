import QtQuick
import QtQuick.Layouts
import QtTest
import Quorentix.Launcher
import "helpers.js" as H

Item {
    id: root
    width: 200
    height: 100

    // A host like the main window, with the members the bar reads and a log of its calls.
    Component {
        id: hostComponent
        Window {
            property alias bar: bar
            property var log: []
            readonly property int effectivePagePadding: height < 740 ? 10 : themeManager.pagePadding
            function persistWindowedGeometry() { log.push("persistWindowedGeometry:" + visibility) }
            function persistWindowState() { log.push("persistWindowState:" + visibility) }
            width: 1100
            height: 800
            visible: true
            color: themeManager.bgMain

            ColumnLayout {
                anchors.fill: parent
                spacing: 0
                TopBar {
                    id: bar
                    Layout.fillWidth: true
                    Layout.preferredHeight: parent.parent.height < 740 ? 56 : themeManager.topBarHeight
                }
                Item { Layout.fillHeight: true }
            }
        }
    }

    // A plain host without those members.
    Component {
        id: plainHostComponent
        Window {
            property alias bar: bar
            width: 900
            height: 300
            visible: true
            color: themeManager.bgMain
            TopBar { id: bar; width: parent.width }
        }
    }

    TestCase {
        name: "TopBar"
        when: windowShown

        function init() {
            failOnWarning(/Binding loop/)
            failOnWarning(/TypeError/)
            failOnWarning(/ReferenceError/)
            themeManager.themeMode = "dark"
            themeManager.uiLanguage = "en"
            networkStatus.setValue("isChecking", false)
            networkStatus.setValue("isOnline", true)
            networkStatus.setValue("databaseReachable", true)
            networkStatus.setValue("statusKey", "onlineStatus")
        }

        function makeHost(component, props) {
            const win = createTemporaryObject(component || hostComponent, root, props || {})
            tryCompare(win, "visible", true)
            frames.waitForFrame(win.contentItem)
            return win
        }

        function test_network_pill_data() {
            return [
                { tag: "checking", checking: true, online: false, db: true, key: "checkingStatus", text: "Checking\u2026",
                  dot: "accentWarning" },
                { tag: "offline", checking: false, online: false, db: true, key: "offlineStatus", text: "Offline",
                  dot: "textMuted" },
                { tag: "limited", checking: false, online: true, db: false, key: "networkLimited", text: "Limited",
                  dot: "accentWarning" },
                { tag: "online", checking: false, online: true, db: true, key: "onlineStatus", text: "Online",
                  dot: "accentGreen" },
            ]
        }

        function test_network_pill(data) {
            for (const theme of ["dark", "light"]) {
                themeManager.themeMode = theme
                const win = makeHost()
                networkStatus.setValue("isChecking", data.checking)
                networkStatus.setValue("isOnline", data.online)
                networkStatus.setValue("databaseReachable", data.db)
                networkStatus.setValue("statusKey", data.key)
                compare(findChild(win.bar, "networkText").text, data.text)
                compare(findChild(win.bar, "networkDot").color, themeManager[data.dot])
                frames.waitForFrame(win.contentItem)
                grabImage(win.contentItem).save(screenshotDir + "/TopBar-" + theme + "-" + data.tag + ".png")
                const dot = findChild(win.bar, "networkDot")
                const spot = dot.mapToItem(win.contentItem, 3.5, 3.5)
                const seen = grabImage(win.contentItem).pixel(spot.x, spot.y)
                verify(H.near(seen, themeManager[data.dot], 40), H.describe(seen))
                win.destroy()
            }
        }

        function test_compact_height_data() {
            return [
                { tag: "800 high", height: 800, bar: 88, padding: 24 },
                { tag: "700 high", height: 700, bar: 56, padding: 10 },
            ]
        }

        function test_compact_height(data) {
            const win = makeHost(hostComponent, { height: data.height })
            compare(win.bar.height, data.bar)
            compare(win.bar.barPadding, data.padding)
            const brand = findChild(win.bar, "brandCell")
            compare(brand.height, 55)
            compare(brand.mapToItem(win.bar, 0, 0).x, data.padding)
        }

        function test_follows_a_resize() {
            const win = makeHost()
            compare(win.bar.barPadding, 24)
            win.height = 700
            tryCompare(win.bar, "barPadding", 10)
        }

        function test_maximize_restore_close() {
            const win = makeHost()
            const middle = findChild(win.bar, "maximizeControl")
            compare(middle.controlType, "maximize")
            compare(middle.tooltip, "Maximize")
            mouseClick(middle)
            tryCompare(win, "visibility", Window.Maximized)
            compare(win.log[0], "persistWindowedGeometry:" + Window.Windowed, "stored before maximising")
            compare(middle.controlType, "restore")
            compare(middle.tooltip, "Restore")
            mouseClick(middle)
            tryCompare(win, "visibility", Window.Windowed)
            compare(middle.controlType, "maximize")
            compare(win.log.length, 1)

            mouseClick(findChild(win.bar, "closeControl"))
            tryCompare(win, "visible", false)
            compare(win.log[1], "persistWindowState:" + Window.Windowed, "stored before hiding")
        }

        function test_minimize() {
            const win = makeHost()
            mouseClick(findChild(win.bar, "minimizeControl"))
            tryCompare(win, "visibility", Window.Minimized)
            compare(win.log.length, 0)
            win.showNormal()
        }

        function test_host_without_members() {
            const win = makeHost(plainHostComponent)
            compare(win.bar.barPadding, themeManager.pagePadding)
            compare(win.bar.height, themeManager.topBarHeight)
            mouseClick(findChild(win.bar, "maximizeControl"))
            tryCompare(win, "visibility", Window.Maximized)
            mouseClick(findChild(win.bar, "closeControl"))
            tryCompare(win, "visible", false)
        }

        function test_tooltips_follow_the_language() {
            const win = makeHost()
            themeManager.uiLanguage = "fr"
            compare(findChild(win.bar, "minimizeControl").tooltip, i18n.t("minimize"))
            compare(findChild(win.bar, "maximizeControl").tooltip, i18n.t("maximize"))
            compare(findChild(win.bar, "closeControl").tooltip, i18n.t("closeToTray"))
            compare(findChild(win.bar, "networkText").text, i18n.t("onlineStatus"))
            verify(i18n.t("closeToTray") !== "Close to tray")
        }
    }
}
