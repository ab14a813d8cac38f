import QtQuick

// An item's layer painted in one colour: every pixel takes `color`, scaled by the pixel's alpha,
// so a single-colour glyph serves every theme and state.
ShaderEffect {
    property var source
    property color color: "transparent"

    fragmentShader: Qt.resolvedUrl("../shaders/tint.frag.qsb")
}
