import QtQuick
import QtTest
import Quorentix.Launcher
import "helpers.js" as H

Item {
    id: root
    width: 480
    height: 200

    Rectangle {
        id: stage
        anchors.fill: parent
        color: themeManager.bgMain
    }

    // The way the updates page uses the tabs: bound to its own active tab, set from tabChanged.
    Component {
        id: ownerComponent
        Item {
            property int activeTab: 0
            property alias tabs: tabs
            property var received: []
            SegmentTabs {
                id: tabs
                x: 20
                y: 20
                currentIndex: parent.activeTab
                onTabChanged: function(index) {
                    parent.received.push(index)
                    parent.activeTab = index
                }
            }
        }
    }

    Component {
        id: tabsComponent
        SegmentTabs {}
    }

    Component {
        id: fieldComponent
        FormTextField { x: 20; y: 100; width: 260 }
    }

    TestCase {
        name: "SegmentTabsAndField"
        when: windowShown

        function init() {
            failOnWarning(/Binding loop/)
            failOnWarning(/TypeError/)
            failOnWarning(/ReferenceError/)
            themeManager.themeMode = "dark"
            themeManager.uiLanguage = "en"
        }

        function tab(tabs, i) {
            return findChild(tabs, "tab" + i)
        }

        function test_click_keeps_the_owners_binding() {
            const owner = createTemporaryObject(ownerComponent, stage)
            frames.waitForFrame(owner)
            mouseClick(tab(owner.tabs, 1))
            compare(owner.activeTab, 1)
            compare(owner.tabs.currentIndex, 1)
            verify(tab(owner.tabs, 1).active)
            verify(!tab(owner.tabs, 0).active)
            // Switched back from elsewhere (the window opening the page on its first tab).
            owner.activeTab = 0
            compare(owner.tabs.currentIndex, 0)
            verify(tab(owner.tabs, 0).active)
            // A click on the current tab reports it again.
            mouseClick(tab(owner.tabs, 0))
            compare(owner.received, [1, 0])
        }

        function test_click_without_an_owner_moves_the_tab() {
            const tabs = createTemporaryObject(tabsComponent, stage, { x: 20, y: 20 })
            frames.waitForFrame(tabs)
            mouseClick(tab(tabs, 1))
            compare(tabs.currentIndex, 1)
        }

        function test_labels_follow_the_language() {
            const tabs = createTemporaryObject(tabsComponent, stage, { x: 20, y: 20 })
            compare(tabs.labels, ["Software", "Launcher"])
            compare(tab(tabs, 0).text, "Software")
            themeManager.uiLanguage = "fr"
            compare(tabs.labels, [i18n.t("updatesTabSoftware"), i18n.t("updatesTabLauncher")])
            compare(tab(tabs, 0).text, i18n.t("updatesTabSoftware"))
            compare(tab(tabs, 1).text, i18n.t("updatesTabLauncher"))
            verify(tabs.labels[0] !== "Software")
        }

        function test_field_look_data() {
            const rows = []
            for (const theme of ["dark", "light"]) {
                rows.push({ tag: theme + " rest", theme: theme, invalid: false, focus: false, enabled: true,
                            border: "borderSoft", width: 1 })
                rows.push({ tag: theme + " focus", theme: theme, invalid: false, focus: true, enabled: true,
                            border: "borderActive", width: 1 })
                rows.push({ tag: theme + " invalid with focus", theme: theme, invalid: true, focus: true,
                            enabled: true, border: "accentDanger", width: 2 })
                rows.push({ tag: theme + " disabled", theme: theme, invalid: false, focus: false, enabled: false,
                            border: "borderSoft", width: 1 })
            }
            return rows
        }

        function test_field_look(data) {
            themeManager.themeMode = data.theme
            const tabs = createTemporaryObject(tabsComponent, stage, { x: 20, y: 20, currentIndex: 1 })
            const field = createTemporaryObject(fieldComponent, stage, { text: "human (2)", invalid: data.invalid,
                                                                         enabled: data.enabled })
            if (data.focus)
                mouseClick(field)
            compare(field.activeFocus, data.focus)
            const background = findChild(field, "fieldBackground")
            compare(background.border.color, themeManager[data.border])
            compare(background.border.width, data.width)
            compare(background.opacity, data.enabled ? 1.0 : 0.6)
            compare(field.color, themeManager.textMain)
            compare(field.implicitHeight, themeManager.controlHeight)
            frames.waitForFrame(field)
            grabImage(root).save(screenshotDir + "/SegmentTabs-FormTextField-" + data.tag.replace(/ /g, "-") + ".png")
            // The field's fill as drawn (the disabled one faded over the window background).
            const spot = field.mapToItem(root, field.width - 6, field.height / 2)
            const seen = grabImage(root).pixel(spot.x, spot.y)
            const fill = data.enabled ? themeManager.bgPanelSoft
                                      : H.over(themeManager.withAlpha(themeManager.bgPanelSoft, 0.6), themeManager.bgMain)
            verify(H.near(seen, fill, 4), H.describe(seen) + " is not " + H.describe(fill))
        }
    }
}
