import QtQuick
import Qt5Compat.GraphicalEffects

// The blurred image of the window behind a modal dialog. A file of its own, loaded by the dialog
// at its first opening: the effects module it needs is not loaded at start.
Item {
    id: layer

    property Item sourceItem: null
    property bool live: false
    property real radius: 48
    property bool shown: false
    readonly property alias capture: capture

    ShaderEffectSource {
        id: capture
        objectName: "blurCapture"
        anchors.fill: parent
        sourceItem: layer.sourceItem
        hideSource: false
        live: layer.live
        visible: false
    }

    FastBlur {
        objectName: "blur"
        anchors.fill: parent
        source: capture
        radius: layer.radius
        visible: layer.shown
    }
}
