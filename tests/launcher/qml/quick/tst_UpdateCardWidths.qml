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
    }
}
