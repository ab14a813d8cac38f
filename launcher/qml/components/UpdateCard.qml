import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import "TextFill.js" as TextFill

// One updatable thing on the updates page: a product installation or the launcher itself. It only
// shows what the page binds into it and reports every decision as a signal; installs, runtime
// updates, channel switches and restores are confirmed in a modal dialog first.
GlassPanel {
    id: card
    // Found by its product's name, like the product cards of the applications page.
    Accessible.role: Accessible.Grouping
    Accessible.name: productName

    property string productId: ""
    property string installPath: ""
    property string productName: ""
    property string currentVersion: ""
    property string newVersion: ""
    property string sizeText: ""
    property string changelog: ""
    property bool updateAvailable: false
    property bool installAvailable: false
    property bool installed: false
    property bool readyToInstall: false
    property bool runtimeMigrationAvailable: false
    property string localRuntimeId: ""
    property string remoteRuntimeId: ""
    property string installedChannelId: ""
    property var availableChannels: []
    property bool downloadActive: false
    property real progress: 0
    property int speedKbps: 0
    property string jobStatusText: ""
    property string jobStatusKey: ""
    property int queuePosition: 0
    property int queueTotal: 0
    property bool updateEnabled: true
    property bool checking: false
    property bool showAutoUpdateSetting: false
    property string updaterVersion: ""
    property bool comingSoon: false
    property bool showRollback: false
    property string rollbackVersion: ""

    // Index into switchableChannels of a picked channel that waits for confirmation.
    property int pendingSwitchIndex: -1

    readonly property bool jobPaused: jobStatusKey === "updateStatusPaused"
    readonly property bool jobDownloading: jobStatusKey === "updateStatusDownloading"
    readonly property bool jobQueued: jobStatusKey === "updateStatusQueued"
    readonly property bool jobReady: jobStatusKey === "updateStatusReady"
    readonly property bool jobInstalling: jobStatusKey === "updateStatusInstalling"
    readonly property bool jobUninstalling: jobStatusKey === "updateStatusUninstalling"
    // All bytes are on disk while the updater still checks the hash: no 100% that stands still.
    readonly property bool jobVerifying: jobDownloading && progress >= 0.999
    readonly property bool jobPostDownload: jobVerifying || jobReady || jobInstalling || jobUninstalling
    // A copy whose install runs (or waits in the queue) is being installed, no longer on offer.
    readonly property bool installBadgeShown: installAvailable && !downloadActive
    // A transfer under way or held: the bar stands at its progress and the line gives the
    // percentage. A paused transfer keeps both, so it never looks finished.
    readonly property bool jobTransferShown: (jobDownloading && !jobVerifying) || jobPaused
    readonly property bool canControlDownload: productId !== ""
                                               && (jobQueued || jobDownloading || jobPaused || jobReady)
                                               && !jobUninstalling && !jobInstalling
    readonly property var switchableChannels: {
        const list = []
        const channels = availableChannels || []
        for (let i = 0; i < channels.length; ++i) {
            const c = channels[i]
            if (!c || !c.id)
                continue
            if (c.status === "disabled" || c.availableForSwitch === false)
                continue
            list.push(c)
        }
        return list
    }
    readonly property int installedChannelIndex: {
        for (let i = 0; i < switchableChannels.length; ++i) {
            if (switchableChannels[i].id === installedChannelId)
                return i
        }
        return 0
    }
    readonly property bool offered: updateAvailable || installAvailable || readyToInstall
    readonly property bool actionable: offered && !checking && !downloadActive
    readonly property bool selectorShown: installed && switchableChannels.length > 1
    readonly property bool rollbackShown: showRollback && installed && rollbackVersion !== ""
    readonly property bool jobBadgeShown: downloadActive && !canControlDownload
    readonly property string mainActionText: {
        if (checking)
            return tr("checkingStatus")
        if (downloadActive)
            return jobStatusText
        if (readyToInstall)
            return tr("restartAndInstall")
        if (updateAvailable)
            return tr("updateNow")
        if (installAvailable)
            return tr("installNow")
        return tr("checkUpdates")
    }
    readonly property bool mainActionEnabled: !checking && !downloadActive
                                              && (readyToInstall || !offered || updateEnabled)
    readonly property string progressHeading: {
        if (jobDownloading && !jobVerifying)
            return tr("downloadProgress")
        if (jobVerifying)
            return tr("downloadComplete")
        return jobStatusText
    }
    readonly property string progressDetail: {
        if (jobTransferShown) {
            const prefix = queueTotal > 1 && queuePosition > 0
                    ? fill(tr("installBatchCounter"), [queuePosition, queueTotal]) + " · " : ""
            let line = prefix + Math.floor(progress * 100 + 0.5) + "%"
            // A held transfer moves nothing: a speed left from before the pause would be stale.
            if (speedKbps > 0 && !jobPaused)
                line += " · " + speedKbps + " KB/s"
            return line
        }
        if (jobVerifying)
            return tr("verifyingHint")
        if (jobQueued)
            return queueTotal > 1 && queuePosition > 0
                    ? fill(tr("installQueuePosition"), [queuePosition, queueTotal]) : tr("installQueuedHint")
        if (jobReady)
            return tr("downloadCompleteHint")
        if (jobInstalling)
            return tr("installWorkingHint")
        return ""
    }

    signal updateRequested()
    signal checkRequested()
    signal migrateRuntimeRequested()
    signal switchChannelRequested(string channelId)
    signal pauseRequested()
    signal resumeRequested()
    signal cancelRequested()
    signal rollbackRequested()

    function tr(key) {
        return i18n.t(key, i18n.language)
    }

    // Each placeholder is filled once, at its first occurrence, from the translated text alone.
    function fill(text, values) {
        return TextFill.fillList(text, values)
    }

    // The height a Flow takes for `items` in `room`, known before the Flow has placed them (its
    // own height reaches a layout a pass late).
    function flowHeight(items, spacing, room) {
        let height = 0, rowWidth = 0, rowHeight = 0
        for (const item of items) {
            const w = Math.ceil(item.implicitWidth), h = Math.ceil(item.implicitHeight)
            if (rowWidth > 0 && rowWidth + spacing + w > room) {
                height += rowHeight + spacing
                rowWidth = 0
                rowHeight = 0
            }
            rowWidth += (rowWidth > 0 ? spacing : 0) + w
            rowHeight = Math.max(rowHeight, h)
        }
        return height + rowHeight
    }

    function channelLabel(channel) {
        const name = channel.name ? String(channel.name) : String(channel.id)
        return channel.version ? name + " (" + channel.version + ")" : name
    }

    function openConfirmation(runtimeMigration) {
        if (comingSoon || downloadActive || checking)
            return
        installDialog.runtimeMigration = runtimeMigration
        installDialog.open()
    }

    function pickChannel(index) {
        if (index < 0 || index >= switchableChannels.length
                || switchableChannels[index].id === installedChannelId) {
            resetSelector()
            return
        }
        pendingSwitchIndex = index
        switchDialog.pickedChannel = switchableChannels[index]
        switchDialog.open()
    }

    // The selector shows the installed channel again; the Binding below keeps it there.
    function resetSelector() {
        pendingSwitchIndex = -1
        selector.currentIndex = installedChannelIndex
    }

    implicitHeight: content.implicitHeight + 36

    // What stands beside what is decided by the width of the content, which follows the card's at
    // once: a decision made from a layout's own width is made while that layout is being laid out,
    // and the layouts then miss the controls that it shows or hides.
    ColumnLayout {
        id: content
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 18
        spacing: 14

        RowLayout {
            objectName: "autoUpdateRow"
            Layout.fillWidth: true
            visible: card.showAutoUpdateSetting
            spacing: 12

            Text {
                Layout.fillWidth: true
                text: card.tr("autoUpdateLauncher")
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                color: themeManager.textMain
                font.pixelSize: 14
            }

            ThemedSwitch {
                id: autoUpdateSwitch
                objectName: "autoUpdateSwitch"
                checked: updateService.autoUpdateLauncher
                onToggled: {
                    updateService.autoUpdateLauncher = checked
                    // A toggle assigns checked; the switch keeps following the service.
                    checked = Qt.binding(() => updateService.autoUpdateLauncher)
                }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 1
            visible: card.showAutoUpdateSetting
            color: themeManager.borderSoft
            opacity: 0.45
        }

        // The badges beside the name while the name fits beside them on one line; on a narrower
        // card they go below the name and its folder and wrap there. Placed by hand from the
        // content's width, like the information row below.
        Item {
            id: header
            objectName: "headerRow"
            readonly property real gap: 10
            // By what the card shows, not by the badges' visible: that is false as well while the
            // page is hidden, and the arrangement would be worked out anew at its first frame.
            readonly property var shownBadges: {
                const shown = [card.installBadgeShown, card.updateAvailable, card.runtimeMigrationAvailable,
                               card.jobBadgeShown]
                return [installBadge, updateBadge, runtimeBadge, jobBadge].filter((badge, i) => shown[i])
            }
            readonly property real badgesWidth: {
                let w = 0
                for (const badge of shownBadges)
                    w += (w > 0 ? badges.spacing : 0) + Math.ceil(badge.implicitWidth)
                return w
            }
            readonly property bool stacked: badgesWidth > 0
                                            && content.width - gap - badgesWidth < Math.ceil(nameText.implicitWidth)
            readonly property real textWidth: Math.max(0, stacked || badgesWidth === 0
                                                          ? content.width : content.width - gap - badgesWidth)
            readonly property real textHeight: Math.ceil(nameText.height)
                                               + (card.installPath !== "" ? 4 + Math.ceil(installPathText.height) : 0)
            readonly property real badgesHeight: card.flowHeight(shownBadges, badges.spacing,
                                                                 stacked ? content.width : badgesWidth)
            Layout.fillWidth: true
            Layout.preferredHeight: implicitHeight
            implicitHeight: stacked ? textHeight + (badgesHeight > 0 ? 8 + badgesHeight : 0)
                                    : Math.max(textHeight, badgesHeight)

            Text {
                id: nameText
                objectName: "productName"
                width: header.textWidth
                text: card.productName
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                color: themeManager.textMain
                font.pixelSize: 16
                font.weight: Font.DemiBold
            }

            FontMetrics {
                id: pathMetrics
                font: installPathText.font
            }

            // Qt 6.4 draws no middle ellipsis on wrapped text: the text is shortened to about
            // two lines in the middle first and then wrapped.
            Text {
                id: installPathText
                objectName: "installPath"
                y: Math.ceil(nameText.height) + 4
                width: header.textWidth
                visible: card.installPath !== ""
                text: width > 0 ? pathMetrics.elidedText(card.installPath, Qt.ElideMiddle, width * 2 - 8)
                                : card.installPath
                textFormat: Text.PlainText
                wrapMode: Text.WrapAnywhere
                maximumLineCount: 2
                color: themeManager.textMuted
                font.pixelSize: 11
            }

            Flow {
                id: badges
                objectName: "badges"
                x: header.stacked ? 0 : content.width - width
                y: header.stacked ? header.textHeight + 8 : 0
                width: header.stacked ? content.width : header.badgesWidth
                height: header.badgesHeight
                spacing: 8

                StatusBadge {
                    id: installBadge
                    objectName: "installBadge"
                    visible: card.installBadgeShown
                    label: card.tr("productInstallAvailable")
                    accentColor: themeManager.accentBlue
                }
                StatusBadge {
                    id: updateBadge
                    objectName: "updateBadge"
                    visible: card.updateAvailable
                    label: card.tr("updateAvailable")
                    accentColor: themeManager.accentWarning
                }
                StatusBadge {
                    id: runtimeBadge
                    objectName: "runtimeBadge"
                    visible: card.runtimeMigrationAvailable
                    label: card.tr("runtimeMigrationAvailable")
                    accentColor: themeManager.accentBlue
                }
                StatusBadge {
                    id: jobBadge
                    objectName: "jobBadge"
                    visible: card.jobBadgeShown
                    label: card.jobStatusText
                    accentColor: themeManager.accentBlue
                }
            }
        }

        // The version lines beside the channel selector and the main action while the widest line
        // fits there whole; on a narrower card the lines take the full width above the controls.
        // Everything here is placed by hand from the content's width, which follows the card's at
        // once: a Qt Quick layout nested in the card's column misses a size or a control that its
        // own width shows or hides, and then keeps the card in its former arrangement.
        Item {
            id: infoRow
            objectName: "infoRow"
            readonly property real gap: 12
            // By what the card shows, not by the lines' visible (false too while the page is hidden).
            readonly property var shownLines: [currentVersionLine, updaterVersionLine, newVersionLine, runtimeLine,
                                               channelLine, sizeLine].filter(line => line.shown)
            readonly property real widestLine: {
                let widest = 0
                for (const line of shownLines)
                    widest = Math.max(widest, Math.ceil(line.implicitWidth))
                return widest
            }
            readonly property bool stacked: controlsRow.wrapped
                                            || content.width - controlsRow.oneLineWidth - gap < widestLine
            readonly property real linesWidth: Math.max(0, stacked ? content.width
                                                                   : content.width - controlsRow.oneLineWidth - gap)
            // The lines as the Flow places them: its own height follows a frame late. A line wider
            // than the card (a long version or channel from the server) wraps within it.
            readonly property real linesHeight: card.flowHeight(shownLines, infoLines.spacing, linesWidth)
            Layout.fillWidth: true
            Layout.preferredHeight: implicitHeight
            implicitHeight: stacked ? linesHeight + gap + controlsRow.height
                                    : Math.max(linesHeight, controlsRow.height)

            Flow {
                id: infoLines
                objectName: "infoLines"
                y: infoRow.stacked ? 0 : Math.round((infoRow.implicitHeight - height) / 2)
                width: infoRow.linesWidth
                height: infoRow.linesHeight
                spacing: 24

                Text {
                    id: currentVersionLine
                    width: Math.min(Math.ceil(implicitWidth), infoRow.linesWidth)
                    wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                    objectName: "currentVersionText"
                    readonly property bool shown: true
                    visible: shown
                    text: card.tr("currentVersion") + ": " + card.currentVersion
                    textFormat: Text.PlainText
                    color: themeManager.textSecondary
                    font.pixelSize: 13
                }
                Text {
                    id: updaterVersionLine
                    width: Math.min(Math.ceil(implicitWidth), infoRow.linesWidth)
                    wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                    objectName: "updaterVersionText"
                    readonly property bool shown: card.showAutoUpdateSetting
                    visible: shown
                    text: card.tr("updaterVersion") + ": "
                          + (!updateService.updaterAvailable ? card.tr("updaterNotFound")
                                                             : (card.updaterVersion !== "" ? card.updaterVersion : "—"))
                    textFormat: Text.PlainText
                    color: themeManager.textMuted
                    font.pixelSize: 13
                }
                Text {
                    id: newVersionLine
                    width: Math.min(Math.ceil(implicitWidth), infoRow.linesWidth)
                    wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                    objectName: "newVersionText"
                    readonly property bool shown: card.updateAvailable || card.installAvailable
                    visible: shown
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    text: card.tr("newVersion") + ": " + card.newVersion
                    textFormat: Text.PlainText
                    color: themeManager.accentBlue
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                }
                Text {
                    id: runtimeLine
                    width: Math.min(Math.ceil(implicitWidth), infoRow.linesWidth)
                    wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                    objectName: "runtimeText"
                    readonly property bool shown: card.runtimeMigrationAvailable && card.localRuntimeId !== ""
                                                  && card.remoteRuntimeId !== ""
                    visible: shown
                    text: card.tr("runtimeLabel") + ": " + card.localRuntimeId + " → " + card.remoteRuntimeId
                    textFormat: Text.PlainText
                    color: themeManager.textMuted
                    font.pixelSize: 12
                }
                Text {
                    id: channelLine
                    width: Math.min(Math.ceil(implicitWidth), infoRow.linesWidth)
                    wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                    objectName: "channelText"
                    readonly property bool shown: card.installedChannelId !== ""
                    visible: shown
                    text: card.tr("productChannelLabel") + ": " + card.installedChannelId
                    textFormat: Text.PlainText
                    color: themeManager.textMuted
                    font.pixelSize: 12
                }
                Text {
                    id: sizeLine
                    width: Math.min(Math.ceil(implicitWidth), infoRow.linesWidth)
                    wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                    objectName: "sizeText"
                    readonly property bool shown: true
                    visible: shown
                    // An unknown size reads as the dash, not as an empty value.
                    text: card.tr("sizeLabel") + ": " + (card.sizeText !== "" ? card.sizeText : "—")
                    textFormat: Text.PlainText
                    color: themeManager.textMuted
                    font.pixelSize: 12
                }
            }

            // Selector, runtime action and main action on one line where they fit there, the selector
            // showing its entry whole; on a narrower card the runtime action takes a line of its own
            // below the other two. Above the lines the first line takes the whole width, the
            // selector what the buttons leave.
            Item {
                id: controlsRow
                objectName: "controlsRow"
                readonly property real gap: 12
                readonly property real lineHeight: themeManager.controlHeight
                readonly property real mainWidth: Math.ceil(mainAction.implicitWidth)
                readonly property real runtimeWidth: card.runtimeMigrationAvailable
                                                     ? Math.ceil(runtimeButton.implicitWidth) : 0
                // The width of the line with every control at its preferred width.
                readonly property real oneLineWidth: mainWidth + (card.selectorShown ? selector.preferredWidth + gap : 0)
                                                     + (card.runtimeMigrationAvailable ? runtimeWidth + gap : 0)
                // The narrowest that line may be: the selector no narrower than its entry.
                readonly property real oneLineMinimum: oneLineWidth - (card.selectorShown ? selector.preferredWidth
                                                                                            - selector.narrowestWidth : 0)
                readonly property bool wrapped: card.runtimeMigrationAvailable && content.width < oneLineMinimum
                // The first line without the selector.
                readonly property real firstLineRest: mainWidth + (card.runtimeMigrationAvailable && !wrapped
                                                                   ? runtimeWidth + gap : 0)
                x: infoRow.stacked ? 0 : content.width - width
                y: infoRow.stacked ? infoRow.linesHeight + infoRow.gap
                                   : Math.round((infoRow.implicitHeight - height) / 2)
                width: infoRow.stacked ? content.width : oneLineWidth
                height: wrapped ? 2 * lineHeight + gap : lineHeight

                ComboBox {
                    id: selector
                    objectName: "channelSelector"
                    readonly property bool listOpen: popup.visible
                    // Its width by its shown entry, and the narrowest that shows that entry whole.
                    readonly property real preferredWidth: Math.min(300, Math.max(220, shownMetrics.advanceWidth
                                                                                       + 14 + 42 + 8))
                    readonly property real narrowestWidth: Math.min(preferredWidth, Math.ceil(contentItem.implicitWidth)
                                                                                    + leftPadding + rightPadding)
                    // Beside the version lines its preferred width; above them what the buttons leave.
                    width: infoRow.stacked ? Math.max(Math.min(narrowestWidth, 140),
                                                      content.width - controlsRow.firstLineRest - controlsRow.gap)
                                           : preferredWidth
                    height: controlsRow.lineHeight
                    visible: card.selectorShown
                    enabled: card.updateEnabled && !card.checking && !card.downloadActive
                    opacity: enabled ? 1.0 : 0.55
                    model: card.switchableChannels.map(c => card.channelLabel(c))
                    font.pixelSize: themeManager.controlFontSize
                    font.weight: Font.Medium
                    leftPadding: 14
                    rightPadding: 42
                    onActivated: index => card.pickChannel(index)

                    FontMetrics {
                        id: entryMetrics
                        font.pixelSize: themeManager.controlFontSize
                        font.weight: Font.DemiBold
                    }

                    TextMetrics {
                        id: shownMetrics
                        font: selector.font
                        text: selector.displayText
                    }

                    HoverHandler {
                        cursorShape: selector.enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
                    }

                    contentItem: Text {
                        text: selector.displayText
                        textFormat: Text.PlainText
                        font: selector.font
                        elide: Text.ElideRight
                        verticalAlignment: Text.AlignVCenter
                        color: selector.enabled ? themeManager.textMain : themeManager.textMuted
                    }

                    indicator: Item {
                        x: selector.width - width - 14
                        y: (selector.height - height) / 2
                        width: 12
                        height: 8
                        rotation: selector.listOpen ? 180 : 0
                        Behavior on rotation { NumberAnimation { duration: 140; easing.type: Easing.OutCubic } }

                        Rectangle {
                            x: 0; y: 3; width: 8; height: 2; radius: 1
                            rotation: 40
                            color: selector.enabled ? themeManager.textMain : themeManager.textMuted
                        }
                        Rectangle {
                            x: 4; y: 3; width: 8; height: 2; radius: 1
                            rotation: -40
                            color: selector.enabled ? themeManager.textMain : themeManager.textMuted
                        }
                    }

                    background: Rectangle {
                        radius: themeManager.buttonRadius
                        color: selector.listOpen ? themeManager.overlayPressed
                                                 : (selector.hovered ? themeManager.overlayHover : themeManager.bgPanelSoft)
                        border.width: selector.visualFocus || selector.listOpen ? 2 : 1
                        border.color: selector.visualFocus || selector.listOpen ? themeManager.borderActive
                                                                                : themeManager.borderSoft
                        Behavior on color { ColorAnimation { duration: 100 } }
                        Behavior on border.color { ColorAnimation { duration: 100 } }

                        // Reached by Tab it shows the ring every control of the window shows.
                        FocusRing {
                            shown: selector.visualFocus
                            radius: parent.radius + 3
                        }
                    }

                    delegate: ItemDelegate {
                        required property int index
                        required property var modelData
                        width: ListView.view ? ListView.view.width : selector.width
                        height: 40
                        leftPadding: 12
                        rightPadding: 12
                        highlighted: selector.highlightedIndex === index
                        contentItem: Text {
                            text: modelData
                            textFormat: Text.PlainText
                            elide: Text.ElideMiddle
                            verticalAlignment: Text.AlignVCenter
                            font.pixelSize: themeManager.controlFontSize
                            font.weight: selector.currentIndex === index ? Font.DemiBold : Font.Normal
                            color: themeManager.textMain
                        }
                        background: Rectangle {
                            radius: themeManager.buttonRadius
                            color: highlighted ? themeManager.overlayHover
                                               : (selector.currentIndex === index
                                                  ? themeManager.withAlpha(themeManager.accentBlue, 0.14) : "transparent")
                        }
                    }

                    // As wide as its widest entry (entries that differ only at their end stay
                    // apart), at most the card's content, and moved left to stay within the card;
                    // an entry wider still is cut in its middle, keeping its version.
                    popup: Popup {
                        readonly property real widestEntry: {
                            let widest = 0
                            for (const label of selector.model)
                                widest = Math.max(widest, entryMetrics.advanceWidth(label))
                            return Math.ceil(widest) + 12 + 12 + 2 * padding + 2
                        }
                        x: Math.min(0, content.width - controlsRow.x - selector.x - width)
                        y: selector.height + 6
                        width: Math.max(selector.width, Math.min(widestEntry, content.width))
                        padding: 6
                        implicitHeight: Math.min(260, listView.contentHeight + 12)
                        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
                        contentItem: ListView {
                            id: listView
                            clip: true
                            implicitHeight: contentHeight
                            model: selector.delegateModel
                            currentIndex: selector.highlightedIndex
                            ScrollIndicator.vertical: ScrollIndicator {}
                        }
                        background: Rectangle {
                            radius: themeManager.buttonRadius
                            color: themeManager.bgPanel
                            border.width: 1
                            border.color: themeManager.borderSoft
                        }
                    }
                }

                // A pick assigns currentIndex and would end a plain binding for good; this keeps the
                // selector on the installed channel (or the one that waits for confirmation).
                Binding {
                    target: selector
                    property: "currentIndex"
                    value: card.pendingSwitchIndex >= 0 ? card.pendingSwitchIndex : card.installedChannelIndex
                }

                SecondaryButton {
                    id: runtimeButton
                    objectName: "runtimeButton"
                    x: controlsRow.width - width - (controlsRow.wrapped ? 0 : controlsRow.mainWidth + controlsRow.gap)
                    y: controlsRow.wrapped ? controlsRow.lineHeight + controlsRow.gap : 0
                    width: controlsRow.runtimeWidth
                    height: controlsRow.lineHeight
                    visible: card.runtimeMigrationAvailable
                    enabled: card.updateEnabled && !card.checking && !card.downloadActive
                    active: card.downloadActive
                    iconKey: "download"
                    text: card.tr("migrateRuntimeNow")
                    onClicked: card.openConfirmation(true)
                }

                Item {
                    objectName: "mainActionSlot"
                    x: controlsRow.width - width
                    width: controlsRow.mainWidth
                    height: controlsRow.lineHeight

                    Rectangle {
                        id: halo
                        objectName: "halo"
                        anchors.centerIn: parent
                        width: mainAction.width + 12
                        height: mainAction.height + 12
                        radius: themeManager.buttonRadius + 6
                        color: "transparent"
                        border.width: 2
                        border.color: themeManager.accentWarning
                        opacity: 0
                        visible: card.actionable || haloAnimation.running

                        SequentialAnimation {
                            id: haloAnimation
                            objectName: "haloAnimation"
                            running: card.actionable && card.visible
                            loops: Animation.Infinite
                            alwaysRunToEnd: true
                            ParallelAnimation {
                                NumberAnimation { target: halo; property: "opacity"; from: 0; to: 0.6; duration: 780; easing.type: Easing.InOutSine }
                                NumberAnimation { target: halo; property: "scale"; from: 1.0; to: 1.09; duration: 780; easing.type: Easing.InOutSine }
                            }
                            ParallelAnimation {
                                NumberAnimation { target: halo; property: "opacity"; from: 0.6; to: 0; duration: 780; easing.type: Easing.InOutSine }
                                NumberAnimation { target: halo; property: "scale"; from: 1.09; to: 1.0; duration: 780; easing.type: Easing.InOutSine }
                            }
                        }
                    }

                    SecondaryButton {
                        id: mainAction
                        objectName: "mainAction"
                        anchors.fill: parent
                        text: card.mainActionText
                        enabled: card.mainActionEnabled
                        active: card.actionable || card.downloadActive
                        accentColor: card.actionable ? themeManager.accentWarning : themeManager.accentBlue
                        iconKey: card.actionable ? "download" : "refresh"
                        onClicked: {
                            if (card.offered)
                                card.openConfirmation(false)
                            else
                                card.checkRequested()
                        }
                    }
                }
            }
        }

        ColumnLayout {
            objectName: "progressBlock"
            Layout.fillWidth: true
            visible: card.downloadActive
            spacing: 6

            Text {
                objectName: "progressHeading"
                Layout.fillWidth: true
                text: card.progressHeading
                textFormat: Text.PlainText
                color: themeManager.textSecondary
                font.pixelSize: 12
            }

            ThemedProgressBar {
                id: bar
                objectName: "progressBar"
                Layout.fillWidth: true
                value: card.jobTransferShown ? card.progress : 1
                // Keeps moving through queue, verification and installation: never a still 100%.
                indeterminate: card.jobPostDownload || card.jobQueued
            }

            Text {
                objectName: "progressDetail"
                Layout.fillWidth: true
                visible: text !== ""
                text: TextFill.keepEllipsis(card.progressDetail)
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                color: themeManager.textMuted
                font.pixelSize: 12
            }

            RowLayout {
                objectName: "controlRow"
                Layout.fillWidth: true
                visible: card.canControlDownload
                spacing: 8

                PrimaryButton {
                    objectName: "pauseButton"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    compact: true
                    text: card.jobPaused ? card.tr("resume") : card.tr("pause")
                    enabled: card.jobDownloading || card.jobPaused
                    onClicked: {
                        if (card.jobPaused)
                            card.resumeRequested()
                        else
                            card.pauseRequested()
                    }
                }

                SecondaryButton {
                    objectName: "cancelButton"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    compact: true
                    text: card.tr("cancel")
                    enabled: card.jobQueued || card.jobDownloading || card.jobPaused || card.jobReady
                    onClicked: card.cancelRequested()
                }
            }
        }

        SecondaryButton {
            objectName: "rollbackButton"
            Layout.fillWidth: true
            compact: true
            visible: card.rollbackShown
            enabled: !card.downloadActive && !card.checking
            text: card.fill(card.tr("productRollbackButton"), [card.rollbackVersion])
            onClicked: rollbackDialog.open()
        }

        Text {
            objectName: "changelogText"
            Layout.fillWidth: true
            text: card.tr("changelog") + "\n" + card.changelog
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            maximumLineCount: 6
            elide: Text.ElideRight
            color: themeManager.textSecondary
            font.pixelSize: 13
        }
    }

    ModalBlurDialog {
        id: installDialog
        objectName: "installDialog"
        property bool runtimeMigration: false
        // Worded for what the confirmation starts: a runtime update, an update of this
        // installation (or the staged launcher package), or a fresh install.
        titleText: runtimeMigration ? card.tr("runtimeMigrationAvailable")
                   : card.updateAvailable || card.readyToInstall ? card.tr("updateAvailable")
                   : card.tr("productInstallAvailable")
        confirmText: runtimeMigration ? card.tr("installNow")
                     : card.readyToInstall ? card.tr("restartAndInstall")
                     : card.updateAvailable ? card.tr("updateNow")
                     : card.tr("installNow")
        cardWidth: Math.min(440, Math.max(320, card.width - 48))
        onConfirmed: {
            if (runtimeMigration)
                card.migrateRuntimeRequested()
            else
                card.updateRequested()
        }

        Text {
            objectName: "installDialogName"
            Layout.fillWidth: true
            text: card.productName
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            color: themeManager.textMain
            font.pixelSize: 16
            font.weight: Font.DemiBold
        }
        Text {
            objectName: "installDialogVersion"
            Layout.fillWidth: true
            visible: card.newVersion !== "" && card.newVersion !== "—"
            text: card.tr("newVersion") + ": " + card.newVersion
            textFormat: Text.PlainText
            color: themeManager.textSecondary
            font.pixelSize: 13
        }
        Text {
            objectName: "installDialogSize"
            Layout.fillWidth: true
            visible: card.sizeText !== "" && card.sizeText !== "—"
            text: card.tr("sizeLabel") + ": " + card.sizeText
            textFormat: Text.PlainText
            color: themeManager.textSecondary
            font.pixelSize: 13
        }
    }

    ModalBlurDialog {
        id: switchDialog
        objectName: "switchDialog"
        // The channel as it was picked: the answer comes after the dialog has closed and the
        // selector has gone back to the installed channel.
        property var pickedChannel: null
        titleText: card.tr("productChannelSwitchTitle")
        confirmText: card.tr("productChannelSwitchConfirm")
        cardWidth: Math.min(480, Math.max(320, card.width - 48))
        onConfirmed: {
            const channel = pickedChannel
            if (!channel)
                return
            card.pendingSwitchIndex = -1
            if (channel.id)
                card.switchChannelRequested(String(channel.id))
        }
        // Cancel, a press beside the dialog and Escape (which sends no signal) all end here; after
        // a confirm this only puts the selector back where it belongs.
        onClosed: card.resetSelector()

        Text {
            objectName: "switchDialogBody"
            Layout.fillWidth: true
            text: {
                const c = switchDialog.pickedChannel
                if (!c)
                    return card.tr("productChannelSwitchHint")
                return card.fill(card.tr("productChannelSwitchBody"),
                                 [card.installedChannelId !== "" ? card.installedChannelId : "—",
                                  c.name ? c.name : c.id,
                                  c.version ? c.version : "—",
                                  c.runtimeId ? c.runtimeId : "—"])
            }
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            color: themeManager.textSecondary
            font.pixelSize: 13
        }
    }

    ModalBlurDialog {
        id: rollbackDialog
        objectName: "rollbackDialog"
        titleText: card.tr("productRollbackTitle")
        confirmText: card.tr("productRollbackConfirm")
        cardWidth: Math.min(460, Math.max(320, card.width - 48))
        onConfirmed: card.rollbackRequested()

        Text {
            objectName: "rollbackDialogBody"
            Layout.fillWidth: true
            text: card.fill(card.tr("productRollbackBody"),
                            [card.productName, card.currentVersion, card.rollbackVersion])
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            color: themeManager.textSecondary
            font.pixelSize: 13
        }
    }

    // Coming soon: nothing under the veil takes a press, but the wheel still scrolls the page.
    Rectangle {
        objectName: "comingSoonVeil"
        anchors.fill: parent
        z: 100
        visible: card.comingSoon
        radius: card.radius
        color: themeManager.withAlpha(themeManager.bgMain, 0.72)

        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.AllButtons
            hoverEnabled: true
            onWheel: wheel => { wheel.accepted = false }
        }

        Column {
            anchors.centerIn: parent
            width: Math.min(360, card.width - 48)
            spacing: 8

            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: card.tr("productComingSoon")
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                color: themeManager.textMain
                font.pixelSize: 18
                font.weight: Font.DemiBold
            }
            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: card.tr("productComingSoonHint")
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                color: themeManager.textSecondary
                font.pixelSize: 13
            }
        }
    }
}
