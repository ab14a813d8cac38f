import QtQuick
import QtTest
import Quorentix.Launcher
import "layout_checks.js" as L
import "update_card_checks.js" as C

// One update card resized in place, in both languages, with everything a card can offer at once.
// (A file of its own: it runs beside the other card tests.)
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
    Component { id: probeComponent; Text { visible: false } }

    TestCase {
        name: "UpdateCardResize"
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

        function test_a_resized_card_rearranges_at_every_width_data() {
            return C.statesData()
        }

        // Narrower down to the smallest window's card and back: at every width where its
        // arrangement changes, the card is arranged as a card made at that width in the very next
        // frame, nothing kept from the width before. Between those widths nothing moves but what
        // follows the width (a wider selector or line), which tst_UpdateCardWidths covers.
        function test_a_resized_card_rearranges_at_every_width(data) {
            themeManager.uiLanguage = data.lang
            const props = Object.assign({ width: C.widest }, data.props)
            if (props.jobStatusKey)
                props.jobStatusText = i18n.t(props.jobStatusKey)
            const card = createTemporaryObject(cardComponent, win.stage, props)
            verify(card)
            verify(frames.waitForFrame(card))
            const growing = C.breakWidths(card, findChild, createTemporaryObject(probeComponent, root))
            verify(frames.waitForFrame(card))
            // A card with nothing to re-arrange would test nothing here.
            verify(growing.length > 2, "no change of arrangement between the narrowest and widest card")
            const widths = growing.slice().reverse().concat(growing)
            const problems = []
            let narrowest = false
            for (const w of widths) {
                narrowest = narrowest || w === C.narrowest
                card.width = w
                verify(frames.waitForFrame(card))
                const found = C.problems(card, findChild)
                // A layout or row still to be arranged after the frame drew the card part-way.
                for (const o of L.shownItems(card))
                    if (/Layout|Flow/.test(String(o)) && isPolishScheduled(o))
                        found.push("still to be arranged after the frame: " + L.describe(o))
                for (const p of found)
                    problems.push((narrowest ? "growing to " : "shrinking to ") + w + ": " + p)
            }
            for (const p of problems.slice(0, 40))
                console.warn(p)
            compare(problems.length, 0, "what a user sees wrong (listed above)")
        }
    }
}
