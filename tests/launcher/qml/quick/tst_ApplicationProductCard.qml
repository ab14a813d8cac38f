import QtQuick
import QtQuick.Controls.Basic
import QtTest
import Quorentix.Launcher
import "helpers.js" as H

Item {
    id: root
    width: 1100
    height: 600

    // A solid red picture with square corners, so that a corner left uncut shows red.
    readonly property string redPicture: "data:image/svg+xml;utf8," + encodeURIComponent(
        "<svg xmlns='http://www.w3.org/2000/svg' width='300' height='400'><rect width='300' height='400' fill='red'/></svg>")

    // Left half red, right half blue: a picture drawn from a stale or wrong texture shows otherwise.
    readonly property string halvesPicture: "data:image/svg+xml;utf8," + encodeURIComponent(
        "<svg xmlns='http://www.w3.org/2000/svg' width='300' height='400'><rect width='150' height='400' fill='red'/>"
        + "<rect x='150' width='150' height='400' fill='blue'/></svg>")

    Component {
        id: cardComponent
        ApplicationProductCard {
            width: 1000
            height: implicitHeight
            productId: "human"
            productName: "QUORENTIX HUMAN KT"
            description: "Medical diagnostics suite"
        }
    }

    Component {
        id: windowComponent
        Window {
            property bool compactHeight: false
            width: 1100
            height: 400
            visible: true
        }
    }

    Component {
        id: spyComponent
        SignalSpy {}
    }

    TestCase {
        name: "ApplicationProductCard"
        when: windowShown

        function init() {
            failOnWarning(/Binding loop/)
            failOnWarning(/TypeError/)
            failOnWarning(/ReferenceError/)
            // A layout that never settles lays its items out from a stale size.
            failOnWarning(/Polish loop/)
            themeManager.themeMode = "dark"
            themeManager.uiLanguage = "en"
            for (const s of [launcherController, productCatalogService]) {
                s.clearResults()
                s.clearCalls()
            }
            productCatalogService.setValue("updaterAvailable", true)
        }

        function make(props, parentItem) {
            const card = createTemporaryObject(cardComponent, parentItem || root, props || {})
            verify(card)
            return card
        }

        // A check that starts or ends changes a button's label ("Check for updates", "Checking…"),
        // never the card's layout, and the product's name keeps to one line: at every card width
        // from the smallest window's to the widest, installed or not, in English and German.
        function test_a_check_does_not_move_the_layout_data() {
            const rows = []
            for (const language of ["en", "de"])
                for (const installed of [false, true])
                    rows.push({ tag: language + (installed ? " installed" : " not installed"), language: language,
                                installed: installed })
            return rows
        }

        function test_a_check_does_not_move_the_layout(data) {
            themeManager.uiLanguage = data.language
            const props = data.installed
                ? { installed: true, installId: "i1", installPath: "/opt/quorentix/human", installVersion: "1.4.0" }
                : {}
            const card = make(props)
            function shape() {
                const section = findChild(card, "actionSection")
                return (card.stacked ? "stacked " : "beside ") + Math.round(section.x) + " " + Math.round(section.width)
                       + " " + Math.round(findChild(card, "textBlock").x)
            }
            // As it stands once the layouts and the picture's width (a turn later) have settled.
            function layoutOf() {
                let now = shape()
                for (let same = 0; same < 3; ) {
                    wait(20)
                    const next = shape()
                    same = next === now ? same + 1 : 0
                    now = next
                }
                return now
            }
            const moved = []
            for (let w = 440; w <= 1200; w += 20) {
                card.width = w
                productCatalogService.setResult("isCheckingForProduct", false)
                productCatalogService.setValue("checking", false)
                productCatalogService.setValue("jobRevision", productCatalogService.jobRevision + 1)
                const idle = layoutOf()
                productCatalogService.setResult("isCheckingForProduct", true)
                productCatalogService.setValue("checking", true)
                productCatalogService.setValue("jobRevision", productCatalogService.jobRevision + 1)
                const checking = layoutOf()
                if (checking !== idle)
                    moved.push(w + ": " + idle + " -> " + checking)
                // The product's name stands on one line at every width.
                if (findChild(card, "productLine").lineCount !== 1)
                    moved.push(w + ": the name on " + findChild(card, "productLine").lineCount + " lines")
            }
            productCatalogService.setValue("checking", false)
            themeManager.uiLanguage = "en"
            compare(moved, [], "the layout moved")
        }

        // The portrait fills the content's height at its own aspect ratio, at most 280 wide; a
        // picture that does not load keeps 154 and no icon; no picture at all shows the icon.
        function test_portrait_rule_data() {
            return [
                { tag: "tall 200x400", file: "data/portrait_tall.png", status: Image.Ready, ratio: 0.5,
                  picture: true, icon: false },
                { tag: "wide 1000x100 is capped", file: "data/portrait_wide.png", status: Image.Ready, width: 280,
                  picture: true, icon: false },
                { tag: "corrupt keeps 154", file: "data/portrait_corrupt.png", status: Image.Error, width: 154,
                  picture: true, icon: false },
                { tag: "missing url shows the icon", file: "", width: 154, picture: false, icon: true },
            ]
        }

        function test_portrait_rule(data) {
            if (data.status === Image.Error)
                ignoreWarning(/portrait_corrupt/)
            const url = data.file === "" ? "" : Qt.resolvedUrl(data.file).toString()
            launcherController.setResult("productPortraitUrl", url)
            const card = make()
            const image = findChild(card, "portraitImage")
            if (data.status !== undefined)
                tryCompare(image, "status", data.status)
            const contentHeight = findChild(card, "cardContent").height
            compare(contentHeight, card.height - 2)
            const expected = data.ratio !== undefined ? contentHeight * data.ratio : data.width
            // A picture decoded smaller keeps its aspect ratio to the rounding of one pixel.
            fuzzyCompare(card.portraitPaintedWidth, expected, 0.5)
            // A picture is kept decoded no taller than it is drawn (with the hover lift of 6%).
            if (data.status === Image.Ready)
                verify(image.implicitHeight <= Math.ceil(contentHeight * 1.06),
                       "decoded " + image.implicitHeight + " for " + contentHeight)
            compare(image.visible, data.picture)
            // Built only where it shows.
            const icon = findChild(card, "fallbackIcon")
            compare(icon !== null && icon.visible, data.icon)
            const textBlock = findChild(card, "textBlock")
            // The drawn picture follows its rule a turn later, and the text block with it.
            tryVerify(() => Math.abs(textBlock.x - (data.picture ? card.portraitPaintedWidth + 6 : 12)) < 0.01,
                      5000, "text block at " + textBlock.x)
            if (data.icon)
                compare(findChild(card, "fallbackIcon").iconKey, "product_human")
        }

        function test_empty_product_id_uses_the_applications_icon() {
            launcherController.setResult("productPortraitUrl", "")
            const card = make({ productId: "" })
            compare(findChild(card, "fallbackIcon").iconKey, "applications")
            compare(card.productAccent, themeManager.accentBlue)
            verify(!card.downloadActive)
            compare(productCatalogService.callCount("isDownloadActiveForProduct"), 0)
        }

        // One badge, the first rule that holds: job, running, installed, not installed.
        function test_status_badge_data() {
            return [
                { tag: "not installed", props: { installed: false }, label: "Not installed", accent: "textMuted" },
                { tag: "installed", props: { installed: true, installId: "i1" }, label: "Installed",
                  accent: "accentGreen" },
                { tag: "running", props: { installed: true, installId: "i1" },
                  controller: { isInstallRunningById: true }, label: "Running", accent: "accentBlue" },
                { tag: "without install id never running", props: { installed: true, installId: "" },
                  controller: { isInstallRunningById: true, isProductRunning: true }, label: "Installed",
                  accent: "accentGreen" },
                { tag: "a job outranks running", props: { installed: true, installId: "i1" },
                  controller: { isInstallRunningById: true },
                  catalog: { isDownloadActiveForProduct: true, jobStatusKeyForProduct: "updateStatusDownloading" },
                  label: "Downloading", accent: "accentWarning" },
                { tag: "active job with an idle file", props: { installed: false },
                  catalog: { isDownloadActiveForProduct: true, jobStatusKeyForProduct: "updateStatusIdle" },
                  label: "Idle", accent: "accentWarning" },
            ]
        }

        function test_status_badge(data) {
            for (const k in data.controller || {})
                launcherController.setResult(k, data.controller[k])
            for (const k in data.catalog || {})
                productCatalogService.setResult(k, data.catalog[k])
            const card = make(data.props)
            const badge = findChild(card, "statusBadge")
            compare(badge.label, data.label)
            compare(badge.accentColor, themeManager[data.accent])
        }

        function test_long_folder_is_cut_in_the_middle_on_two_lines() {
            const head = "/srv/quorentix/installations/"
            const tail = "/final-folder-end"
            const path = head + "a-very-long-middle-part-of-the-path-".repeat(8) + tail
            const card = make({ installed: true, installId: "i1", installPath: path,
                                shortcutName: "Quorentix Human KT — clinic workstation with a long shortcut" })
            const folder = findChild(card, "installFolderText")
            verify(folder.visible)
            verify(folder.text.indexOf("…") > 0, folder.text)
            verify(folder.text.startsWith(head), folder.text)
            verify(folder.text.endsWith(tail), folder.text)
            verify(folder.lineCount <= 2, "lines: " + folder.lineCount)
            verify(!folder.truncated, "the ellipsis stands in the middle, nothing is cut at the end")
            const shortcut = findChild(card, "shortcutNameText")
            verify(shortcut.truncated)
            compare(shortcut.lineCount, 1)
        }

        function test_outside_text_is_plain() {
            const card = make({ productName: "<i>QX</i> %1", installed: true, installId: "i1",
                                installPath: "/opt/<b>x</b>", description: "<u>d</u>" })
            for (const name of ["productLine", "descriptionText", "installFolderText"])
                compare(findChild(card, name).textFormat, Text.PlainText, name)
            compare(findChild(card, "productLine").text, "<i>QX</i> %1")
        }

        function test_coming_soon_veil_swallows_clicks() {
            const card = make({ productId: "dog", installed: true, installId: "d1", comingSoon: true,
                                installPath: "/opt/dog" })
            const veil = findChild(card, "comingSoonVeil")
            verify(veil.visible)
            compare(findChild(card, "actionSection").showCatalogInstall, false)
            const launch = findChild(card, "launchButton")
            const uninstall = findChild(card, "uninstallButton")
            mouseClick(launch)
            mouseClick(uninstall)
            mouseClick(findChild(card, "updateButton"))
            frames.waitForFrame(card)
            compare(launcherController.callCount("launchById"), 0)
            compare(productCatalogService.callCount("checkForUpdatesForProduct"), 0)
            // Never opened: not built, or built and hidden.
            const dialog = findChild(card, "uninstallConfirmDialog")
            verify(dialog === null || !dialog.visible)
        }

        function test_install_request_is_forwarded_unchanged() {
            productCatalogService.setResult("remoteVersionForProduct", "4.0")
            productCatalogService.setResult("packageSizeTextForProduct", "1.2 GB")
            const card = make({ installed: false })
            const spy = createTemporaryObject(spyComponent, root, { target: card, signalName: "installRequested" })
            mouseClick(findChild(card, "installButton"))
            compare(spy.count, 1)
            compare(Array.from(spy.signalArguments[0]), ["human", "QUORENTIX HUMAN KT", "", "4.0", "1.2 GB"])
        }

        function test_height_data() {
            return [
                { tag: "outside a window", window: false, compact: false, height: 250 },
                { tag: "normal window", window: true, compact: false, height: 250 },
                { tag: "compact window", window: true, compact: true, height: 200 },
            ]
        }

        function test_height(data) {
            let parentItem = null
            if (data.window) {
                const win = createTemporaryObject(windowComponent, root, { compactHeight: data.compact })
                parentItem = win.contentItem
            }
            const card = make({ installed: true, installId: "i1" }, parentItem)
            compare(card.implicitHeight, data.height)
            // A job on the installed product lengthens the action column, and the card grows with it.
            productCatalogService.setResult("isDownloadActiveForProduct", true)
            productCatalogService.setResult("jobStatusKeyForProduct", "updateStatusDownloading")
            productCatalogService.setValue("jobRevision", productCatalogService.jobRevision + 1)
            const section = findChild(card, "actionSection")
            tryVerify(() => card.implicitHeight > data.height)
            compare(card.implicitHeight, Math.max(data.height, section.implicitHeight + 28))
            productCatalogService.clearResults()
            productCatalogService.setValue("jobRevision", productCatalogService.jobRevision + 1)
        }

        // The action column must hold its buttons, badges and job controls inside the card, in
        // every job state and language, at the card widths of the largest and the smallest window.
        function test_action_column_fits_the_card_data() {
            const job = (key, extra) => Object.assign({ isDownloadActiveForProduct: true, jobStatusKeyForProduct: key,
                                                        downloadProgressForProduct: 0.42 }, extra || {})
            const queue = { installQueueTotal: 3, installQueuePositionForProduct: 2 }
            const installed = { installed: true, installId: "i1", installPath: "/opt/quorentix/human" }
            const states = [
                { state: "installed", props: installed },
                { state: "update available", props: installed, catalog: { isUpdateAvailable: true } },
                { state: "checking", props: installed, catalog: { isCheckingForProduct: true } },
                { state: "queued", props: installed, catalog: job("updateStatusQueued", queue) },
                { state: "downloading", props: installed, catalog: job("updateStatusDownloading", queue) },
                { state: "paused", props: installed, catalog: job("updateStatusPaused", queue) },
                { state: "ready", props: installed, catalog: job("updateStatusReady") },
                { state: "installing", props: installed, catalog: job("updateStatusInstalling") },
                { state: "uninstalling", props: installed, catalog: job("updateStatusUninstalling") },
                { state: "running with a job", props: installed, controller: { isInstallRunningById: true },
                  catalog: job("updateStatusDownloading") },
                { state: "not installed", props: { installed: false } },
                { state: "fresh install paused", props: { installed: false }, catalog: job("updateStatusPaused", queue) },
            ]
            const rows = []
            // The page gives a card its width less a left margin of 15 and the page padding.
            for (const width of [1440 - 15 - themeManager.pagePadding, 720 - 15 - themeManager.pagePadding])
                for (const s of states)
                    rows.push(Object.assign({ tag: s.state + " " + width, width: width }, s))
            return rows
        }

        function test_action_column_fits_the_card(data) {
            for (const k in data.controller || {})
                launcherController.setResult(k, data.controller[k])
            for (const k in data.catalog || {})
                productCatalogService.setResult(k, data.catalog[k])
            const languages = ["en", "de", "fr", "es", "it", "nl", "cs", "ru"]
            let card = null
            for (const language of languages) {
                themeManager.uiLanguage = language
                if (card)
                    card.destroy()
                card = make(Object.assign({ width: data.width }, data.props))
                const content = findChild(card, "cardContent")
                const section = findChild(card, "actionSection")
                const portrait = findChild(card, "portraitImage")
                // Settled: the picture has taken the width its rule gives, and a frame has been drawn since.
                tryVerify(() => portrait.width === card.portraitPaintedWidth)
                frames.waitForFrame(card)
                const where = data.tag + " [" + language + "]"
                const rect = (item, to) => {
                    const p = item.mapToItem(to, 0, 0)
                    return { x: p.x, y: p.y, r: p.x + item.width, b: p.y + item.height }
                }
                const inside = (a, b) => a.x >= b.x - 0.5 && a.y >= b.y - 0.5 && a.r <= b.r + 0.5 && a.b <= b.b + 0.5
                const overlap = (a, b) => a.x < b.r - 0.5 && b.x < a.r - 0.5 && a.y < b.b - 0.5 && b.y < a.b - 0.5
                const shown = []
                const walk = item => {
                    if (!item.visible || item.opacity === 0)
                        return
                    shown.push(item)
                    for (let i = 0; i < item.children.length; ++i)
                        walk(item.children[i])
                }
                walk(section)
                const bounds = { x: 0, y: 0, r: content.width, b: content.height }
                const buttons = []
                for (const item of shown) {
                    if (item.width > 0 && item.height > 0)
                        verify(inside(rect(item, content), bounds),
                               where + ": " + (item.objectName || item) + " lies outside the card: "
                               + JSON.stringify(rect(item, content)) + " of " + JSON.stringify(bounds))
                    if (item.objectName !== "buttonLabel")
                        continue
                    let button = item.parent
                    while (button && button.background === undefined)
                        button = button.parent
                    buttons.push(button)
                    verify(inside(rect(item, content), rect(button, content)),
                           where + ": \"" + item.text + "\" runs past its button ("
                           + item.width.toFixed(1) + " in " + button.width.toFixed(1) + ")")
                }
                for (const name of ["updateBadge", "jobBadge"]) {
                    const badge = findChild(section, name)
                    if (!badge || !badge.visible)
                        continue
                    // The label item may be wider than its centred text.
                    const label = findChild(badge, "badgeLabel")
                    const text = rect(label, content)
                    text.x += (label.width - label.contentWidth) / 2
                    text.r = text.x + label.contentWidth
                    verify(inside(text, rect(badge, content)), where + ": the label of " + name + " runs past it")
                    for (const button of buttons)
                        verify(!overlap(rect(badge, content), rect(button, content)),
                               where + ": " + name + " overlaps \"" + button.text + "\"")
                }
            }
            const shot = grabImage(card)
            shot.save(screenshotDir + "/ApplicationProductCard-actions-" + data.tag.replace(/ /g, "-") + ".png")
        }

        // The card cuts its content to the rounded edge; its dialogs must still cover the window.
        function test_dialog_of_a_card_covers_the_window() {
            const win = createTemporaryObject(windowComponent, root)
            tryCompare(win, "visible", true)
            const card = make({ installed: true, installId: "i1", installPath: "/opt/q" }, win.contentItem)
            mouseClick(findChild(card, "uninstallButton"))
            const dialog = findChild(card, "uninstallConfirmDialog")
            tryCompare(dialog, "opened", true)
            compare(dialog.width, win.width)
            compare(dialog.height, win.height)
            const dialogCard = findChild(dialog.contentItem, "dialogCard")
            const centre = dialogCard.mapToItem(win.contentItem, dialogCard.width / 2, dialogCard.height / 2)
            fuzzyCompare(centre.x, win.width / 2, 1)
            fuzzyCompare(centre.y, win.height / 2, 1)
            // A key goes to the window that has the keyboard and there to the item that has it:
            // wait until both are the dialog's, as a user would look first.
            tryVerify(() => win.active && dialog.activeFocus, 20000, "the dialog has the keyboard")
            keyClick(Qt.Key_Escape)
            tryCompare(dialog, "visible", false, 20000)
            compare(launcherController.callCount("requestUninstallProduct"), 0)
        }

        // The content is cut to the card's rounded inner edge, also where the hover has grown the
        // portrait over the top edge; what passes the edge is not drawn.
        function test_portrait_corners_are_cut_data() {
            return [
                { tag: "rest", hover: false, theme: "dark" },
                { tag: "hovered", hover: true, theme: "dark" },
                { tag: "hovered, light", hover: true, theme: "light" },
                // The cut is built only while the card is on screen, and again when it returns.
                { tag: "back on screen", hover: false, theme: "dark", offAndOn: true },
            ]
        }

        function test_portrait_corners_are_cut(data) {
            themeManager.themeMode = data.theme
            launcherController.setResult("productPortraitUrl", root.redPicture)
            const card = make({ x: 40, y: 40, installed: true, installId: "i1" })
            const image = findChild(card, "portraitImage")
            tryCompare(image, "status", Image.Ready)
            const cutSlot = findChild(card, "portraitCutSlot")
            verify(cutSlot.item, "cut while on screen")
            if (data.offAndOn) {
                card.onScreen = false
                compare(cutSlot.item, null, "no cut off screen")
                card.onScreen = true
                verify(cutSlot.item, "cut again")
            }
            compare(image.opacity, 0, "the picture is drawn through the cut only")
            if (data.hover) {
                mouseMove(card, card.width / 2, card.height / 2)
                tryVerify(() => card.hovered)
                tryCompare(image.transform[0], "xScale", 1.06)
            }
            frames.waitForFrame(card)
            const shot = grabImage(root)
            const content = findChild(card, "cardContent")
            const at = (x, y) => {
                const p = content.mapToItem(root, x, y)
                return shot.pixel(Math.round(p.x), Math.round(p.y))
            }
            const red = Qt.rgba(1, 0, 0, 1)
            const inside = at(image.width / 2, content.height / 2)
            verify(H.near(inside, red, 8), "inside " + H.describe(inside))
            const bottom = content.height - 2
            for (const [x, y] of [[1, 1], [2, 3], [1, bottom], [3, bottom - 1]]) {
                const corner = at(x, y)
                verify(corner.r < 0.6 || corner.g > 0.3, "corner " + x + "," + y + " is red: " + H.describe(corner))
            }
            // Along the top edge, past the corner, the portrait reaches the edge.
            const top = at(card.innerRadius + 4, 1)
            verify(H.near(top, red, 40), "top edge " + H.describe(top))
            // Nothing of the portrait above the card.
            const above = card.mapToItem(root, card.innerRadius + 4, -2)
            const outside = shot.pixel(Math.round(above.x), Math.round(above.y))
            verify(!H.near(outside, red, 60), "above the card " + H.describe(outside))
            shot.save(screenshotDir + "/ApplicationProductCard-corners-" + data.tag.replace(/[ ,]+/g, "-") + ".png")
            mouseMove(root, root.width - 2, root.height - 2)
        }

        // The portrait is drawn from the picture's own texture: when the card's height changes, the
        // picture is decoded again at the new size, and the drawn portrait follows it.
        function test_portrait_follows_a_new_height() {
            launcherController.setResult("productPortraitUrl", root.halvesPicture)
            const card = make({ x: 40, y: 40, height: 250, installed: true, installId: "i1" })
            const image = findChild(card, "portraitImage")
            tryCompare(image, "status", Image.Ready)
            for (const h of [250, 500, 300, 600, 250]) {
                card.height = h
                tryVerify(() => Math.abs(image.height - (h - 2)) < 0.5 && image.status === Image.Ready)
                frames.waitForFrame(card)
                const shot = grabImage(root)
                const at = (fx) => {
                    const p = image.mapToItem(root, image.paintedWidth * fx, image.height - image.paintedHeight / 2)
                    return shot.pixel(Math.round(p.x), Math.round(p.y))
                }
                const left = at(0.25), right = at(0.75)
                verify(H.near(left, Qt.rgba(1, 0, 0, 1), 8), h + ": left half " + H.describe(left))
                verify(H.near(right, Qt.rgba(0, 0, 1, 1), 8), h + ": right half " + H.describe(right))
            }
        }

        // The hover zoom grows the portrait over the card's edges, never over the text beside it:
        // at the card widths of the smallest windows (where the picture stands closest to the
        // text) and of a wide one, installed and not.
        function test_hover_zoom_leaves_the_text_free_data() {
            const rows = []
            for (const w of [720, 736, 752, 776, 1000])
                for (const installed of [true, false])
                    rows.push({ tag: w + (installed ? " installed" : " not installed"), window: w, installed: installed })
            return rows
        }

        function test_hover_zoom_leaves_the_text_free(data) {
            launcherController.setResult("productPortraitUrl", root.redPicture)
            const props = data.installed ? { installed: true, installId: "i1", installPath: "/opt/quorentix/human" }
                                         : { installed: false }
            // The page gives a card its width less a left margin of 15 and the page padding.
            const card = make(Object.assign({ x: 20, y: 20, width: data.window - 15 - themeManager.pagePadding }, props))
            const image = findChild(card, "portraitImage")
            tryCompare(image, "status", Image.Ready)
            const content = findChild(card, "cardContent")
            const text = findChild(card, "textBlock")
            tryVerify(() => Math.abs(image.width - card.portraitPaintedWidth) < 0.5)
            mouseMove(card, card.width - 8, card.height - 8)
            tryVerify(() => card.hovered)
            tryCompare(image.transform[0], "xScale", 1.06)
            frames.waitForFrame(card)
            const right = (item) => item.mapToItem(content, item.width, 0).x
            verify(right(image) <= text.x + 0.5, "the picture reaches " + right(image) + ", the text starts at " + text.x)
            const cut = findChild(card, "portraitCut")
            if (cut)
                verify(right(cut) <= text.x + 0.5, "the drawn picture reaches " + right(cut) + ", the text at " + text.x)
            // What is drawn at the text's left edge is no part of the red picture.
            const shot = grabImage(root)
            const line = findChild(card, "productLine")
            const p = line.mapToItem(root, 1, line.height / 2)
            const pixel = shot.pixel(Math.round(p.x), Math.round(p.y))
            verify(!H.near(pixel, Qt.rgba(1, 0, 0, 1), 60), "the picture under the text: " + H.describe(pixel))
            if (data.window === 720)
                shot.save(screenshotDir + "/ApplicationProductCard-hover-zoom-720-"
                          + (data.installed ? "installed" : "not-installed") + ".png")
            mouseMove(root, root.width - 2, root.height - 2)
        }

        function test_hover_lifts_without_moving_the_layout() {
            const card = make({ installed: true, installId: "i1" })
            const y = card.y
            mouseMove(card, card.width / 2, card.height / 2)
            tryVerify(() => card.hovered)
            compare(card.z, 2)
            compare(card.y, y)
            mouseMove(root, root.width - 2, root.height - 2)
            tryVerify(() => !card.hovered)
            compare(card.z, 0)
        }
    }
}
