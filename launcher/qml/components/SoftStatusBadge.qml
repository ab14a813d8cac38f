import QtQuick

// A soft badge without outline. With maxWidth above 0 it never grows wider than that and a longer
// label wraps; otherwise it is one line sized to its text. The label is shown as plain text.
Rectangle {
    id: badge

    property string label: ""
    property color accentColor: themeManager.accentBlue
    property real maxWidth: 0
    readonly property int horizontalPadding: 6
    readonly property bool lightTheme: themeManager.effectiveTheme === "light"
    readonly property bool wraps: maxWidth > 0

    implicitWidth: wraps ? Math.min(maxWidth, naturalWidth.advanceWidth + 12)
                         : Math.max(labelText.implicitWidth + 12, 52)
    implicitHeight: Math.max(22, labelText.height + (wraps ? 8 : 6))
    radius: Math.min(implicitHeight / 4, 8)
    color: themeManager.withAlpha(accentColor, lightTheme ? 0.12 : 0.15)

    // The label's width on one line, whatever the wrapping item is given.
    TextMetrics {
        id: naturalWidth
        font: labelText.font
        text: badge.label
    }

    Text {
        id: labelText
        objectName: "badgeLabel"
        anchors.centerIn: parent
        width: badge.wraps ? Math.max(0, badge.maxWidth - 2 * badge.horizontalPadding) : implicitWidth
        text: badge.label
        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignHCenter
        wrapMode: badge.wraps ? Text.WordWrap : Text.NoWrap
        font.pixelSize: 12
        font.weight: Font.DemiBold
        color: badge.lightTheme ? Qt.darker(badge.accentColor, 1.25) : badge.accentColor
    }
}
