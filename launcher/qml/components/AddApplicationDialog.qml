import QtQuick
import QtQuick.Layouts

// Installs a further copy of a product into a folder of its own under the install root. The
// folder-name checks are the controller's; the dialog only needs a product and a name.
ModalBlurDialog {
    id: dialog

    property var products: []
    property string selectedProductId: ""
    property bool busy: false
    property string errorKey: ""
    readonly property string folderText: folderField.text.trim()

    function selectProduct(productId) {
        selectedProductId = productId
        folderField.text = launcherController.suggestInstallFolderName(productId)
    }

    function submit() {
        const folder = folderField.text.trim()
        if (selectedProductId === "" || folder === "")
            return
        busy = true
        const result = launcherController.addProductInstance(selectedProductId, folder)
        busy = false
        if (result) {
            errorKey = result
            return
        }
        close()
    }

    titleText: i18n.t("addApplicationTitle", i18n.language)
    cardWidth: Math.min(480, Math.max(340, overlayWidth - 48))
    standardButtons: false

    onAboutToShow: {
        products = launcherController.installableProducts()
        errorKey = ""
        busy = false
        if (products.length > 0)
            selectProduct(products[0].productId)
        else
            selectedProductId = ""
    }

    Text {
        Layout.fillWidth: true
        text: i18n.t("addApplicationPrompt", i18n.language)
        color: themeManager.textSecondary
        font.pixelSize: 13
        wrapMode: Text.WordWrap
    }

    Text {
        objectName: "noProductsNote"
        Layout.fillWidth: true
        visible: dialog.products.length === 0
        text: i18n.t("addApplicationNoProducts", i18n.language)
        color: themeManager.accentWarning
        font.pixelSize: 13
        wrapMode: Text.WordWrap
    }

    Text {
        Layout.fillWidth: true
        Layout.topMargin: 2
        visible: dialog.products.length > 0
        text: i18n.t("addApplicationType", i18n.language)
        color: themeManager.textMain
        font.pixelSize: 12
        font.weight: Font.DemiBold
    }

    Flow {
        objectName: "productTypeRow"
        Layout.fillWidth: true
        visible: dialog.products.length > 0
        spacing: 8

        Repeater {
            model: dialog.products
            delegate: SecondaryButton {
                required property var modelData
                objectName: "productType_" + modelData.productId
                compact: true
                text: modelData.name
                active: dialog.selectedProductId === modelData.productId
                onClicked: dialog.selectProduct(modelData.productId)
            }
        }
    }

    Text {
        Layout.fillWidth: true
        Layout.topMargin: 4
        visible: dialog.products.length > 0
        text: i18n.t("addApplicationFolder", i18n.language)
        color: themeManager.textMain
        font.pixelSize: 12
        font.weight: Font.DemiBold
    }

    FormTextField {
        id: folderField
        objectName: "folderField"
        Layout.fillWidth: true
        visible: dialog.products.length > 0
        enabled: !dialog.busy
        placeholderText: i18n.t("addApplicationFolderPlaceholder", i18n.language)
        Accessible.name: i18n.t("addApplicationFolder", i18n.language)
        onTextChanged: if (dialog.errorKey !== "") dialog.errorKey = ""
    }

    WarningNote {
        objectName: "addDialogError"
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
            objectName: "addDialogCancel"
            text: i18n.t("cancel", i18n.language)
            enabled: !dialog.busy
            onClicked: dialog.rejectSoft()
        }

        PrimaryButton {
            objectName: "addDialogConfirm"
            text: i18n.t("installNow", i18n.language)
            loading: dialog.busy
            enabled: !dialog.busy && dialog.selectedProductId !== "" && dialog.folderText !== ""
            onClicked: dialog.submit()
        }
    }
}
