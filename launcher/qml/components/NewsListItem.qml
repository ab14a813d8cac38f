import QtQuick
import QtQuick.Layouts

// The preview of one news in the list: picture (or "QX") on the left, title, summary, date and
// category on the right. Database texts are shown as plain text.
Rectangle {
    id: item

    property string newsTitle: ""
    property string summary: ""
    property string dateText: ""
    property string imageUrl: ""
    property string categoryKey: "categoryInfo"
    property int productId: 0
    property bool selected: false
    readonly property real imageWidth: Math.max(72, Math.floor(width / 3))

    signal activated()

    implicitHeight: 112
    height: 112
    radius: themeManager.cardRadius
    border.width: 1
    color: selected ? themeManager.bgCardHover : themeManager.bgCard
    border.color: selected ? themeManager.borderActive : themeManager.borderSoft

    Item {
        id: pictureCell
        objectName: "pictureCell"
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        width: item.imageWidth

        RoundedImage {
            objectName: "pictureFrame"
            anchors.fill: parent
            anchors.margins: 2
            radius: Math.max(4, themeManager.cardRadius - 2)
            color: themeManager.bgPanelSoft
            source: item.imageUrl
            fillMode: Image.PreserveAspectCrop

            Text {
                objectName: "placeholder"
                anchors.centerIn: parent
                visible: item.imageUrl === ""
                text: "QX"
                textFormat: Text.PlainText
                font.pixelSize: 12
                font.weight: Font.DemiBold
                color: themeManager.textMuted
            }
        }
    }

    ColumnLayout {
        anchors.left: pictureCell.right
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.leftMargin: 8
        anchors.rightMargin: 10
        anchors.topMargin: 8
        anchors.bottomMargin: 8
        spacing: 4

        Text {
            objectName: "title"
            Layout.fillWidth: true
            text: item.newsTitle
            textFormat: Text.PlainText
            font.pixelSize: 14
            font.weight: Font.DemiBold
            color: themeManager.textMain
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
        }

        Text {
            objectName: "summary"
            Layout.fillWidth: true
            Layout.fillHeight: true
            text: item.summary
            textFormat: Text.PlainText
            font.pixelSize: 12
            lineHeight: 1.25
            color: themeManager.textSecondary
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            verticalAlignment: Text.AlignTop
            clip: true
        }

        // Date and category side by side; in a narrow list the category goes under the date.
        GridLayout {
            id: dateRow
            Layout.fillWidth: true
            columns: dateText.implicitWidth + columnSpacing + categoryBadge.implicitWidth > width ? 1 : 2
            columnSpacing: 8
            rowSpacing: 4

            Text {
                id: dateText
                objectName: "date"
                Layout.fillWidth: true
                text: item.dateText
                textFormat: Text.PlainText
                font.pixelSize: 11
                color: themeManager.textMuted
                elide: Text.ElideRight
            }

            NewsCategoryBadge {
                id: categoryBadge
                objectName: "categoryBadge"
                categoryKey: item.categoryKey
                productId: item.productId
            }
        }
    }

    Rectangle {
        objectName: "hoverOverlay"
        anchors.fill: parent
        radius: item.radius
        color: hover.hovered && !item.selected ? themeManager.overlayHoverSoft : "transparent"
    }

    HoverHandler {
        id: hover
        cursorShape: Qt.PointingHandCursor
    }

    TapHandler {
        onTapped: item.activated()
    }

    // A double click is one click.
    ClickRunGuard {
        anchors.fill: parent
        z: 1
    }
}
