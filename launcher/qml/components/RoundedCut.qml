import QtQuick

// A texture drawn over the whole item and cut to a rounded rectangle computed in the shader: no
// offscreen copy of the source and no mask texture, so any number of items can share one picture's
// texture. The rectangle is in the item's own pixels and may reach past the item's edges.
ShaderEffect {
    property var source
    property rect cut
    property real cutRadius: 0
    readonly property size itemSize: Qt.size(width, height)
    readonly property vector4d cutRect: Qt.vector4d(cut.x, cut.y, cut.x + cut.width, cut.y + cut.height)

    fragmentShader: Qt.resolvedUrl("../shaders/rounded_cut.frag.qsb")
}
