import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Basic
import QtQuick.Layouts

// The launcher's one modal dialog: it covers the whole window with a blurred, dimmed image of the
// window's content and shows a card with title, message, the user's body and a footer. Escape
// closes it without a signal; a press on the dim layer cancels it once the dialog is fully open;
// the second press of a double click begun before the dialog showed reaches none of it; confirm
// emits once; a press while it fades out goes to what lies beneath.
Popup {
    id: dialog

    property string titleText: ""
    property string messageText: ""
    property string cancelText: i18n.t("cancel", i18n.language)
    property string confirmText: i18n.t("ok", i18n.language)
    property bool showCancel: true
    property bool showConfirm: true
    property bool standardButtons: true
    property real cardWidth: Math.min(460, Math.max(320, overlayWidth - 48))
    property real blurRadius: 48
    property Item blurSource: null
    readonly property real overlayWidth: Overlay.overlay ? Overlay.overlay.width : 420
    readonly property real overlayHeight: Overlay.overlay ? Overlay.overlay.height : 640
    default property alias body: bodyColumn.data
    property alias footerButtons: customFooter.data
    // Blur needs the hardware scene graph; without it the window stays sharp under the stronger dim.
    readonly property bool blurShown: blurSource !== null && layers.effectsAvailable
    // One answer per opening: a second click while the dialog fades out adds none.
    property bool answered: false
    // The item that had the keyboard focus when the dialog opened, and whether the dialog was
    // answered from the keyboard: the focus then comes back to that item with its ring showing.
    property Item opener: null
    property bool keyboardAnswer: false

    signal confirmed()
    signal cancelled()

    // Closed first, answered at once: the answer may destroy the dialog's owner (a card whose row
    // the call replaces) or raise the next question in this same dialog, and neither may meet a
    // close() that follows it. The answer runs in the turn of the user's click, while the owner
    // still stands: a card list rebuilt before a later turn would take the answer with it.
    function acceptAndClose() {
        if (answered)
            return
        answered = true
        keyboardAnswer = answeredFromKeyboard()
        close()
        dialog.confirmed()
    }

    function rejectSoft() {
        if (answered)
            return
        answered = true
        keyboardAnswer = answeredFromKeyboard()
        close()
        dialog.cancelled()
    }

    // A button of the dialog takes the focus from a press as well; only a button reached by Tab
    // shows the focus ring, so a button answering while it shows one was worked by the keyboard.
    function answeredFromKeyboard() {
        const focused = layers.Window.activeFocusItem
        return focused !== null && focused.visualFocus === true
    }

    function resolveBlurSource() {
        const overlay = Overlay.overlay
        if (!overlay)
            return
        const win = overlay.Window.window
        if (win && win.blurCaptureItem)
            blurSource = win.blurCaptureItem
    }

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: overlayWidth
    height: overlayHeight
    modal: true
    dim: false
    focus: true
    padding: 0
    background: Item {}
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    enter: Transition {
        NumberAnimation { property: "opacity"; from: 0.0; to: 1.0; duration: 140; easing.type: Easing.Linear }
    }
    exit: Transition {
        NumberAnimation { property: "opacity"; from: 1.0; to: 0.0; duration: 100; easing.type: Easing.Linear }
    }

    // The capture is not live while fading in: without a fresh frame a reused dialog would first
    // show the window as it was at its previous opening.
    onAboutToShow: {
        modal = true
        layers.parent.containmentMask = null
        layers.parent.clip = false
        answered = false
        keyboardAnswer = false
        const focused = Overlay.overlay ? Overlay.overlay.Window.activeFocusItem : null
        // A dialog opened from within another dialog keeps no opener of its own.
        opener = focused && focused.focusReason !== undefined ? focused : null
        resolveBlurSource()
        doubleClickGuard.armed = true
        doubleClickGuard.shownAt = Date.now()
        doubleClickGuard.takenAt = 0
        blurLayer.active = true
        blurLayer.item.capture.scheduleUpdate()
    }
    Component.onCompleted: resolveBlurSource()

    // Once its close is asked for, the dialog is gone for the user though it still fades out, for
    // longer on a loaded machine: a press then goes to what it uncovers (the launcher closes its
    // start-up notices itself, often just as the user clicks) and never to the fading layer. The
    // popup's item (the content's parent) covers the window, and the overlay keeps every press
    // within it for the popup: it now contains no point, and clips so that its children are not
    // searched either. No longer modal, it leaves no layer of its own over the window.
    onAboutToHide: {
        modal = false
        layers.parent.containmentMask = noPoint
        layers.parent.clip = true
    }
    readonly property QtObject noPoint: QtObject {
        function contains(point: point): bool { return false }
    }

    // The popup hands the focus back by its own reason, which shows no ring: after an answer from
    // the keyboard the opener gets it as from Tab, so the user sees where the next key goes.
    onClosed: {
        const item = opener
        opener = null
        if (!keyboardAnswer || item === null || !item.activeFocus)
            return
        keyboardAnswer = false
        item.focusReason = Qt.TabFocusReason
    }

    contentItem: Item {
        id: layers
        // The focus rests here while no button has it, so Escape passes by and is seen.
        focus: true
        Keys.onEscapePressed: event => {
            if ((dialog.closePolicy & Popup.CloseOnEscape) !== 0 && !dialog.answered)
                dialog.keyboardAnswer = true
            event.accepted = false
        }
        // GraphicsInfo attaches to items only.
        readonly property bool effectsAvailable: GraphicsInfo.api !== GraphicsInfo.Software

        // Built at the first opening and kept: most dialogs never open in a run, and each blur
        // is a capture and several effect passes.
        Loader {
            id: blurLayer
            objectName: "blurLayer"
            anchors.fill: parent
            active: false

            // By address, not by type: the blur's effects module loads with the first opening.
            source: active ? Qt.resolvedUrl("DialogBlurLayer.qml") : ""
            onLoaded: {
                item.sourceItem = Qt.binding(function() { return dialog.blurSource })
                item.live = Qt.binding(function() { return dialog.opened })
                item.radius = Qt.binding(function() { return dialog.blurRadius })
                item.shown = Qt.binding(function() { return dialog.blurShown })
            }
        }

        Rectangle {
            id: dimLayer
            objectName: "dimLayer"
            anchors.fill: parent
            color: themeManager.withAlpha(themeManager.bgMain, dialog.blurShown ? 0.30 : 0.55)

            MouseArea {
                objectName: "dimArea"
                // Whether the press under way may answer: the dialog stood fully open when it came.
                property bool pressCounts: false
                anchors.fill: parent
                enabled: (dialog.closePolicy & Popup.CloseOnPressOutside) !== 0
                onPressed: pressCounts = dialog.opened
                onCanceled: pressCounts = false
                onClicked: {
                    if (pressCounts) {
                        dialog.rejectSoft()
                        dialog.keyboardAnswer = false
                    }
                    pressCounts = false
                }
            }
        }

        Rectangle {
            id: card
            objectName: "dialogCard"
            anchors.centerIn: parent
            width: dialog.cardWidth
            height: cardColumn.implicitHeight + 36
            radius: themeManager.panelRadius
            color: themeManager.bgPanel
            border.width: 1
            border.color: themeManager.borderSoft
            clip: true
            // Its buttons may share names with the window's (the update dialog's "Update now"):
            // the card is a dialog named by its title.
            Accessible.role: Accessible.Dialog
            Accessible.name: dialog.titleText

            // Clicks on an empty part of the card must not reach the dim layer.
            MouseArea {
                anchors.fill: parent
            }

            ColumnLayout {
                id: cardColumn
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.top: parent.top
                anchors.margins: 18
                spacing: 14

                Text {
                    objectName: "dialogTitle"
                    // Read out, and found by the end-to-end driver, as the text it shows.
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    Layout.fillWidth: true
                    visible: dialog.titleText !== ""
                    text: dialog.titleText
                    textFormat: Text.PlainText
                    wrapMode: Text.WordWrap
                    color: themeManager.textMain
                    font.pixelSize: 17
                    font.weight: Font.DemiBold
                }

                Text {
                    objectName: "dialogMessage"
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    Layout.fillWidth: true
                    visible: dialog.messageText !== ""
                    text: dialog.messageText
                    textFormat: Text.PlainText
                    wrapMode: Text.WordWrap
                    color: themeManager.textMain
                    font.pixelSize: 13
                }

                ColumnLayout {
                    id: bodyColumn
                    objectName: "dialogBody"
                    Layout.fillWidth: true
                    spacing: 10
                }

                RowLayout {
                    objectName: "standardFooter"
                    Layout.fillWidth: true
                    spacing: 8
                    visible: dialog.standardButtons

                    Item { Layout.fillWidth: true }

                    SecondaryButton {
                        objectName: "cancelButton"
                        text: dialog.cancelText
                        visible: dialog.showCancel
                        onClicked: dialog.rejectSoft()
                    }

                    PrimaryButton {
                        objectName: "confirmButton"
                        text: dialog.confirmText
                        visible: dialog.showConfirm
                        onClicked: dialog.acceptAndClose()
                    }
                }

                RowLayout {
                    id: customFooter
                    objectName: "customFooter"
                    Layout.fillWidth: true
                    spacing: 8
                    visible: !dialog.standardButtons
                }
            }
        }

        // Above everything of the dialog. Many users double-click a button: the first click opens
        // the dialog, and the second press would land on whatever of it lies under the pointer
        // (its own confirm button, where the opener stood) and answer a question never seen. The
        // first press the dialog meets, when it is the second press of a double click, is taken
        // here and goes nowhere; every other press passes on to what lies below. Qt marks no tap
        // of a touch screen as part of a double tap: a first tap within the double-tap time of the
        // showing, on the opener's spot (anywhere when the opener is not known), is taken as the
        // second tap of one. Qt counts afresh from the press after a double
        // click, so a press on the same spot within the double-click time of a taken one (the third
        // of a triple click) is taken as well, by the presses' own times: a click made later but
        // handled at once after a busy moment is a click of its own.
        MouseArea {
            id: doubleClickGuard
            objectName: "doubleClickGuard"
            property bool armed: false
            property double shownAt: 0
            property double takenAt: 0
            property point takenPos
            // Every press on the dialog reaches this area first: the window reads here when the
            // last one came.
            readonly property alias pressClock: pressClock
            anchors.fill: parent
            // The launcher's buttons click with any mouse button.
            acceptedButtons: Qt.AllButtons

            PressClock {
                id: pressClock
            }

            onPressed: mouse => {
                const interval = Qt.styleHints.mouseDoubleClickInterval
                const distance = Qt.styleHints.mouseDoubleClickDistance
                const doubleClick = (mouse.flags & Qt.MouseEventCreatedDoubleClick) !== 0
                const onOpener = dialog.opener === null
                    || dialog.opener.contains(dialog.opener.mapFromItem(doubleClickGuard, mouse.x, mouse.y))
                // The showing is no event: a tap is measured from it as it is handled.
                const quickTap = mouse.source === Qt.MouseEventSynthesizedByQt && Date.now() - shownAt < interval
                    && onOpener
                const pressedAt = pressClock.newPress()
                const sameRun = pressClock.within(takenAt, pressedAt)
                    && Math.abs(mouse.x - takenPos.x) <= distance && Math.abs(mouse.y - takenPos.y) <= distance
                mouse.accepted = (armed && (doubleClick || quickTap)) || sameRun
                armed = false
                takenAt = mouse.accepted ? pressedAt : 0
                takenPos = Qt.point(mouse.x, mouse.y)
            }
        }
    }
}
