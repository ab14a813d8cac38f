import QtQuick
import QtQuick.Window

// The large card of one product installation, or of a product without one: portrait, brand line,
// name, description, shortcut name and folder, one status badge and the action column. Coming-soon
// products are veiled. The card keeps no state beyond hover; the page rebuilds every card on each
// registry change, so anything that must survive lives in the page or the services.
Rectangle {
    id: card

    property string productId: ""
    property string productName: ""
    property string description: ""
    property string installId: ""
    property string installPath: ""
    property string shortcutName: ""
    property string installVersion: ""
    property bool installed: false
    property bool comingSoon: false
    // False while the card lies outside the part of the page on screen: its contents then build
    // no draw calls. Every draw call the renderer keeps costs buffers in the graphics driver, and
    // a card makes a dozen of them (fonts and colours do not merge across its overlapping parts),
    // so most of a card's memory is drawing that nobody sees. Only the drawing stops: the items,
    // their focus order and what screen readers find stay as they are.
    property bool onScreen: true

    signal installRequested(string productId, string productName, string installPath, string newVersion,
                            string sizeText)

    readonly property int imageMaxWidth: 280
    readonly property int textBlockWidth: 230
    readonly property bool hovered: hoverHandler.hovered
    readonly property int cardMinHeight: {
        const win = Window.window
        return (win && win.compactHeight !== undefined && win.compactHeight) ? 200 : 250
    }
    readonly property int innerRadius: Math.max(0, themeManager.panelRadius - 1)
    readonly property real hoverAccent: hovered ? 0.50 : 0.34
    // Computed from the product id alone: a theme switch keeps the shade until the id changes.
    readonly property string portraitUrl: launcherController.productPortraitUrl(productId)
    readonly property string productLine: productSubtitle()
    readonly property color productAccent: themeManager.productAccent(productId)
    readonly property bool running: {
        launcherController.installsRevision
        return installId !== "" && launcherController.isInstallRunningById(installId)
    }
    readonly property bool downloadActive: {
        productCatalogService.jobRevision
        return productId !== "" && productCatalogService.isDownloadActiveForProduct(productId, installPath)
    }
    readonly property string downloadStatusKey: {
        productCatalogService.jobRevision
        return productCatalogService.jobStatusKeyForProduct(productId, installPath)
    }
    readonly property string statusLabel: {
        i18n.language
        if (downloadActive)
            return i18n.t(downloadStatusKey, i18n.language)
        if (running)
            return i18n.t("appRunning", i18n.language)
        return i18n.t(installed ? "installed" : "notInstalled", i18n.language)
    }
    readonly property color statusAccent: downloadActive ? themeManager.accentWarning
                                        : (running ? themeManager.accentBlue
                                        : (installed ? themeManager.accentGreen : themeManager.textMuted))
    readonly property real portraitPaintedWidth: {
        // The loaded picture's own size: sourceSize holds the decoding height asked for.
        if (portraitImage.status !== Image.Ready || portraitImage.implicitHeight <= 0)
            return Math.min(imageMaxWidth * 0.55, portraitRoom)
        // A stacked card's height follows its text, whose width follows the picture: the picture
        // takes its room, whatever the height, so that the two never chase each other.
        if (stacked)
            return Math.min(imageMaxWidth, portraitRoom)
        const available = Math.max(1, cardContent.height)
        return Math.min(imageMaxWidth, available * portraitImage.implicitWidth / portraitImage.implicitHeight,
                        portraitRoom)
    }
    // The narrowest a portrait is still a picture of the product, and the narrowest text block
    // beside a picture on a stacked card.
    readonly property int portraitMinWidth: 96
    readonly property int stackedTextMinWidth: 160
    // The width left for the picture beside the text block and the action section; the terms follow
    // the row below: gap to the text block (6), the text block, gap to the divider (12), the divider
    // (1), the action section's margins (16 each) and the width it needs.
    readonly property real besideRoom: cardContent.width - 6 - textBlockWidth - 12 - 1 - 16
                                       - actionSection.minimumContentWidth - 16
    // On a narrow card the picture gives way, so the action column keeps the width its labels need;
    // where that would leave less than a recognisable picture, the card stacks instead.
    readonly property real portraitRoom: cardContent.width <= 0 ? imageMaxWidth
        : (stacked ? Math.max(0, cardContent.width - 6 - 16 - Math.max(actionSection.minimumContentWidth, stackedTextMinWidth,
                                                                      Math.ceil(productLineText.implicitWidth) - 4))
                   : Math.max(0, besideRoom))
    // A card too narrow for picture, text block and action section side by side (the smallest
    // windows) shows the section under the text block, both right of the picture.
    readonly property bool stacked: cardContent.width > 0
        && besideRoom < (portraitUrl !== "" ? portraitMinWidth : 6)

    function productSubtitle() {
        return productName
    }

    // Every card has buttons of the same names: screen readers and the end-to-end driver tell
    // them apart by the card, a group named after its product.
    Accessible.role: Accessible.Grouping
    Accessible.name: productName

    implicitHeight: stacked ? 14 + textBlock.implicitHeight + 14 + actionSection.implicitHeight + 16
                            : Math.max(cardMinHeight, actionSection.implicitHeight + 28)
    radius: themeManager.panelRadius
    color: themeManager.bgMain
    border.width: 1
    border.color: hovered ? themeManager.withAlpha(productAccent, 0.92) : themeManager.borderSoft
    z: hovered ? 2 : 0
    clip: false

    Behavior on border.color { ColorAnimation { duration: 180; easing.type: Easing.OutCubic } }

    // The lift is drawn, not laid out: hovering never moves the page's layout.
    transform: Translate {
        y: card.hovered ? -3 : 0
        Behavior on y { NumberAnimation { duration: 180; easing.type: Easing.OutCubic } }
    }

    HoverHandler {
        id: hoverHandler
    }

    Rectangle {
        objectName: "outerGlow"
        z: -1
        anchors.fill: parent
        anchors.margins: -4
        radius: card.radius + 4
        color: card.hovered ? themeManager.withAlpha(card.productAccent, 0.20)
                            : themeManager.withAlpha(card.productAccent, 0)
        Behavior on color { ColorAnimation { duration: 180; easing.type: Easing.OutCubic } }
    }

    // Everything inside the border keeps the card's rounded shape: the full-size parts are rounded
    // rectangles themselves, the rest is clipped to the inner rectangle (an action column wider
    // than a narrow card ends at its edge), and only the portrait, the one picture that reaches the
    // corners (and out over the top edge while the hover enlarges it), is cut to the inner shape,
    // by a shader that samples the picture's own texture. A layer with a mask would keep two
    // offscreen textures per card; this way the cards of a product share one decoded picture.
    Item {
        id: cardContent
        objectName: "cardContent"
        anchors.fill: parent
        anchors.margins: 1
        clip: true
        // An opacity of 0 leaves the subtree out of the renderer; the items keep their own opacity,
        // so their accessible state does not change.
        opacity: card.onScreen ? 1 : 0

        Rectangle {
            objectName: "backdrop"
            anchors.fill: parent
            radius: card.innerRadius
            gradient: Gradient {
                GradientStop {
                    position: 0.0
                    color: themeManager.withAlpha(card.productAccent, card.hoverAccent)
                    Behavior on color { ColorAnimation { duration: 180; easing.type: Easing.OutCubic } }
                }
                GradientStop { position: 1.0; color: themeManager.bgMain }
            }
        }

        Rectangle {
            objectName: "accentWash"
            anchors.fill: parent
            radius: card.innerRadius
            color: card.hovered ? themeManager.withAlpha(card.productAccent, 0.07)
                                : themeManager.withAlpha(card.productAccent, 0)
            Behavior on color { ColorAnimation { duration: 180; easing.type: Easing.OutCubic } }
        }

        Image {
            id: portraitImage
            objectName: "portraitImage"
            anchors.left: parent.left
            anchors.bottom: parent.bottom
            height: parent.height
            source: card.portraitUrl
            fillMode: Image.PreserveAspectFit
            horizontalAlignment: Image.AlignLeft
            verticalAlignment: Image.AlignBottom
            smooth: true
            asynchronous: false
            // Decoded at the height it is drawn at (hover lift included), not at the file's full
            // size: the decoded picture and its texture stay in memory as long as the card. Until
            // the layout has sized the card, its own height stands in, so it is decoded once.
            sourceSize.height: Math.ceil(Math.max(height, card.implicitHeight - 2) * 1.06 * Screen.devicePixelRatio)
            visible: card.portraitUrl !== ""
            // Drawn through portraitCut below; the software scene graph draws no shaders and
            // shows the picture itself, clipped square by the content.
            opacity: portraitCut.item ? 0 : 1
            // The card's height follows the action column, the picture's width the height, and the
            // column's width the picture: applied at once, the column's layout would be asked to
            // lay out again from inside its own pass. A turn later, each pass settles on its own.
            Binding on width {
                value: card.portraitPaintedWidth
                delayed: true
            }
            // Grown from the bottom-right corner: the right edge stays where it is, beside the
            // text block, and the picture grows over the card's left and top edges, which cut it.
            transform: Scale {
                id: portraitScale
                origin.x: portraitImage.width
                origin.y: portraitImage.height
                xScale: card.hovered ? 1.06 : 1.0
                yScale: xScale
                Behavior on xScale { NumberAnimation { duration: 220; easing.type: Easing.OutCubic } }
            }
        }

        // The portrait as painted (preserve-aspect-fit, bottom left), cut to the card's inner shape.
        // The hover scale grows it from the portrait's bottom-right corner, so the shape is the
        // inner rectangle scaled back into the picture's own coordinates. A shader effect is the
        // largest single part of a card, so it exists only while the card is on screen: off
        // screen the content draws nothing anyway, and a card about to scroll in gets it first.
        Loader {
            id: portraitCut
            objectName: "portraitCutSlot"
            active: card.onScreen && portraitImage.visible && portraitImage.status === Image.Ready
                    && GraphicsInfo.api !== GraphicsInfo.Software

            sourceComponent: RoundedCut {
                id: cut
                objectName: "portraitCut"
                readonly property real scale_: portraitScale.xScale
                x: portraitImage.x
                y: portraitImage.y + portraitImage.height - height
                width: portraitImage.paintedWidth
                height: portraitImage.paintedHeight
                source: portraitImage
                cut: Qt.rect(width * (1 - 1 / scale_), height - cardContent.height / scale_,
                             (width + card.innerRadius * 2) / scale_, cardContent.height / scale_)
                cutRadius: card.innerRadius / scale_
                transform: Scale {
                    origin.x: cut.width
                    origin.y: cut.height
                    xScale: cut.scale_
                    yScale: cut.scale_
                }
            }
        }

        // Built only for a product without a picture, which few cards are.
        Loader {
            anchors.left: parent.left
            anchors.bottom: parent.bottom
            anchors.leftMargin: 12
            anchors.bottomMargin: 12
            visible: active
            active: card.portraitUrl === ""
            sourceComponent: ThemedIcon {
                objectName: "fallbackIcon"
                iconKey: card.productId !== "" ? "product_" + card.productId : "applications"
                iconScale: 1.8
                tint: card.productAccent
            }
        }

        Column {
            id: textBlock
            objectName: "textBlock"
            width: card.stacked ? parent.width - x - 12 : card.textBlockWidth
            y: card.stacked ? 14 : Math.round((parent.height - height) / 2)
            x: portraitImage.visible ? portraitImage.width + 6 : 12
            spacing: 8

            Text {
                width: parent.width
                text: "QUORENTIX"
                color: themeManager.textMain
                opacity: 0.92
                font.pixelSize: 11
                font.weight: Font.DemiBold
                font.letterSpacing: 2.2
            }

            Text {
                id: productLineText
                objectName: "productLine"
                width: parent.width
                text: card.productLine
                textFormat: Text.PlainText
                color: themeManager.textMain
                font.pixelSize: 18
                font.weight: Font.Bold
                font.letterSpacing: 0.4
                wrapMode: Text.Wrap
            }

            Rectangle {
                width: 42
                height: 2
                radius: 1
                color: card.productAccent
            }

            Text {
                objectName: "descriptionText"
                width: parent.width
                text: card.description
                textFormat: Text.PlainText
                color: themeManager.textSecondary
                font.pixelSize: 13
                lineHeightMode: Text.ProportionalHeight
                lineHeight: 1.35
                wrapMode: Text.WordWrap
            }

            Text {
                objectName: "shortcutNameText"
                width: parent.width
                visible: card.shortcutName !== ""
                text: card.shortcutName
                textFormat: Text.PlainText
                color: themeManager.textSecondary
                font.pixelSize: 12
                font.weight: Font.DemiBold
                elide: Text.ElideRight
                maximumLineCount: 1
            }

            // Qt 6.4 draws no ellipsis when a wrapped text is cut in the middle, so the middle is
            // cut here by measure (a little under two lines' width) and the result wraps onto two.
            TextMetrics {
                id: folderMetrics
                font.pixelSize: 11
                text: card.installPath
                elide: Text.ElideMiddle
                elideWidth: Math.max(0, 2 * textBlock.width - 2 * font.pixelSize)
            }

            Text {
                objectName: "installFolderText"
                width: parent.width
                visible: card.installPath !== ""
                text: folderMetrics.elidedText
                textFormat: Text.PlainText
                color: themeManager.textMuted
                font.pixelSize: 11
                wrapMode: Text.WrapAnywhere
                maximumLineCount: 2
                elide: Text.ElideRight
            }

            StatusBadge {
                objectName: "statusBadge"
                label: card.statusLabel
                accentColor: card.statusAccent
            }
        }

        Rectangle {
            id: divider
            objectName: "divider"
            width: 1
            x: textBlock.x + textBlock.width + 12
            visible: !card.stacked
            anchors.top: parent.top
            anchors.bottom: parent.bottom
            anchors.topMargin: 16
            anchors.bottomMargin: 16
            color: themeManager.borderSoft
            opacity: 0.55
        }

        ApplicationActionSection {
            id: actionSection
            objectName: "actionSection"
            anchors.left: card.stacked ? textBlock.left : divider.right
            anchors.leftMargin: card.stacked ? 0 : 16
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.top: card.stacked ? textBlock.bottom : parent.top
            anchors.topMargin: 14
            height: implicitHeight
            installId: card.installId
            productId: card.productId
            productName: card.productName
            installPath: card.installPath
            installVersion: card.installVersion
            installed: card.installed
            comingSoon: card.comingSoon
            showCatalogInstall: !card.installed && !card.comingSoon
            onInstallRequested: (productId, productName, installPath, newVersion, sizeText) =>
                card.installRequested(productId, productName, installPath, newVersion, sizeText)
        }

        // Built only for a product that is not offered yet.
        Loader {
            anchors.fill: parent
            z: 20
            visible: active
            active: card.comingSoon
            sourceComponent: Rectangle {
                objectName: "comingSoonVeil"
                radius: card.innerRadius
                color: themeManager.withAlpha(themeManager.bgMain, 0.72)

                // Takes every press and click; the wheel passes on to the page's scroll view.
                MouseArea {
                    objectName: "veilMouseArea"
                    anchors.fill: parent
                    acceptedButtons: Qt.AllButtons
                    hoverEnabled: false
                }

                Column {
                    anchors.centerIn: parent
                    width: Math.min(parent.width - 48, 360)
                    spacing: 8

                    Text {
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        text: i18n.t("productComingSoon", i18n.language)
                        color: themeManager.textMain
                        font.pixelSize: 18
                        font.weight: Font.DemiBold
                        wrapMode: Text.WordWrap
                    }

                    Text {
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        text: i18n.t("productComingSoonHint", i18n.language)
                        color: themeManager.textSecondary
                        font.pixelSize: 13
                        wrapMode: Text.WordWrap
                    }
                }
            }
        }
    }
}
