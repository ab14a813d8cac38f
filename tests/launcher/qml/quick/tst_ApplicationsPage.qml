import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Window
import QtTest
import Quorentix.Launcher

Item {
    id: root
    width: 1100
    height: 800

    readonly property var humanInstalled: ({ installId: "i1", path: "/opt/quorentix/human", folder: "human",
                                             shortcutName: "Quorentix Human KT", version: "1.4.0",
                                             product: "QUORENTIX HUMAN KT", productId: "human",
                                             installed: true, productName: "QUORENTIX HUMAN KT",
                                             descriptionKey: "productDesc_human", updateOnly: false,
                                             comingSoon: false })
    readonly property var humanPlaceholder: ({ installId: "", path: "", folder: "", version: "",
                                               product: "QUORENTIX HUMAN KT", productName: "QUORENTIX HUMAN KT",
                                               productId: "human", installed: false,
                                               descriptionKey: "productDesc_human", comingSoon: false })
    // A second copy being installed into a folder of its own: a card of its folder, not installed.
    readonly property var humanCopyInstalling: ({ installId: "", path: "/opt/quorentix/MyHuman", folder: "MyHuman",
                                                  version: "", product: "QUORENTIX HUMAN KT",
                                                  productName: "QUORENTIX HUMAN KT", productId: "human",
                                                  installed: false, descriptionKey: "productDesc_human",
                                                  updateOnly: false, comingSoon: false })
    readonly property var dogPlaceholder: ({ installId: "", path: "", folder: "", version: "",
                                             product: "QUORENTIX DOG ZEV", productName: "QUORENTIX DOG ZEV",
                                             productId: "dog", installed: false, descriptionKey: "productDesc_dog",
                                             updateOnly: true, comingSoon: true })

    Component {
        id: pageComponent
        ApplicationsPage {
            width: 1000
            height: 760
        }
    }

    Component {
        id: windowComponent
        Window {
            id: win
            property alias page: page
            property bool compactHeight: height < 560
            visible: true
            color: themeManager.bgMain
            ApplicationsPage {
                id: page
                anchors.fill: parent
            }
        }
    }

    TestCase {
        name: "ApplicationsPage"
        when: windowShown

        function init() {
            failOnWarning(/Binding loop/)
            failOnWarning(/TypeError/)
            failOnWarning(/ReferenceError/)
            // A layout that never settles lays its items out from a stale size.
            failOnWarning(/Polish loop/)
            themeManager.themeMode = "dark"
            themeManager.uiLanguage = "en"
            for (const s of [launcherController, productCatalogService, installSearchService, networkStatus]) {
                s.clearResults()
                s.clearCalls()
            }
            productCatalogService.setValue("updaterAvailable", true)
            installSearchService.setValue("running", false)
            launcherController.setValue("currentPage", "applications")
        }

        function setCards(list) {
            launcherController.setResult("applicationCards", list)
            launcherController.setValue("installsRevision", launcherController.installsRevision + 1)
        }

        function jobChanged() {
            productCatalogService.setValue("jobRevision", productCatalogService.jobRevision + 1)
        }

        function cards(page) {
            const repeater = findChild(page, "cardRepeater")
            const list = []
            for (let i = 0; i < repeater.count; ++i)
                list.push(repeater.itemAt(i))
            return list
        }

        function makePage(list) {
            launcherController.setResult("applicationCards", list)
            const page = createTemporaryObject(pageComponent, root)
            verify(page)
            return page
        }

        // Cards outside the visible part of the page stop drawing their contents, and draw them
        // again as they scroll in; their items stay visible, enabled and in the focus order.
        function test_only_cards_on_screen_draw_their_contents() {
            const list = []
            for (let i = 0; i < 12; ++i)
                list.push(Object.assign({}, humanInstalled, { installId: "i" + i, path: "/opt/quorentix/human" + i }))
            launcherController.setResult("applicationCards", list)
            const win = createTemporaryObject(windowComponent, root, { width: 1000, height: 600 })
            tryCompare(win, "visible", true)
            const flick = findChild(win.page, "cardsScrollView").contentItem
            const c = cards(win.page)
            compare(c.length, 12)
            tryVerify(() => c[11].y > flick.height + 64)

            function check(where) {
                for (let i = 0; i < c.length; ++i) {
                    const near = c[i].y + c[i].height > flick.contentY && c[i].y < flick.contentY + flick.height
                    const far = c[i].y + c[i].height + 64 <= flick.contentY
                                || c[i].y - 64 >= flick.contentY + flick.height
                    if (near)
                        verify(c[i].onScreen, where + ": card " + i + " is on screen")
                    if (far)
                        verify(!c[i].onScreen, where + ": card " + i + " is off screen")
                    compare(findChild(c[i], "cardContent").opacity, c[i].onScreen ? 1 : 0)
                    const button = findChild(c[i], "launchButton")
                    verify(button.visible && button.enabled && button.activeFocusOnTab, where + ": card " + i)
                    compare(c[i].opacity, 1)
                }
            }
            check("top")
            verify(!c[11].onScreen)

            flick.contentY = flick.contentHeight - flick.height
            check("bottom")
            verify(c[11].onScreen)
            verify(!c[0].onScreen)
            // The last card's launch button is drawn: its fill, not the page behind it.
            frames.waitForFrame(win.contentItem)
            const image = grabImage(win.contentItem)
            const button = findChild(c[11], "launchButton")
            const p = button.mapToItem(win.contentItem, 6, button.height / 2)
            verify(!Qt.colorEqual(image.pixel(Math.round(p.x), Math.round(p.y)), themeManager.bgMain))
        }

        function test_one_card_per_entry_with_its_values() {
            const page = makePage([humanInstalled, humanPlaceholder, dogPlaceholder])
            const c = cards(page)
            compare(c.length, 3)
            compare(c[0].installId, "i1")
            compare(c[0].installPath, "/opt/quorentix/human")
            compare(c[0].shortcutName, "Quorentix Human KT")
            compare(c[0].installVersion, "1.4.0")
            verify(c[0].installed)
            compare(c[0].description, "Medical diagnostics suite")
            verify(!c[1].installed)
            compare(c[1].installPath, "")
            verify(c[2].comingSoon)
            verify(findChild(c[2], "comingSoonVeil").visible)
        }

        function test_empty_list_shows_no_cards() {
            const page = makePage([])
            compare(cards(page).length, 0)
        }

        // Name and description of an entry: the catalogue text, the card text, the folder.
        function test_entry_texts_data() {
            return [
                { tag: "name falls back to product", entry: { product: "P NAME", productId: "human" }, name: "P NAME" },
                { tag: "no name at all", entry: { productId: "human" }, name: "" },
                { tag: "catalogue description", entry: { productId: "human", descriptionKey: "productDesc_horse" },
                  description: "Veterinary diagnostics for horses" },
                { tag: "untranslated key uses the card text",
                  entry: { productId: "human", descriptionKey: "noSuchKey" },
                  description: "Software for assessing human health and body function." },
                { tag: "no key and no product shows the folder", entry: { folder: "copy-3" }, description: "copy-3" },
                { tag: "no key, product without card text", entry: { productId: "zebra" },
                  description: "productCardDesc_zebra" },
                { tag: "untranslated key, product without card text",
                  entry: { productId: "zebra", descriptionKey: "alsoMissing" }, description: "productCardDesc_zebra" },
            ]
        }

        function test_entry_texts(data) {
            const page = makePage([data.entry])
            const card = cards(page)[0]
            if (data.name !== undefined)
                compare(card.productName, data.name)
            if (data.description !== undefined)
                compare(card.description, data.description)
        }

        function test_language_switch_updates_descriptions() {
            const page = makePage([humanInstalled])
            const card = cards(page)[0]
            themeManager.uiLanguage = "de"
            compare(card.description, i18n.t("productDesc_human", "de"))
            verify(card.description !== "Medical diagnostics suite")
            themeManager.uiLanguage = "en"
        }

        function test_rebuild_keeps_an_open_dialog_and_its_text_data() {
            return [{ tag: "add-application dialog", dialog: "add" }, { tag: "install dialog", dialog: "install" }]
        }

        function test_rebuild_keeps_an_open_dialog_and_its_text(data) {
            launcherController.setResult("installableProducts", [{ productId: "human", name: "QUORENTIX HUMAN KT" }])
            productCatalogService.setResult("remoteVersionForProduct", "2.0.0")
            productCatalogService.setResult("packageSizeTextForProduct", "300 MB")
            const page = makePage([humanPlaceholder, dogPlaceholder])
            const before = cards(page)[0]
            let dialog
            if (data.dialog === "add") {
                page.openAddApplicationDialog()
                dialog = findChild(page, "addApplicationDialog")
                tryCompare(dialog, "opened", true)
                findChild(dialog.contentItem, "folderField").text = "typed by the user"
            } else {
                mouseClick(findChild(before, "installButton"))
                dialog = findChild(page, "productInstallDialog")
                tryCompare(dialog, "opened", true)
                compare(dialog.productId, "human")
                compare(dialog.productName, "QUORENTIX HUMAN KT")
                compare(dialog.newVersion, "2.0.0")
                compare(dialog.sizeText, "300 MB")
            }
            // Each rediscovery hands over a new list whose first card is another one each time.
            for (let i = 0; i < 3; ++i)
                setCards([Object.assign({}, humanPlaceholder, { path: "/opt/scan" + i }), dogPlaceholder])
            verify(cards(page).indexOf(before) < 0, "the card was made anew")
            verify(dialog.opened)
            if (data.dialog === "add")
                compare(findChild(dialog.contentItem, "folderField").text, "typed by the user")
            else
                compare(dialog.newVersion, "2.0.0")
            dialog.close()
        }

        // The openers of the page's questions, each with the call its confirmation makes.
        readonly property var openers: [
            { tag: "install", entry: "placeholder", opener: "installButton", dialog: "productInstallDialog",
              confirm: "installDialogConfirm", service: "controller", call: "beginProductInstall(human, )" },
            { tag: "update", entry: "installed", opener: "updateButton", dialog: "updateConfirmationDialog",
              confirm: "confirmButton", service: "catalog", call: "installProduct(human, /opt/quorentix/human)" },
            { tag: "uninstall", entry: "installed", opener: "uninstallButton", dialog: "uninstallConfirmDialog",
              confirm: "confirmButton", service: "controller",
              call: "requestUninstallProduct(human, /opt/quorentix/human, i1)" },
        ]

        function openerPage(row) {
            productCatalogService.setResult("isUpdateAvailable", true)
            productCatalogService.setResult("remoteVersionForProduct", "2.0.0")
            const entry = row.entry === "installed" ? humanInstalled : humanPlaceholder
            const page = makePage([entry, dogPlaceholder])
            const card = cards(page)[0]
            tryVerify(() => card.width > 0 && findChild(card, row.opener).width > 0)
            return page
        }

        // The page's own dialog, or the one of the card's action column.
        function openerDialog(page, row) {
            return findChild(page, row.dialog) || findChild(cards(page)[0], row.dialog)
        }

        // Many users double-click buttons: the second press lands on the dim layer of the question
        // the first one raised, and must neither answer it nor close it, whether the question is
        // still fading in or already stands.
        function test_double_click_on_an_opener_keeps_the_question_data() {
            const rows = []
            for (const o of openers)
                for (const when of ["fading in", "open"])
                    rows.push(Object.assign({}, o, { tag: o.tag + ", second press while " + when, when: when }))
            return rows
        }

        function test_double_click_on_an_opener_keeps_the_question(data) {
            const page = openerPage(data)
            const opener = findChild(cards(page)[0], data.opener)
            // The pointer stays where the first click was: the card under it may shift a little
            // (its hover lift ends as the dialog covers it).
            const at = opener.mapToItem(page, opener.width / 2, opener.height / 2)
            pointer.click(page, at.x, at.y, -1)
            if (data.when === "open")
                tryCompare(openerDialog(page, data), "opened", true)
            // Within the double-click interval of the first click, as the events' times say.
            pointer.click(page, at.x, at.y, data.when === "open" ? 250 : 120)
            const dialog = openerDialog(page, data)
            verify(dialog, data.dialog)
            tryCompare(dialog, "opened", true)
            // The second press landed on the dim layer, not on the dialog's card.
            const card = findChild(dialog.contentItem, "dialogCard")
            const onCard = page.mapToItem(card, at.x, at.y)
            verify(onCard.x < 0 || onCard.y < 0 || onCard.x > card.width || onCard.y > card.height,
                   "the opener lies beside the card")
            wait(300)
            verify(dialog.opened, "the question stands")
            // A later press beside the card answers as before.
            mouseClick(page, 4, 4)
            tryCompare(dialog, "visible", false)
            const service = data.service === "catalog" ? productCatalogService : launcherController
            compare(service.calls().filter(c => c === data.call), [])
        }

        // The card list is read again in the same turn as the user's confirm (a registry change, a
        // job's revision) and the card the question was asked on is gone: the answer still reaches
        // the service, for the product and folder the question was about.
        function test_confirmed_answer_survives_the_cards_being_rebuilt_data() {
            return openers
        }

        function test_confirmed_answer_survives_the_cards_being_rebuilt(data) {
            const page = openerPage(data)
            const before = cards(page)[0]
            mouseClick(findChild(before, data.opener))
            const dialog = openerDialog(page, data)
            tryCompare(dialog, "opened", true)
            const confirm = findChild(dialog.contentItem, data.confirm)
            const rebuild = function() {
                setCards([dogPlaceholder])
            }
            confirm.clicked.connect(rebuild)
            mouseClick(confirm)
            confirm.clicked.disconnect(rebuild)
            verify(cards(page).indexOf(before) < 0, "the card is gone")
            // A turn later, and the dialog's fade-out after it.
            wait(200)
            const service = data.service === "catalog" ? productCatalogService : launcherController
            compare(service.calls().filter(c => c === data.call), [data.call])
        }

        // Other cards come, go or move while a question is open on a card (a search finds a copy,
        // an uninstall's card ends): the card keeps its item, and with it the question, which
        // still answers for its own product and folder.
        function test_question_on_a_card_stays_while_other_cards_change_data() {
            const rows = []
            const changes = [
                { change: "another card goes", before: [dogPlaceholder, humanInstalled], after: [humanInstalled] },
                { change: "a card comes above", before: [humanInstalled], after: [humanCopyInstalling, humanInstalled] },
                { change: "the cards change order", before: [humanInstalled, dogPlaceholder],
                  after: [dogPlaceholder, humanInstalled] },
            ]
            for (const o of openers.filter(o => o.entry === "installed"))
                for (const c of changes)
                    rows.push(Object.assign({}, o, c, { tag: o.tag + ", " + c.change }))
            return rows
        }

        function test_question_on_a_card_stays_while_other_cards_change(data) {
            productCatalogService.setResult("isUpdateAvailable", true)
            productCatalogService.setResult("remoteVersionForProduct", "2.0.0")
            const page = makePage(data.before)
            const humanCard = () => cards(page).find(c => c.installPath === "/opt/quorentix/human")
            const card = humanCard()
            tryVerify(() => card.width > 0 && findChild(card, data.opener).width > 0)
            mouseClick(findChild(card, data.opener))
            const dialog = findChild(card, data.dialog)
            verify(dialog, data.dialog)
            tryCompare(dialog, "opened", true)
            setCards(data.after)
            compare(humanCard(), card, "the card stays")
            verify(dialog.opened, "the question stands")
            mouseClick(findChild(dialog.contentItem, data.confirm))
            tryCompare(dialog, "visible", false)
            const service = data.service === "catalog" ? productCatalogService : launcherController
            compare(service.calls().filter(c => c === data.call), [data.call])
        }

        // Copies of one product in folders of their own; `version` changes only that field.
        function humanCopy(folder, version) {
            return Object.assign({}, humanInstalled, { installId: "human|/q/" + folder, path: "/q/" + folder,
                                                       folder: folder, version: version || "1.4.0" })
        }

        function shownCards(page) {
            return cards(page).map(c => c.installPath + " " + findChild(c, "versionLine").text)
        }

        // Whatever the new list does to the old one, the page shows exactly its cards, in its order
        // and with its values, and a card whose copy stays is the same item.
        function test_cards_follow_every_list_change_data() {
            const a = humanCopy("a"), b = humanCopy("b"), c = humanCopy("c"), d = humanCopy("d")
            const job = Object.assign({}, humanCopyInstalling, { path: "/q/new", folder: "new" })
            return [
                { tag: "reversed", before: [a, b, c, d], after: [d, c, b, a] },
                { tag: "rotated", before: [a, b, c, d], after: [b, c, d, a] },
                { tag: "one goes, one comes", before: [a, b, c], after: [a, c, d] },
                { tag: "all replaced", before: [a, b], after: [c, d] },
                { tag: "all gone", before: [a, b], after: [] },
                { tag: "a copy updated and moved", before: [a, b], after: [b, humanCopy("a", "2.0.0")] },
                { tag: "an install's card becomes the installation", before: [a, job],
                  after: [a, humanCopy("new", "1.5.0")] },
            ]
        }

        function test_cards_follow_every_list_change(data) {
            const page = makePage(data.before)
            tryCompare(findChild(page, "cardRepeater"), "count", data.before.length)
            const itemOf = {}
            for (const card of cards(page))
                itemOf[card.installPath] = card
            setCards(data.after)
            compare(shownCards(page), data.after.map(e => e.path + " " + (e.version !== "" ? "Version: " + e.version : "")))
            for (const card of cards(page))
                if (itemOf[card.installPath] !== undefined)
                    compare(card, itemOf[card.installPath], "the card of " + card.installPath + " stays")
            const job = cards(page).find(c => c.installPath === "/q/new")
            if (job) {
                verify(job.installed)
                verify(findChild(job, "uninstallButton").visible, "the new installation's actions show")
            }
        }

        // The service call an answer makes changes the list before it returns (the asked copy moves
        // and its values change, another one goes): the call names the copy asked about, the
        // cards follow the list and the window takes the next question.
        function test_answer_with_the_list_changing_inside_the_call() {
            const a = humanCopy("a"), b = humanCopy("b"), c = humanCopy("c")
            const page = makePage([a, b, c])
            const asked = cards(page)[1]
            tryVerify(() => asked.width > 0 && findChild(asked, "uninstallButton").width > 0)
            mouseClick(findChild(asked, "uninstallButton"))
            const dialog = findChild(asked, "uninstallConfirmDialog")
            tryCompare(dialog, "opened", true)
            launcherController.setResult("applicationCards", [c, humanCopy("b", "1.4.1")])
            launcherController.raiseOnCall("requestUninstallProduct", "stateChanged")
            mouseClick(findChild(dialog.contentItem, "confirmButton"))
            tryCompare(dialog, "visible", false)
            launcherController.clearOnCall()
            compare(launcherController.calls().filter(call => call.startsWith("requestUninstallProduct")),
                    ["requestUninstallProduct(human, /q/b, human|/q/b)"])
            compare(shownCards(page), ["/q/c Version: 1.4.0", "/q/b Version: 1.4.1"])
            compare(cards(page)[1], asked, "the asked card stays")
            const next = findChild(cards(page)[0], "uninstallButton")
            mouseClick(next)
            tryCompare(findChild(cards(page)[0], "uninstallConfirmDialog"), "opened", true)
        }

        // The card list is rebuilt (a rediscovery, a finished search) while the user holds a card's
        // button down: the release still clicks it, what the click asks still happens, and the new
        // list shows right after.
        function test_click_held_over_a_rebuild_still_clicks_data() {
            return [
                { tag: "install", entry: "placeholder", opener: "installButton" },
                { tag: "launch", entry: "installed", opener: "launchButton" },
            ]
        }

        function test_click_held_over_a_rebuild_still_clicks(data) {
            const page = openerPage(data)
            const entry = data.entry === "installed" ? humanInstalled : humanPlaceholder
            const before = cards(page)[0]
            const opener = findChild(before, data.opener)
            verify(opener.enabled)
            const at = opener.mapToItem(page, opener.width / 2, opener.height / 2)
            mousePress(page, at.x, at.y)
            setCards([Object.assign({}, entry, { source: "rescan" }), dogPlaceholder])
            mouseRelease(page, at.x, at.y)
            if (data.tag === "install") {
                const dialog = findChild(page, "productInstallDialog")
                tryCompare(dialog, "opened", true)
                compare(dialog.productId, "human")
                dialog.close()
                tryCompare(dialog, "visible", false)
            } else {
                tryVerify(() => launcherController.calls().indexOf("launchById(i1)") >= 0, 2000,
                          "the launch was asked for")
            }
            // The held list is taken once the click has run.
            tryVerify(() => page.applicationCards[0].source === "rescan" && cards(page)[0].productId === "human",
                      2000, "the new list shows")
        }

        // The window is hidden or minimised while a press is held on a card: the display sends
        // the release elsewhere. The page takes the list that changed meanwhile, and later ones,
        // without waiting for a click that never comes.
        function test_list_changes_reach_the_page_after_a_press_lost_with_the_window_data() {
            return [
                { tag: "hidden", hide: w => { w.visible = false }, show: w => { w.visible = true } },
                { tag: "minimised", hide: w => w.showMinimized(), show: w => w.showNormal() },
            ]
        }

        function test_list_changes_reach_the_page_after_a_press_lost_with_the_window(data) {
            launcherController.setResult("applicationCards", [humanPlaceholder])
            const win = createTemporaryObject(windowComponent, root, { width: 1000, height: 600 })
            tryCompare(win, "visible", true)
            const button = findChild(cards(win.page)[0], "installButton")
            tryVerify(() => button.width > 0)
            waitForRendering(win.contentItem)
            const at = button.mapToItem(win.contentItem, button.width / 2, button.height / 2)
            mousePress(win.contentItem, at.x, at.y)
            setCards([humanInstalled])
            compare(cards(win.page)[0].installed, false, "held back while the press is held")
            data.hide(win)
            tryVerify(() => win.visibility === Window.Hidden || win.visibility === Window.Minimized)
            data.show(win)
            tryCompare(win, "visible", true)
            tryVerify(() => cards(win.page).length === 1 && cards(win.page)[0].installed === true, 2000,
                      "the changed list shows")
            setCards([humanInstalled, dogPlaceholder])
            tryCompare(findChild(win.page, "cardRepeater"), "count", 2, 2000, "a later change shows too")
        }

        function test_wheel_over_the_veil_scrolls_the_page() {
            const page = makePage([dogPlaceholder, dogPlaceholder, dogPlaceholder, dogPlaceholder])
            page.height = 400
            const flick = findChild(page, "cardsScrollView").contentItem
            tryVerify(() => flick.contentHeight > 400)
            compare(flick.contentY, 0)
            const veil = findChild(cards(page)[0], "comingSoonVeil")
            mouseWheel(veil, veil.width / 2, veil.height / 2, 0, -240)
            tryVerify(() => flick.contentY > 0)
        }

        // Cards made for new entries of the list (a registry change) show in their settled layout
        // from the first frame on: no picture at another width, no text block or actions elsewhere
        // for a moment. At the window sizes where a card stacks, sits beside a narrow picture, or not.
        function test_rebuilt_cards_show_their_layout_from_the_first_frame_data() {
            return [{ tag: "480 px", width: 480 }, { tag: "560 px", width: 560 }, { tag: "760 px", width: 760 },
                    { tag: "1000 px", width: 1000 }]
        }

        function test_rebuilt_cards_show_their_layout_from_the_first_frame(data) {
            launcherController.setResult("applicationCards", [])
            const win = createTemporaryObject(windowComponent, root, { width: data.width, height: 480 })
            tryCompare(win, "visible", true)
            launcherController.setResult("applicationCards", [humanInstalled, dogPlaceholder])
            // Frames go on being drawn while the test watches.
            const ticker = createTemporaryQmlObject("import QtQuick; Timer { interval: 16; repeat: true; running: true }", win)
            ticker.triggered.connect(function() { win.update() })
            function layoutOf() {
                return cards(win.page).map(function(c) {
                    const parts = ["portraitImage", "textBlock", "actionSection"].map(function(name) {
                        const o = findChild(c, name)
                        return name + " " + Math.round(o.x) + "," + Math.round(o.y) + " " + Math.round(o.width)
                               + "x" + Math.round(o.height)
                    })
                    return c.productName + ": " + parts.join(", ") + (c.stacked ? " stacked" : "")
                }).join("; ")
            }
            const frames = []
            const record = function() { frames.push(layoutOf()) }
            win.frameSwapped.connect(record)
            launcherController.setValue("installsRevision", launcherController.installsRevision + 1)
            win.update()
            tryVerify(function() { return frames.length > 0 })
            wait(400 * testTimeFactor)
            win.frameSwapped.disconnect(record)
            const settled = layoutOf()
            for (let i = 0; i < frames.length; ++i)
                compare(frames[i], settled, "frame " + i + " of " + frames.length)
        }

        function test_returning_refreshes_once() {
            const page = makePage([humanInstalled])
            launcherController.clearCalls()
            launcherController.navigateTo("applications")
            compare(launcherController.callCount("refresh"), 0)
            launcherController.navigateTo("updates")
            compare(launcherController.callCount("refresh"), 0)
            compare(productCatalogService.callCount("pollDownloadJobs"), 0)
            // Another page took the focus; the page takes it back, so Tab walks on into its cards.
            page.focus = false
            verify(!page.activeFocus)
            launcherController.navigateTo("applications")
            compare(launcherController.callCount("refresh"), 1)
            compare(productCatalogService.callCount("pollDownloadJobs"), 1)
            verify(page.activeFocus)
            const calls = launcherController.calls()
            verify(calls.indexOf("refresh()") > calls.indexOf("navigateTo(applications)"))
        }

        function test_search_strip_takes_the_top_margin() {
            const page = makePage([humanInstalled])
            const strip = findChild(page, "installSearchPanel")
            verify(!strip.visible)
            tryCompare(cards(page)[0], "y", 7)
            installSearchService.setValue("statusKey", "installSearchGlobalRunning")
            installSearchService.setValue("running", true)
            verify(strip.visible)
            // The strip grows open, then stands first with the margin and the card right below it.
            const panel = findChild(strip, "searchPanel")
            tryVerify(() => strip.implicitHeight === panel.implicitHeight && strip.height === panel.implicitHeight)
            tryCompare(strip, "y", 7)
            tryCompare(cards(page)[0], "y", 7 + strip.height + themeManager.cardSpacing)
            installSearchService.setValue("running", false)
            verify(!strip.visible)
            tryCompare(cards(page)[0], "y", 7)
        }

        function test_search_strip_shows_the_search() {
            const page = makePage([])
            const strip = findChild(page, "installSearchPanel")
            installSearchService.setValue("statusKey", "installSearchFolderRunning")
            installSearchService.setValue("foundCount", 0)
            installSearchService.setValue("currentPath", "")
            installSearchService.setValue("statusDetail", "")
            installSearchService.setValue("running", true)
            tryCompare(findChild(strip, "searchPanel"), "opacity", 1)
            compare(findChild(strip, "searchStatus").text, "Scanning selected folder…")
            verify(!findChild(strip, "searchFound").visible)
            verify(!findChild(strip, "searchPath").visible)
            verify(!findChild(strip, "searchDetail").visible)
            const longPath = "/media/archive/" + "nested-folder/".repeat(30) + "last-one"
            installSearchService.setValue("foundCount", 1)
            installSearchService.setValue("progress", 0.4)
            installSearchService.setValue("currentPath", longPath)
            installSearchService.setValue("statusDetail", "reason one; ".repeat(40))
            compare(findChild(strip, "searchFound").text, "Found: 1")
            verify(findChild(strip, "searchFound").visible)
            compare(findChild(strip, "searchProgress").value, 0.4)
            const pathLine = findChild(strip, "searchPath")
            compare(pathLine.text, "Scanning: " + longPath)
            compare(pathLine.textFormat, Text.PlainText)
            tryVerify(() => pathLine.truncated)
            compare(pathLine.elide, Text.ElideMiddle)
            const detail = findChild(strip, "searchDetail")
            verify(detail.truncated)
            compare(detail.lineCount, 2)
            mouseClick(findChild(strip, "searchCancel"))
            compare(installSearchService.calls().filter(c => c === "cancel()").length, 1)
            installSearchService.setValue("running", false)
            installSearchService.setValue("foundCount", 0)
            installSearchService.setValue("currentPath", "")
            installSearchService.setValue("statusDetail", "")
        }

        // The catalogue answers a while after the launcher starts, and a check may name a newer
        // release at any time. The open install dialog shows the release the catalogue knows for its
        // product: lines that were empty at opening appear with the answer, a newer release replaces
        // them, and a check still running (which forgets the release until it answers) blanks none.
        function test_install_dialog_follows_the_catalogue_answer_data() {
            const known = { version: "2.0.0", size: "300 MB" }
            return [
                { tag: "opened before the answer", before: null, after: known,
                  opened: [null, null], shown: ["2.0.0", "300 MB"] },
                { tag: "opened after the answer", before: known, after: known,
                  opened: ["2.0.0", "300 MB"], shown: ["2.0.0", "300 MB"] },
                { tag: "a newer release found while open", before: known, after: { version: "2.1.0", size: "320 MB" },
                  opened: ["2.0.0", "300 MB"], shown: ["2.1.0", "320 MB"] },
                { tag: "the answer gives no size", before: null, after: { version: "2.0.0", size: "—" },
                  opened: [null, null], shown: ["2.0.0", null] },
                { tag: "the newer release gives no size", before: known, after: { version: "2.1.0", size: "—" },
                  opened: ["2.0.0", "300 MB"], shown: ["2.1.0", null] },
                { tag: "the check fails while open", before: known, after: null,
                  opened: ["2.0.0", "300 MB"], shown: ["2.0.0", "300 MB"] },
                { tag: "only another product is answered", before: null,
                  after: { product: "horse", version: "9.0", size: "1 GB" }, opened: [null, null], shown: [null, null] },
                // A release the check names but whose package it could not reach cannot be installed.
                { tag: "the newer release's package is missing", before: known,
                  after: { version: "6.6.6.6", size: "148 B", reachable: false },
                  opened: ["2.0.0", "300 MB"], shown: ["2.0.0", "300 MB"] },
                { tag: "the first answer's package is missing", before: null,
                  after: { version: "6.6.6.6", size: "148 B", reachable: false },
                  opened: [null, null], shown: [null, null] },
                // The server names the version: a very long one keeps the buttons in the window.
                { tag: "a version of ten thousand characters", before: known,
                  after: { version: "9".repeat(10000), size: "300 MB" },
                  opened: ["2.0.0", "300 MB"], shown: ["9".repeat(10000), "300 MB"] },
            ]
        }

        function test_install_dialog_follows_the_catalogue_answer(data) {
            // The real service: no release known for a product it has not yet checked, and its
            // state changes reach QML through one change signal.
            function knowRelease(release) {
                productCatalogService.setResult("remoteVersionForProduct", undefined)
                productCatalogService.setResult("packageSizeTextForProduct", undefined)
                productCatalogService.setResult("hasInstallablePackage", undefined)
                if (release === null)
                    return
                const arg = release.product ? "(" + release.product + ")" : ""
                productCatalogService.setResult("remoteVersionForProduct" + arg, release.version)
                productCatalogService.setResult("packageSizeTextForProduct" + arg, release.size)
                productCatalogService.setResult("hasInstallablePackage" + arg, release.reachable !== false)
            }
            function lines(dialog) {
                const version = findChild(dialog.contentItem, "installDialogVersion")
                const size = findChild(dialog.contentItem, "installDialogSize")
                return [version.visible ? version.text : null, size.visible ? size.text : null]
            }
            function expected(values) {
                return [values[0] === null ? null : "New version: " + values[0],
                        values[1] === null ? null : "Size: " + values[1]]
            }

            knowRelease(data.before)
            productCatalogService.setValue("checking", data.before === null)
            const page = makePage([humanPlaceholder, dogPlaceholder])
            mouseClick(findChild(cards(page)[0], "installButton"))
            const dialog = findChild(page, "productInstallDialog")
            tryCompare(dialog, "opened", true)
            compare(lines(dialog), expected(data.opened), "at opening")

            // A check starts while the dialog is open.
            knowRelease(null)
            productCatalogService.setValue("checking", true)
            compare(lines(dialog), expected(data.opened), "while the check runs")

            // Install pressed before the answer is told that the package is not there yet.
            launcherController.setResult("beginProductInstall", "productPackageUnavailable")
            mouseClick(findChild(dialog.contentItem, "installDialogConfirm"))
            const warning = findChild(dialog.contentItem, "installDialogError")
            verify(warning.visible)
            launcherController.setResult("beginProductInstall", undefined)
            launcherController.clearCalls()

            // Its answer arrives: a release whose package the check reached takes the warning away.
            knowRelease(data.after)
            productCatalogService.setValue("checking", false)
            compare(lines(dialog), expected(data.shown), "after the answer")
            verify(dialog.opened)
            const installable = data.after !== null && !data.after.product && data.after.reachable !== false
            compare(warning.visible, !installable, "the warning after the answer")
            const versionLine = findChild(dialog.contentItem, "installDialogVersion")
            tryVerify(() => !versionLine.visible || versionLine.height === versionLine.implicitHeight,
                      1000, "the dialog laid out anew")
            const confirm = findChild(dialog.contentItem, "installDialogConfirm")
            const confirmAt = confirm.mapToItem(null, 0, 0)
            verify(confirmAt.y >= 0 && confirmAt.y + confirm.height <= page.Window.height,
                   "Install at " + confirmAt.y + " in a window " + page.Window.height + " high")
            frames.waitForFrame(page.Window.contentItem)
            grabImage(page.Window.contentItem).save(screenshotDir + "/install_dialog_"
                                                    + data.tag.replace(/[^A-Za-z0-9]+/g, "-") + ".png")

            // What Install does is unchanged: the product and the card's folder, once.
            mouseClick(findChild(dialog.contentItem, "installDialogConfirm"))
            tryCompare(dialog, "visible", false)
            compare(launcherController.calls().filter(c => c.startsWith("beginProductInstall")),
                    ["beginProductInstall(human, )"])
        }

        // The road of a fresh install and the first launch, with the fakes in place of the catalogue
        // and the updater: the card asks, the page's dialog confirms, the job runs, the card launches.
        function test_install_human_from_its_card_and_launch_it() {
            productCatalogService.setResult("remoteVersionForProduct", "1.4.0")
            productCatalogService.setResult("packageSizeTextForProduct", "300 MB")
            const page = makePage([humanPlaceholder, dogPlaceholder])
            mouseClick(findChild(cards(page)[0], "installButton"))
            const dialog = findChild(page, "productInstallDialog")
            tryCompare(dialog, "opened", true)
            mouseClick(findChild(dialog.contentItem, "installDialogConfirm"))
            tryCompare(dialog, "visible", false)
            compare(launcherController.calls().filter(c => c.startsWith("beginProductInstall")),
                    ["beginProductInstall(human, )"])

            productCatalogService.setResult("isDownloadActiveForProduct", true)
            for (const step of [{ key: "updateStatusQueued" },
                                { key: "updateStatusDownloading", progress: 0.5 },
                                { key: "updateStatusInstalling", progress: 1 }]) {
                productCatalogService.setResult("jobStatusKeyForProduct", step.key)
                productCatalogService.setResult("downloadProgressForProduct", step.progress || 0)
                jobChanged()
                const card = cards(page)[0]
                compare(findChild(card, "statusBadge").label, i18n.t(step.key, "en"))
                verify(findChild(card, "freshInstallProgress").visible)
            }
            productCatalogService.clearResults()
            jobChanged()
            setCards([humanInstalled, dogPlaceholder])
            const installed = cards(page)[0]
            compare(findChild(installed, "statusBadge").label, "Installed")
            const launch = findChild(installed, "launchButton")
            verify(launch.enabled)
            // The card's content is clipped to the card: a card not yet laid out takes no click.
            tryVerify(() => installed.width > 0)
            mouseClick(launch)
            tryVerify(() => launcherController.callCount("launchById") === 1)
            verify(launcherController.calls().indexOf("launchById(i1)") >= 0)
        }

        // The copy's card shows its folder and its job, and its job controls act on that folder,
        // not on the installed copy beside it.
        function test_copy_being_installed_shows_its_job_and_controls_its_folder() {
            const copy = humanCopyInstalling.path
            productCatalogService.setResult("isDownloadActiveForProduct(human, " + copy + ")", true)
            productCatalogService.setResult("jobStatusKeyForProduct(human, " + copy + ")", "updateStatusDownloading")
            productCatalogService.setResult("downloadProgressForProduct(human, " + copy + ")", 0.4)
            const page = makePage([humanInstalled, humanCopyInstalling, dogPlaceholder])
            const list = cards(page)
            compare(list[1].installPath, copy)
            compare(findChild(list[1], "statusBadge").label, "Downloading")
            compare(findChild(list[0], "statusBadge").label, "Installed")
            const installedProgress = findChild(list[0], "installedJobProgress")
            verify(!installedProgress || !installedProgress.visible)
            const progress = findChild(list[1], "freshInstallProgress")
            verify(progress.visible)
            const install = findChild(list[1], "installButton")
            verify(!install || !install.visible)
            tryVerify(() => list[1].width > 0 && findChild(progress, "pauseResumeButton").width > 0)
            mouseClick(findChild(progress, "pauseResumeButton"))
            mouseClick(findChild(progress, "cancelJobButton"))
            compare(productCatalogService.calls().filter(c => /^(pause|cancel)ProductDownload/.test(c)),
                    ["pauseProductDownload(human, " + copy + ")", "cancelProductDownload(human, " + copy + ")"])
        }

        // Cards that go, then a width change before the column's next layout pass (the window
        // resized as an uninstall's card goes): the cards that stay take the new width. No window
        // here, so the width change is the first layout pass after the change. (Qt 6.4's layout
        // kept a removed card among its items until its own pass and read it once freed.)
        function test_width_change_right_after_cards_go_data() {
            return [{ tag: "one card of three", keep: [0, 2] },
                    { tag: "first two of three", keep: [2] },
                    { tag: "all", keep: [] }]
        }

        function test_width_change_right_after_cards_go(data) {
            const list = []
            for (let i = 0; i < 3; ++i)
                list.push(Object.assign({}, humanInstalled, { installId: "i" + i, path: "/opt/quorentix/human" + i }))
            launcherController.setResult("applicationCards", list)
            const page = createTemporaryObject(pageComponent, null)
            verify(page)
            compare(cards(page).length, 3)
            setCards(data.keep.map(i => list[i]))
            wait(0)
            page.width = 900
            const left = cards(page)
            compare(left.map(c => c.installPath), data.keep.map(i => list[i].path))
            for (const c of left)
                compare(c.width, 900 - 15 - themeManager.pagePadding, c.installPath)
        }

        // Every card state in both themes at the largest and the smallest window size.
        function test_screenshots_data() {
            const job = (key, progress) => ({ isDownloadActiveForProduct: true, jobStatusKeyForProduct: key,
                                              downloadProgressForProduct: progress || 0 })
            const states = [
                { state: "not-installed", entry: humanPlaceholder },
                { state: "installed", entry: humanInstalled, controller: { versionForInstall: "1.4.0" } },
                { state: "running", entry: humanInstalled, controller: { isInstallRunningById: true } },
                { state: "update-available", entry: humanInstalled,
                  catalog: { isUpdateAvailable: true, remoteVersionForProduct: "1.5.0" } },
                { state: "checking", entry: humanInstalled, catalog: { isCheckingForProduct: true } },
                { state: "downloading", entry: humanInstalled,
                  catalog: Object.assign(job("updateStatusDownloading", 0.42),
                                         { downloadSpeedKbpsForProduct: 2048, installQueueTotal: 3,
                                           installQueuePositionForProduct: 2,
                                           downloadDetailForProduct: { downloadedText: "120 MB", totalText: "300 MB",
                                                                       etaSeconds: 95 } }) },
                { state: "paused", entry: humanInstalled, catalog: job("updateStatusPaused", 0.3) },
                { state: "installing", entry: humanInstalled, catalog: job("updateStatusInstalling", 1) },
                { state: "uninstalling", entry: humanInstalled, catalog: job("updateStatusUninstalling") },
                { state: "fresh-install-queued", entry: humanPlaceholder, catalog: job("updateStatusQueued") },
                { state: "copy-installing", entry: humanCopyInstalling,
                  catalog: job("updateStatusDownloading", 0.42) },
                { state: "no-updater", entry: humanInstalled, updater: false, catalog: { isUpdateAvailable: true } },
                { state: "coming-soon", entry: dogPlaceholder },
            ]
            const rows = []
            for (const theme of ["light", "dark"])
                for (const size of [[1440, 900], [720, 480]])
                    for (const s of states)
                        rows.push(Object.assign({ tag: s.state + "_" + theme + "_" + size[0] + "x" + size[1],
                                                  theme: theme, width: size[0], height: size[1] }, s))
            return rows
        }

        // One window for every screenshot, resized between sizes: fewer windows come and go.
        property var shotWindow: null

        function cleanupTestCase() {
            if (shotWindow)
                shotWindow.destroy()
        }

        function test_screenshots(data) {
            themeManager.themeMode = data.theme
            productCatalogService.setValue("updaterAvailable", data.updater === undefined ? true : data.updater)
            for (const k in data.controller || {})
                launcherController.setResult(k, data.controller[k])
            for (const k in data.catalog || {})
                productCatalogService.setResult(k, data.catalog[k])
            if (!shotWindow) {
                launcherController.setResult("applicationCards", [])
                shotWindow = windowComponent.createObject(root, { width: data.width, height: data.height })
            }
            const win = shotWindow
            win.width = data.width
            win.height = data.height
            tryCompare(win, "visible", true)
            tryCompare(win.contentItem, "width", data.width)
            tryCompare(win.contentItem, "height", data.height)
            // A new list re-creates the card, so no state of an earlier row stays behind.
            setCards([Object.assign({}, data.entry, { source: data.tag })])
            jobChanged()
            const card = cards(win.page)[0]
            verify(card)
            compare(card.productId, data.entry.productId)
            frames.waitForFrame(win.contentItem)
            const image = grabImage(win.contentItem)
            compare(image.width, data.width)
            compare(image.height, data.height)
            // The card's top edge differs from the page behind it.
            const inside = card.mapToItem(win.contentItem, card.width / 2, 2)
            verify(!Qt.colorEqual(image.pixel(Math.round(inside.x), Math.round(inside.y)),
                                  image.pixel(4, data.height - 4)))
            image.save(screenshotDir + "/applications_card_" + data.tag + ".png")
        }
    }
}
