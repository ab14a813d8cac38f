// The cleaning of article bodies for rich text: whatever a body holds, the rich text engine that
// shows the cleaned body asks for no resource but inline data, the readable text stays, and the
// body is bounded in size and nesting.
#include "launcher/news/news_body_cleaner.h"
#include "tests/launcher/news/news_body_attacks.h"
#include "tests/support/qt_print.h"

#include <QAbstractTextDocumentLayout>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>

#include <gtest/gtest.h>

namespace {

using testsupport::s;

// A rich text document that records every resource it asks for (pictures, background pictures,
// style sheets), laid out and painted so that nothing is left unasked.
class RecordingDocument : public QTextDocument {
public:
    QStringList asked;

protected:
    QVariant loadResource(int type, const QUrl& name) override
    {
        Q_UNUSED(type);
        asked << name.toString();
        return {};
    }
};

QStringList resourcesAskedFor(const QString& html, QString* plainText = nullptr)
{
    RecordingDocument document;
    document.setHtml(html);
    document.setTextWidth(600);
    (void)document.documentLayout()->documentSize();
    QImage image(600, 800, QImage::Format_ARGB32);
    QPainter painter(&image);
    document.drawContents(&painter);
    if (plainText)
        *plainText = document.toPlainText();
    return document.asked;
}

QStringList notInlineData(const QStringList& urls)
{
    QStringList out;
    for (const QString& url : urls) {
        if (!url.startsWith(QLatin1String("data:"), Qt::CaseInsensitive))
            out << url;
    }
    return out;
}

// The deepest nesting of the elements of a cleaned body (its own well-formed output: every '<'
// in it starts a tag).
int nestingDepth(const QString& html)
{
    static const QRegularExpression tag(QStringLiteral("<(/?)([a-z0-9]+)[^>]*>"));
    int depth = 0;
    int deepest = 0;
    for (auto it = tag.globalMatch(html); it.hasNext();) {
        const auto m = it.next();
        const QString name = m.captured(2);
        if (name == QLatin1String("br") || name == QLatin1String("hr") || name == QLatin1String("img"))
            continue;
        depth += m.captured(1).isEmpty() ? 1 : -1;
        deepest = std::max(deepest, depth);
    }
    return deepest;
}

TEST(NewsBodyCleaner, AttackBodiesMakeTheRichTextAskForNothingButInlineData)
{
    const QString base = QStringLiteral("http://127.0.0.1:9");
    // The recorder sees what the rich text would fetch.
    EXPECT_FALSE(resourcesAskedFor(QStringLiteral("<img src=\"%1/probe.png\">").arg(base)).isEmpty());

    for (const newsattacks::Attack& attack : newsattacks::attacks(base)) {
        SCOPED_TRACE(attack.name);
        const CleanedNewsBody cleaned = cleanNewsBody(attack.body);
        QString plain;
        EXPECT_EQ(notInlineData(resourcesAskedFor(cleaned.html, &plain)), QStringList()) << s(cleaned.html);
        EXPECT_TRUE(plain.contains(attack.visibleText)) << s(cleaned.html);
        EXPECT_FALSE(cleaned.cut);
    }
}

TEST(NewsBodyCleaner, HarmlessMarkupKeepsItsTextAndLook)
{
    const QString picture = QStringLiteral("data:image/gif;base64,R0lGODlhAQABAAAAACw=");
    const QString body =
        QStringLiteral("<h2>Title</h2><p style=\"color:#ff0000; font-weight:600\">Red</p>"
                       "<p>a &lt; b &amp; c</p><ul><li>one</li><li><b>two</b></li></ul>"
                       "<table border=\"1\"><tr><td>cell</td></tr></table>"
                       "<p><img alt=\"dot\" src=\"%1\" width=\"4\"><a href=\"https://example.invalid/\">link</a></p>")
            .arg(picture);
    const CleanedNewsBody cleaned = cleanNewsBody(body);
    QTextDocument original;
    original.setHtml(body);
    QTextDocument shown;
    shown.setHtml(cleaned.html);
    EXPECT_EQ(s(shown.toPlainText()), s(original.toPlainText()));

    bool red = false, bold = false, image = false;
    for (QTextBlock block = shown.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            red = red || (fragment.text() == QLatin1String("Red") && format.foreground().color() == QColor(255, 0, 0));
            bold = bold || (fragment.text() == QLatin1String("two") && format.fontWeight() >= QFont::Bold);
            image = image || (format.isImageFormat() && format.toImageFormat().name() == picture);
        }
    }
    EXPECT_TRUE(red) << s(cleaned.html);
    EXPECT_TRUE(bold) << s(cleaned.html);
    EXPECT_TRUE(image) << s(cleaned.html);
    EXPECT_EQ(shown.rootFrame()->childFrames().size(), original.rootFrame()->childFrames().size()); // the table
    EXPECT_FALSE(cleaned.cut);
    EXPECT_FALSE(cleaned.flattened);

    EXPECT_TRUE(cleanNewsBody(QStringLiteral("  \n ")).html.isEmpty());
}

TEST(NewsBodyCleaner, LargeAndDeepBodiesAreBounded)
{
    const NewsBodyLimits limits;
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
    const auto repeat = [](const QString& piece, int times) { return piece.repeated(times); };
    struct Case {
        const char* name;
        QString body;
        QString startsWith; // the plain text begins with it
        bool cut;
        bool flattened;
    };
    const Case cases[] = {
        {"2 MB of paragraphs", repeat(QStringLiteral("<p>Paragraph of news text.</p>"), 70000),
         QStringLiteral("Paragraph of news text."), true, false},
        {"2 MB of one text", QStringLiteral("Start ") + QString(2 * 1024 * 1024, QLatin1Char('x')),
         QStringLiteral("Start"), true, false},
        {"pairs at the cut", repeat(emoji, 600 * 1024), emoji, true, false},
        {"nested 5000 deep", QStringLiteral("Top") + repeat(QStringLiteral("<div>"), 5000) + QStringLiteral("x"),
         QStringLiteral("Top"), false, true},
        {"nested lists and tables", QStringLiteral("Top") + repeat(QStringLiteral("<ul><li><table><tr><td>"), 300),
         QStringLiteral("Top"), false, true},
        {"unclosed scripts", QStringLiteral("Top") + repeat(QStringLiteral("<script>"), 40000), QStringLiteral("Top"),
         false, false},
        {"a flood of attributes", QStringLiteral("<p ") + repeat(QStringLiteral("a=1 b "), 60000) + QStringLiteral(">Top"),
         QStringLiteral("Top"), true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CleanedNewsBody cleaned = cleanNewsBody(c.body);
        EXPECT_EQ(cleaned.cut, c.cut);
        EXPECT_EQ(cleaned.flattened, c.flattened);
        // Closing the open elements may add a little beyond the bound.
        EXPECT_LE(cleaned.html.size(), limits.maxHtmlUnits + 64 * (limits.maxDepth + 1));
        EXPECT_LE(nestingDepth(cleaned.html), limits.maxDepth);
        EXPECT_TRUE(cleaned.html.isValidUtf16());
        QTextDocument shown;
        shown.setHtml(cleaned.html);
        EXPECT_TRUE(shown.toPlainText().startsWith(c.startsWith)) << s(cleaned.html.left(200));
    }
}

} // namespace
