import QtQuick
import QtQuick.Layouts

// "Was this news helpful?" with Yes, No and a Share link. Shows the stored reaction and reports
// taps; storing is left to the owner.
Item {
    id: bar

    property string userReaction: ""
    property int contentLeftMargin: 12
    property int contentRightMargin: 20

    signal likeActivated()
    signal dislikeActivated()
    signal shareActivated()

    implicitHeight: row.implicitHeight
    implicitWidth: row.implicitWidth + contentLeftMargin + contentRightMargin

    RowLayout {
        id: row
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        anchors.leftMargin: bar.contentLeftMargin
        anchors.rightMargin: bar.contentRightMargin
        spacing: 8

        Item { Layout.fillWidth: true }

        Text {
            objectName: "question"
            Layout.maximumWidth: 220
            Layout.alignment: Qt.AlignVCenter
            text: i18n.t("newsWasUseful", i18n.language)
            textFormat: Text.PlainText
            font.pixelSize: 13
            color: themeManager.textSecondary
            wrapMode: Text.Wrap
        }

        SecondaryButton {
            objectName: "likeButton"
            Layout.alignment: Qt.AlignVCenter
            dense: true
            iconKey: "like"
            text: i18n.t("newsLike", i18n.language)
            accentColor: themeManager.accentGreen
            active: bar.userReaction === "like"
            onClicked: bar.likeActivated()
        }

        SecondaryButton {
            objectName: "dislikeButton"
            Layout.alignment: Qt.AlignVCenter
            dense: true
            iconKey: "like"
            iconRotation: 180
            text: i18n.t("newsDislike", i18n.language)
            accentColor: themeManager.accentDanger
            active: bar.userReaction === "dislike"
            onClicked: bar.dislikeActivated()
        }

        Item {
            objectName: "shareLink"
            Layout.alignment: Qt.AlignVCenter
            implicitHeight: 30
            implicitWidth: shareRow.implicitWidth + 4
            readonly property color contentColor: shareHover.hovered ? themeManager.textMain
                                                                     : themeManager.textSecondary

            Row {
                id: shareRow
                anchors.centerIn: parent
                spacing: 6

                Text {
                    objectName: "shareText"
                    anchors.verticalCenter: parent.verticalCenter
                    text: i18n.t("newsShare", i18n.language)
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    color: shareRow.parent.contentColor
                }

                ThemedIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    iconKey: "share"
                    iconScale: 0.48
                    tint: shareRow.parent.contentColor
                }
            }

            HoverHandler {
                id: shareHover
                cursorShape: Qt.PointingHandCursor
            }

            TapHandler {
                onTapped: bar.shareActivated()
            }
        }
    }
}
