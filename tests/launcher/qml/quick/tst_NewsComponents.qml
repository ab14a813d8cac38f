import QtQuick
import QtTest
import Quorentix.Launcher
import "helpers.js" as H

Item {
    id: root
    width: 760
    height: 420

    Rectangle {
        id: stage
        anchors.fill: parent
        color: themeManager.bgMain
    }

    // A solid red picture, so that a corner left unmasked shows red.
    readonly property string redPicture: "data:image/svg+xml;utf8," + encodeURIComponent(
        "<svg xmlns='http://www.w3.org/2000/svg' width='64' height='64'><rect width='64' height='64' fill='red'/></svg>")

    Component { id: itemComponent; NewsListItem {} }
    Component { id: badgeComponent; NewsCategoryBadge {} }
    Component { id: barComponent; NewsReactionBar { width: 520 } }
    Component { id: authorComponent; NewsAuthorRow {} }
    Component { id: cardComponent; NewsCard {} }

    SignalSpy { id: spy }

    TestCase {
        name: "NewsComponents"
        when: windowShown

        function init() {
            failOnWarning(/Binding loop/)
            failOnWarning(/TypeError/)
            failOnWarning(/ReferenceError/)
            themeManager.themeMode = "dark"
            themeManager.uiLanguage = "en"
        }

        function test_list_item_picture_cell_data() {
            return [
                { tag: "narrow card: minimum", width: 150, cell: 72 },
                { tag: "third of the card", width: 300, cell: 100 },
                { tag: "rounded down", width: 400, cell: 133 },
            ]
        }

        function test_list_item_picture_cell(data) {
            const item = createTemporaryObject(itemComponent, stage, { width: data.width })
            compare(item.imageWidth, data.cell)
            compare(findChild(item, "pictureCell").width, data.cell)
            compare(item.height, 112)
        }

        function test_list_item_texts_placeholder_and_tap() {
            const words = "A very long line of words that keeps going well past the width of the card. "
            const item = createTemporaryObject(itemComponent, stage, {
                width: 360, newsTitle: words + words + "<b>x</b>", summary: words + words + words })
            const title = findChild(item, "title")
            const summary = findChild(item, "summary")
            tryVerify(() => title.truncated && summary.truncated)
            verify(title.lineCount <= 2 && summary.lineCount <= 2)
            compare(title.textFormat, Text.PlainText)
            compare(item.height, 112)
            verify(findChild(item, "placeholder").visible)
            compare(findChild(item, "placeholder").text, "QX")
            compare(findChild(item, "categoryBadge").label, "Info")

            spy.target = null; spy.signalName = "activated"; spy.target = item; spy.clear()
            mouseClick(item, item.width - 20, 20)
            compare(spy.count, 1)
            item.selected = true
            compare(item.color, themeManager.bgCardHover)
            compare(item.border.color, themeManager.borderActive)
        }

        // The picture is cut to the frame's rounded shape, not only clipped square.
        function test_list_item_picture_is_rounded() {
            const item = createTemporaryObject(itemComponent, stage, { width: 300, imageUrl: root.redPicture })
            const frame = findChild(item, "pictureFrame")
            tryCompare(findChild(frame, "picture"), "status", Image.Ready)
            verify(!findChild(item, "placeholder").visible)
            frames.waitForFrame(item)
            const shot = grabImage(item)
            const inside = shot.pixel(frame.x + frame.width / 2, frame.y + frame.height / 2)
            verify(H.near(inside, Qt.rgba(1, 0, 0, 1), 8), H.describe(inside))
            const corner = shot.pixel(frame.x + 1, frame.y + 1)
            verify(!H.near(corner, Qt.rgba(1, 0, 0, 1), 60), "corner is red: " + H.describe(corner))
            shot.save(screenshotDir + "/news_list_item_rounded.png")
        }

        function test_badge_colour_follows_the_product_data() {
            return [
                { tag: "dog", productId: 2, accent: "accentGreen" },
                { tag: "horse", productId: 3, accent: "accentPurple" },
                { tag: "human", productId: 1, accent: "accentBlue" },
                { tag: "missing", productId: 0, accent: "accentBlue" },
                { tag: "id string", productId: "human", accent: "accentBlue" },
                { tag: "dog id string", productId: "dog", accent: "accentGreen" },
            ]
        }

        function test_badge_colour_follows_the_product(data) {
            const badge = createTemporaryObject(badgeComponent, stage,
                                                { productId: data.productId, categoryKey: "categoryEvent" })
            compare(badge.accentColor, themeManager[data.accent])
            compare(badge.label, "Event")
        }

        function test_reaction_bar_state_data() {
            return [
                { tag: "like", reaction: "like", like: true, dislike: false },
                { tag: "dislike", reaction: "dislike", like: false, dislike: true },
                { tag: "none", reaction: "none", like: false, dislike: false },
                { tag: "empty", reaction: "", like: false, dislike: false },
            ]
        }

        function test_reaction_bar_state(data) {
            const bar = createTemporaryObject(barComponent, stage, { userReaction: data.reaction })
            compare(findChild(bar, "likeButton").active, data.like)
            compare(findChild(bar, "dislikeButton").active, data.dislike)
            compare(findChild(bar, "dislikeButton").iconRotation, 180)
        }

        // Yes and No show the thumb glyph, No turned upside down. Drawn large on a plain ground,
        // the glyph is a solid hand: its ink fills a good part of its box and its top half (the
        // raised thumb) holds less ink than its bottom half (the fist); on No it is the other way
        // round.
        function test_reaction_thumbs() {
            const bar = createTemporaryObject(barComponent, stage)
            const yes = findChild(findChild(bar, "likeButton"), "buttonIcon")
            const no = findChild(findChild(bar, "dislikeButton"), "buttonIcon")
            compare(yes.iconSource, no.iconSource)
            verify(yes.iconSource.endsWith("/icons/like.svg"), yes.iconSource)
            const big = createTemporaryQmlObject(
                "import QtQuick; import Quorentix.Launcher; Rectangle { width: 96; height: 192; color: 'white'; " +
                "ThemedIcon { objectName: 'up'; y: 0; width: 96; height: 96; iconKey: 'like'; tint: 'black' } " +
                "ThemedIcon { objectName: 'down'; y: 96; width: 96; height: 96; iconKey: 'like'; tint: 'black'; " +
                "iconRotation: 180 } }", stage)
            tryCompare(findChild(big, "glyphImage"), "status", Image.Ready)
            frames.waitForFrame(big)
            const image = grabImage(big)
            function ink(top, bottom) {
                let dark = 0
                for (let y = top; y < bottom; y += 2)
                    for (let x = 0; x < 96; x += 2)
                        if (image.red(x, y) < 128)
                            ++dark
                return dark / ((bottom - top) / 2 * 48)
            }
            const upTop = ink(0, 48), upBottom = ink(48, 96)
            const downTop = ink(96, 144), downBottom = ink(144, 192)
            verify((upTop + upBottom) / 2 > 0.2, "ink " + (upTop + upBottom) / 2)
            verify(upTop < upBottom, upTop + " / " + upBottom)
            verify(downTop > downBottom, downTop + " / " + downBottom)
            image.save(screenshotDir + "/news_reaction_thumbs.png")
        }

        function test_reaction_bar_signals_data() {
            return [
                { tag: "yes", child: "likeButton", signal: "likeActivated" },
                { tag: "no", child: "dislikeButton", signal: "dislikeActivated" },
                { tag: "share", child: "shareLink", signal: "shareActivated" },
            ]
        }

        function test_reaction_bar_signals(data) {
            const bar = createTemporaryObject(barComponent, stage)
            const target = findChild(bar, data.child)
            spy.target = null; spy.signalName = data.signal; spy.target = bar; spy.clear()
            mouseClick(target)
            compare(spy.count, 1)
            compare(findChild(bar, "question").text, "Was this news helpful?")
            // The row is pushed to the right end, inside the right margin.
            if (data.child === "shareLink")
                compare(Math.round(target.mapToItem(bar, 0, 0).x + target.width), bar.width - bar.contentRightMargin)
        }

        function test_author_row_data() {
            return [
                { tag: "no name: hidden", name: "", post: "Editor", visible: false },
                { tag: "initial from the trimmed name", name: "  anna ", post: "", visible: true,
                  initial: "A", postShown: false },
                { tag: "name and post", name: "Boris", post: "Editor", visible: true, initial: "B",
                  postShown: true },
            ]
        }

        function test_author_row(data) {
            const row = createTemporaryObject(authorComponent, stage,
                                              { authorName: data.name, authorPost: data.post })
            compare(row.visible, data.visible)
            if (!data.visible)
                return
            compare(findChild(row, "initial").text, data.initial)
            verify(findChild(row, "initial").visible)
            compare(findChild(row, "post").visible, data.postShown)
        }

        function test_card_size() {
            const card = createTemporaryObject(cardComponent, stage,
                                               { title: "Title", dateText: "1 May", summary: "Short" })
            compare(card.width, stage.width)
            const free = cardComponent.createObject(null, { title: "T" })
            compare(free.width, 640)
            free.destroy()
            verify(card.height > 28)
        }

        function test_screenshot_both_themes() {
            for (const theme of ["dark", "light"]) {
                themeManager.themeMode = theme
                const column = createTemporaryQmlObject(
                    "import QtQuick; import Quorentix.Launcher; Column { spacing: 8; width: 520; " +
                    "NewsListItem { width: 400; newsTitle: 'Release 2.0'; summary: 'Faster start and fixes'; " +
                    "dateText: '14.12.2026'; categoryKey: 'categoryUpdate'; productId: 2 } " +
                    "NewsListItem { width: 400; newsTitle: 'Selected'; summary: 'No picture'; selected: true; productId: 3 } " +
                    "NewsReactionBar { width: 520; userReaction: 'like' } " +
                    "NewsAuthorRow { width: 520; authorName: 'Anna Petrova'; authorPost: 'Community manager' } " +
                    "NewsCard { title: 'Card'; dateText: '1 May'; summary: 'Summary' } }", stage)
                frames.waitForFrame(column)
                grabImage(root).save(screenshotDir + "/news_components_" + theme + ".png")
            }
        }
    }
}
