import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "TextFill.js" as TextFill

// The right-hand part of a product card: version, update and job badges, and the actions that
// fit the product's state (install or check when not installed; launch or close, update or check,
// uninstall when installed; the job progress while the updater works on it). Every state comes
// from the services through bindings on their revision counters; the one state of its own is the
// launch-pending flag with its watchdog. The install dialog belongs to the page, so a rebuilt card
// never takes an open dialog with it: the Install button only raises installRequested.
Item {
    id: section

    property string installId: ""
    property string productId: ""
    property string productName: ""
    property string installPath: ""
    property string installVersion: ""
    property bool installed: false
    property bool showCatalogInstall: false
    property bool comingSoon: false
    property bool launchPending: false

    signal installRequested(string productId, string productName, string installPath, string newVersion,
                            string sizeText)

    readonly property bool isInstalled: installed || installId !== ""
    readonly property string displayInstallVersion: {
        launcherController.installsRevision
        if (installId !== "" || installPath !== "") {
            const live = launcherController.versionForInstall(installId, installPath)
            if (live && live !== "unknown")
                return live
        }
        return installVersion
    }
    readonly property bool appRunning: {
        launcherController.installsRevision
        if (installId !== "")
            return launcherController.isInstallRunningById(installId)
        return productId !== "" && launcherController.isProductRunning(productId)
    }
    readonly property bool productUpdateAvailable: {
        productCatalogService.jobRevision
        return productId !== "" && !comingSoon && isInstalled
               && productCatalogService.isUpdateAvailable(productId, installPath)
    }
    readonly property bool productChecking: {
        productCatalogService.jobRevision
        productCatalogService.checking
        return productId !== "" && productCatalogService.isCheckingForProduct(productId)
    }
    readonly property bool productInstallActive: {
        productCatalogService.jobRevision
        return productId !== "" && productCatalogService.isDownloadActiveForProduct(productId, installPath)
    }
    readonly property real productDownloadProgress: {
        productCatalogService.jobRevision
        return productId === "" ? 0 : productCatalogService.downloadProgressForProduct(productId, installPath)
    }
    readonly property int productDownloadSpeedKbps: {
        productCatalogService.jobRevision
        return productId === "" ? 0 : productCatalogService.downloadSpeedKbpsForProduct(productId, installPath)
    }
    readonly property var productDownloadDetail: {
        productCatalogService.jobRevision
        return productId === "" ? ({}) : productCatalogService.downloadDetailForProduct(productId, installPath)
    }
    readonly property string productJobStatusKey: {
        productCatalogService.jobRevision
        return productId === "" ? "updateStatusIdle" : productCatalogService.jobStatusKeyForProduct(productId, installPath)
    }
    readonly property int productQueuePosition: {
        productCatalogService.jobRevision
        return productId === "" ? 0 : productCatalogService.installQueuePositionForProduct(productId, installPath)
    }
    readonly property int productQueueTotal: {
        productCatalogService.jobRevision
        return productCatalogService.installQueueTotal()
    }
    readonly property bool productJobPaused: productJobStatusKey === "updateStatusPaused"
    readonly property bool productJobDownloading: productJobStatusKey === "updateStatusDownloading"
    readonly property bool productJobQueued: productJobStatusKey === "updateStatusQueued"
    readonly property bool productJobReady: productJobStatusKey === "updateStatusReady"
    readonly property bool productJobCancellable: productJobQueued || productJobDownloading || productJobPaused
                                                  || productJobReady
    readonly property bool productJobPausable: productJobDownloading || productJobPaused
    readonly property bool productJobBlocksLaunch: productInstallActive
    readonly property string availableUpdateVersion: {
        productCatalogService.checking
        return productCatalogService.remoteVersionForProduct(productId)
    }
    readonly property string availableUpdateSize: {
        productCatalogService.checking
        return productCatalogService.packageSizeTextForProduct(productId)
    }
    readonly property bool actionEnabled: {
        launcherController.installsRevision
        if (comingSoon)
            return false
        if (appRunning)
            return true
        if (productJobBlocksLaunch)
            return false
        return installId !== "" ? launcherController.canLaunchInstall(installId)
                                : launcherController.canLaunchProduct(productId)
    }
    // Buttons are measured at the widest label they can show, not the one they show now: a check
    // that starts ("Checking…") or ends must not move the card's layout back and forth.
    readonly property real actionButtonWidth: Math.max(
        widestWidth(launchButton, ["launch", "appLaunching", "close"]),
        widestWidth(updateButton, ["checkUpdates", "checkingStatus", "updateNow", "updateStatusQueued",
                                   "updateStatusDownloading", "updateStatusPaused", "updateStatusReady",
                                   "updateStatusInstalling", "updateStatusUninstalling"]),
        uninstallButton.implicitWidth)
    // The job controls hold two buttons side by side; the column widens for them rather than cut
    // their labels.
    readonly property real actionColumnWidth: Math.max(actionButtonWidth, installedJobProgress.neededWidth)
    // The status column wraps its badges and text, but no narrower than its buttons, the job
    // controls and the longest word of a badge.
    readonly property real statusMinimumWidth: {
        let w = Math.max(freshInstallProgress.neededWidth,
                         versionLine.visible ? Math.ceil(versionFont.advanceWidth(versionLine.text)) + 1 : 0,
                         installButton.visible ? installButton.implicitWidth : 0,
                         checkButton.visible && checkButton.item
                             ? widestWidth(checkButton.item, ["checkUpdates", "checkingStatus"]) : 0)
        for (const slot of [updateBadge, jobBadge]) {
            const badge = slot.item
            if (!slot.visible || !badge)
                continue
            for (const word of badge.label.split(/\s+/))
                w = Math.max(w, Math.ceil(badgeFont.advanceWidth(word)) + 2 * badge.horizontalPadding)
        }
        return w
    }
    readonly property bool showsLaunching: launchPending && !appRunning

    function tr(key) {
        return i18n.t(key, i18n.language)
    }

    // The width `button` would take with the widest of the labels named by `keys`, each drawn in
    // the bold weight a button may switch to: its own width less its label, plus that label.
    function widestWidth(button, keys) {
        i18n.language
        let widest = 0
        for (const key of keys)
            widest = Math.max(widest, boldLabelFont.advanceWidth(tr(key)))
        // A secondary button draws its label bold only while active; a primary one always.
        const shownFont = button.active === false ? labelFont : boldLabelFont
        const shown = shownFont.advanceWidth(button.text)
        return Math.ceil(button.implicitWidth - shown + widest)
    }

    function updateActionText() {
        i18n.language
        if (productChecking)
            return tr("checkingStatus")
        if (productInstallActive)
            return tr(productJobStatusKey)
        if (productUpdateAvailable)
            return tr("updateNow")
        return tr("checkUpdates")
    }

    function jobBadgeText() {
        i18n.language
        let label = tr(productJobStatusKey)
        if (productQueueTotal > 1 && productQueuePosition > 0)
            label += " " + TextFill.fill(tr("installBatchCounter"), productQueuePosition, productQueueTotal)
        return label
    }

    function doLaunch() {
        if (installId !== "")
            launcherController.launchById(installId)
        else
            launcherController.launchForProduct(productId)
    }

    function startOrStopApp() {
        if (appRunning) {
            doLaunch()
            return
        }
        if (launchPending)
            return
        launchPending = true
        launchWatchdog.restart()
        // The launch runs on this thread and may block: paint the spinner first.
        Qt.callLater(doLaunch)
    }

    function runCheck() {
        networkStatus.probeDatabasePortNow()
        productCatalogService.checkForUpdatesForProduct(productId)
    }

    function requestUpdateOrCheck() {
        if (productUpdateAvailable)
            updateConfirmationDialog.open()
        else
            runCheck()
    }

    implicitHeight: contentColumn.implicitHeight
    // The narrowest the section lays out without cutting a label; the card makes room for it.
    readonly property real minimumContentWidth: statusMinimumWidth + (isInstalled ? 16 + actionColumnWidth : 0)

    // A compact button's label, in its two weights.
    FontMetrics {
        id: labelFont
        font.family: themeManager.fontFamily
        font.pixelSize: themeManager.controlFontSize
    }

    FontMetrics {
        id: boldLabelFont
        font.family: themeManager.fontFamily
        font.pixelSize: themeManager.controlFontSize
        font.weight: Font.DemiBold
    }

    FontMetrics {
        id: versionFont
        font.family: versionLine.font.family
        font.pixelSize: 11
    }

    // The font of a soft badge's label.
    FontMetrics {
        id: badgeFont
        font.pixelSize: 12
        font.weight: Font.DemiBold
    }

    onAppRunningChanged: {
        if (appRunning) {
            launchPending = false
            launchWatchdog.stop()
        }
    }

    Timer {
        id: launchWatchdog
        objectName: "launchWatchdog"
        interval: 12000
        repeat: false
        onTriggered: section.launchPending = false
    }

    Connections {
        target: launcherController
        function onErrorOccurred(message) {
            if (!section.launchPending)
                return
            section.launchPending = false
            launchWatchdog.stop()
        }
    }

    ColumnLayout {
        id: contentColumn
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignTop
            spacing: 16

            ColumnLayout {
                id: statusColumn
                objectName: "statusColumn"
                Layout.fillWidth: true
                Layout.preferredWidth: 3
                Layout.maximumWidth: Math.round(section.width * 0.72)
                Layout.minimumWidth: Math.min(section.statusMinimumWidth, Layout.maximumWidth)
                Layout.alignment: Qt.AlignTop
                spacing: 10

                Text {
                    id: versionLine
                    objectName: "versionLine"
                    Layout.fillWidth: true
                    visible: section.displayInstallVersion !== "" && section.displayInstallVersion !== "unknown"
                    text: i18n.t("versionLabel", i18n.language) + ": " + section.displayInstallVersion
                    textFormat: Text.PlainText
                    color: themeManager.textMuted
                    font.pixelSize: 11
                    elide: Text.ElideRight
                }

                Flow {
                    id: badgeRow
                    objectName: "badgeRow"
                    Layout.fillWidth: true
                    spacing: 10

                    ShownSlot {
                        id: updateBadge
                        visible: section.productUpdateAvailable && !section.productInstallActive
                        sourceComponent: SoftStatusBadge {
                            objectName: "updateBadge"
                            maxWidth: badgeRow.width
                            label: i18n.t("updateAvailable", i18n.language)
                            accentColor: themeManager.accentBlue
                        }
                    }

                    ShownSlot {
                        id: jobBadge
                        visible: section.productInstallActive
                        sourceComponent: SoftStatusBadge {
                            objectName: "jobBadge"
                            maxWidth: badgeRow.width
                            label: section.jobBadgeText()
                            accentColor: themeManager.accentWarning
                        }
                    }
                }

                ShownSlot {
                    Layout.fillWidth: true
                    visible: !section.isInstalled && section.showCatalogInstall
                    sourceComponent: Text {
                        objectName: "installHint"
                        text: i18n.t("productInstallRequired", i18n.language)
                        color: themeManager.textSecondary
                        font.pixelSize: 13
                        wrapMode: Text.WordWrap
                    }
                }

                ShownSlot {
                    id: installButton
                    visible: !section.isInstalled && section.showCatalogInstall && !section.productInstallActive
                    sourceComponent: PrimaryButton {
                        objectName: "installButton"
                        compact: true
                        iconKey: "download"
                        text: i18n.t("installNow", i18n.language)
                        enabled: productCatalogService.updaterAvailable && !section.productInstallActive
                        onClicked: section.installRequested(section.productId, section.productName,
                                                            section.installPath, section.availableUpdateVersion,
                                                            section.availableUpdateSize)
                    }
                }

                ShownSlot {
                    id: checkButton
                    visible: !section.isInstalled && section.showCatalogInstall && !section.productInstallActive
                    sourceComponent: SecondaryButton {
                        objectName: "checkButton"
                        compact: true
                        iconKey: "refresh"
                        text: section.productChecking ? i18n.t("checkingStatus", i18n.language)
                                                      : i18n.t("checkUpdates", i18n.language)
                        active: section.productChecking
                        enabled: !section.productChecking
                        onClicked: section.runCheck()
                    }
                }

                JobProgressSlot {
                    id: freshInstallProgress
                    objectName: "freshInstallProgress"
                    Layout.fillWidth: true
                    visible: !section.isInstalled && section.productInstallActive
                    sourceComponent: ProductJobProgress {
                        progress: section.productDownloadProgress
                        speedKbps: section.productDownloadSpeedKbps
                        detail: section.productDownloadDetail
                        jobStatusKey: section.productJobStatusKey
                        queuePosition: section.productQueuePosition
                        queueTotal: section.productQueueTotal
                        showControls: true
                        pausable: section.productJobPausable
                        cancellable: section.productJobCancellable
                        onPauseRequested: productCatalogService.pauseProductDownload(section.productId, section.installPath)
                        onResumeRequested: productCatalogService.resumeProductDownload(section.productId, section.installPath)
                        onCancelRequested: productCatalogService.cancelProductDownload(section.productId, section.installPath)
                    }
                }
            }

            ColumnLayout {
                id: actionsColumn
                objectName: "actionsColumn"
                visible: section.isInstalled
                Layout.fillWidth: false
                Layout.preferredWidth: section.actionColumnWidth
                Layout.minimumWidth: section.actionColumnWidth
                Layout.alignment: Qt.AlignTop | Qt.AlignRight
                spacing: 8

                PrimaryButton {
                    id: launchButton
                    objectName: "launchButton"
                    Layout.fillWidth: true
                    compact: true
                    iconKey: section.appRunning ? "close" : "launch"
                    text: section.showsLaunching ? i18n.t("appLaunching", i18n.language)
                        : (section.appRunning ? i18n.t("close", i18n.language) : i18n.t("launch", i18n.language))
                    loading: section.showsLaunching
                    enabled: section.actionEnabled && !section.launchPending
                    onClicked: section.startOrStopApp()
                }

                ShownSlot {
                    Layout.fillWidth: true
                    visible: section.productJobBlocksLaunch && !section.appRunning
                    sourceComponent: WarningNote {
                        objectName: "blockedNote"
                        text: i18n.t("launchBlockedByUpdate", i18n.language)
                    }
                }

                PrimaryButton {
                    id: updateButton
                    objectName: "updateButton"
                    Layout.fillWidth: true
                    compact: true
                    soft: true
                    iconKey: "refresh"
                    text: section.updateActionText()
                    loading: section.productChecking
                    enabled: !section.productChecking && !section.productInstallActive
                             && (!section.productUpdateAvailable || productCatalogService.updaterAvailable)
                    onClicked: section.requestUpdateOrCheck()
                }

                JobProgressSlot {
                    id: installedJobProgress
                    objectName: "installedJobProgress"
                    Layout.fillWidth: true
                    visible: section.productInstallActive
                    sourceComponent: ProductJobProgress {
                        progress: section.productDownloadProgress
                        speedKbps: section.productDownloadSpeedKbps
                        detail: section.productDownloadDetail
                        jobStatusKey: section.productJobStatusKey
                        queuePosition: section.productQueuePosition
                        queueTotal: section.productQueueTotal
                        showControls: true
                        pausable: section.productJobPausable
                        cancellable: section.productJobCancellable
                        onPauseRequested: productCatalogService.pauseProductDownload(section.productId, section.installPath)
                        onResumeRequested: productCatalogService.resumeProductDownload(section.productId, section.installPath)
                        onCancelRequested: productCatalogService.cancelProductDownload(section.productId, section.installPath)
                    }
                }

                SecondaryButton {
                    id: uninstallButton
                    objectName: "uninstallButton"
                    Layout.fillWidth: true
                    compact: true
                    text: i18n.t("uninstall", i18n.language)
                    enabled: productCatalogService.updaterAvailable && !section.productInstallActive
                    onClicked: uninstallConfirmDialog.open()
                }
            }
        }
    }

    // What only some states show (the catalogue install, the badges, the blocked note, a job's
    // progress) is built when the section first shows it and then kept: most cards show nothing
    // but their version and their three buttons for all their life. The slot takes the part's
    // size and stays hidden while the part would, so layouts, focus order and reading order are
    // those of the part itself.
    // The part is built as the slot is, not a turn later, so the layouts place it in their first pass.
    component ShownSlot: Loader {
        property bool kept: false
        active: visible || kept
        onLoaded: kept = true
    }

    // A job's progress comes a turn after its slot shows: built in the same pass, its nested
    // layouts leave the card's height short of the steps and buttons that follow.
    component JobProgressSlot: Loader {
        readonly property real neededWidth: visible && item ? item.Layout.minimumWidth : 0
        active: false
        onVisibleChanged: if (visible) active = true
        Component.onCompleted: if (visible) active = true
    }

    // The confirmations are built at their first opening and kept while the section lives: most
    // cards never open one, and each is a whole dialog of layouts, texts and buttons.
    component DialogSlot: Loader {
        active: false

        function open() {
            active = true
            item.open()
        }
    }

    DialogSlot {
        id: updateConfirmationDialog
        sourceComponent: ModalBlurDialog {
            objectName: "updateConfirmationDialog"
            titleText: i18n.t("updateAvailable", i18n.language)
            confirmText: i18n.t("updateNow", i18n.language)
            cardWidth: Math.min(420, Math.max(320, section.width - 48))
            onConfirmed: productCatalogService.installProduct(section.productId, section.installPath)

            Text {
                objectName: "updateDialogName"
                Layout.fillWidth: true
                text: section.productName
                textFormat: Text.PlainText
                color: themeManager.textMain
                font.pixelSize: 16
                font.weight: Font.DemiBold
                wrapMode: Text.WordWrap
            }
            Text {
                Layout.fillWidth: true
                text: i18n.t("confirmInstallUpdate", i18n.language)
                color: themeManager.textSecondary
                font.pixelSize: 13
                wrapMode: Text.WordWrap
            }
            WarningNote {
                objectName: "runningNote"
                Layout.fillWidth: true
                visible: section.appRunning
                text: i18n.t("confirmInstallUpdateRunning", i18n.language)
            }
            Text {
                objectName: "updateDialogVersion"
                Layout.fillWidth: true
                visible: section.availableUpdateVersion !== ""
                text: i18n.t("newVersion", i18n.language) + ": " + section.availableUpdateVersion
                textFormat: Text.PlainText
                color: themeManager.textSecondary
                font.pixelSize: 13
                wrapMode: Text.WrapAtWordBoundaryOrAnywhere
            }
            Text {
                objectName: "updateDialogSize"
                Layout.fillWidth: true
                visible: section.availableUpdateSize !== "" && section.availableUpdateSize !== "—"
                text: i18n.t("sizeLabel", i18n.language) + ": " + section.availableUpdateSize
                textFormat: Text.PlainText
                color: themeManager.textSecondary
                font.pixelSize: 13
            }
        }
    }

    DialogSlot {
        id: uninstallConfirmDialog
        sourceComponent: ModalBlurDialog {
            objectName: "uninstallConfirmDialog"
            titleText: i18n.t("uninstallConfirmTitle", i18n.language)
            confirmText: i18n.t("uninstallConfirmAction", i18n.language)
            cardWidth: Math.min(440, Math.max(320, section.width - 48))
            onConfirmed: launcherController.requestUninstallProduct(section.productId, section.installPath,
                                                                    section.installId)

            Text {
                objectName: "uninstallDialogName"
                Layout.fillWidth: true
                text: section.productName
                textFormat: Text.PlainText
                color: themeManager.textMain
                font.pixelSize: 16
                font.weight: Font.DemiBold
                wrapMode: Text.WordWrap
            }
            Text {
                objectName: "uninstallDialogPrompt"
                Layout.fillWidth: true
                text: TextFill.fill(i18n.t("uninstallConfirmPrompt", i18n.language), section.productName)
                textFormat: Text.PlainText
                color: themeManager.textSecondary
                font.pixelSize: 13
                wrapMode: Text.WordWrap
            }
            Text {
                objectName: "uninstallDialogFolder"
                Layout.fillWidth: true
                visible: section.installPath !== ""
                text: section.installPath
                textFormat: Text.PlainText
                color: themeManager.textMuted
                font.pixelSize: 12
                wrapMode: Text.WrapAnywhere
            }
        }
    }
}

