import QtQuick

// A full-width note box with a wrapped text, in the warning colour by default. The text may
// carry outside values (product names, paths), so it is shown as plain text.
Rectangle {
    id: note

    property string text: ""
    property color accentColor: themeManager.accentWarning
    readonly property bool lightTheme: themeManager.effectiveTheme === "light"

    implicitHeight: Math.max(32, noteText.implicitHeight + 16)
    radius: themeManager.buttonRadius
    color: themeManager.withAlpha(accentColor, lightTheme ? 0.20 : 0.22)
    border.width: 1
    border.color: themeManager.withAlpha(accentColor, lightTheme ? 0.38 : 0.45)

    Text {
        id: noteText
        objectName: "noteText"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: 8
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        text: note.text
        textFormat: Text.PlainText
        wrapMode: Text.WordWrap
        font.pixelSize: 12
        font.weight: Font.Normal
        color: note.lightTheme ? Qt.darker(note.accentColor, 1.35) : note.accentColor
    }
}
