import QtQuick
import QtQuick.Layouts

// A padded column of content inside a dashed, rounded outline.
Item {
    id: box

    default property alias content: column.data
    property color strokeColor: themeManager.borderSoft
    property real cornerRadius: themeManager.buttonRadius
    property real lineWidth: 1
    property real dashOn: 6
    property real dashOff: 4
    property int padding: 16

    implicitWidth: column.implicitWidth + 2 * padding
    implicitHeight: column.implicitHeight + 2 * padding

    function requestOutline() {
        outline.requestPaint()
    }

    onWidthChanged: requestOutline()
    onHeightChanged: requestOutline()
    Component.onCompleted: requestOutline()

    Connections {
        target: themeManager
        function onColorsChanged() { box.requestOutline() }
    }

    Canvas {
        id: outline
        objectName: "outline"
        anchors.fill: parent
        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            ctx.clearRect(0, 0, width, height)
            const lw = box.lineWidth
            const x = lw / 2
            const y = lw / 2
            const w = width - lw
            const h = height - lw
            // Nothing fits inside a box no larger than its own line.
            if (w <= 0 || h <= 0)
                return
            const r = Math.min(box.cornerRadius, w / 2, h / 2)
            ctx.strokeStyle = box.strokeColor
            ctx.lineWidth = lw
            ctx.setLineDash([box.dashOn, box.dashOff])
            ctx.beginPath()
            ctx.moveTo(x + r, y)
            ctx.lineTo(x + w - r, y)
            ctx.arcTo(x + w, y, x + w, y + r, r)
            ctx.lineTo(x + w, y + h - r)
            ctx.arcTo(x + w, y + h, x + w - r, y + h, r)
            ctx.lineTo(x + r, y + h)
            ctx.arcTo(x, y + h, x, y + h - r, r)
            ctx.lineTo(x, y + r)
            ctx.arcTo(x, y, x + r, y, r)
            ctx.closePath()
            ctx.stroke()
        }
    }

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: box.padding
    }
}
