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

    // One line, right-aligned, where it fits; in a narrow pane the question takes its own line
    // and the buttons follow under it, wrapping as they need.
    readonly property real buttonsWidth: likeButton.implicitWidth + dislikeButton.implicitWidth
                                         + shareLink.implicitWidth + 2 * buttons.spacing
    readonly property real oneLineWidth: Math.min(question.implicitWidth, 220) + buttonsWidth + row.columnSpacing
    readonly property bool stacked: width > 0 && width - contentLeftMargin - contentRightMargin < oneLineWidth

    implicitHeight: row.implicitHeight
    implicitWidth: oneLineWidth + contentLeftMargin + contentRightMargin

    GridLayout {
        id: row
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        anchors.leftMargin: bar.contentLeftMargin
        anchors.rightMargin: bar.contentRightMargin
        columns: bar.stacked ? 1 : 3
        columnSpacing: 8
        rowSpacing: 8

        Item { Layout.fillWidth: true; visible: !bar.stacked }

        Text {
            id: question
            objectName: "question"
            Layout.fillWidth: bar.stacked
            Layout.maximumWidth: bar.stacked ? Number.POSITIVE_INFINITY : 220
            Layout.alignment: Qt.AlignVCenter
            text: i18n.t("newsWasUseful", i18n.language)
            textFormat: Text.PlainText
            font.pixelSize: 13
            color: themeManager.textSecondary
            wrapMode: Text.Wrap
        }

        Flow {
            id: buttons
            objectName: "reactionButtons"
            Layout.fillWidth: bar.stacked
            Layout.preferredWidth: bar.stacked ? -1 : bar.buttonsWidth
            Layout.alignment: Qt.AlignVCenter | Qt.AlignRight
            spacing: 8

            SecondaryButton {
                id: likeButton
                objectName: "likeButton"
                dense: true
                iconKey: "like"
                text: i18n.t("newsLike", i18n.language)
                accentColor: themeManager.accentGreen
                active: bar.userReaction === "like"
                onClicked: bar.likeActivated()
            }

            SecondaryButton {
                id: dislikeButton
                objectName: "dislikeButton"
                dense: true
                iconKey: "like"
                iconRotation: 180
                text: i18n.t("newsDislike", i18n.language)
                accentColor: themeManager.accentDanger
                active: bar.userReaction === "dislike"
                onClicked: bar.dislikeActivated()
            }

            Item {
                id: shareLink
                objectName: "shareLink"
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

                // A double click shares once.
                ClickRunGuard {
                    anchors.fill: parent
                    z: 1
                }
            }
        }
    }
}
