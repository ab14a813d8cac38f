import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quorentix.Launcher

// The first page: the install search strip while a search runs, then one product card per
// installation and per product without one. The card list is read again on every registry change;
// cards are known by product and folder, so a card whose entry stays keeps its item (an update or
// uninstall question open on it, its focus) and only cards that come or go are made or removed.
// Both installation dialogs live here, never in a card.
// The page is the focus scope of its cards: it takes the focus when it is built and each time it is
// shown, so Tab walks on from it into the cards. (The launcher gives up the focus before its window
// is destroyed, which Qt 6.4 needs.)
FocusScope {
    id: page

    focus: true

    // Cards this far outside the visible part still draw: the hover lift and glow reach a few
    // pixels past a card, and a card about to scroll in is ready.
    readonly property int drawMargin: 64
    readonly property var latestCards: {
        launcherController.installsRevision
        return launcherController.applicationCards()
    }
    // The list the cards are built from: the latest one, except while a press is held on the page.
    // A card whose entry is replaced (a placeholder becoming an installation) is made anew, and a
    // button re-created between its press and its release never sees the release: the click would
    // be lost without a trace (the registry changes often in the first seconds after a start). A
    // list held back is taken two turns after the release, once the click and what it left for
    // the next turn (a launch) have run.
    property var applicationCards: []

    onApplicationCardsChanged: syncCardRows()

    // One row per card, every role given in every row (a list model keeps the roles and types
    // of its first row, and a role left out of an update would keep its old value).
    function cardRow(entry) {
        return {
            cardKey: valueOf(entry, "productId") + "|" + valueOf(entry, "path"),
            productId: valueOf(entry, "productId"),
            productName: valueOf(entry, "productName"),
            product: valueOf(entry, "product"),
            descriptionKey: valueOf(entry, "descriptionKey"),
            installId: valueOf(entry, "installId"),
            path: valueOf(entry, "path"),
            folder: valueOf(entry, "folder"),
            shortcutName: valueOf(entry, "shortcutName"),
            version: valueOf(entry, "version"),
            source: valueOf(entry, "source"),
            installed: !!(entry && entry.installed),
            comingSoon: !!(entry && entry.comingSoon)
        }
    }

    // Brings cardRows to applicationCards: rows whose key is gone are removed, rows out of place
    // moved, new ones inserted and changed values set, so the cards of rows that stay are kept. A
    // key given twice is told apart by its count.
    function syncCardRows() {
        const wanted = (applicationCards || []).map(cardRow)
        const ids = function(keys) {
            const seen = {}
            return keys.map(function(k) {
                seen[k] = (seen[k] || 0) + 1
                return k + "#" + seen[k]
            })
        }
        const wantedIds = ids(wanted.map(function(r) { return r.cardKey }))
        const currentKeys = []
        for (let i = 0; i < cardRows.count; ++i)
            currentKeys.push(cardRows.get(i).cardKey)
        const current = ids(currentKeys)
        for (let i = current.length - 1; i >= 0; --i) {
            if (wantedIds.indexOf(current[i]) < 0) {
                cardRows.remove(i)
                current.splice(i, 1)
            }
        }
        for (let at = 0; at < wanted.length; ++at) {
            const from = current.indexOf(wantedIds[at], at)
            if (from < 0) {
                cardRows.insert(at, wanted[at])
                current.splice(at, 0, wantedIds[at])
                continue
            }
            if (from > at) {
                cardRows.move(from, at, 1)
                current.splice(at, 0, current.splice(from, 1)[0])
            }
            const row = cardRows.get(at)
            for (const role in wanted[at]) {
                if (row[role] !== wanted[at][role]) {
                    cardRows.set(at, wanted[at])
                    break
                }
            }
        }
    }

    ListModel {
        id: cardRows
    }

    function takeLatestCards() {
        if ((!pressWatch.active || pressLost) && applicationCards !== latestCards)
            applicationCards = latestCards
    }

    function takeLatestCardsLater() {
        Qt.callLater(page.takeLatestCards)
    }

    onLatestCardsChanged: takeLatestCards()

    // Sees every press on the page beside the control that takes it: above the cards, since a
    // press goes to the topmost items first and ends with the control that accepts it; this
    // handler only watches and leaves the press to them.
    Item {
        anchors.fill: parent
        z: 1

        PointHandler {
            id: pressWatch
            onActiveChanged: {
                page.pressLost = false
                if (!active)
                    Qt.callLater(page.takeLatestCardsLater)
            }
        }
    }

    // A window hidden or minimised while a press is held never sees its release (the display
    // sends it elsewhere), and the handler stays active: that press is over, or the page would
    // keep the old list, and hold back every later one, until the next click on it.
    property bool pressLost: false
    Connections {
        target: page.Window.window
        function onVisibilityChanged(visibility) {
            if (pressWatch.active && (visibility === Window.Hidden || visibility === Window.Minimized)) {
                page.pressLost = true
                page.takeLatestCards()
            }
        }
    }

    function openAddApplicationDialog() {
        addApplicationDialog.open()
    }

    function valueOf(entry, key) {
        const v = entry ? entry[key] : undefined
        return v === undefined || v === null ? "" : String(v)
    }

    function descriptionFor(entry) {
        i18n.language
        const key = valueOf(entry, "descriptionKey")
        const productId = valueOf(entry, "productId")
        const cardKey = "productCardDesc_" + productId
        if (key !== "") {
            const text = i18n.t(key, i18n.language)
            if (text && text !== key)
                return text
            const cardText = i18n.t(cardKey, i18n.language)
            if (cardText && cardText !== cardKey)
                return cardText
        }
        if (productId !== "")
            return i18n.t(cardKey, i18n.language)
        return valueOf(entry, "folder")
    }

    Component.onCompleted: {
        applicationCards = latestCards
        forceActiveFocus()
    }

    Connections {
        target: launcherController
        function onCurrentPageChanged() {
            if (launcherController.currentPage !== "applications")
                return
            launcherController.refresh()
            page.forceActiveFocus()
            productCatalogService.pollDownloadJobs()
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: themeManager.sectionSpacing

        ScrollView {
            id: scrollView
            objectName: "cardsScrollView"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            padding: 0
            ScrollBar.horizontal.policy: ScrollBar.AlwaysOff
            contentWidth: availableWidth

            ColumnLayout {
                id: cardColumn
                width: page.width
                spacing: themeManager.cardSpacing

                InstallSearchPanel {
                    id: installSearchPanel
                    objectName: "installSearchPanel"
                    Layout.fillWidth: true
                    Layout.leftMargin: 15
                    Layout.rightMargin: themeManager.pagePadding
                    Layout.topMargin: 7
                    Layout.preferredHeight: implicitHeight
                    visible: active
                }

                Repeater {
                    id: cardRepeater
                    objectName: "cardRepeater"
                    model: cardRows

                    // A card that goes is taken out of the column at once and freed a turn later,
                    // but Qt 6.4's layout keeps it among its items until its next layout pass: a
                    // width change before that pass (the window resized as a card goes) read the
                    // freed card. The column takes its items again as soon as a card goes.
                    property int laidOutCount: 0
                    onCountChanged: {
                        if (count < laidOutCount)
                            cardColumn.ensurePolished()
                        laidOutCount = count
                    }

                    delegate: ApplicationProductCard {
                        required property var model
                        required property int index

                        Layout.fillWidth: true
                        Layout.preferredHeight: implicitHeight
                        Layout.leftMargin: 15
                        Layout.rightMargin: themeManager.pagePadding
                        Layout.topMargin: index === 0 && !installSearchPanel.active ? 7 : 0
                        onScreen: y + height + page.drawMargin > scrollView.contentItem.contentY
                                  && y - page.drawMargin < scrollView.contentItem.contentY + scrollView.height
                        productId: page.valueOf(model, "productId")
                        productName: page.valueOf(model, "productName") !== ""
                                     ? page.valueOf(model, "productName") : page.valueOf(model, "product")
                        description: page.descriptionFor(model)
                        installId: page.valueOf(model, "installId")
                        installPath: page.valueOf(model, "path")
                        shortcutName: page.valueOf(model, "shortcutName")
                        installVersion: page.valueOf(model, "version")
                        installed: !!model.installed
                        comingSoon: !!model.comingSoon
                        onInstallRequested: (productId, productName, installPath, newVersion, sizeText) =>
                            productInstallDialog.openFor(productId, productName, installPath, newVersion, sizeText)
                    }
                }

                Item {
                    Layout.fillWidth: true
                    Layout.preferredHeight: themeManager.sectionSpacing
                }
            }
        }
    }

    AddApplicationDialog {
        id: addApplicationDialog
        objectName: "addApplicationDialog"
    }

    ProductInstallDialog {
        id: productInstallDialog
        objectName: "productInstallDialog"
    }
}
