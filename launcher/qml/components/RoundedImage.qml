import QtQuick

// A picture drawn inside a rounded frame: clip alone cuts square corners, so the image goes
// through a mask of the frame's shape. The software scene graph draws no effects: there the
// picture is only clipped square.
Rectangle {
    id: frame

    property string source: ""
    property int fillMode: Image.PreserveAspectCrop
    readonly property alias status: picture.status
    readonly property bool effectsAvailable: GraphicsInfo.api !== GraphicsInfo.Software

    clip: true

    Image {
        id: picture
        objectName: "picture"
        anchors.fill: parent
        source: frame.source
        fillMode: frame.fillMode
        smooth: true
        asynchronous: true
        visible: frame.source !== ""
        layer.enabled: frame.effectsAvailable && frame.radius > 0 && status === Image.Ready
        layer.effect: AlphaMask {
            maskSource: Rectangle {
                width: picture.width
                height: picture.height
                radius: frame.radius
            }
        }
    }
}
