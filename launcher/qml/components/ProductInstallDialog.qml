import QtQuick
import QtQuick.Layouts

// Confirms the first installation of a product and hands it to the controller. A refusal keeps
// the dialog open with the reason; success closes it and the card shows the job.
ModalBlurDialog {
    id: dialog

    property string productId: ""
    property string productName: ""
    property string installPath: ""
    property string sizeText: ""
    property string newVersion: ""
    property bool busy: false
    property string errorKey: ""

    function text_(value) {
        return value === undefined || value === null ? "" : String(value)
    }

    function openFor(pid, name, path, ver, size) {
        productId = text_(pid)
        productName = text_(name)
        installPath = text_(path)
        newVersion = text_(ver)
        sizeText = text_(size)
        open()
    }

    // The card hands over the release the catalogue knew when Install was pressed: nothing while
    // the catalogue has not answered yet, shortly after the launcher's start. While the dialog is
    // open it takes every release the catalogue names for the product later, the version with its
    // own size. A check still running names none, and a release whose package the check could not
    // reach is none to install: both leave the lines as they are.
    function takeKnownRelease() {
        const version = text_(productCatalogService.remoteVersionForProduct(productId))
        if (version === "" || version === "—" || !productCatalogService.hasInstallablePackage(productId))
            return
        newVersion = version
        sizeText = text_(productCatalogService.packageSizeTextForProduct(productId))
        // An Install pressed before the check answered was told the package is not there yet.
        if (errorKey === "productPackageUnavailable")
            errorKey = ""
    }

    function submit() {
        busy = true
        const result = launcherController.beginProductInstall(productId, installPath)
        busy = false
        if (result) {
            errorKey = result
            return
        }
        close()
    }

    titleText: i18n.t("installProductTitle", i18n.language)
    cardWidth: Math.min(460, Math.max(320, overlayWidth - 48))
    standardButtons: false

    onAboutToShow: {
        errorKey = ""
        busy = false
    }

    Connections {
        target: productCatalogService
        enabled: dialog.visible && dialog.productId !== ""
        function onStateChanged() { dialog.takeKnownRelease() }
    }

    Text {
        objectName: "installDialogName"
        Layout.fillWidth: true
        text: dialog.productName
        textFormat: Text.PlainText
        color: themeManager.textMain
        font.pixelSize: 16
        font.weight: Font.DemiBold
        wrapMode: Text.WordWrap
    }

    Text {
        Layout.fillWidth: true
        text: i18n.t("installProductPrompt", i18n.language)
        color: themeManager.textSecondary
        font.pixelSize: 13
        wrapMode: Text.WordWrap
    }

    Text {
        objectName: "installDialogVersion"
        Layout.fillWidth: true
        visible: dialog.newVersion !== "" && dialog.newVersion !== "—"
        text: i18n.t("newVersion", i18n.language) + ": " + dialog.newVersion
        textFormat: Text.PlainText
        color: themeManager.textSecondary
        font.pixelSize: 13
        wrapMode: Text.WrapAtWordBoundaryOrAnywhere
        // The server names the version: however long, it leaves the buttons on screen.
        maximumLineCount: 2
        elide: Text.ElideRight
    }

    Text {
        objectName: "installDialogSize"
        Layout.fillWidth: true
        visible: dialog.sizeText !== "" && dialog.sizeText !== "—"
        text: i18n.t("sizeLabel", i18n.language) + ": " + dialog.sizeText
        textFormat: Text.PlainText
        color: themeManager.textSecondary
        font.pixelSize: 13
    }

    WarningNote {
        objectName: "installDialogError"
        Layout.fillWidth: true
        visible: dialog.errorKey !== ""
        text: dialog.errorKey !== "" ? i18n.t(dialog.errorKey, i18n.language) : ""
    }

    RowLayout {
        Layout.fillWidth: true
        Layout.topMargin: 4
        spacing: 8

        Item { Layout.fillWidth: true }

        SecondaryButton {
            objectName: "installDialogCancel"
            text: i18n.t("cancel", i18n.language)
            enabled: !dialog.busy
            onClicked: dialog.rejectSoft()
        }

        PrimaryButton {
            objectName: "installDialogConfirm"
            text: i18n.t("installNow", i18n.language)
            loading: dialog.busy
            enabled: !dialog.busy
            onClicked: dialog.submit()
        }
    }
}
