import QtQuick
import QtQuick.Controls.Basic
import QtTest
import Quorentix.Launcher

Item {
    id: root
    width: 900
    height: 700

    Component {
        id: installDialogComponent
        ProductInstallDialog {}
    }

    Component {
        id: addDialogComponent
        AddApplicationDialog {}
    }

    TestCase {
        name: "InstallDialogs"
        when: windowShown

        readonly property var humanOnly: [{ productId: "human", name: "QUORENTIX HUMAN KT" }]
        readonly property var twoProducts: [{ productId: "human", name: "QUORENTIX HUMAN KT" },
                                            { productId: "extra", name: "EXTRA" }]

        function init() {
            failOnWarning(/Binding loop/)
            failOnWarning(/TypeError/)
            failOnWarning(/ReferenceError/)
            themeManager.themeMode = "dark"
            themeManager.uiLanguage = "en"
            launcherController.clearResults()
            launcherController.clearCalls()
        }

        function openInstall(args) {
            const d = createTemporaryObject(installDialogComponent, root)
            d.openFor.apply(d, args)
            tryCompare(d, "opened", true)
            return d
        }

        function child(d, name) {
            return findChild(d.contentItem, name)
        }

        function test_open_for_fills_and_hides_lines_data() {
            return [
                { tag: "all values", args: ["human", "QUORENTIX HUMAN KT", "/opt/q", "2.0", "300 MB"],
                  version: "New version: 2.0", size: "Size: 300 MB" },
                { tag: "missing arguments", args: ["human"], version: null, size: null },
                { tag: "dashes hide", args: ["human", "N", "", "—", "—"], version: null, size: null },
                { tag: "zero shows", args: ["human", "N", "", "0", "0"], version: "New version: 0", size: "Size: 0" },
            ]
        }

        function test_open_for_fills_and_hides_lines(data) {
            const d = openInstall(data.args)
            compare(d.productId, "human")
            compare(d.installPath, data.args[2] || "")
            compare(child(d, "installDialogVersion").visible, data.version !== null)
            compare(child(d, "installDialogSize").visible, data.size !== null)
            if (data.version !== null)
                compare(child(d, "installDialogVersion").text, data.version)
            if (data.size !== null)
                compare(child(d, "installDialogSize").text, data.size)
            compare(child(d, "installDialogName").textFormat, Text.PlainText)
            verify(!child(d, "installDialogError").visible)
        }

        // Install asks the controller once; cancel, Escape and a press beside the card ask nothing.
        function test_install_dialog_ways_out_data() {
            return [
                { tag: "install succeeds", action: "confirm", result: "", calls: 1, open: false },
                { tag: "install refused", action: "confirm", result: "productComingSoon", calls: 1, open: true,
                  note: "Coming soon" },
                { tag: "cancel", action: "cancel", calls: 0, open: false },
                { tag: "escape", action: "escape", calls: 0, open: false },
                { tag: "outside", action: "outside", calls: 0, open: false },
            ]
        }

        function test_install_dialog_ways_out(data) {
            if (data.result !== undefined)
                launcherController.setResult("beginProductInstall", data.result)
            const d = openInstall(["human", "QUORENTIX HUMAN KT", "", "2.0", "300 MB"])
            if (data.action === "confirm")
                mouseClick(child(d, "installDialogConfirm"))
            else if (data.action === "cancel")
                mouseClick(child(d, "installDialogCancel"))
            else if (data.action === "escape")
                keyClick(Qt.Key_Escape)
            else
                mouseClick(d.contentItem, 5, 5)
            if (data.open) {
                frames.waitForFrame(d.contentItem)
                verify(d.opened)
                verify(child(d, "installDialogError").visible)
                compare(findChild(child(d, "installDialogError"), "noteText").text, data.note)
                verify(!d.busy)
            } else {
                tryCompare(d, "visible", false)
            }
            compare(launcherController.calls().filter(c => c.startsWith("beginProductInstall")),
                    data.calls ? ["beginProductInstall(human, )"] : [])
        }

        function test_reopening_clears_an_earlier_error() {
            launcherController.setResult("beginProductInstall", "updateNoUpdater")
            const d = openInstall(["human", "N", "", "", ""])
            d.submit()
            compare(d.errorKey, "updateNoUpdater")
            d.close()
            tryCompare(d, "visible", false)
            d.openFor("human", "N", "", "", "")
            tryCompare(d, "opened", true)
            compare(d.errorKey, "")
            verify(!child(d, "installDialogError").visible)
        }

        function openAdd(products) {
            launcherController.setResult("installableProducts", products)
            launcherController.setResult("suggestInstallFolderName(human)", "human (2)")
            launcherController.setResult("suggestInstallFolderName(extra)", "extra")
            const d = createTemporaryObject(addDialogComponent, root)
            d.open()
            tryCompare(d, "opened", true)
            return d
        }

        function test_add_dialog_opens_with_the_first_product_and_its_folder() {
            const d = openAdd(twoProducts)
            compare(d.selectedProductId, "human")
            compare(child(d, "folderField").text, "human (2)")
            verify(child(d, "productType_human").active)
            verify(!child(d, "productType_extra").active)
            verify(child(d, "addDialogConfirm").enabled)
            verify(!child(d, "noProductsNote").visible)
            // Another product replaces an edited name with its own proposal.
            child(d, "folderField").text = "my copy"
            mouseClick(child(d, "productType_extra"))
            compare(d.selectedProductId, "extra")
            compare(child(d, "folderField").text, "extra")
        }

        // Catalogue names are outside text: markup in one is shown as it stands, never drawn.
        function test_add_dialog_shows_product_names_as_plain_text() {
            const d = openAdd([{ productId: "human", name: "<b>HUMAN</b> &amp; <i>KT</i>" }])
            const label = findChild(child(d, "productType_human"), "buttonLabel")
            compare(label.textFormat, Text.PlainText)
            compare(label.text, "<b>HUMAN</b> &amp; <i>KT</i>")
            verify(label.contentWidth > 0)
            const metrics = Qt.createQmlObject('import QtQuick; TextMetrics {}', d)
            metrics.font = label.font
            metrics.text = "<b>HUMAN</b> &amp; <i>KT</i>"
            fuzzyCompare(label.contentWidth, metrics.advanceWidth, 2)
            metrics.destroy()
        }

        function test_add_dialog_without_products() {
            const d = openAdd([])
            verify(child(d, "noProductsNote").visible)
            verify(!child(d, "folderField").visible)
            verify(!child(d, "addDialogConfirm").enabled)
            d.submit()
            compare(launcherController.callCount("addProductInstance"), 0)
        }

        function test_add_dialog_submit_data() {
            return [
                { tag: "trimmed name is passed", text: "  clinic 2  ", result: "", call: "addProductInstance(human, clinic 2)",
                  open: false },
                { tag: "white space keeps it disabled", text: "   ", enabled: false, open: true },
                { tag: "refused name", text: "../up", result: "productInstallFailed",
                  call: "addProductInstance(human, ../up)", open: true,
                  note: "Could not start product installation." },
                { tag: "existing installation", text: "human", result: "productInstanceExists",
                  call: "addProductInstance(human, human)", open: true },
            ]
        }

        function test_add_dialog_submit(data) {
            const d = openAdd(humanOnly)
            if (data.result !== undefined)
                launcherController.setResult("addProductInstance", data.result)
            child(d, "folderField").text = data.text
            const confirm = child(d, "addDialogConfirm")
            compare(confirm.enabled, data.enabled === undefined ? true : data.enabled)
            mouseClick(confirm)
            if (!data.open)
                tryCompare(d, "visible", false)
            else
                verify(d.opened)
            compare(launcherController.calls().filter(c => c.startsWith("addProductInstance")),
                    data.call ? [data.call] : [])
            if (data.result) {
                verify(child(d, "addDialogError").visible)
                if (data.note)
                    compare(findChild(child(d, "addDialogError"), "noteText").text, data.note)
                // Typing clears the note.
                child(d, "folderField").text = data.text + "x"
                verify(!child(d, "addDialogError").visible)
            }
        }

        function test_add_dialog_ways_out_call_nothing_data() {
            return [{ tag: "cancel", action: "cancel" }, { tag: "escape", action: "escape" },
                    { tag: "outside", action: "outside" }]
        }

        function test_add_dialog_ways_out_call_nothing(data) {
            const d = openAdd(humanOnly)
            if (data.action === "cancel")
                mouseClick(child(d, "addDialogCancel"))
            else if (data.action === "escape")
                keyClick(Qt.Key_Escape)
            else
                mouseClick(d.contentItem, 5, 5)
            tryCompare(d, "visible", false)
            compare(launcherController.callCount("addProductInstance"), 0)
        }
    }
}
