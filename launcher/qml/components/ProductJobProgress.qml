import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Basic
import QtQuick.Layouts
import "TextFill.js" as TextFill

// The progress of one product job as a three-step checklist (download, verify, install); the step
// that runs carries a bar and a live detail line. An uninstallation is one line with a running
// bar. It shows only what its caller binds and reports button presses as signals.
ColumnLayout {
    id: root

    property real progress: 0
    property int speedKbps: 0
    property string jobStatusKey: "updateStatusIdle"
    property bool showControls: false
    property bool pausable: false
    property bool cancellable: false
    property int queuePosition: 0
    property int queueTotal: 0
    property var detail: ({})

    readonly property bool jobDownloading: jobStatusKey === "updateStatusDownloading"
    readonly property bool jobPaused: jobStatusKey === "updateStatusPaused"
    readonly property bool jobQueued: jobStatusKey === "updateStatusQueued"
    readonly property bool jobReady: jobStatusKey === "updateStatusReady"
    readonly property bool jobInstalling: jobStatusKey === "updateStatusInstalling"
    readonly property bool jobUninstalling: jobStatusKey === "updateStatusUninstalling"
    readonly property bool jobCompleted: jobStatusKey === "updateStatusCompleted"
    // All bytes are on disk while the updater still checks the package's hash.
    readonly property bool jobVerifying: jobDownloading && progress >= 0.999
    readonly property int activeStep: jobCompleted ? 3 : ((jobInstalling || jobReady) ? 2 : (jobVerifying ? 1 : 0))
    readonly property bool controlsShown: showControls && !jobUninstalling && !jobInstalling && !jobVerifying
                                          && !jobCompleted
    readonly property string downloadDetail: _downloadDetail()

    signal pauseRequested()
    signal resumeRequested()
    signal cancelRequested()

    function _tr(key) {
        return i18n.t(key, i18n.language)
    }

    function _stepState(index) {
        if (index < activeStep)
            return "done"
        return index === activeStep ? "active" : "pending"
    }

    function _batchCounter() {
        if (queueTotal > 1 && queuePosition > 0)
            return TextFill.fill(_tr("installBatchCounter"), queuePosition, queueTotal)
        return ""
    }

    function _etaText(seconds) {
        const s = Number(seconds)
        if (!(s > 0))
            return ""
        if (s < 60)
            return TextFill.fill(_tr("etaAboutSeconds"), Math.floor(s))
        const minutes = Math.floor(s / 60 + 0.5)
        if (minutes < 60)
            return TextFill.fill(_tr("etaAboutMinutes"), minutes)
        return TextFill.fill(_tr("etaAboutHours"), Math.floor(minutes / 60), minutes % 60)
    }

    function _speedText() {
        if (speedKbps <= 0)
            return ""
        if (speedKbps / 1024 >= 1)
            return (speedKbps / 1024).toFixed(1) + " MB/s"
        return speedKbps + " KB/s"
    }

    function _downloadDetail() {
        i18n.language
        if (jobQueued) {
            if (queueTotal > 1 && queuePosition > 0)
                return TextFill.fill(_tr("installQueuePosition"), queuePosition, queueTotal)
            return _tr("installQueuedHint")
        }
        const d = detail || {}
        const parts = []
        const counter = _batchCounter()
        if (counter !== "")
            parts.push(counter)
        parts.push(Math.floor(progress * 100 + 0.5) + "%")
        const downloaded = d.downloadedText === undefined || d.downloadedText === null ? "" : String(d.downloadedText)
        const total = d.totalText === undefined || d.totalText === null ? "" : String(d.totalText)
        if (downloaded !== "" && total !== "")
            parts.push(downloaded + " / " + total)
        const speed = _speedText()
        if (speed !== "")
            parts.push(speed)
        const eta = _etaText(d.etaSeconds)
        if (eta !== "")
            parts.push(eta)
        return parts.join(" · ")
    }

    function _stepDetail(index) {
        i18n.language
        if (index === 0)
            return downloadDetail
        return _tr(index === 1 ? "verifyingHint" : "installWorkingHint")
    }

    spacing: 9

    ColumnLayout {
        objectName: "uninstallBlock"
        Layout.fillWidth: true
        visible: root.jobUninstalling
        spacing: 6

        Text {
            Layout.fillWidth: true
            text: i18n.t("updateStatusUninstalling", i18n.language)
            color: themeManager.textMain
            font.pixelSize: 13
            font.weight: Font.DemiBold
            elide: Text.ElideRight
        }

        ThemedProgressBar {
            objectName: "uninstallBar"
            Layout.fillWidth: true
            indeterminate: true
            value: 1
        }
    }

    // The rows are made once and hidden during an uninstall: a repeater whose model changes while
    // it sits in a layout lets Qt 6.4's layout engine read a row already freed (the launcher dies
    // when a job shown on a card that stays turns into an uninstall).
    Repeater {
        objectName: "steps"
        model: [
            { key: "installStepDownload" },
            { key: "installStepVerify" },
            { key: "installStepInstall" }
        ]

        delegate: RowLayout {
            id: stepRow
            required property int index
            required property var modelData
            readonly property string state_: root._stepState(index)
            readonly property bool active: state_ === "active"
            readonly property string detailText: active ? root._stepDetail(index) : ""

            objectName: "step" + index
            visible: !root.jobUninstalling
            Layout.fillWidth: true
            spacing: 10

            Rectangle {
                objectName: "marker"
                Layout.alignment: Qt.AlignTop
                Layout.preferredWidth: 22
                Layout.preferredHeight: 22
                radius: 11
                color: stepRow.state_ === "done" ? themeManager.accentGreen
                     : (stepRow.active ? themeManager.withAlpha(themeManager.accentBlue, 0.18) : "transparent")
                border.width: stepRow.state_ === "pending" ? 1 : 0
                border.color: themeManager.borderSoft

                Text {
                    anchors.centerIn: parent
                    visible: stepRow.state_ !== "active"
                    text: stepRow.state_ === "done" ? "✓" : String(stepRow.index + 1)
                    color: stepRow.state_ === "done" ? "white" : themeManager.textMuted
                    font.pixelSize: stepRow.state_ === "done" ? 13 : 11
                    font.weight: stepRow.state_ === "done" ? Font.Bold : Font.Normal
                }

                Rectangle {
                    id: pulseDot
                    anchors.centerIn: parent
                    width: 9
                    height: 9
                    radius: 4.5
                    color: themeManager.accentBlue
                    visible: stepRow.active

                    // Only while the dot is on screen: the progress block stays in the tree, hidden,
                    // while no job runs, and its first step counts as active then.
                    SequentialAnimation on opacity {
                        objectName: "pulse"
                        running: pulseDot.visible
                        loops: Animation.Infinite
                        alwaysRunToEnd: true
                        NumberAnimation { from: 1.0; to: 0.3; duration: 620; easing.type: Easing.InOutSine }
                        NumberAnimation { from: 0.3; to: 1.0; duration: 620; easing.type: Easing.InOutSine }
                    }
                }
            }

            ColumnLayout {
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignVCenter
                spacing: 3

                Text {
                    objectName: "stepTitle"
                    Layout.fillWidth: true
                    text: i18n.t(stepRow.modelData.key, i18n.language)
                    color: stepRow.state_ === "pending" ? themeManager.textMuted : themeManager.textMain
                    font.pixelSize: 13
                    font.weight: stepRow.active ? Font.DemiBold : Font.Normal
                    wrapMode: Text.WordWrap
                }

                Text {
                    objectName: "stepDetail"
                    Layout.fillWidth: true
                    visible: stepRow.active && text !== ""
                    text: TextFill.keepEllipsis(stepRow.detailText)
                    textFormat: Text.PlainText
                    color: themeManager.textMuted
                    font.pixelSize: 11
                    wrapMode: Text.WordWrap
                }

                ThemedProgressBar {
                    objectName: "stepBar"
                    Layout.fillWidth: true
                    visible: stepRow.active
                    indeterminate: !(stepRow.index === 0 && !root.jobQueued)
                    value: indeterminate ? 1 : root.progress
                }
            }
        }
    }

    // The narrowest the block may be laid out while its buttons show: both at the width of the
    // wider label, so neither label runs past its button.
    Layout.minimumWidth: controlsShown ? controlsRow.implicitWidth : 0

    RowLayout {
        id: controlsRow
        objectName: "controlsRow"
        Layout.fillWidth: true
        Layout.topMargin: 2
        spacing: 8
        visible: root.controlsShown

        PrimaryButton {
            id: pauseResumeButton
            objectName: "pauseResumeButton"
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            Layout.minimumWidth: Math.max(implicitWidth, cancelJobButton.implicitWidth)
            compact: true
            enabled: root.pausable
            text: root.jobPaused ? i18n.t("resume", i18n.language) : i18n.t("pause", i18n.language)
            onClicked: root.jobPaused ? root.resumeRequested() : root.pauseRequested()
        }

        SecondaryButton {
            id: cancelJobButton
            objectName: "cancelJobButton"
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            Layout.minimumWidth: Math.max(implicitWidth, pauseResumeButton.implicitWidth)
            compact: true
            enabled: root.cancellable
            text: i18n.t("cancel", i18n.language)
            onClicked: root.cancelRequested()
        }
    }
}
