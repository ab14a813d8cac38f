import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Window
import Quorentix.Launcher
import "shell/FocusReveal.js" as FocusReveal

// The launcher's main window: a frameless window that draws its own title bar, sidebar and
// content header above a stack of five pages. It is fitted and centred at start, keeps its
// windowed geometry in the settings, words and shows the update notices, installs a downloaded
// launcher update silently when asked to, and guards the quit while downloads run. Closing it
// hides it to the tray; the launcher quits through requestExplicitQuit (the tray's exit) or when
// the updater has asked it to quit.
ApplicationWindow {
    id: window

    readonly property int designWidth: 1440
    readonly property int designHeight: 900
    readonly property int designMinWidth: 1100
    readonly property int designMinHeight: 640
    readonly property int hardMinWidth: 720
    readonly property int hardMinHeight: 480
    readonly property int screenMargin: 12

    readonly property bool compactHeight: height > 0 && height < 740
    readonly property bool compactWidth: width > 0 && width < 1280
    readonly property int effectiveSidebarWidth: compactWidth ? 200 : themeManager.sidebarWidth
    readonly property int effectiveTopBarHeight: compactHeight ? 56 : themeManager.topBarHeight
    readonly property int effectivePagePadding: compactHeight ? 10 : themeManager.pagePadding
    readonly property bool occupyingScreen: visibility === Window.Maximized || visibility === Window.FullScreen
    readonly property bool updateOperationActive: {
        const launcherDownload = updateService.downloadActive
        const productJobs = productCatalogService.activeDownloadProductIds.length > 0
        return launcherDownload || productJobs
    }
    // Every input is read before anything is decided, so the binding follows all of them.
    readonly property bool launcherSelfUpdateActive: {
        const waiting = launcherAutoInstallRetry.running
        const ready = updateService.updateReadyToInstall
        const inFlight = updateService.backgroundDownloadInFlight()
        const installing = updateService.jobStatusKey() === "updateStatusInstalling"
        return waiting || ready || inFlight || installing
    }
    readonly property alias blurCaptureItem: windowChrome

    property bool openedCentered: false
    property int lastUpdateNoticeTab: 0
    property bool dbBlockNoticeShown: false
    // The visibility before the latest change: a restore from maximised is told apart by it.
    property int previousVisibility: Window.Hidden
    // Set between a restore from maximised and the deferred re-apply of the stored geometry: the
    // window still holds the maximised rectangle then, which must never be stored as windowed.
    property bool restoringWindowed: false

    // Until the fit has run (a turn after the window is shown) the window has this size: on a
    // small screen its first frame already has the compact metrics it keeps.
    width: startSize(Math.min(Screen.width, Screen.desktopAvailableWidth),
                     Math.min(Screen.height, Screen.desktopAvailableHeight)).width
    height: startSize(Math.min(Screen.width, Screen.desktopAvailableWidth),
                      Math.min(Screen.height, Screen.desktopAvailableHeight)).height
    minimumWidth: hardMinWidth
    minimumHeight: hardMinHeight
    visible: true
    flags: Qt.Window | Qt.FramelessWindowHint
    color: "transparent"
    font.family: themeManager.fontFamily
    title: i18n.t("launcherTitle", i18n.language) + " v" + launcherController.version

    function retitle() {
        title = Qt.binding(function() { return i18n.t("launcherTitle", i18n.language) + " v" + launcherController.version })
    }

    // The size the fit gives the window in a work area of the given size: the design size, at
    // most the area less its margins; the design size while no area is known.
    function startSize(areaWidth, areaHeight) {
        const within = function(area, design) {
            return area > 0 ? Math.min(design, Math.max(1, area - 2 * screenMargin)) : design
        }
        return Qt.size(within(areaWidth, designWidth), within(areaHeight, designHeight))
    }

    function tr(key) {
        return i18n.t(key, i18n.language)
    }

    // Fills the first "%1" and then the first "%2" of a template in one pass, so that a value
    // that itself holds "%2" (a product name from the catalogue) is never substituted again.
    function fill(template, first, second) {
        let out = ""
        let rest = String(template)
        const values = [first, second]
        const marks = ["%1", "%2"]
        const positions = marks.map(function(m) { return rest.indexOf(m) })
        let cursor = 0
        const order = [0, 1].filter(function(i) { return positions[i] >= 0 && values[i] !== undefined })
                             .sort(function(a, b) { return positions[a] - positions[b] })
        for (const i of order) {
            out += rest.substring(cursor, positions[i]) + String(values[i])
            cursor = positions[i] + 2
        }
        return out + rest.substring(cursor)
    }

    // ---- frame and geometry -------------------------------------------------------------

    function isOccupying() {
        return window.visibility === Window.Maximized || window.visibility === Window.FullScreen
    }

    function isAway() {
        return window.visibility === Window.Minimized || window.visibility === Window.Hidden || !window.visible
    }

    function fitToScreen() {
        if (isOccupying())
            return
        windowFit.fit(designWidth, designHeight, designMinWidth, designMinHeight, screenMargin)
        openedCentered = true
        persistWindowedGeometry()
    }

    function scheduleFitToScreen() {
        windowFit.attach(window)
        if (isOccupying())
            return
        Qt.callLater(fitToScreen)
        fitRetryTimer.restart()
    }

    function bringToFront() {
        if (window.visibility === Window.Minimized)
            window.showNormal()
        window.show()
        window.raise()
        window.requestActivate()
    }

    function hasStoredWindowedGeometry() {
        const g = themeManager.windowedGeometry
        if (!g || typeof g !== "object")
            return false
        const w = Number(g.width || 0)
        const h = Number(g.height || 0)
        return w >= hardMinWidth && h >= hardMinHeight
    }

    function applyStoredWindowedGeometry() {
        if (isOccupying())
            return false
        if (!hasStoredWindowedGeometry())
            return false
        windowFit.attach(window)
        const g = themeManager.windowedGeometry
        let x = Number(g.x || 0)
        let y = Number(g.y || 0)
        let w = Number(g.width)
        let h = Number(g.height)
        const area = windowFit.workArea
        if (area.width > 0 && area.height > 0) {
            w = Math.min(w, area.width)
            h = Math.min(h, area.height)
            x = Math.max(area.x, Math.min(x, area.x + area.width - w))
            y = Math.max(area.y, Math.min(y, area.y + area.height - h))
        }
        window.x = x
        window.y = y
        window.width = w
        window.height = h
        return true
    }

    function applyStoredWindowState() {
        windowFit.attach(window)
        window.showNormal()
        scheduleFitToScreen()
    }

    function persistWindowState() {
        if (isAway())
            return
        // Read from the window itself: in a visibility handler the bound member may lag behind.
        themeManager.windowMaximized = isOccupying()
        persistWindowedGeometry()
    }

    function persistWindowedGeometry() {
        if (isOccupying() || isAway() || restoringWindowed)
            return
        if (window.width < hardMinWidth || window.height < hardMinHeight)
            return
        themeManager.setWindowedGeometry(window.x, window.y, window.width, window.height)
    }

    function returnToWindowed() {
        if (openedCentered && applyStoredWindowedGeometry())
            return
        scheduleFitToScreen()
    }

    // Runs one turn after a restore from maximised: the window manager has given the window its
    // normal state by then, and the stored windowed geometry goes back on.
    function finishRestoreFromMaximized() {
        restoringWindowed = false
        if (window.visibility !== Window.Windowed)
            return
        returnToWindowed()
    }

    onVisibilityChanged: function(visibility) {
        const before = previousVisibility
        previousVisibility = visibility
        const leavingScreen = (before === Window.Maximized || before === Window.FullScreen)
                              && visibility === Window.Windowed
        if (leavingScreen) {
            // x, y, width and height still hold the maximised rectangle here: store only the
            // flag; the windowed geometry was stored before maximising.
            themeManager.windowMaximized = false
            restoringWindowed = true
            Qt.callLater(finishRestoreFromMaximized)
            return
        }
        persistWindowState()
        if (visibility === Window.Windowed)
            returnToWindowed()
    }

    onScreenChanged: {
        if (isOccupying())
            return
        if (openedCentered && applyStoredWindowedGeometry())
            return
        scheduleFitToScreen()
    }

    // A control reached with Tab is scrolled into view on every page. A turn later: the control
    // has then taken the focus with its reason, and a press that focused it is not scrolled away.
    onActiveFocusItemChanged: {
        noteFocusLeft()
        const item = activeFocusItem
        Qt.callLater(function() {
            // The window may be gone by then (closed in the same turn).
            if (!item || !window || window.activeFocusItem !== item)
                return
            if (window.focusHolder === item)
                window.focusHolderRinged = window.ringShown(item)
            if (FocusReveal.cameFromKeyboard(item))
                FocusReveal.reveal(item, 10)
        })
    }

    // The item that holds the focus and whether it shows its ring, kept while it holds it: when it
    // loses the focus, its page keeps how it was left. Per page, the last item that lost the focus
    // there is the one the page gives it back to.
    property Item focusHolder: null
    property bool focusHolderRinged: false
    property var pageFocusLeft: []

    function ringShown(item) {
        if (!item || !item.activeFocus)
            return false
        if (item.visualFocus !== undefined)
            return item.visualFocus
        return item.focusReason === Qt.TabFocusReason || item.focusReason === Qt.BacktabFocusReason
               || item.focusReason === Qt.ShortcutFocusReason
    }

    function pageIndexOf(item) {
        for (let p = item; p; p = p.parent) {
            if (p.parent !== pageStack)
                continue
            for (let i = 0; i < pageStack.children.length; ++i)
                if (pageStack.children[i] === p)
                    return i
        }
        return -1
    }

    function noteFocusLeft() {
        const left = focusHolder
        if (left && left !== activeFocusItem) {
            const index = pageIndexOf(left)
            if (index >= 0) {
                const record = pageFocusLeft.slice()
                record[index] = { item: left, ringed: focusHolderRinged }
                pageFocusLeft = record
            }
        }
        focusHolder = activeFocusItem
        focusHolderRinged = ringShown(activeFocusItem)
    }

    Connections {
        target: window.focusHolder
        ignoreUnknownSignals: true
        function onVisualFocusChanged() {
            const item = window.focusHolder
            if (item && item.activeFocus)
                window.focusHolderRinged = item.visualFocus === true
        }
    }

    // A page shown again gives the focus back to the control that had it when the page was left.
    // Keys work that control now, so it shows its ring as after Tab when the user had reached it
    // from the keyboard (it showed its ring when the page was left). A control that had it from a
    // press does not keep it: Space would work a button that shows nothing (a card's Close), and
    // the user who clicked it never chose it for the keys; the page takes the focus instead, with
    // no ring and its scroll position kept, and Tab walks on from its start. A text field keeps a
    // caret the user sees, and is given back as it was.
    function ringRestoredFocus(page) {
        const item = window.activeFocusItem
        if (!item || item === page || item.focusReason === undefined)
            return
        let inPage = false
        for (let p = item.parent; p && !inPage; p = p.parent)
            inPage = p === page
        if (!inPage)
            return
        const left = pageFocusLeft[pageIndexOf(item)]
        if (left && left.item === item && left.ringed) {
            if (!item.visualFocus)
                item.focusReason = Qt.TabFocusReason
            return
        }
        if (item.visualFocus === undefined)
            return
        // Each step hands the focus to the scope around the item that held it, up to the page.
        for (let i = 0; i < 64 && window.activeFocusItem && window.activeFocusItem !== page; ++i)
            window.activeFocusItem.focus = false
    }

    onXChanged: geometrySaveTimer.restart()
    onYChanged: geometrySaveTimer.restart()
    onWidthChanged: geometrySaveTimer.restart()
    onHeightChanged: geometrySaveTimer.restart()

    Component.onCompleted: {
        // The start size is taken once: a later change of screen is the fit's to answer.
        width = width
        height = height
        applyStoredWindowState()
    }

    Timer {
        id: fitRetryTimer
        objectName: "fitRetryTimer"
        interval: 100
        repeat: false
        onTriggered: {
            if (window.isOccupying())
                return
            if (window.openedCentered && window.applyStoredWindowedGeometry())
                return
            window.fitToScreen()
        }
    }

    Timer {
        id: geometrySaveTimer
        interval: 250
        repeat: false
        onTriggered: window.persistWindowedGeometry()
    }

    Connections {
        target: themeManager
        function onUiLanguageChanged() { window.retitle() }
    }

    Connections {
        target: i18n
        function onLanguageChanged() { window.retitle() }
    }

    // ---- layout -------------------------------------------------------------------------

    Rectangle {
        id: windowChrome
        objectName: "windowChrome"
        anchors.fill: parent
        clip: true
        color: themeManager.bgMain
        gradient: Gradient {
            GradientStop { position: 0.0; color: themeManager.bgGradientTop }
            GradientStop { position: 1.0; color: themeManager.bgGradientBottom }
        }

        ColumnLayout {
            anchors.fill: parent
            spacing: 0

            TopBar {
                id: topBar
                objectName: "topBar"
                Layout.fillWidth: true
                Layout.preferredHeight: window.effectiveTopBarHeight
            }

            RowLayout {
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.leftMargin: window.effectivePagePadding
                Layout.rightMargin: window.effectivePagePadding
                Layout.bottomMargin: window.effectivePagePadding
                spacing: themeManager.cardSpacing

                GlassPanel {
                    objectName: "sidebarPanel"
                    flatSurface: true
                    Layout.preferredWidth: window.effectiveSidebarWidth
                    Layout.minimumWidth: window.effectiveSidebarWidth
                    Layout.maximumWidth: window.effectiveSidebarWidth
                    Layout.fillHeight: true

                    Sidebar {
                        objectName: "sidebar"
                    }
                }

                GlassPanel {
                    objectName: "contentPanel"
                    Layout.fillWidth: true
                    Layout.fillHeight: true

                    ColumnLayout {
                        anchors.fill: parent
                        spacing: 0

                        ContentHeader {
                            objectName: "contentHeader"
                            Layout.fillWidth: true
                            onAddApplicationRequested: applicationsPage.openAddApplicationDialog()
                        }

                        StackLayout {
                            id: pageStack
                            objectName: "pageStack"
                            Layout.fillWidth: true
                            Layout.fillHeight: true
                            currentIndex: {
                                const index = ["applications", "updates", "news", "settings", "about"]
                                                  .indexOf(launcherController.currentPage)
                                return index < 0 ? 0 : index
                            }
                            // A page left behind keeps the control that had the focus, hidden,
                            // and keys would still work it (Space on a card's Uninstall). The
                            // focus goes into the page shown; Tab walks on from there. Given
                            // within the window's scope only: a dialog open meanwhile keeps it,
                            // and hands it to the page shown when it closes.
                            onCurrentIndexChanged: {
                                const shown = children[currentIndex]
                                if (!shown)
                                    return
                                shown.focus = true
                                window.ringRestoredFocus(shown)
                            }

                            ApplicationsPage { id: applicationsPage; objectName: "applicationsPage" }

                            // Built when first shown and kept from then on: the window maps
                            // sooner and many starts never open them. What a page does on being
                            // shown it also does when it is built by that showing.
                            LazyPage {
                                id: updatesSlot
                                objectName: "updatesPageLoader"
                                sourceComponent: UpdatesPage { objectName: "updatesPage" }
                            }
                            LazyPage {
                                objectName: "newsPageLoader"
                                sourceComponent: NewsPage { objectName: "newsPage" }
                            }
                            LazyPage {
                                objectName: "settingsPageLoader"
                                sourceComponent: SettingsPage { objectName: "settingsPage" }
                            }
                            LazyPage {
                                objectName: "aboutPageLoader"
                                sourceComponent: AboutPage { objectName: "aboutPage" }
                            }
                        }
                    }
                }
            }
        }

        Rectangle {
            objectName: "windowOutline"
            anchors.fill: parent
            color: "transparent"
            border.width: 1
            border.color: themeManager.borderSoft
        }

        // Above the whole content: a double or triple click does one thing wherever it lands,
        // also where its first press answered a dialog that then uncovered the spot.
        ClickRunGuard {
            id: clickRunGuard
            objectName: "clickRunGuard"
            anchors.fill: parent
        }
    }

    // A press on an open dialog tells the guard above the content, which then takes the presses
    // that reach it within the double-click interval wherever they land: they reach it only once
    // that press has answered and closed the dialog. The overlay sees every press of the window
    // while a popup is shown, before the popup does; the guard is handed the dialog's press clock,
    // which has the press's time once the dialog has had it. A dialog that closes by itself, or
    // from the keyboard, lets the next press through as before.
    Connections {
        target: window.Overlay.overlay
        function onPressed() {
            const clock = window.shownDialogPressClock()
            if (clock)
                clickRunGuard.dialogPressed(clock)
        }
    }

    // The press clock of the topmost dialog that stands open (not fading out), or null: its popup
    // item holds the dialog's dim layer and still contains the points it covers. A popup shown
    // later stands above those before it.
    function shownDialogPressClock() {
        const overlay = window.Overlay.overlay
        for (let i = overlay ? overlay.children.length - 1 : -1; i >= 0; --i) {
            const popup = overlay.children[i]
            if (!popup.visible || popup.containmentMask !== null)
                continue
            for (let j = 0; j < popup.children.length; ++j) {
                const content = popup.children[j]
                let dimmed = false
                let clock = null
                for (let k = 0; k < content.children.length; ++k) {
                    const part = content.children[k]
                    dimmed = dimmed || part.objectName === "dimLayer"
                    if (part.objectName === "doubleClickGuard")
                        clock = part.pressClock
                }
                if (dimmed && clock)
                    return clock
            }
        }
        return null
    }

    // ---- update notices and the silent launcher install --------------------------------

    function showUpdateNotice(title, message, confirmLabel, cancelLabel, action, kind) {
        updateNoticeDialog.kind = kind ? kind : ""
        updateNoticeDialog.titleText = title
        updateNoticeDialog.messageText = message
        updateNoticeDialog.confirmText = confirmLabel
        const withCancel = typeof cancelLabel === "string" && cancelLabel !== ""
        updateNoticeDialog.showCancel = withCancel
        updateNoticeDialog.cancelText = withCancel ? cancelLabel : tr("cancel")
        updateNoticeDialog.confirmAction = typeof action === "function" ? action : null
        bringToFront()
        if (!updateNoticeDialog.opened)
            updateNoticeDialog.open()
    }

    function presentUpdateNotice(title, message, tabIndex) {
        lastUpdateNoticeTab = tabIndex
        trayController.showMessage(title, message, true)
        showUpdateNotice(title, message, tr("viewUpdate"), tr("later"),
                         function() { window.openUpdatesFromNotice(tabIndex) },
                         tabIndex === 1 ? "launcherUpdate" : "")
    }

    function openUpdatesFromNotice(tabIndex) {
        showUpdatesTab(tabIndex)
        launcherController.navigateTo("updates")
    }

    // The updates page is built on demand: choosing its tab builds it first.
    function showUpdatesTab(tabIndex) {
        updatesSlot.build().activeTab = tabIndex
    }

    function noticeIsStale(kind) {
        if (kind === "productUpdate")
            return productCatalogService.availableUpdateCount === 0
                   && productCatalogService.activeDownloadProductIds.length === 0
        if (kind === "launcherUpdate")
            return !updateService.updateAvailable && !updateService.updateReadyToInstall
                   && updateService.jobStatusKey() !== "updateStatusInstalling"
        return false
    }

    function maybeDismissStaleNotice() {
        if (!updateNoticeDialog.opened)
            return
        if (noticeIsStale(updateNoticeDialog.kind))
            updateNoticeDialog.close()
    }

    function productListText(names, versions, oneKey, manyKey) {
        const list = names ? names : []
        if (list.length === 1)
            return fill(tr(oneKey), list[0], versions && versions.length > 0 ? versions[0] : "")
        return fill(tr(manyKey), list.join(", "))
    }

    function maybeAutoInstallLauncher(version) {
        if (!updateService.autoUpdateLauncher || !updateService.silentUpdateDownload)
            return
        if (updateService.jobStatusKey() !== "updateStatusReady")
            return
        // A quit the user asked for stands: the install (which starts the launcher again) waits
        // for the next start, where the update is offered as ready.
        if (activeOperationExitDialog.awaitingAnswer)
            return
        if (updateOperationActive) {
            launcherAutoInstallRetry.restart()
            return
        }
        launcherAutoInstallRetry.stop()
        trayController.showMessage(tr("updateNotificationTitle"), fill(tr("launcherAutoUpdateRestarting"), version), true)
        Qt.callLater(function() { updateService.startUpdate(true) })
    }

    Timer {
        id: launcherAutoInstallRetry
        objectName: "launcherAutoInstallRetry"
        interval: 15000
        repeat: true
        onTriggered: {
            if (!updateService.autoUpdateLauncher || !updateService.silentUpdateDownload
                    || updateService.jobStatusKey() !== "updateStatusReady") {
                stop()
                return
            }
            if (window.updateOperationActive)
                return
            window.maybeAutoInstallLauncher(updateService.remoteVersion)
        }
    }

    function onManualCheckFinished(updatesAvailable, errorKey, upToDateKey) {
        if (errorKey) {
            showUpdateNotice(tr("checkUpdates"), tr(errorKey), tr("ok"), "", null, "")
            return
        }
        if (updatesAvailable)
            return
        showUpdateNotice(tr("checkUpdates"), tr(upToDateKey), tr("ok"), "", null, "")
    }

    Connections {
        target: productCatalogService

        function onProductUpdatesFound(names, versions) {
            const silent = productCatalogService.silentProductDownload && productCatalogService.updaterAvailable
            const autoDownloading = silent || productCatalogService.activeDownloadProductIds.length > 0
            const message = autoDownloading
                ? window.productListText(names, versions, "productUpdateDownloadingOne", "productUpdateDownloadingMany")
                : window.productListText(names, versions, "productUpdateAvailableOne", "productUpdateAvailableMany")
            const title = window.tr("updateNotificationTitle")
            window.lastUpdateNoticeTab = 0
            trayController.showMessage(title, message, true)
            if (window.launcherSelfUpdateActive || silent)
                return
            if (!autoDownloading && productCatalogService.availableUpdateCount === 0)
                return
            if (autoDownloading) {
                window.showUpdateNotice(title, message, window.tr("viewUpdate"), window.tr("later"),
                                        function() { window.openUpdatesFromNotice(0) }, "productUpdate")
            } else {
                window.showUpdateNotice(title, message, window.tr("updateInstallNow"), window.tr("later"),
                                        function() {
                                            productCatalogService.installAvailableUpdates()
                                            window.openUpdatesFromNotice(0)
                                        }, "productUpdate")
            }
        }

        function onProductUpdatesInstalled(names, versions) {
            const message = window.productListText(names, versions, "productUpdateInstalledOne",
                                                   "productUpdateInstalledMany")
            const title = window.tr("updateInstalledTitle")
            window.lastUpdateNoticeTab = 0
            trayController.showMessage(title, message, true)
            window.showUpdateNotice(title, message, window.tr("openApplications"), window.tr("close"),
                                    function() { launcherController.navigateTo("applications") }, "")
        }

        function onManualCheckCompleted(updatesAvailable, errorKey) {
            window.onManualCheckFinished(updatesAvailable, errorKey, "noProductUpdatesNow")
        }

        function onStateChanged() { window.maybeDismissStaleNotice() }
    }

    Connections {
        target: updateService

        function onLauncherUpdateFound(version) {
            window.presentUpdateNotice(window.tr("updateNotificationTitle"),
                                       window.fill(window.tr("launcherUpdateAvailable"), version), 1)
        }

        function onLauncherUpdateReadyToInstall(version) {
            window.lastUpdateNoticeTab = 1
            if (updateService.autoUpdateLauncher && updateService.silentUpdateDownload) {
                window.maybeAutoInstallLauncher(version)
                return
            }
            const title = window.tr("updateNotificationTitle")
            const message = window.fill(window.tr("launcherUpdateReadyMessage"), version)
            trayController.showMessage(title, message, true)
            window.showUpdateNotice(title, message, window.tr("restartAndInstall"), window.tr("later"),
                                    function() { updateService.startUpdate() }, "launcherUpdate")
        }

        function onLauncherUpdateInstalled(version) {
            window.lastUpdateNoticeTab = 1
            const title = window.tr("updateInstalledTitle")
            const message = window.fill(window.tr("launcherUpdateInstalledMessage"), version)
            trayController.showMessage(title, message, true)
            window.showUpdateNotice(title, message, window.tr("openLauncher"), window.tr("close"), null, "")
        }

        function onManualCheckCompleted(updatesAvailable, errorKey) {
            window.onManualCheckFinished(updatesAvailable, errorKey, "updateUpToDate")
        }

        function onStateChanged() { window.maybeDismissStaleNotice() }
    }

    Connections {
        target: trayController
        function onOpenUpdatesRequested() { window.showUpdatesTab(window.lastUpdateNoticeTab) }
    }

    ModalBlurDialog {
        id: updateNoticeDialog
        objectName: "updateNoticeDialog"

        property var confirmAction: null
        property string kind: ""

        cardWidth: overlayWidth > 48 ? Math.min(460, overlayWidth - 48) : 460

        // Cleared when the close is asked for, not when it ends: a notice refilled during the
        // fade-out keeps the kind it was given.
        onAboutToHide: kind = ""
        onConfirmed: {
            const action = confirmAction
            if (action)
                action()
        }
    }

    // ---- quit guard and window dialogs ------------------------------------------------

    function showAndActivate() {
        window.show()
        window.raise()
        window.requestActivate()
    }

    // Hides to the tray; where no tray host exists the window is minimised instead, so that
    // it stays reachable without a second start.
    function hideToTray() {
        const trayMissing = typeof trayController.trayAvailable === "function" && !trayController.trayAvailable()
        if (trayMissing)
            window.showMinimized()
        else
            window.hide()
    }

    function requestExplicitQuit() {
        if (launcherController.shouldQuitForUpdate() || !updateOperationActive) {
            Qt.quit()
            return
        }
        showAndActivate()
        activeOperationExitDialog.awaitingAnswer = true
        activeOperationExitDialog.open()
    }

    // The quit question asks only about running work. Work that ends before the answer leaves
    // nothing to ask about: the quit goes ahead as it does when nothing runs, instead of leaving
    // the question open (where the notice of the finished update covers it and takes the click
    // meant for its buttons). Decided a turn later: a job that ends as the next one starts is no end.
    onUpdateOperationActiveChanged: {
        if (!updateOperationActive && activeOperationExitDialog.awaitingAnswer)
            Qt.callLater(window.quitOnceWorkHasEnded)
    }

    function quitOnceWorkHasEnded() {
        if (updateOperationActive || !activeOperationExitDialog.awaitingAnswer)
            return
        activeOperationExitDialog.awaitingAnswer = false
        activeOperationExitDialog.close()
        Qt.quit()
    }

    onClosing: function(close) {
        if (launcherController.shouldQuitForUpdate()) {
            close.accepted = true
            Qt.quit()
            return
        }
        close.accepted = false
        persistWindowState()
        hideToTray()
    }

    ModalBlurDialog {
        id: activeOperationExitDialog
        objectName: "activeOperationExitDialog"

        // The three buttons on one line: whole pixels each (the row places them at whole pixels),
        // the two gaps, the card's margins and a pixel to spare.
        readonly property real neededWidth: Math.max(420, Math.ceil(stopExitBtn.implicitWidth)
                                                          + Math.ceil(exitContinueBtn.implicitWidth)
                                                          + Math.ceil(stayBtn.implicitWidth) + 16 + 36 + 1)

        // From the quit request until an answer: the request still stands while this is true.
        property bool awaitingAnswer: false

        titleText: window.tr("operationContinuesTitle")
        messageText: window.tr("operationContinuesOnExit")
        standardButtons: false
        closePolicy: Popup.NoAutoClose
        cardWidth: overlayWidth > 48 ? Math.min(neededWidth, overlayWidth - 48) : neededWidth

        Flow {
            objectName: "exitButtons"
            Layout.fillWidth: true
            spacing: 8
            layoutDirection: Qt.RightToLeft

            PrimaryButton {
                id: stopExitBtn
                objectName: "stopExitBtn"
                text: window.tr("stopAndExit")
                onClicked: {
                    activeOperationExitDialog.awaitingAnswer = false
                    activeOperationExitDialog.close()
                    productCatalogService.cancelAllActiveDownloads()
                    updateService.cancelUpdate()
                    Qt.quit()
                }
            }

            SecondaryButton {
                id: exitContinueBtn
                objectName: "exitContinueBtn"
                text: window.tr("exitContinueDownload")
                onClicked: {
                    activeOperationExitDialog.awaitingAnswer = false
                    activeOperationExitDialog.close()
                    Qt.quit()
                }
            }

            SecondaryButton {
                id: stayBtn
                objectName: "stayBtn"
                text: window.tr("stay")
                onClicked: {
                    activeOperationExitDialog.awaitingAnswer = false
                    activeOperationExitDialog.close()
                }
            }
        }
    }

    ModalBlurDialog {
        id: errorDialog
        objectName: "errorDialog"
        titleText: window.tr("error")
        confirmText: window.tr("ok")
        showCancel: false
        cardWidth: overlayWidth > 48 ? Math.min(420, overlayWidth - 48) : 420
    }

    ModalBlurDialog {
        id: closeProductDialog
        objectName: "closeProductDialog"

        property string productName: ""
        property string closeReason: "user"

        titleText: productName
        messageText: {
            const language = i18n.language
            const key = closeReason === "uninstall" ? "closeProductUninstallPrompt"
                      : closeReason === "update" ? "closeProductUpdatePrompt" : "closeProductSavePrompt"
            return window.fill(i18n.t(key, language), productName)
        }
        cancelText: window.tr("cancel")
        confirmText: window.tr("closeAndSave")
        closePolicy: Popup.NoAutoClose
        cardWidth: overlayWidth > 48 ? Math.min(460, overlayWidth - 48) : 460
        onConfirmed: launcherController.confirmProductClose()
        onCancelled: launcherController.cancelProductClose()
    }

    ModalBlurDialog {
        id: forceCloseProductDialog
        objectName: "forceCloseProductDialog"

        property string productName: ""

        titleText: productName
        messageText: window.fill(i18n.t("forceCloseProductPrompt", i18n.language), productName)
        cancelText: window.tr("cancel")
        confirmText: window.tr("forceClose")
        closePolicy: Popup.NoAutoClose
        cardWidth: overlayWidth > 48 ? Math.min(460, overlayWidth - 48) : 460
        onConfirmed: launcherController.confirmForceProductClose()
        onCancelled: launcherController.cancelForceProductClose()
    }

    Connections {
        target: launcherController

        function onErrorOccurred(message) {
            errorDialog.messageText = window.tr(message)
            if (!errorDialog.opened)
                errorDialog.open()
        }

        function onProductCloseConfirmationRequested(productName, reason) {
            closeProductDialog.productName = productName
            closeProductDialog.closeReason = reason ? reason : "user"
            window.showAndActivate()
            closeProductDialog.open()
        }

        function onForceProductCloseConfirmationRequested(productName) {
            forceCloseProductDialog.productName = productName
            window.showAndActivate()
            forceCloseProductDialog.open()
        }

        function onProductCloseCompleted() {
            closeProductDialog.close()
            forceCloseProductDialog.close()
        }
    }

    Connections {
        target: networkStatus

        function onConnectivityChanged() {
            if (networkStatus.networkIssueKey === "networkBlocksDatabase") {
                if (window.dbBlockNoticeShown)
                    return
                window.dbBlockNoticeShown = true
                window.showUpdateNotice(window.tr("networkBlocksDatabaseTitle"), window.tr("networkBlocksDatabase"),
                                        window.tr("ok"), "", null, "")
                return
            }
            if (networkStatus.databaseReachable && networkStatus.isOnline)
                window.dbBlockNoticeShown = false
        }
    }
}
