import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quorentix.Launcher

// Product and launcher updates on two tabs. Every card value is bound to a list role or a service
// property and every card request becomes one service call. Opening the page only re-reads local
// state; network checks run at start-up, in the background or after a click on a check button.
Item {
    id: page

    // 0: products, 1: the launcher. The main window may set it before it navigates here.
    property int activeTab: 0
    // UpdateService offers the launcher job's key as a call, so it is read again on every state
    // change of the service.
    property string launcherJobStatusKey: updateService.jobStatusKey()

    readonly property bool testChannel: updateService.testUpdateChannel
    readonly property bool lightTheme: themeManager.effectiveTheme === "light"

    function tr(key) {
        return i18n.t(key, i18n.language)
    }

    function statusText() {
        if (activeTab === 0 && productCatalogService.statusMessage !== "") {
            // A message about particular products names them.
            const message = tr(productCatalogService.statusMessage)
            const products = productCatalogService.statusProducts
            return products === "" ? message
                                   : tr("productStatusFor").replace("%2", message).replace("%1", products)
        }
        if (activeTab === 1 && updateService.statusMessage !== "")
            return tr(updateService.statusMessage)
        if (productCatalogService.checking || updateService.checking)
            return tr("updateChecking")
        return ""
    }

    function checkCurrentTab() {
        networkStatus.probeDatabasePortNow()
        if (activeTab === 0)
            productCatalogService.checkForUpdates()
        else
            updateService.checkForUpdates()
    }

    function readLocalState() {
        productCatalogService.syncInstallState()
        updateService.refresh()
    }

    // The window builds the page when it is first opened: that opening reads the state as well.
    Component.onCompleted: if (launcherController.currentPage === "updates") readLocalState()

    Connections {
        target: launcherController
        function onCurrentPageChanged() {
            if (launcherController.currentPage === "updates")
                page.readLocalState()
        }
    }

    Connections {
        target: updateService
        function onStateChanged() { page.launcherJobStatusKey = updateService.jobStatusKey() }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.leftMargin: 15
        anchors.bottomMargin: themeManager.pagePadding
        spacing: themeManager.sectionSpacing

        SegmentTabs {
            id: tabs
            objectName: "tabs"
            Layout.rightMargin: themeManager.pagePadding
            onTabChanged: index => { page.activeTab = index }
        }

        // The tab strip follows activeTab also after a click assigned its index.
        Binding {
            target: tabs
            property: "currentIndex"
            value: page.activeTab
        }

        Rectangle {
            objectName: "testChannelBanner"
            Layout.fillWidth: true
            Layout.rightMargin: themeManager.pagePadding
            Layout.preferredHeight: bannerText.implicitHeight + 20
            visible: page.testChannel
            radius: themeManager.cardRadius
            color: themeManager.withAlpha(themeManager.accentWarning, page.lightTheme ? 0.12 : 0.16)
            border.width: 1
            border.color: themeManager.withAlpha(themeManager.accentWarning, 0.45)

            Text {
                id: bannerText
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                anchors.leftMargin: 12
                anchors.rightMargin: 12
                text: page.tr("updateChannelTestActive")
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                font.pixelSize: 13
                color: page.lightTheme ? Qt.darker(themeManager.accentWarning, 1.15) : themeManager.accentWarning
            }
        }

        Text {
            objectName: "statusLine"
            Layout.fillWidth: true
            Layout.rightMargin: themeManager.pagePadding
            text: page.statusText()
            visible: text !== ""
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            font.pixelSize: 13
            color: themeManager.textSecondary
        }

        ScrollView {
            id: scroll
            objectName: "cardsScroll"
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: availableWidth
            ScrollBar.horizontal.policy: ScrollBar.AlwaysOff
            clip: true

            // As wide as the scroll area: the scroll bar sits in the gutter right of the cards.
            Column {
                id: cardsColumn
                width: scroll.availableWidth
                spacing: themeManager.cardSpacing

                Repeater {
                    id: productCards
                    objectName: "productCards"
                    model: productCatalogService.products

                    UpdateCard {
                        required property var model
                        required property int index

                        objectName: "productCard" + index
                        width: cardsColumn.width - themeManager.pagePadding
                        visible: page.activeTab === 0

                        productId: model.productId
                        installPath: model.installPath
                        installed: model.installed
                        updateAvailable: model.updateAvailable
                        installAvailable: model.installAvailable
                        runtimeMigrationAvailable: model.runtimeMigrationAvailable
                        localRuntimeId: model.localRuntimeId
                        remoteRuntimeId: model.remoteRuntimeId
                        installedChannelId: model.installedChannelId
                        availableChannels: model.availableChannels
                        downloadActive: model.downloadActive
                        progress: model.progress
                        speedKbps: model.speedKbps
                        queuePosition: model.queuePosition
                        queueTotal: model.queueTotal
                        jobStatusKey: model.jobStatusKey
                        checking: model.checking
                        productName: model.displayName
                        currentVersion: model.installed ? model.localVersion : page.tr("productNotInstalled")
                        newVersion: model.remoteVersion !== "" ? model.remoteVersion : "—"
                        sizeText: model.packageSizeText
                        jobStatusText: page.tr(model.jobStatusKey)
                        comingSoon: launcherController.isComingSoonProduct(model.productId)
                        changelog: {
                            if (model.releaseNotes !== "")
                                return model.releaseNotes
                            if (model.installAvailable)
                                return page.tr("productInstallHint")
                            if (model.runtimeMigrationAvailable)
                                return page.tr("runtimeMigrationHint")
                            // A product's card never speaks of the launcher: an offered update
                            // without notes says so, a copy is called current only after a check
                            // found nothing newer, and otherwise nothing is known.
                            if (model.updateAvailable)
                                return page.tr("updateAvailable")
                            if (model.upToDate)
                                return page.tr("updateUpToDate")
                            return "—"
                        }
                        updateEnabled: productCatalogService.updaterAvailable && !model.downloadActive
                        showRollback: updateService.testUpdateChannel
                        // Read again after every finished install or rollback.
                        rollbackVersion: {
                            productCatalogService.jobRevision
                            return model.installed
                                    ? productCatalogService.rollbackVersionForProduct(model.productId, model.installPath)
                                    : ""
                        }

                        onUpdateRequested: productCatalogService.installProduct(productId, installPath)
                        onCheckRequested: {
                            networkStatus.probeDatabasePortNow()
                            productCatalogService.checkForUpdatesForProduct(productId)
                        }
                        onMigrateRuntimeRequested: productCatalogService.migrateProductRuntime(productId, installPath)
                        onSwitchChannelRequested: channelId =>
                            productCatalogService.switchProductChannel(productId, channelId, installPath)
                        onPauseRequested: productCatalogService.pauseProductDownload(productId, installPath)
                        onResumeRequested: productCatalogService.resumeProductDownload(productId, installPath)
                        onCancelRequested: productCatalogService.cancelProductDownload(productId, installPath)
                        onRollbackRequested: productCatalogService.rollbackProduct(productId, installPath)
                    }
                }

                GlassPanel {
                    objectName: "emptyPanel"
                    width: cardsColumn.width - themeManager.pagePadding
                    height: emptyText.implicitHeight + 36
                    visible: page.activeTab === 0 && productCards.count === 0

                    Text {
                        id: emptyText
                        anchors.fill: parent
                        anchors.margins: 18
                        text: page.tr("productCatalogEmpty")
                        textFormat: Text.PlainText
                        wrapMode: Text.WordWrap
                        font.pixelSize: 14
                        color: themeManager.textSecondary
                    }
                }

                UpdateCard {
                    id: launcherCard
                    objectName: "launcherCard"
                    width: cardsColumn.width - themeManager.pagePadding
                    visible: page.activeTab === 1

                    showAutoUpdateSetting: true
                    productName: page.tr("launcherTitle")
                    currentVersion: updateService.localVersion
                    updaterVersion: updateService.updaterVersion
                    newVersion: updateService.remoteVersion !== "" ? updateService.remoteVersion
                                                                   : updateService.localVersion
                    sizeText: updateService.packageSizeText
                    updateAvailable: updateService.updateAvailable
                    readyToInstall: updateService.updateReadyToInstall
                    downloadActive: updateService.downloadActive
                    progress: updateService.progress
                    speedKbps: updateService.speedKbps
                    checking: updateService.checking
                    jobStatusKey: page.launcherJobStatusKey
                    jobStatusText: page.tr(page.launcherJobStatusKey)
                    changelog: {
                        if (updateService.releaseNotes !== "")
                            return updateService.releaseNotes
                        if (updateService.updateAvailable)
                            return page.tr("updateAvailable")
                        return page.tr("mockLauncherUpToDate")
                    }
                    updateEnabled: updateService.updaterAvailable && !updateService.downloadActive

                    // Not quiet: the updater shows its busy window while it replaces the launcher.
                    onUpdateRequested: updateService.startUpdate()
                    onCheckRequested: {
                        networkStatus.probeDatabasePortNow()
                        updateService.checkForUpdates()
                    }
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.rightMargin: themeManager.pagePadding

            Item { Layout.fillWidth: true }

            SecondaryButton {
                readonly property bool busy: page.activeTab === 0 ? productCatalogService.checking
                                                                  : updateService.checking
                objectName: "checkButton"
                text: busy ? page.tr("checkingStatus")
                           : page.tr(page.activeTab === 0 ? "checkAllUpdates" : "checkUpdates")
                active: busy
                enabled: !busy
                onClicked: page.checkCurrentTab()
            }
        }
    }
}
