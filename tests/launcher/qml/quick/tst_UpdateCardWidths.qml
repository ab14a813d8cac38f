import QtQuick
import QtTest
import Quorentix.Launcher
import "update_card_checks.js" as C

// Update cards made at every width the updates page gives one, in both languages, with
// everything a card can offer at once. (A file of its own: it runs beside the other card tests.)
Item {
    id: root
    width: 200
    height: 100

    // The card lives in a window of its own, like on the page.
    Component {
        id: windowComponent
        Window {
            property alias stage: stage
            width: 1140
            height: 640
            visible: true
            color: themeManager.bgMain

            Column {
                id: stage
                x: 20
                y: 20
                width: 1100
            }
        }
    }

    Component { id: cardComponent; UpdateCard {} }

    TestCase {
        name: "UpdateCardWidths"
        when: windowShown

        property var win: null

        function init() {
            failOnWarning(/Binding loop/)
            failOnWarning(/TypeError/)
            failOnWarning(/ReferenceError/)
            themeManager.themeMode = "dark"
            themeManager.uiLanguage = "en"
            updateService.setValue("updaterAvailable", true)
            win = createTemporaryObject(windowComponent, root)
            tryCompare(win, "visible", true)
            frames.waitForFrame(win.contentItem)
        }

        function makeCard(data, width) {
            themeManager.uiLanguage = data.lang
            const props = Object.assign({ width: width }, data.props)
            if (props.jobStatusKey)
                props.jobStatusText = i18n.t(props.jobStatusKey)
            const card = createTemporaryObject(cardComponent, win.stage, props)
            verify(card)
            verify(frames.waitForFrame(card))
            return card
        }

        function test_every_card_width_keeps_texts_and_controls_readable_data() {
            return C.statesData()
        }

        // A card made at each width; how one card follows a resize is tst_UpdateCardResize's part.
        function test_every_card_width_keeps_texts_and_controls_readable(data) {
            const problems = []
            let card = null
            for (let w = C.narrowest; w <= C.widest; w += 4) {
                if (card)
                    card.destroy()
                card = makeCard(data, w)
                for (const p of C.problems(card, findChild))
                    problems.push(w + ": " + p)
            }
            card.destroy()
            makeCard(data, C.narrowest)
            grabImage(win.contentItem).save(screenshotDir + "/update_card_narrowest_" + data.lang + "_"
                                            + data.tag.replace(/[^a-z]+/g, "-") + ".png")
            for (const p of problems.slice(0, 40))
                console.warn(p)
            compare(problems.length, 0, "what a user sees wrong (listed above)")
        }

        // The channel list opened on a card with entries that differ only at their end: as wide as
        // its widest entry allows within the card, every entry whole where the card has room, the
        // list within the card's content.
        function test_channel_list_keeps_long_entries_apart_data() {
            return [C.narrowest, 700, C.widest].map(w => ({ tag: String(w), width: w }))
        }

        function test_channel_list_keeps_long_entries_apart(data) {
            const nightly = "Nightly builds of the next major version for testers, "
            const props = Object.assign({}, C.statesData()[0].props, { availableChannels: [
                { id: "stable", name: "Stable", version: "1.5.0.0" },
                { id: "n64", name: nightly + "amd64", version: "2.0.0.1" },
                { id: "arm", name: nightly + "arm64", version: "2.0.0.1" },
                { id: "test", name: "Test", version: "1.5.0.1" }] })
            const card = makeCard({ lang: "en", props: props }, data.width)
            const popup = findChild(card, "channelSelector").popup
            popup.open()
            tryCompare(popup, "opened", true)
            verify(frames.waitForFrame(card))
            grabImage(win.contentItem).save(screenshotDir + "/update_card_channel_list_" + data.width + ".png")
            const box = popup.background.mapToItem(card, 0, 0, popup.background.width, popup.background.height)
            verify(box.x >= 18 - 0.5 && box.x + box.width <= card.width - 18 + 0.5,
                   "list " + box.x + "+" + box.width + " in a card " + card.width + " wide")
            const list = popup.contentItem
            compare(list.count, 4)
            const room = card.width - 36 - 2 * popup.padding - 24
            for (let i = 0; i < list.count; ++i) {
                const entry = list.itemAtIndex(i).contentItem
                if (entry.implicitWidth <= room)
                    verify(!entry.truncated, "cut: " + entry.text + " (" + entry.width + " of " + entry.implicitWidth + ")")
                else
                    compare(popup.width, card.width - 36, "a list narrower than the card for " + entry.text)
            }
            popup.close()
        }
    }
}
