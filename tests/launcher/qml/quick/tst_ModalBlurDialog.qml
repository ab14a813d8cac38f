import QtQuick
import QtQuick.Controls.Basic
import QtTest
import Quorentix.Launcher
import "helpers.js" as H

Item {
    id: root
    width: 200
    height: 100

    // A window like the main one: its content is the blur item.
    Component {
        id: windowComponent
        Window {
            id: win
            property alias content: content
            property Item blurCaptureItem: withBlurItem ? content : null
            property bool withBlurItem: true
            width: 640
            height: 480
            visible: true

            Rectangle {
                id: content
                anchors.fill: parent
                color: "#d02020"

                // A small spot that the blur spreads out and the sharp window keeps.
                Rectangle {
                    x: 36
                    y: 396
                    width: 8
                    height: 8
                    color: "#ffffff"
                }
            }
        }
    }

    Component {
        id: dialogComponent
        ModalBlurDialog {
            titleText: "Title"
            messageText: "Message"
        }
    }

    // Fully shown but never done fading in: the capture is not live for the whole test.
    Component {
        id: slowDialogComponent
        ModalBlurDialog {
            enter: Transition { NumberAnimation { property: "opacity"; from: 1.0; to: 1.0; duration: 100000 } }
        }
    }

    // Fades out for as long as a test needs: a loaded machine draws a short fade in many frames.
    Component {
        id: slowExitDialogComponent
        ModalBlurDialog {
            exit: Transition { NumberAnimation { property: "opacity"; from: 1.0; to: 0.5; duration: 100000 } }
        }
    }

    // An application window like the main one: its dialogs' layer lies beside its content, so the
    // content keeps its focused item while a dialog has the focus.
    Component {
        id: appWindowComponent
        ApplicationWindow {
            property alias content: content
            property Item blurCaptureItem: content
            width: 640
            height: 480
            visible: true

            Rectangle {
                id: content
                anchors.fill: parent
                color: "#d02020"
            }
        }
    }

    // A button on a page that is a focus scope of its own, as the launcher's pages are: the page
    // keeps its focused button while a dialog has the focus.
    Component {
        id: openerComponent
        FocusScope {
            property alias button: button
            width: button.implicitWidth
            height: button.implicitHeight
            focus: true
            SecondaryButton { id: button; text: "Ask" }
        }
    }

    Component {
        id: spyComponent
        SignalSpy {}
    }

    TestCase {
        name: "ModalBlurDialog"
        when: windowShown

        function init() {
            failOnWarning(/Binding loop/)
            failOnWarning(/TypeError/)
            failOnWarning(/ReferenceError/)
            themeManager.themeMode = "dark"
            themeManager.uiLanguage = "en"
        }

        function makeWindow(props, component) {
            const win = createTemporaryObject(component || windowComponent, root, props || {})
            verify(win)
            tryCompare(win, "visible", true)
            win.requestActivate()
            tryCompare(win, "active", true)
            frames.waitForFrame(win.content)
            return win
        }

        function openDialog(win, component, props) {
            const dialog = createTemporaryObject(component || dialogComponent, win.content, props || {})
            const spies = {
                confirmed: createTemporaryObject(spyComponent, root, { target: dialog, signalName: "confirmed" }),
                cancelled: createTemporaryObject(spyComponent, root, { target: dialog, signalName: "cancelled" }),
                closed: createTemporaryObject(spyComponent, root, { target: dialog, signalName: "closed" }),
            }
            dialog.open()
            tryCompare(dialog, "opened", true)
            return { dialog: dialog, spies: spies }
        }

        function pixel(win, x, y) {
            // grabImage works on items; the window's content item covers it.
            return grabImage(win.contentItem).pixel(x, y)
        }

        function test_close_policy_data() {
            return [
                { tag: "escape closes without a signal", action: "escape", policy: null, closes: true,
                  confirmed: 0, cancelled: 0 },
                { tag: "press on the dim layer cancels", action: "dim", policy: null, closes: true,
                  confirmed: 0, cancelled: 1 },
                { tag: "press on the card does nothing", action: "card", policy: null, closes: false,
                  confirmed: 0, cancelled: 0 },
                { tag: "confirm emits once", action: "confirm", policy: null, closes: true,
                  confirmed: 1, cancelled: 0 },
                { tag: "cancel button", action: "cancel", policy: null, closes: true, confirmed: 0, cancelled: 1 },
                { tag: "no auto close ignores escape", action: "escape", policy: Popup.NoAutoClose, closes: false,
                  confirmed: 0, cancelled: 0 },
                { tag: "no auto close ignores the dim layer", action: "dim", policy: Popup.NoAutoClose,
                  closes: false, confirmed: 0, cancelled: 0 },
                { tag: "escape only: the dim layer does nothing", action: "dim", policy: Popup.CloseOnEscape,
                  closes: false, confirmed: 0, cancelled: 0 },
                { tag: "no auto close keeps the buttons", action: "confirm", policy: Popup.NoAutoClose,
                  closes: true, confirmed: 1, cancelled: 0 },
                // A second click while the dialog fades out is no second answer.
                { tag: "confirm clicked twice", action: "confirm", again: "confirmButton", policy: null,
                  closes: true, confirmed: 1, cancelled: 0 },
                { tag: "cancel after confirm", action: "confirm", again: "cancelButton", policy: null,
                  closes: true, confirmed: 1, cancelled: 0 },
            ]
        }

        function test_close_policy(data) {
            const win = makeWindow()
            const props = data.policy === null ? {} : { closePolicy: data.policy }
            const opened = openDialog(win, dialogComponent, props)
            const dialog = opened.dialog
            const card = findChild(dialog.contentItem, "dialogCard")
            if (data.action === "escape")
                keyClick(Qt.Key_Escape)
            else if (data.action === "dim")
                mouseClick(win.contentItem, 10, 10)
            else if (data.action === "card")
                mouseClick(card, 4, card.height - 4)
            else
                mouseClick(findChild(card, data.action === "confirm" ? "confirmButton" : "cancelButton"))
            if (data.again) {
                verify(dialog.visible, "still fading out")
                mouseClick(findChild(card, data.again))
            }
            if (data.closes) {
                tryCompare(opened.spies.closed, "count", 1)
                verify(!dialog.visible)
            } else {
                frames.waitForFrame(win.contentItem)
                verify(dialog.opened)
                compare(opened.spies.closed.count, 0)
            }
            compare(opened.spies.confirmed.count, data.confirmed)
            compare(opened.spies.cancelled.count, data.cancelled)
        }

        // A dialog closed (answered, dismissed or closed by the launcher) takes no more presses while
        // it fades out: the click the user aims at what the dialog uncovers works it, and the
        // dialog gives no second answer.
        function test_a_closing_dialog_lets_clicks_through_data() {
            return [
                { tag: "answered", close: "confirm", confirmed: 1, cancelled: 0 },
                { tag: "dismissed with Escape", close: "escape", confirmed: 0, cancelled: 0 },
                { tag: "closed by the launcher", close: "code", confirmed: 0, cancelled: 0 },
            ]
        }

        function test_a_closing_dialog_lets_clicks_through(data) {
            const win = makeWindow()
            const beneath = createTemporaryObject(openerComponent, win.content, { x: 20, y: 20 }).button
            const clicks = createTemporaryObject(spyComponent, root, { target: beneath, signalName: "clicked" })
            const at = beneath.mapToItem(win.contentItem, beneath.width / 2, beneath.height / 2)
            pointer.click(win.contentItem, at.x, at.y, -1)
            compare(clicks.count, 1, "a click before any dialog")
            const opened = openDialog(win, slowExitDialogComponent)
            const dialog = opened.dialog
            const card = findChild(dialog.contentItem, "dialogCard")
            if (data.close === "confirm")
                mouseClick(findChild(card, "confirmButton"))
            else if (data.close === "escape")
                keyClick(Qt.Key_Escape)
            else
                dialog.close()
            verify(dialog.visible && !dialog.opened, "fading out")
            pointer.click(win.contentItem, at.x, at.y, -1)
            compare(clicks.count, 2, "the click on the control the dialog uncovers was lost")
            compare(opened.spies.confirmed.count, data.confirmed)
            compare(opened.spies.cancelled.count, data.cancelled)
            grabImage(win.contentItem).save(screenshotDir + "/ModalBlurDialog-click-through-fade-"
                                            + data.tag.replace(/[ ,]+/g, "-") + ".png")
            dialog.exit = null
        }

        // Opened again while it fades out (the launcher refills a notice), the dialog is modal
        // again: a press beside its card cancels it and reaches nothing beneath.
        function test_a_dialog_reopened_while_fading_out_takes_clicks() {
            const win = makeWindow()
            const beneath = createTemporaryObject(openerComponent, win.content, { x: 20, y: 20 }).button
            const clicks = createTemporaryObject(spyComponent, root, { target: beneath, signalName: "clicked" })
            const at = beneath.mapToItem(win.contentItem, beneath.width / 2, beneath.height / 2)
            const opened = openDialog(win, slowExitDialogComponent)
            const dialog = opened.dialog
            dialog.close()
            verify(dialog.visible && !dialog.opened, "fading out")
            dialog.open()
            tryCompare(dialog, "opened", true)
            pointer.click(win.contentItem, at.x, at.y, -1)
            compare(clicks.count, 0, "a click reached the window under an open dialog")
            compare(opened.spies.cancelled.count, 1)
            dialog.exit = null
        }

        // A window with a button that raises the question, as the launcher's openers do.
        function makeOpener(win) {
            const opener = createTemporaryObject(openerComponent, win.content, { x: 20, y: 20 }).button
            const dialog = createTemporaryObject(dialogComponent, win.content)
            opener.clicked.connect(dialog.open)
            const spies = {
                confirmed: createTemporaryObject(spyComponent, root, { target: dialog, signalName: "confirmed" }),
                cancelled: createTemporaryObject(spyComponent, root, { target: dialog, signalName: "cancelled" }),
            }
            return { opener: opener, dialog: dialog, spies: spies }
        }

        // A press on the dim layer answers only once the dialog stands fully open, and never as
        // the second press of the double click that opened it.
        function test_press_on_the_dim_layer_data() {
            return [
                { tag: "double click on the opener, second press while fading in", steps: "doubleClick",
                  cancelled: 0 },
                { tag: "double click on the opener, second press once open", steps: "doubleClickOpen",
                  cancelled: 0 },
                { tag: "single press while fading in", steps: "pressFading", cancelled: 0 },
                { tag: "single press once open", steps: "pressOpen", cancelled: 1 },
            ]
        }

        function test_press_on_the_dim_layer(data) {
            const win = makeWindow()
            const o = makeOpener(win)
            // The opener lies outside the card, on the dim layer of the open dialog.
            const cx = o.opener.width / 2, cy = o.opener.height / 2
            if (data.steps === "doubleClick") {
                pointer.click(o.opener, cx, cy, -1)
                pointer.click(o.opener, cx, cy, 120)
            } else if (data.steps === "doubleClickOpen") {
                pointer.click(o.opener, cx, cy, -1)
                tryCompare(o.dialog, "opened", true)
                pointer.click(o.opener, cx, cy, 250)
            } else {
                mouseClick(o.opener)
                verify(o.dialog.visible)
                if (data.steps === "pressOpen")
                    tryCompare(o.dialog, "opened", true)
                else
                    verify(!o.dialog.opened, "still fading in")
                mouseClick(win.contentItem, 10, 10)
            }
            wait(300)
            compare(o.spies.cancelled.count, data.cancelled)
            compare(o.dialog.visible, data.cancelled === 0)
            compare(o.spies.confirmed.count, 0)
            if (data.cancelled === 0) {
                // The rule itself stands: a later press beside the card cancels.
                tryCompare(o.dialog, "opened", true)
                mouseClick(win.contentItem, 10, 10)
                tryCompare(o.spies.cancelled, "count", 1)
            }
        }

        // The opener lies where a button of the dialog shows once it opens: the second press of a
        // double click on the opener presses nothing of the dialog, whether it comes while the
        // dialog fades in or once it stands. Any other press works as always: one after the
        // double-click interval, or one far from the first press.
        function test_double_click_reaches_no_button_of_the_dialog_data() {
            const slow = Qt.styleHints.mouseDoubleClickInterval + 200
            return [
                { tag: "opener under confirm, second press while fading in", under: "confirmButton", gap: 80 },
                { tag: "opener under confirm, second press once open", under: "confirmButton", gap: 250,
                  waitOpen: true },
                { tag: "opener under cancel, second press once open", under: "cancelButton", gap: 250,
                  waitOpen: true },
                { tag: "opener under confirm, a later press confirms", under: "confirmButton", gap: slow,
                  waitOpen: true, confirmed: 1 },
                { tag: "opener under confirm, a quick press on cancel cancels", under: "confirmButton", gap: 250,
                  waitOpen: true, second: "cancelButton", cancelled: 1 },
                // Qt starts a new count at the press after a double click: a nervous triple click
                // would press the button with its third.
                { tag: "triple click on the opener", under: "confirmButton", gap: 100, third: 100 },
                { tag: "triple click, third press once open", under: "confirmButton", gap: 100, third: 200,
                  waitOpen: true },
                { tag: "double click, a later press confirms", under: "confirmButton", gap: 100,
                  third: Qt.styleHints.mouseDoubleClickInterval + 200, confirmed: 1 },
                // A button of the dialog takes a click of any mouse button.
                { tag: "right double click on the opener", under: "confirmButton", gap: 100, button: Qt.RightButton },
            ]
        }

        function test_double_click_reaches_no_button_of_the_dialog(data) {
            const win = makeWindow()
            const o = makeOpener(win)
            // Where the button shows in the open dialog, and the opener moved there.
            o.dialog.open()
            tryCompare(o.dialog, "opened", true)
            const card = findChild(o.dialog.contentItem, "dialogCard")
            const spot = function(name) {
                const b = findChild(card, name)
                return b.mapToItem(win.content, b.width / 2, b.height / 2)
            }
            const under = spot(data.under)
            const second = spot(data.second || data.under)
            o.dialog.close()
            tryCompare(o.dialog, "visible", false)
            o.opener.parent.x = under.x - o.opener.width / 2
            o.opener.parent.y = under.y - o.opener.height / 2
            frames.waitForFrame(win.content)

            const button = data.button || Qt.LeftButton
            pointer.click(win.content, under.x, under.y, -1, button)
            verify(o.dialog.visible, "the first click opens the dialog")
            if (data.waitOpen)
                tryCompare(o.dialog, "opened", true)
            pointer.click(win.content, second.x, second.y, data.gap, button)
            if (data.third !== undefined) {
                if (data.waitOpen)
                    tryCompare(o.dialog, "opened", true)
                if (data.third > Qt.styleHints.mouseDoubleClickInterval)
                    wait(data.third)
                pointer.click(win.content, second.x, second.y, data.third)
            }
            wait(300)
            compare(o.spies.confirmed.count, data.confirmed || 0)
            compare(o.spies.cancelled.count, data.cancelled || 0)
            const answered = !!(data.confirmed || data.cancelled)
            compare(o.dialog.visible, !answered)
            if (answered)
                return
            // The question stands and its buttons work for the next press, once the presses on
            // that spot have stopped for the double-click time. (Its fade-in may still run on a busy
            // machine.)
            tryCompare(o.dialog, "opened", true)
            wait(Qt.styleHints.mouseDoubleClickInterval)
            mouseClick(findChild(card, "confirmButton"))
            tryCompare(o.spies.confirmed, "count", 1)
        }

        // The same on a touch screen: Qt marks no press of a double tap as a double click, yet the
        // second tap on the opener lands on the dialog's button just the same. A tap once the
        // double-tap time has passed answers.
        function test_double_tap_reaches_no_button_of_the_dialog_data() {
            return [
                { tag: "second tap at once", under: "confirmButton", pause: 0 },
                { tag: "second tap once open", under: "confirmButton", pause: 150 },
                { tag: "opener under cancel", under: "cancelButton", pause: 0 },
                { tag: "a quick tap away from the opener answers", under: "confirmButton", pause: 150,
                  second: "cancelButton", cancelled: 1 },
                { tag: "a later tap confirms", under: "confirmButton",
                  pause: Qt.styleHints.mouseDoubleClickInterval + 200, confirmed: 1 },
            ]
        }

        function test_double_tap_reaches_no_button_of_the_dialog(data) {
            const win = makeWindow()
            const o = makeOpener(win)
            o.dialog.open()
            tryCompare(o.dialog, "opened", true)
            const card = findChild(o.dialog.contentItem, "dialogCard")
            const spot = function(name) {
                const b = findChild(card, name)
                return b.mapToItem(win.content, b.width / 2, b.height / 2)
            }
            const under = spot(data.under)
            const second = spot(data.second || data.under)
            o.dialog.close()
            tryCompare(o.dialog, "visible", false)
            o.opener.parent.x = under.x - o.opener.width / 2
            o.opener.parent.y = under.y - o.opener.height / 2
            frames.waitForFrame(win.content)

            const tap = function(at) {
                const touch = touchEvent(win.content)
                touch.press(0, win.content, at.x, at.y).commit()
                touch.release(0, win.content, at.x, at.y).commit()
            }
            tap(under)
            verify(o.dialog.visible, "the first tap opens the dialog")
            if (data.pause > 0)
                wait(data.pause)
            tap(second)
            wait(300)
            compare(o.spies.confirmed.count, data.confirmed || 0)
            compare(o.spies.cancelled.count, data.cancelled || 0)
            const answered = !!(data.confirmed || data.cancelled)
            compare(o.dialog.visible, !answered)
            if (answered)
                return
            // The question stands and its buttons take the next tap.
            wait(Qt.styleHints.mouseDoubleClickInterval)
            tap(spot("confirmButton"))
            tryCompare(o.spies.confirmed, "count", 1)
        }

        // The focus comes back to the opener; after an answer from the keyboard it shows its ring,
        // so the user sees where the next Space goes. A pointer's answer leaves it without.
        function test_focus_comes_back_to_the_opener_data() {
            return [
                { tag: "escape", answer: ["escape"], ring: true },
                { tag: "tab to cancel, space", answer: ["tab", "space"], ring: true, cancelled: 1 },
                { tag: "tab to confirm, space", answer: ["tab", "tab", "space"], ring: true, confirmed: 1 },
                { tag: "tab to confirm, return", answer: ["tab", "tab", "return"], ring: true, confirmed: 1 },
                { tag: "tab to cancel, keypad enter", answer: ["tab", "enter"], ring: true, cancelled: 1 },
                { tag: "cancel clicked", answer: ["clickCancel"], ring: false, cancelled: 1 },
                { tag: "press beside the card", answer: ["dim"], ring: false, cancelled: 1 },
                { tag: "tab to cancel, press beside the card", answer: ["tab", "dim"], ring: false, cancelled: 1 },
            ]
        }

        function test_focus_comes_back_to_the_opener(data) {
            const win = makeWindow(null, appWindowComponent)
            const o = makeOpener(win)
            mouseClick(o.opener)
            verify(!o.opener.visualFocus, "a click shows no ring")
            tryCompare(o.dialog, "opened", true)
            const card = findChild(o.dialog.contentItem, "dialogCard")
            for (const step of data.answer) {
                if (step === "escape")
                    keyClick(Qt.Key_Escape)
                else if (step === "tab")
                    keyClick(Qt.Key_Tab)
                else if (step === "space")
                    keyClick(Qt.Key_Space)
                else if (step === "return")
                    keyClick(Qt.Key_Return)
                else if (step === "enter")
                    keyClick(Qt.Key_Enter, Qt.KeypadModifier)
                else if (step === "clickCancel")
                    mouseClick(findChild(card, "cancelButton"))
                else
                    mouseClick(win.contentItem, 300, 460)
            }
            tryCompare(o.dialog, "visible", false)
            compare(o.spies.cancelled.count, data.cancelled || 0)
            compare(o.spies.confirmed.count, data.confirmed || 0)
            tryCompare(o.opener, "activeFocus", true)
            tryCompare(o.opener, "visualFocus", data.ring)
            const ring = findChild(o.opener, "focusRing")
            compare(ring !== null && ring.visible, data.ring)
            if (data.ring)
                grabImage(win.contentItem).save(screenshotDir + "/ModalBlurDialog-focus-back-"
                                                + data.tag.replace(/[^a-z]+/g, "-") + ".png")
        }

        function test_card_width_data() {
            return [
                { tag: "300 wide window", width: 300, card: 320 },
                { tag: "400 wide window", width: 400, card: 352 },
                { tag: "1000 wide window", width: 1000, card: 460 },
            ]
        }

        function test_card_width(data) {
            const win = makeWindow({ width: data.width, height: 400 })
            const dialog = openDialog(win).dialog
            compare(dialog.overlayWidth, data.width)
            compare(dialog.cardWidth, data.card)
            compare(findChild(dialog.contentItem, "dialogCard").width, data.card)
            compare(dialog.width, data.width)
        }

        // The dim behind the card, as drawn, in both themes, with and without a blur item.
        function test_dim_data() {
            return [
                { tag: "dark, blurred", theme: "dark", blurItem: true, alpha: 0.30 },
                { tag: "dark, sharp", theme: "dark", blurItem: false, alpha: 0.55 },
                { tag: "light, blurred", theme: "light", blurItem: true, alpha: 0.30 },
                { tag: "light, sharp", theme: "light", blurItem: false, alpha: 0.55 },
            ]
        }

        function test_dim(data) {
            themeManager.themeMode = data.theme
            const win = makeWindow({ withBlurItem: data.blurItem })
            const dialog = openDialog(win, dialogComponent, { titleText: "Remove the installation?",
                                                               messageText: "The folder and its data are deleted." }).dialog
            compare(dialog.blurSource !== null, data.blurItem)
            compare(dialog.blurShown, data.blurItem)
            const dim = findChild(dialog.contentItem, "dimLayer")
            compare(dim.color, themeManager.withAlpha(themeManager.bgMain, data.alpha))
            frames.waitForFrame(win.contentItem)
            grabImage(win.contentItem).save(screenshotDir + "/ModalBlurDialog-" + data.tag.replace(", ", "-") + ".png")
            // Far from the card and the window's edges the blurred solid content keeps its colour.
            const seen = pixel(win, 40, 240)
            const expected = H.over(dim.color, win.content.color)
            verify(H.near(seen, expected, 6), H.describe(seen) + " is not " + H.describe(expected))
            const spot = pixel(win, 40, 400)
            const sharpSpot = H.over(dim.color, Qt.color("#ffffff"))
            compare(H.near(spot, sharpSpot, 6), !data.blurItem, H.describe(spot))
        }

        function test_reopened_dialog_shows_the_current_window() {
            const win = makeWindow()
            const dialog = createTemporaryObject(slowDialogComponent, win.content)
            // A first opening captures the red window.
            dialog.open()
            frames.waitForFrame(win.contentItem)
            verify(!dialog.opened)
            verify(H.near(pixel(win, 40, 240), H.over(themeManager.withAlpha(themeManager.bgMain, 0.3), win.content.color), 6))
            dialog.close()
            tryCompare(dialog, "visible", false)
            // The window changes while the dialog is closed; the next opening must not show the
            // previous frame while it fades in.
            win.content.color = "#20c020"
            frames.waitForFrame(win.contentItem)
            dialog.open()
            frames.waitForFrame(win.contentItem)
            verify(!dialog.opened)
            const seen = pixel(win, 40, 240)
            const expected = H.over(themeManager.withAlpha(themeManager.bgMain, 0.3), win.content.color)
            verify(H.near(seen, expected, 6), H.describe(seen) + " is not " + H.describe(expected))
            dialog.close()
        }

        function test_card_content_data() {
            return [
                { tag: "standard footer", props: {}, title: true, cancel: true, confirm: true, custom: false },
                { tag: "no texts", props: { titleText: "", messageText: "" }, title: false, cancel: true,
                  confirm: true, custom: false },
                { tag: "confirm only", props: { showCancel: false }, title: true, cancel: false, confirm: true,
                  custom: false },
                { tag: "custom footer", props: { standardButtons: false }, title: true, cancel: false,
                  confirm: false, custom: true },
            ]
        }

        function test_card_content(data) {
            const win = makeWindow()
            const dialog = openDialog(win, dialogComponent, data.props).dialog
            const card = findChild(dialog.contentItem, "dialogCard")
            compare(findChild(card, "dialogTitle").visible, data.title)
            compare(findChild(card, "dialogMessage").visible, data.title)
            const footer = findChild(card, "standardFooter")
            compare(footer.visible, !data.custom)
            compare(findChild(card, "cancelButton").visible && footer.visible, data.cancel)
            compare(findChild(card, "confirmButton").visible && footer.visible, data.confirm)
            compare(findChild(card, "customFooter").visible, data.custom)
            if (!data.title) {
                const body = findChild(card, "dialogBody")
                compare(body.mapToItem(card, 0, 0).y, 18, "the card starts with the body")
            }
            if (data.confirm && !data.cancel) {
                const confirm = findChild(card, "confirmButton")
                compare(confirm.mapToItem(card, confirm.width, 0).x, card.width - 18)
            }
        }

        function test_outside_text_is_plain() {
            const win = makeWindow()
            const markup = "<b>QUORENTIX</b><img src=\"http://127.0.0.1:1/x.png\">"
            const dialog = openDialog(win, dialogComponent, { titleText: markup, messageText: markup }).dialog
            for (const name of ["dialogTitle", "dialogMessage"]) {
                const text = findChild(dialog.contentItem, name)
                compare(text.textFormat, Text.PlainText)
                compare(text.text, markup)
            }
        }

        function test_default_texts_follow_the_language() {
            const win = makeWindow()
            const dialog = openDialog(win).dialog
            compare(dialog.cancelText, "Cancel")
            compare(dialog.confirmText, "OK")
            themeManager.uiLanguage = "de"
            compare(dialog.cancelText, i18n.t("cancel"))
            verify(dialog.cancelText !== "Cancel")
            dialog.confirmText = "Install"
            themeManager.uiLanguage = "fr"
            compare(dialog.confirmText, "Install", "a text of the user's own stays")
            compare(dialog.cancelText, i18n.t("cancel"))
        }

        function test_tall_card_overflows_evenly() {
            const win = makeWindow({ width: 500, height: 200 })
            const message = new Array(40).join("A long message line that wraps. ")
            const dialog = openDialog(win, dialogComponent, { messageText: message }).dialog
            const card = findChild(dialog.contentItem, "dialogCard")
            verify(card.height > 200)
            const top = card.mapToItem(win.contentItem, 0, 0).y
            const bottom = card.mapToItem(win.contentItem, 0, card.height).y
            fuzzyCompare(-top, bottom - 200, 1)
        }
    }
}
