// The cleaning of article bodies for rich text: whatever a body holds, the rich text engine that
// shows the cleaned body asks for no resource but inline data, the readable text stays, and the
// body is bounded in size and nesting.
#include "launcher/news/news_body_cleaner.h"
#include "tests/launcher/news/news_body_attacks.h"
#include "tests/support/hang_guard.h"
#include "tests/support/qt_print.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextFrame>
#include <QTextTable>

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

// The asked-for resources that are not inline raster pictures: anything that is not data:, and
// data: whose bytes Qt's picture reader does not read as PNG, JPEG, GIF or WebP (it goes by the
// bytes: an SVG labelled image/png is still read by the SVG reader, which opens the files it names).
QStringList notInlineRasterData(const QStringList& urls)
{
    QStringList out;
    for (const QString& url : urls) {
        QString format;
        if (url.startsWith(QLatin1String("data:"), Qt::CaseInsensitive) && url.contains(QLatin1Char(','))) {
            const qsizetype comma = url.indexOf(QLatin1Char(','));
            QByteArray bytes = QByteArray::fromPercentEncoding(url.mid(comma + 1).toLatin1());
            if (url.left(comma).endsWith(QLatin1String(";base64"), Qt::CaseInsensitive))
                bytes = QByteArray::fromBase64(bytes);
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::ReadOnly);
            format = QString::fromLatin1(QImageReader(&buffer).format());
        }
        if (!QStringList{QStringLiteral("png"), QStringLiteral("jpeg"), QStringLiteral("gif"), QStringLiteral("webp")}
                 .contains(format))
            out << url + QStringLiteral(" (") + format + QLatin1Char(')');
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
    // The recorder sees what the rich text would fetch, and the check tells an SVG in disguise.
    EXPECT_FALSE(resourcesAskedFor(QStringLiteral("<img src=\"%1/probe.png\">").arg(base)).isEmpty());
    const QString disguised = QStringLiteral("data:image/png;base64,") +
        QString::fromLatin1(QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"2\" height=\"2\"/>").toBase64());
    EXPECT_EQ(notInlineRasterData({disguised}).size(), 1);

    for (const newsattacks::Attack& attack : newsattacks::attacks(base, QStringLiteral("/nonexistent/quorentix/icon.png"))) {
        SCOPED_TRACE(attack.name);
        // A span of a million columns took the layout minutes.
        const testsupport::HangGuard guard(std::string("cleaning and laying out the attack body ") + attack.name,
                                           std::chrono::seconds(30));
        const CleanedNewsBody cleaned = cleanNewsBody(attack.body);
        QString plain;
        EXPECT_EQ(notInlineRasterData(resourcesAskedFor(cleaned.html, &plain)), QStringList()) << s(cleaned.html.left(400));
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

// Pictures of each raster type stay, whatever the letter case of the type and in either
// encoding; a table keeps spans an article needs, and larger ones are cut to that.
TEST(NewsBodyCleaner, RasterPicturesAndTableSpansStay)
{
    const auto dataUrl = [](const char* type, const char* format) {
        QImage image(3, 2, QImage::Format_RGB32);
        image.fill(Qt::red);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        EXPECT_TRUE(image.save(&buffer, format)) << format;
        return QStringLiteral("data:%1;base64,%2").arg(QLatin1String(type), QLatin1String(bytes.toBase64()));
    };
    const QString pictures[] = {
        dataUrl("image/png", "PNG"),
        dataUrl("image/jpeg", "JPEG"),
        QStringLiteral("data:IMAGE/GIF;base64,R0lGODlhAQABAAAAACw="),
        QStringLiteral("data:image/gif,GIF89a%01%00%01%00%00%00%00%2C"),
        QStringLiteral("data:image/webp;base64,UklGRhoAAABXRUJQVlA4TA0AAAAvAAAAEAcQERGIiP4HAA=="),
    };
    for (const QString& picture : pictures) {
        SCOPED_TRACE(picture.left(40).toStdString());
        const CleanedNewsBody cleaned = cleanNewsBody(QStringLiteral("<p>x<img src=\"%1\"></p>").arg(picture));
        EXPECT_TRUE(cleaned.html.contains(picture)) << s(cleaned.html);
    }

    const struct {
        const char* span;
        int columns; // of the laid-out table (a row span pushes the next row's cell to the right and
        int rows;    // adds no rows)
    } spans[] = {{"colspan=\"3\"", 3, 2}, {"colspan=\"999999\"", 32, 2}, {"colspan=\"0\"", 1, 2},
                 {"colspan=\"-4\"", 1, 2}, {"rowspan=\"2\"", 2, 2}, {"rowspan=\"123456789\"", 2, 2}};
    for (const auto& c : spans) {
        SCOPED_TRACE(c.span);
        const testsupport::HangGuard guard(std::string("laying out a table with ") + c.span, std::chrono::seconds(30));
        const CleanedNewsBody cleaned =
            cleanNewsBody(QStringLiteral("<table><tr><td %1>a</td></tr><tr><td>b</td></tr></table>").arg(QLatin1String(c.span)));
        QTextDocument shown;
        shown.setHtml(cleaned.html);
        (void)shown.documentLayout()->documentSize();
        ASSERT_EQ(shown.rootFrame()->childFrames().size(), 1) << s(cleaned.html);
        const auto* table = qobject_cast<QTextTable*>(shown.rootFrame()->childFrames().first());
        ASSERT_TRUE(table);
        EXPECT_EQ(table->columns(), c.columns) << s(cleaned.html);
        EXPECT_EQ(table->rows(), c.rows) << s(cleaned.html);
    }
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
        QString endsWith;   // and ends with it: text below the deepest elements kept stays
        bool cut;
        bool flattened;
    };
    const Case cases[] = {
        {"2 MB of paragraphs", repeat(QStringLiteral("<p>Paragraph of news text.</p>"), 70000),
         QStringLiteral("Paragraph of news text."), QString(), true, false},
        {"2 MB of one text", QStringLiteral("Start ") + QString(2 * 1024 * 1024, QLatin1Char('x')),
         QStringLiteral("Start"), QString(), true, false},
        {"pairs at the cut", repeat(emoji, 600 * 1024), emoji, QString(), true, false},
        {"nested 5000 deep", QStringLiteral("Top") + repeat(QStringLiteral("<div>"), 5000) + QStringLiteral("Bottom"),
         QStringLiteral("Top"), QStringLiteral("Bottom"), false, true},
        {"nested 300 deep, then closed", repeat(QStringLiteral("<div><b>"), 150) + QStringLiteral("Deep") +
                                             repeat(QStringLiteral("</b></div>"), 150) + QStringLiteral("<p>After</p>"),
         QStringLiteral("Deep"), QStringLiteral("After"), false, true},
        {"script below the depth bound", repeat(QStringLiteral("<span>"), 400) +
                                             QStringLiteral("Shown<script>hidden()</script><style>p{}</style> too"),
         QStringLiteral("Shown"), QStringLiteral("Shown too"), false, true},
        {"nested lists and tables", QStringLiteral("Top") + repeat(QStringLiteral("<ul><li><table><tr><td>"), 300) +
                                        QStringLiteral("Bottom"),
         QStringLiteral("Top"), QStringLiteral("Bottom"), false, true},
        {"unclosed scripts", QStringLiteral("Top") + repeat(QStringLiteral("<script>"), 40000), QStringLiteral("Top"),
         QString(), false, false},
        {"a flood of attributes", QStringLiteral("<p ") + repeat(QStringLiteral("a=1 b "), 60000) + QStringLiteral(">Top"),
         QStringLiteral("Top"), QString(), true, false},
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
        EXPECT_TRUE(shown.toPlainText().trimmed().endsWith(c.endsWith)) << s(cleaned.html.right(200));
    }
}

} // namespace
