import QtQuick

// The maker's logo mark, left- and bottom-aligned (or centred vertically) in its box, rasterised
// for the screen's pixel density. Falls back to the application icon, and without either to a
// monogram badge and the brand word. contentTopInset tells the brand text where the logo begins.
Item {
    id: mark

    property real markScale: 1.0
    property bool anchorBottom: true
    readonly property string logoSource: {
        const brand = launcherController.brandLogoUrl()
        return brand !== "" ? brand : launcherController.applicationIconUrl()
    }
    property string resolvedLogoSource: logoSource
    readonly property bool imageReady: markImage.status === Image.Ready
    readonly property real paintedContentWidth: imageReady ? markImage.paintedWidth : implicitWidth
    readonly property real paintedContentHeight: imageReady ? markImage.paintedHeight : implicitHeight
    readonly property real contentTopInset: {
        if (!imageReady || markImage.paintedHeight <= 0)
            return 0
        const free = height - markImage.paintedHeight
        return anchorBottom ? free : free / 2
    }

    implicitWidth: imageReady ? markImage.paintedWidth : 40 * markScale
    implicitHeight: imageReady ? markImage.paintedHeight : 40 * markScale

    onLogoSourceChanged: resolvedLogoSource = logoSource

    Image {
        id: markImage
        objectName: "markImage"
        anchors.fill: parent
        source: mark.resolvedLogoSource
        fillMode: Image.PreserveAspectFit
        horizontalAlignment: Image.AlignLeft
        verticalAlignment: mark.anchorBottom ? Image.AlignBottom : Image.AlignVCenter
        smooth: true
        antialiasing: true
        mipmap: true
        sourceSize.width: Math.max(1, Math.round(mark.width * Screen.devicePixelRatio * 2))
        sourceSize.height: Math.max(1, Math.round(mark.height * Screen.devicePixelRatio * 2))
        visible: mark.resolvedLogoSource !== ""
        onStatusChanged: {
            // One step back only: the application icon; if that fails too the box stays empty.
            if (status !== Image.Error)
                return
            const appIcon = launcherController.applicationIconUrl()
            if (mark.resolvedLogoSource !== appIcon)
                mark.resolvedLogoSource = appIcon
        }
    }

    Row {
        objectName: "fallbackRow"
        anchors.centerIn: parent
        spacing: 10
        visible: mark.resolvedLogoSource === ""

        Rectangle {
            anchors.verticalCenter: parent.verticalCenter
            width: 36 * mark.markScale
            height: 36 * mark.markScale
            radius: 10 * mark.markScale
            color: themeManager.bgPanelSoft
            border.width: 1
            border.color: themeManager.borderActive

            Text {
                anchors.centerIn: parent
                text: "QX"
                font.pixelSize: 14 * mark.markScale
                font.bold: true
                color: themeManager.accentBlue
            }
        }

        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: "QUORENTIX"
            font.pixelSize: 18 * mark.markScale
            font.bold: true
            font.letterSpacing: 1.2
            color: themeManager.textMain
        }
    }
}
