import QtQuick

// A compact, selectable product tile: picture or product icon, brand line, name, accent bar and
// description, a select indicator, and badges while the product runs or has a job. A click only
// reports activated(); the user of the tile sets `selected`.
Rectangle {
    id: card

    property string productId: ""
    property string productName: ""
    property string description: ""
    property string accentName: "blue"
    property bool installed: false
    property bool disabled: false
    property bool selected: false

    readonly property string portraitUrl: launcherController.productPortraitUrl(productId)
    readonly property string productLine: productSubtitle()
    readonly property color productAccent: productAccentColor()
    readonly property bool running: launcherController.runningProductIds.indexOf(productId) >= 0
    readonly property bool downloadActive: productCatalogService.activeDownloadProductIds.indexOf(productId) >= 0
    readonly property string downloadStatusKey: {
        productCatalogService.jobRevision
        return productCatalogService.jobStatusKeyForProduct(productId, "")
    }

    signal activated()

    function productSubtitle() {
        return productName
    }

    function productAccentColor() {
        return themeManager.productAccent(productId)
    }

    implicitHeight: 300
    radius: themeManager.panelRadius
    border.width: 1
    border.color: selected ? productAccent : themeManager.borderSoft
    clip: true
    opacity: disabled ? 0.55 : 1.0

    Behavior on border.color { ColorAnimation { duration: 160 } }

    gradient: Gradient {
        GradientStop { position: 0.0; color: themeManager.withAlpha(card.productAccent, 0.34) }
        GradientStop { position: 1.0; color: themeManager.bgMain }
    }

    Column {
        anchors.fill: parent
        spacing: 0

        Row {
            width: parent.width
            height: parent.height - 52

            Item {
                width: parent.width * 0.44
                height: parent.height

                Image {
                    objectName: "tilePicture"
                    anchors.left: parent.left
                    anchors.bottom: parent.bottom
                    anchors.leftMargin: 1
                    anchors.bottomMargin: 1
                    width: parent.width
                    height: parent.height
                    visible: card.portraitUrl !== ""
                    source: card.portraitUrl
                    fillMode: Image.PreserveAspectFit
                    horizontalAlignment: Image.AlignLeft
                    verticalAlignment: Image.AlignBottom
                    smooth: true
                }

                ThemedIcon {
                    objectName: "tileIcon"
                    anchors.left: parent.left
                    anchors.bottom: parent.bottom
                    anchors.leftMargin: 12
                    anchors.bottomMargin: 12
                    visible: card.portraitUrl === ""
                    iconKey: "product_" + card.productId
                    iconScale: 1.8
                    tint: card.productAccent
                    active: card.selected
                }
            }

            Item {
                width: parent.width * 0.56
                height: parent.height

                Column {
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.rightMargin: 14
                    anchors.verticalCenter: parent.verticalCenter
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
                        objectName: "tileTitle"
                        width: parent.width
                        text: card.productLine
                        textFormat: Text.PlainText
                        color: themeManager.textMain
                        font.pixelSize: 17
                        font.weight: Font.Bold
                        font.letterSpacing: 0.6
                        wrapMode: Text.Wrap
                    }

                    Rectangle {
                        width: 42
                        height: 2
                        radius: 1
                        color: card.productAccent
                    }

                    Text {
                        width: parent.width
                        text: card.description
                        textFormat: Text.PlainText
                        color: themeManager.textSecondary
                        font.pixelSize: 12
                        lineHeightMode: Text.ProportionalHeight
                        lineHeight: 1.35
                        wrapMode: Text.WordWrap
                    }
                }
            }
        }

        Item {
            width: parent.width
            height: 52

            Rectangle {
                anchors.top: parent.top
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.leftMargin: 1
                anchors.rightMargin: 1
                height: 1
                color: themeManager.borderSoft
                opacity: 0.5
            }

            Item {
                width: parent.width * 0.44
                height: parent.height

                Row {
                    anchors.left: parent.left
                    anchors.leftMargin: 16
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 10

                    Rectangle {
                        objectName: "selectRing"
                        width: 18
                        height: 18
                        radius: 9
                        color: "transparent"
                        border.width: 2
                        border.color: card.selected ? card.productAccent : themeManager.textMuted
                        anchors.verticalCenter: parent.verticalCenter

                        Rectangle {
                            anchors.centerIn: parent
                            width: 8
                            height: 8
                            radius: 4
                            color: card.productAccent
                            visible: card.selected
                        }
                    }

                    Text {
                        objectName: "selectCaption"
                        anchors.verticalCenter: parent.verticalCenter
                        text: card.selected ? i18n.t("cardSelected", i18n.language) : i18n.t("cardSelect", i18n.language)
                        color: card.selected ? themeManager.textMain : themeManager.textSecondary
                        font.pixelSize: 14
                        font.weight: card.selected ? Font.DemiBold : Font.Normal
                    }
                }
            }
        }
    }

    Rectangle {
        anchors.fill: parent
        radius: themeManager.panelRadius
        color: mouseArea.containsMouse && !card.selected ? themeManager.overlayHoverSoft : "transparent"
    }

    MouseArea {
        id: mouseArea
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: card.activated()
    }

    // A double click is one click.
    ClickRunGuard {
        anchors.fill: parent
        z: 1
    }

    Row {
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: 12
        spacing: 6

        StatusBadge {
            objectName: "runningBadge"
            visible: card.running
            label: i18n.t("appRunning", i18n.language)
            accentColor: themeManager.accentBlue
        }

        StatusBadge {
            objectName: "jobBadge"
            visible: card.downloadActive
            label: i18n.t(card.downloadStatusKey, i18n.language)
            accentColor: themeManager.accentWarning
        }
    }
}
