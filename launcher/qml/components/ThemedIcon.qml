import QtQuick

// A user-interface icon by key, tinted in a theme colour. The glyphs are single-colour SVGs; the
// overlay keeps their alpha, so one set serves both themes and every state colour. Clicks pass
// through to the item beneath.
Item {
    id: icon

    property string iconKey: ""
    property color tint: themeManager.textSecondary
    property bool active: false
    property bool colorize: true
    property real iconScale: 1.0
    property real iconRotation: 0
    readonly property color effectiveTint: active ? themeManager.borderActive : tint
    readonly property string iconSource: launcherController.iconUrl(iconKey)
    // The software scene graph draws no effects: a tinted glyph would vanish, so it stays plain.
    readonly property bool effectsAvailable: GraphicsInfo.api !== GraphicsInfo.Software

    implicitWidth: themeManager.iconSize * iconScale
    implicitHeight: themeManager.iconSize * iconScale
    rotation: iconRotation
    transformOrigin: Item.Center

    Image {
        id: tintedImage
        objectName: "tintedImage"
        anchors.centerIn: parent
        width: icon.width
        height: icon.height
        source: icon.iconSource
        fillMode: Image.PreserveAspectFit
        smooth: true
        sourceSize.width: icon.width * 2
        sourceSize.height: icon.height * 2
        visible: icon.colorize && icon.iconSource !== ""
        // Only a shown icon gets its tint pass: hidden ones (closed dialogs, idle spinners) would
        // each build an effect at start for nothing.
        layer.enabled: icon.colorize && status === Image.Ready && icon.effectsAvailable && icon.visible
        layer.effect: TintOverlay {
            color: icon.effectiveTint
        }
    }

    Image {
        id: plainImage
        objectName: "plainImage"
        anchors.centerIn: parent
        width: icon.width
        height: icon.height
        source: icon.iconSource
        fillMode: Image.PreserveAspectFit
        smooth: true
        sourceSize.width: icon.width * 2
        sourceSize.height: icon.height * 2
        visible: !icon.colorize && icon.iconSource !== ""
    }
}
