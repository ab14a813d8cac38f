import QtQuick

// A plain news card: title and date on one row, the summary under them.
Rectangle {
    id: card

    property string title: ""
    property string dateText: ""
    property string summary: ""

    width: parent ? parent.width : 640
    implicitHeight: content.implicitHeight + 28
    height: implicitHeight
    radius: themeManager.cardRadius
    color: themeManager.bgCard
    border.width: 1
    border.color: themeManager.borderSoft

    Column {
        id: content
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 14
        spacing: 8

        Row {
            id: headRow
            width: parent.width
            spacing: 12

            Text {
                objectName: "title"
                width: headRow.width - dateLabel.width - 12
                text: card.title
                textFormat: Text.PlainText
                font.pixelSize: 15
                font.weight: Font.DemiBold
                color: themeManager.textMain
                wrapMode: Text.Wrap
            }

            Text {
                id: dateLabel
                objectName: "date"
                text: card.dateText
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: themeManager.textMuted
                verticalAlignment: Text.AlignTop
            }
        }

        Text {
            objectName: "summary"
            width: parent.width
            text: card.summary
            textFormat: Text.PlainText
            font.pixelSize: 13
            color: themeManager.textSecondary
            wrapMode: Text.Wrap
            maximumLineCount: 3
            elide: Text.ElideRight
        }
    }
}
