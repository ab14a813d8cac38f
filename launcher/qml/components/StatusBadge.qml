import QtQuick

// An outlined pill with a one-line label. The label may come from outside (versions, states), so
// it is always shown as plain text.
Rectangle {
    id: badge

    property string label: ""
    property color accentColor: themeManager.accentBlue
    readonly property bool lightTheme: themeManager.effectiveTheme === "light"

    implicitWidth: Math.max(labelText.implicitWidth + 20, 72)
    implicitHeight: 26
    height: 26
    radius: height / 2
    color: themeManager.withAlpha(accentColor, lightTheme ? 0.12 : 0.15)
    border.width: 1
    border.color: themeManager.withAlpha(accentColor, lightTheme ? 0.45 : 0.55)

    Text {
        id: labelText
        objectName: "badgeLabel"
        anchors.centerIn: parent
        text: badge.label
        textFormat: Text.PlainText
        wrapMode: Text.NoWrap
        font.pixelSize: 12
        font.weight: Font.Medium
        color: badge.lightTheme ? Qt.darker(badge.accentColor, 1.25) : badge.accentColor
    }
}
