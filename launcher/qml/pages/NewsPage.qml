import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quorentix.Launcher

// The news feed: previews on the left, the selected article on the right. All data comes from
// newsService and its model; database texts are plain text, only the (already cleaned) body is
// rich text.
Item {
    id: page

    property int selectedNews: 0
    // Bumped on every change of the model's rows, so that currentItem is read again.
    property int modelRevision: 0
    readonly property var newsModel: newsService.model
    readonly property int rowCount: newsModel ? newsModel.count : 0
    readonly property var currentItem: {
        page.modelRevision
        if (!newsModel || rowCount < 1 || selectedNews < 0)
            return ({})
        return newsModel.entryAt(selectedNews)
    }
    readonly property bool showFeedLoader: newsService.loading && newsService.feedRefreshing

    function text(entry, key) {
        const value = entry[key]
        return value === undefined || value === null ? "" : String(value)
    }
    function number(entry, key) {
        const value = Number(entry[key])
        return isNaN(value) ? 0 : value
    }

    function toggleReaction(kind) {
        const newsId = number(currentItem, "newsId")
        const productId = number(currentItem, "productId")
        if (newsId === 0 || productId === 0)
            return
        const reaction = text(currentItem, "userReaction") === kind ? "none" : kind
        newsService.setReaction(productId, newsId, reaction)
    }

    function share() {
        newsService.copyShareText(number(currentItem, "productId"), number(currentItem, "newsId"))
    }

    // The window builds the page when it is first opened: that opening refreshes the feed as well.
    Component.onCompleted: if (launcherController.currentPage === "news") newsService.refreshFeed()

    Connections {
        target: launcherController
        function onCurrentPageChanged() {
            if (launcherController.currentPage === "news")
                newsService.refreshFeed()
        }
    }

    Connections {
        target: newsService
        function onFeedReset() { page.selectedNews = 0 }
        function onShareCopied() { shareToast.open() }
    }

    Connections {
        target: page.newsModel
        function onCountChanged() { page.modelRevision++ }
        function onDataChanged() { page.modelRevision++ }
        function onModelReset() { page.modelRevision++ }
    }

    RowLayout {
        id: contentRow
        objectName: "contentRow"
        anchors.fill: parent
        anchors.leftMargin: 15
        anchors.rightMargin: themeManager.pagePadding
        anchors.bottomMargin: themeManager.pagePadding
        anchors.topMargin: 0
        spacing: 8
        visible: !page.showFeedLoader

        ColumnLayout {
            id: leftColumn
            // 400 wide wherever the article keeps a readable width beside it; in narrower
            // windows the two columns share the row, the list keeping the width of its button.
            Layout.fillWidth: false
            Layout.preferredWidth: Math.min(400, Math.max(200, loadMoreButton.implicitWidth + 12,
                                                          contentRow.width - contentRow.spacing - 360))
            Layout.maximumWidth: 400
            Layout.fillHeight: true
            spacing: 10

            Item {
                Layout.fillWidth: true
                Layout.fillHeight: true

                // Without previews the list's place says why (an empty feed, a failed fetch): at
                // the top of the column, where the eye looks for the list.
                Text {
                    objectName: "listStatus"
                    anchors.top: parent.top
                    anchors.topMargin: 24
                    anchors.left: parent.left
                    width: previewList.width
                    visible: !newsService.loading && page.rowCount === 0
                    text: i18n.t(newsService.statusKey, i18n.language)
                    textFormat: Text.PlainText
                    font.pixelSize: 13
                    color: themeManager.textMuted
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                }

                Flickable {
                    id: previewList
                    objectName: "previewList"
                    anchors.left: parent.left
                    anchors.top: parent.top
                    anchors.bottom: parent.bottom
                    width: parent.width - 12
                    clip: true
                    boundsBehavior: Flickable.StopAtBounds
                    flickableDirection: Flickable.VerticalFlick
                    contentWidth: width
                    contentHeight: previewColumn.height
                    ScrollBar.vertical: ScrollBar {
                        parent: previewList.parent
                        anchors.left: previewList.right
                        anchors.leftMargin: 4
                        anchors.top: previewList.top
                        anchors.bottom: previewList.bottom
                        width: 8
                        policy: ScrollBar.AsNeeded
                    }

                    Column {
                        id: previewColumn
                        width: previewList.width
                        spacing: 8

                        Repeater {
                            id: previewRepeater
                            objectName: "previewRepeater"
                            model: page.newsModel

                            delegate: NewsListItem {
                                required property int index
                                readonly property var entry: page.newsModel.entryAt(index)

                                width: previewColumn.width
                                newsTitle: page.text(entry, "title")
                                summary: page.text(entry, "summary")
                                dateText: page.text(entry, "dateText")
                                categoryKey: page.text(entry, "categoryKey") || "categoryInfo"
                                imageUrl: page.text(entry, "imageUrl")
                                productId: page.number(entry, "productId")
                                selected: page.selectedNews === index
                                onActivated: page.selectedNews = index
                            }
                        }
                    }
                }
            }

            SecondaryButton {
                id: loadMoreButton
                objectName: "loadMoreButton"
                // As wide as the list: the column less the 12 of the list's scroll bar. Given as a
                // margin, not as the list's width, it never holds the column at its old width.
                Layout.fillWidth: true
                Layout.rightMargin: 12
                Layout.alignment: Qt.AlignLeft
                text: "\u25BE  " + i18n.t("newsShowMore", i18n.language)
                visible: newsService.canLoadMore && !newsService.loading && page.rowCount > 0
                onClicked: newsService.loadMore()
            }

        }

        Item {
            id: articlePane
            Layout.fillWidth: true
            Layout.fillHeight: true

            GlassPanel {
                id: articlePanel
                objectName: "articlePanel"
                anchors.left: parent.left
                anchors.top: parent.top
                anchors.bottom: parent.bottom
                anchors.right: articleScrollBar.left
                anchors.rightMargin: 6

                Flickable {
                    id: article
                    objectName: "article"
                    anchors.fill: parent
                    visible: page.rowCount > 0
                    clip: true
                    boundsBehavior: Flickable.StopAtBounds
                    flickableDirection: Flickable.VerticalFlick
                    contentWidth: width
                    contentHeight: articleColumn.implicitHeight + articleColumn.anchors.topMargin
                    ScrollBar.vertical: articleScrollBar

                    ColumnLayout {
                        id: articleColumn
                        anchors.left: parent.left
                        anchors.right: parent.right
                        anchors.top: parent.top
                        anchors.leftMargin: 12
                        anchors.rightMargin: 20
                        anchors.topMargin: 8
                        spacing: 8

                        RowLayout {
                            objectName: "metaRow"
                            spacing: 10

                            NewsCategoryBadge {
                                objectName: "articleCategory"
                                categoryKey: page.text(page.currentItem, "categoryKey") || "categoryInfo"
                                productId: page.number(page.currentItem, "productId")
                            }

                            Text {
                                objectName: "articleDate"
                                Layout.alignment: Qt.AlignVCenter
                                visible: text !== ""
                                text: page.text(page.currentItem, "dateText")
                                textFormat: Text.PlainText
                                font.pixelSize: 12
                                color: themeManager.textMuted
                            }
                        }

                        Text {
                            objectName: "articleTitle"
                            Layout.fillWidth: true
                            text: page.text(page.currentItem, "title")
                            textFormat: Text.PlainText
                            font.pixelSize: 23
                            font.weight: Font.DemiBold
                            color: themeManager.textMain
                            wrapMode: Text.Wrap
                        }

                        RoundedImage {
                            objectName: "articlePicture"
                            Layout.fillWidth: true
                            Layout.preferredHeight: 260
                            radius: 12
                            color: themeManager.bgPanelSoft
                            visible: source !== ""
                            source: page.text(page.currentItem, "imageUrl")
                            fillMode: Image.PreserveAspectFit
                        }

                        Text {
                            objectName: "articleBody"
                            Layout.fillWidth: true
                            text: page.text(page.currentItem, "body")
                            // The service has removed scripts, styles and every picture that is
                            // not inline data; links stay inactive (no handler). The line height
                            // of 1.45 comes with the body, set on its blocks as it is read: this
                            // item's own would be merged into every block one by one, each merge
                            // laying out again the table or the text around it.
                            textFormat: Text.RichText
                            font.pixelSize: 14
                            color: themeManager.textSecondary
                            wrapMode: Text.Wrap
                        }

                        NewsReactionBar {
                            objectName: "reactionBar"
                            Layout.fillWidth: true
                            Layout.topMargin: 8
                            contentLeftMargin: 0
                            contentRightMargin: 0
                            userReaction: page.text(page.currentItem, "userReaction")
                            onLikeActivated: page.toggleReaction("like")
                            onDislikeActivated: page.toggleReaction("dislike")
                            onShareActivated: page.share()
                        }

                        ColumnLayout {
                            objectName: "authorSection"
                            Layout.fillWidth: true
                            Layout.topMargin: 12
                            Layout.bottomMargin: 12
                            spacing: 12
                            visible: page.text(page.currentItem, "authorName") !== ""

                            Rectangle {
                                objectName: "authorDivider"
                                Layout.fillWidth: true
                                Layout.preferredHeight: 1
                                color: themeManager.borderSoft
                            }

                            NewsAuthorRow {
                                objectName: "authorRow"
                                Layout.fillWidth: true
                                authorName: page.text(page.currentItem, "authorName")
                                authorPost: page.text(page.currentItem, "authorPost")
                                authorPhotoUrl: page.text(page.currentItem, "authorPhotoUrl")
                            }
                        }
                    }
                }

                Text {
                    objectName: "panelStatus"
                    anchors.centerIn: parent
                    width: parent.width - 48
                    visible: !newsService.loading && page.rowCount === 0
                    text: i18n.t(newsService.statusKey, i18n.language)
                    textFormat: Text.PlainText
                    font.pixelSize: 14
                    color: themeManager.textMuted
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                }
            }

            ScrollBar {
                id: articleScrollBar
                objectName: "articleScrollBar"
                anchors.right: parent.right
                anchors.top: parent.top
                anchors.bottom: parent.bottom
                anchors.topMargin: 8
                anchors.bottomMargin: 8
                width: 8
                policy: ScrollBar.AsNeeded
            }
        }
    }

    ColumnLayout {
        objectName: "feedLoader"
        anchors.centerIn: parent
        spacing: 12
        visible: page.showFeedLoader

        BusyIndicator {
            Layout.alignment: Qt.AlignHCenter
            running: page.showFeedLoader
        }

        Text {
            Layout.alignment: Qt.AlignHCenter
            text: i18n.t("newsLoading", i18n.language)
            textFormat: Text.PlainText
            font.pixelSize: 13
            color: themeManager.textMuted
        }
    }

    Popup {
        id: shareToast
        objectName: "shareToast"
        modal: false
        // Without focus a popup never sees Escape; it gives focus back when it closes.
        focus: true
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        width: Math.min(page.width - 48, 360)
        x: (page.width - width) / 2
        y: page.height - height - 24
        padding: 12

        background: Rectangle {
            radius: themeManager.buttonRadius
            color: themeManager.bgPanel
            border.width: 1
            border.color: themeManager.borderSoft
        }

        contentItem: Label {
            objectName: "shareToastText"
            text: i18n.t("newsShareCopied", i18n.language)
            textFormat: Text.PlainText
            color: themeManager.textMain
            wrapMode: Text.Wrap
        }

        Timer {
            objectName: "shareToastTimer"
            interval: 2200
            running: shareToast.visible
            onTriggered: shareToast.close()
        }
    }
}
