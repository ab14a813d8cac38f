import QtQuick
import QtQuick.Controls.impl

// A user-interface icon by key, tinted in a theme colour. The glyphs are single-colour SVGs: the
// tint is painted into the decoded glyph once on the CPU (keeping its alpha), so one set serves both
// themes and every state colour without an effect pass or an offscreen layer per icon, and the
// software scene graph shows the same tinted glyph. Clicks pass through to the item beneath.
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
    // An icon is decoded when it is first shown and then kept: hidden ones (closed dialogs, parts
    // not shown yet) cost nothing at start, and showing one again does not decode it again.
    property bool shownOnce: false
    readonly property string loadedSource: shownOnce ? iconSource : ""

    implicitWidth: themeManager.iconSize * iconScale
    implicitHeight: themeManager.iconSize * iconScale
    rotation: iconRotation
    transformOrigin: Item.Center

    onVisibleChanged: if (visible) shownOnce = true
    Component.onCompleted: if (visible) shownOnce = true

    // Tinted, or (colorize off) in the glyph's own colours: an icon image with no colour draws the
    // picture as it is.
    IconImage {
        id: glyphImage
        objectName: "glyphImage"
        anchors.centerIn: parent
        width: icon.width
        height: icon.height
        source: icon.loadedSource
        color: icon.colorize ? icon.effectiveTint : "transparent"
        fillMode: Image.PreserveAspectFit
        smooth: true
        // Whole pixels, cut down: byte code and compiled QML would otherwise round a fraction apart.
        sourceSize.width: Math.floor(icon.width * 2)
        sourceSize.height: Math.floor(icon.height * 2)
        visible: icon.iconSource !== ""
    }
}
