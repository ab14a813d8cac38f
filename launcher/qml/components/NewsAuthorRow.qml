import QtQuick
import QtQuick.Layouts

// The author under an article: round avatar (photo or initial), name and post, as plain text.
RowLayout {
    id: authorRow

    property string authorName: ""
    property string authorPost: ""
    property string authorPhotoUrl: ""

    visible: authorName !== ""
    spacing: 12

    RoundedImage {
        objectName: "avatar"
        Layout.preferredWidth: 48
        Layout.preferredHeight: 48
        radius: 24
        color: themeManager.bgPanelSoft
        source: authorRow.authorPhotoUrl
        fillMode: Image.PreserveAspectCrop

        Text {
            objectName: "initial"
            anchors.centerIn: parent
            visible: authorRow.authorPhotoUrl === ""
            text: authorRow.authorName.trim().charAt(0).toUpperCase()
            textFormat: Text.PlainText
            font.pixelSize: 16
            font.weight: Font.DemiBold
            color: themeManager.textMuted
        }
    }

    ColumnLayout {
        Layout.fillWidth: true
        Layout.alignment: Qt.AlignVCenter
        spacing: 2

        Text {
            objectName: "name"
            Layout.fillWidth: true
            text: authorRow.authorName
            textFormat: Text.PlainText
            font.pixelSize: 14
            font.weight: Font.DemiBold
            color: themeManager.textMain
            // A narrow article pane wraps the name rather than cutting it.
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
        }

        Text {
            objectName: "post"
            Layout.fillWidth: true
            visible: authorRow.authorPost !== ""
            text: authorRow.authorPost
            textFormat: Text.PlainText
            font.pixelSize: 12
            color: themeManager.textMuted
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
        }
    }
}
