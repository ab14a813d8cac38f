import QtQuick

// The two-line brand lettering beside the brand mark: "QUORENTIX" on top, "LAUNCHER" and the
// version below, every size derived from the logo size so that the lettering is as high as the
// logo. The texts are fixed and not translated.
Item {
    id: brand

    property int logoSize: 55
    property string versionText: ""
    property real topInset: 0
    // Halves go up: 27.5 gives 28.
    readonly property int brandTitleSize: Math.floor(logoSize * 26 / 52 + 0.5)
    readonly property int brandSubSize: Math.floor(logoSize * 14 / 52 + 0.5)
    readonly property int brandVersionSize: Math.floor(logoSize * 11 / 52 + 0.5)
    readonly property int titleTopNudge: -Math.floor(brandTitleSize * 0.12 + 0.5)
    readonly property real titleTracking: brandTitleSize * 0.046
    readonly property real subTracking: brandSubSize * 0.046
    readonly property bool fontsReady: boldFont.status === FontLoader.Ready
                                       && mediumFont.status === FontLoader.Ready
    readonly property string titleFamily: fontsReady ? boldFont.font.family : themeManager.brandFontFamily
    readonly property string subFamily: fontsReady ? mediumFont.font.family : themeManager.brandFontFamily
    // Shifts "LAUNCHER" so that its first letter stands optically under the title's first letter;
    // measured with the brand fonts only.
    readonly property real launcherOpticalPad: fontsReady
        ? Math.floor(titleFirstLetter.tightBoundingRect.x - subFirstLetter.tightBoundingRect.x + 0.5) : 0

    implicitWidth: Math.max(title.implicitWidth, secondLine.implicitWidth)
    implicitHeight: logoSize

    FontLoader {
        id: boldFont
        source: launcherController.launcherAssetUrl("fonts/Rajdhani-Bold.ttf")
    }

    FontLoader {
        id: mediumFont
        source: launcherController.launcherAssetUrl("fonts/Rajdhani-Medium.ttf")
    }

    TextMetrics {
        id: titleFirstLetter
        font: title.font
        text: title.text.charAt(0)
    }

    TextMetrics {
        id: subFirstLetter
        font: launcherWord.font
        text: launcherWord.text.charAt(0)
    }

    Column {
        id: column
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.topMargin: brand.topInset + brand.titleTopNudge
        width: brand.width
        spacing: 0

        Text {
            id: title
            objectName: "brandTitle"
            width: column.width
            text: "QUORENTIX"
            color: themeManager.textMain
            font.family: brand.titleFamily
            font.pixelSize: brand.brandTitleSize
            font.bold: true
            font.letterSpacing: brand.titleTracking
            horizontalAlignment: Text.AlignLeft
            wrapMode: Text.NoWrap
            lineHeightMode: Text.ProportionalHeight
            lineHeight: 1.0
        }

        Item {
            width: 1
            height: Math.max(0, column.height - title.height - secondLine.height)
        }

        Row {
            id: secondLine
            objectName: "brandSecondLine"
            spacing: 8

            Text {
                id: launcherWord
                objectName: "brandLauncher"
                text: "LAUNCHER"
                color: themeManager.textMain
                opacity: 0.9
                font.family: brand.subFamily
                font.pixelSize: brand.brandSubSize
                font.weight: Font.Medium
                font.letterSpacing: brand.subTracking
                leftPadding: brand.launcherOpticalPad
                lineHeightMode: Text.ProportionalHeight
                lineHeight: 1.0
            }

            Text {
                objectName: "brandVersion"
                anchors.baseline: launcherWord.baseline
                text: "v" + brand.versionText
                textFormat: Text.PlainText
                color: themeManager.textMuted
                font.family: brand.subFamily
                font.pixelSize: brand.brandVersionSize
                font.weight: Font.Medium
            }
        }
    }
}
