import QtQuick

// An item's layer cut to the shape of another item: each pixel is scaled by the mask's alpha
// at the same place. The mask item may be hidden or outside the scene; it is drawn into a
// texture of its own.
ShaderEffect {
    id: effect

    property var source
    property Item maskSource
    readonly property var maskTexture: maskProxy

    fragmentShader: Qt.resolvedUrl("../shaders/alpha_mask.frag.qsb")

    ShaderEffectSource {
        id: maskProxy
        sourceItem: effect.maskSource
        hideSource: false
        smooth: true
        visible: false
    }
}
