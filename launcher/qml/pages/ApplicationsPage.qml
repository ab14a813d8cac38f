import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quorentix.Launcher

// The first page: the install search strip while a search runs, then one product card per
// installation and per product without one. The card list is read again on every registry change
// and all cards are re-created, so both installation dialogs live here, never in a card.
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
    // A rebuild re-creates every card, and a button re-created between its press and its release
    // never sees the release: the click would be lost without a trace (the registry changes often
    // in the first seconds after a start). A list held back is taken two turns after the release,
    // once the click and what it left for the next turn (a launch) have run.
    property var applicationCards: []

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
                    model: page.applicationCards

                    delegate: ApplicationProductCard {
                        required property var modelData
                        required property int index

                        Layout.fillWidth: true
                        Layout.preferredHeight: implicitHeight
                        Layout.leftMargin: 15
                        Layout.rightMargin: themeManager.pagePadding
                        Layout.topMargin: index === 0 && !installSearchPanel.active ? 7 : 0
                        onScreen: y + height + page.drawMargin > scrollView.contentItem.contentY
                                  && y - page.drawMargin < scrollView.contentItem.contentY + scrollView.height
                        productId: page.valueOf(modelData, "productId")
                        productName: page.valueOf(modelData, "productName") !== ""
                                     ? page.valueOf(modelData, "productName") : page.valueOf(modelData, "product")
                        description: page.descriptionFor(modelData)
                        installId: page.valueOf(modelData, "installId")
                        installPath: page.valueOf(modelData, "path")
                        shortcutName: page.valueOf(modelData, "shortcutName")
                        installVersion: page.valueOf(modelData, "version")
                        installed: !!modelData.installed
                        comingSoon: !!modelData.comingSoon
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
