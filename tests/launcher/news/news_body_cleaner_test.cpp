// The cleaning of article bodies for rich text: whatever a body holds, the rich text engine that
// shows the cleaned body asks for no resource but inline data, the readable text stays, and the
// body is bounded in size and nesting.
#include "launcher/news/news_body_cleaner.h"
#include "launcher/news/news_body_layout.h"
#include "tests/launcher/news/news_body_attacks.h"
#include "tests/launcher/news/hostile_news_bodies.h"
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

// Qt's own reader of data: URLs, which the rich text's picture loading uses (exported by QtCore,
// declared in a private header).
bool qDecodeDataUrl(const QUrl& url, QString& mimeType, QByteArray& payload);

namespace {

using testsupport::s;

// What the rich text asked for: the address, and the bytes Qt's own reading of a data: address
// gives.
struct Asked {
    QString url;
    QByteArray bytes;
};

// A rich text document that records every resource it asks for (pictures, background pictures,
// style sheets), laid out and painted so that nothing is left unasked.
class RecordingDocument : public QTextDocument {
public:
    QList<Asked> asked;

protected:
    QVariant loadResource(int type, const QUrl& name) override
    {
        Q_UNUSED(type);
        QString mediaType;
        QByteArray bytes;
        if (name.scheme().compare(QLatin1String("data"), Qt::CaseInsensitive) == 0)
            qDecodeDataUrl(name, mediaType, bytes);
        // Asked once per layout or painting: each address is kept once.
        for (const Asked& earlier : std::as_const(asked))
            if (earlier.url == name.toString())
                return {};
        asked << Asked{name.toString(), bytes};
        return {};
    }
};

QList<Asked> resourcesAskedFor(const QString& html, QString* plainText = nullptr)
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

// The reader Qt picks for the bytes by their content, as it does for a picture without a name.
QString readerFor(QByteArray bytes)
{
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    return QString::fromLatin1(QImageReader::imageFormat(&buffer));
}

// The asked-for resources that are not inline raster pictures: anything that is not data:, and
// data: whose bytes (as Qt decodes the URL) Qt's picture reader does not read as PNG, JPEG, GIF or
// WebP (it goes by the bytes: an SVG labelled image/png is still read by the SVG reader, which
// opens the files it names).
QStringList notInlineRasterData(const QList<Asked>& asked)
{
    QStringList out;
    for (const Asked& resource : asked) {
        const QString format = resource.url.startsWith(QLatin1String("data:"), Qt::CaseInsensitive)
            ? readerFor(resource.bytes)
            : QString();
        if (!QStringList{QStringLiteral("png"), QStringLiteral("jpeg"), QStringLiteral("gif"), QStringLiteral("webp")}
                 .contains(format))
            out << resource.url.left(200) + QStringLiteral(" (") + format + QLatin1Char(')');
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
    EXPECT_EQ(notInlineRasterData(resourcesAskedFor(QStringLiteral("<img src=\"%1\">").arg(disguised))).size(), 1);
    EXPECT_EQ(notInlineRasterData(resourcesAskedFor(QStringLiteral("<img src=\"data:image/gif;base64,R0lGODlhAQABAAAAACw=\">"))),
              QStringList());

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

QByteArray pictureBytes(const char* format)
{
    QImage image(3, 2, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, format)) << format;
    return bytes;
}

// Every inline picture kept is written as data:<type>;base64,<base64 of its bytes>, whatever form
// it came in, so that the bytes the rich text decodes are the bytes that were checked; a form
// that is not read here by plain rules, or bytes that are not a raster picture of the type named,
// go. The hostile forms are those that Qt's reader of data: URLs takes otherwise than a reader
// of the header's words would: its bytes were then an SVG picture, which reads local files.
TEST(NewsBodyCleaner, InlinePicturesAreWrittenAsTheBytesTheyWereCheckedFor)
{
    const QByteArray png = pictureBytes("PNG");
    const QByteArray jpeg = pictureBytes("JPEG");
    const QByteArray gif = QByteArray::fromBase64("R0lGODlhAQABAAAAACw=");
    const QByteArray webp = QByteArray::fromBase64("UklGRhoAAABXRUJQVlA4TA0AAAAvAAAAEAcQERGIiP4HAA==");
    const QString png64 = QString::fromLatin1(png.toBase64());
    const QByteArray svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"2\" height=\"2\"/>";
    const QString commentedSvg = QStringLiteral("<!--iVBORw0KGgo-->") + QString::fromLatin1(svg);
    QString wrapped = png64;
    for (qsizetype at = wrapped.size() - 20; at > 0; at -= 20)
        wrapped.insert(at, QStringLiteral("\n  "));
    QString escaped64 = png64;
    escaped64.replace(QLatin1Char('+'), QStringLiteral("%2B")).replace(QLatin1Char('/'), QStringLiteral("%2f"));

    const QByteArray pngThenSvg = QByteArray("\x89PNG\r\n\x1a\n") + svg;
    const QByteArray gifThenSvg = QByteArray("GIF89a<!-- -->") + svg;
    const QByteArray webpThenSvg = QByteArrayLiteral("RIFF\x10\0\0\0WEBP<svg") + svg;
    const QString base64url = QString::fromLatin1(jpeg.toBase64()).replace(QLatin1Char('+'), QLatin1Char('-')).replace(QLatin1Char('/'), QLatin1Char('_'));
    ASSERT_NE(base64url, QString::fromLatin1(jpeg.toBase64()));
    const struct Case {
        const char* name;
        QString url;
        const char* type;  // of the picture written, nullptr when it goes, "?" when either is right
        QByteArray bytes;  // its bytes
    } cases[] = {
        {"PNG", QStringLiteral("data:image/png;base64,") + png64, "image/png", png},
        {"JPEG", QStringLiteral("data:image/jpeg;base64,") + QString::fromLatin1(jpeg.toBase64()), "image/jpeg", jpeg},
        {"GIF in capitals", QStringLiteral("DATA:IMAGE/GIF;BASE64,R0lGODlhAQABAAAAACw="), "image/gif", gif},
        {"WebP", QStringLiteral("data:image/webp;base64,UklGRhoAAABXRUJQVlA4TA0AAAAvAAAAEAcQERGIiP4HAA=="), "image/webp", webp},
        {"GIF percent-encoded", QStringLiteral("data:image/gif,GIF89a%01%00%01%00%00%00%00%2C"), "image/gif", gif},
        {"charset before base64", QStringLiteral("data:image/png;charset=utf-8;base64,") + png64, "image/png", png},
        {"base64 wrapped on lines", QStringLiteral("data:image/png;base64,") + wrapped, "image/png", png},
        {"base64 percent-encoded", QStringLiteral("data:image/png;base64,") + escaped64, "image/png", png},

        {"parameter after base64", QStringLiteral("data:image/png;base64;x=1,") + commentedSvg, nullptr, {}},
        {"charset after base64", QStringLiteral("data:image/png;BASE64;charset=utf-8,") + commentedSvg, nullptr, {}},
        {"base64 as a parameter value", QStringLiteral("data:image/png;x=base64,") + png64, nullptr, {}},
        {"blank in the header", QStringLiteral("data:image/png;\tbase64,") + png64, nullptr, {}},
        {"blank before the comma", QStringLiteral("data:image/png;base64 ,") + png64, nullptr, {}},
        {"percent-encoded header", QStringLiteral("data:image/png;base6%34,") + png64, nullptr, {}},
        {"percent-encoded comma in the header",
         QStringLiteral("data:image/png;base64%2C") + QString::fromLatin1(svg.toBase64()) + QStringLiteral(",%89PNG%0D%0A%1A%0A"),
         nullptr, {}},
        {"no comma", QStringLiteral("data:image/png;base64") + png64, nullptr, {}},
        {"no media type", QStringLiteral("data:;base64,") + png64, nullptr, {}},
        {"characters outside base64", QStringLiteral("data:image/png;base64,") + commentedSvg, nullptr, {}},
        {"base64url alphabet", QStringLiteral("data:image/jpeg;base64,") + base64url, nullptr, {}},
        {"broken escape", QStringLiteral("data:image/gif,GIF89a%0"), nullptr, {}},
        {"fragment", QStringLiteral("data:image/png;base64,") + png64 + QStringLiteral("#x"), nullptr, {}},
        {"type other than the bytes", QStringLiteral("data:image/gif;base64,") + png64, nullptr, {}},
        {"SVG", QStringLiteral("data:image/svg+xml;base64,") + QString::fromLatin1(svg.toBase64()), nullptr, {}},
        // Bytes that start like a raster picture go on to Qt's raster reader or to none (which then
        // shows nothing), never to the SVG reader.
        {"PNG signature, then SVG", QStringLiteral("data:image/png;base64,") + QString::fromLatin1(pngThenSvg.toBase64()), "?", pngThenSvg},
        {"GIF signature, then an SVG comment", QStringLiteral("data:image/gif;base64,") + QString::fromLatin1(gifThenSvg.toBase64()), "?",
         gifThenSvg},
        {"WebP signature, then SVG", QStringLiteral("data:image/webp;base64,") + QString::fromLatin1(webpThenSvg.toBase64()), "?",
         webpThenSvg},
    };
    static const QRegularExpression canonical(QStringLiteral("^data:image/(png|jpeg|gif|webp);base64,[A-Za-z0-9+/]*={0,2}$"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CleanedNewsBody cleaned = cleanNewsBody(QStringLiteral("<p>x<img src=\"%1\"></p>").arg(c.url.toHtmlEscaped()));
        const QList<Asked> asked = resourcesAskedFor(cleaned.html);
        if (!c.type) {
            EXPECT_EQ(asked.size(), 0) << s(cleaned.html.left(300));
            EXPECT_FALSE(cleaned.html.contains(QLatin1String("<img"))) << s(cleaned.html.left(300));
            continue;
        }
        const bool either = QByteArray(c.type) == "?";
        if (either && asked.isEmpty())
            continue;
        ASSERT_EQ(asked.size(), 1) << s(cleaned.html.left(300));
        EXPECT_TRUE(canonical.match(asked[0].url).hasMatch()) << s(asked[0].url.left(100));
        if (!either)
            EXPECT_TRUE(asked[0].url.startsWith(QStringLiteral("data:%1;base64,").arg(QLatin1String(c.type))));
        EXPECT_EQ(asked[0].bytes, c.bytes) << "Qt decodes other bytes than the picture";
        const QString reader = readerFor(asked[0].bytes);
        EXPECT_TRUE(reader.isEmpty() || asked[0].url.startsWith(QStringLiteral("data:image/") + reader)) << s(reader);
    }
}

// A table keeps spans an article needs, and larger ones are cut to what one cell may span.
TEST(NewsBodyCleaner, TableSpansStay)
{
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

struct TableGrids {
    int tables = 0;
    qint64 weightedPositions = 0; // rows x columns of each table, doubled per table around it
    int deepestNesting = 0;
};

void addTableGrids(QTextFrame* frame, int tablesAround, TableGrids& grids)
{
    for (QTextFrame* child : frame->childFrames()) {
        int around = tablesAround;
        if (const auto* table = qobject_cast<QTextTable*>(child)) {
            ++grids.tables;
            grids.weightedPositions += qint64(table->rows()) * table->columns() << tablesAround;
            grids.deepestNesting = std::max(grids.deepestNesting, ++around);
        }
        addTableGrids(child, around, grids);
    }
}

// The time a table takes to lay out grows with the grid its rows, cells and spans make (20 rows of
// 20 cells spanning 32 x 32 took seconds), and doubles inside each table around it. Whatever a
// body's tables hold, the grids the rich text makes of them stay within a bound, tables nest at
// most two deep, and the text stays; a table too large for what is left loses its spans or is
// laid out as plain blocks, the others stay tables. Some bodies place cells where the rich text's
// reader moves them into other rows or tables than they were written in.
TEST(NewsBodyCleaner, TablesLayOutAsSmallGrids)
{
    const auto rows = [](int count, const QString& row) { return row.repeated(count); };
    const auto cells = [](int count, const QString& cell) { return cell.repeated(count); };
    const QString spanning = QStringLiteral("<td colspan=\"32\" rowspan=\"32\">x</td>");
    const QString tenByTen = QStringLiteral("<table>") + rows(10, QStringLiteral("<tr>") + cells(10, QStringLiteral("<td>c</td>")) + QStringLiteral("</tr>")) +
        QStringLiteral("</table>");
    const struct Case {
        const char* name;
        QString body;
        int tables; // the tables the rich text makes (-1: any number)
    } cases[] = {
        {"20 x 20 cells spanning 32 x 32",
         QStringLiteral("<table>") + rows(20, QStringLiteral("<tr>") + cells(20, spanning) + QStringLiteral("</tr>")) + QStringLiteral("</table>"), 1},
        {"one long row below many short ones",
         QStringLiteral("<table>") + rows(2000, QStringLiteral("<tr><td>a</td></tr>")) + QStringLiteral("<tr>") + cells(1000, QStringLiteral("<td>b</td>")) +
             QStringLiteral("</tr></table>"), 0},
        {"rows without cells", QStringLiteral("<table>") + rows(5000, QStringLiteral("<tr></tr>")) + QStringLiteral("<tr><td>a</td><td>b</td></tr></table>"), 0},
        {"a table in the cells of five tables",
         QStringLiteral("<table><tr><td>").repeated(5) + tenByTen + QStringLiteral("</td></tr></table>").repeated(5), 2},
        {"thirty tables of 10 x 10 cells", tenByTen.repeated(30), 30},
        // Very wide rows: each showing of such a table cost the window over a second.
        {"two rows of 2100 cells",
         QStringLiteral("<table><tr>") + cells(2100, QStringLiteral("<td>xx</td>")) + QStringLiteral("</tr><tr>") +
             cells(2100, QStringLiteral("<td>y</td>")) + QStringLiteral("</tr></table>"), 0},
        {"one row of 4200 cells", QStringLiteral("<table border=1 cellpadding=3><tr>") + cells(4200, QStringLiteral("<td>x</td>")) + QStringLiteral("</tr></table>"), 0},
        {"a table with a table in a cell", QStringLiteral("<table><tr><td>a</td><td>") + tenByTen + QStringLiteral("</td></tr></table>"), 2},
        {"cells outside rows", QStringLiteral("<table>") + cells(400, spanning) + QStringLiteral("</table>"), -1},
        {"text beside the rows", QStringLiteral("<table>a<tr>b<td>c</td>d</tr><tbody>e<tr><td>f</td></tr></tbody><caption>g</caption></table>"), -1},
        {"rows and cells inside a cell's block",
         QStringLiteral("<table><tr><td><div>") + rows(20, QStringLiteral("<tr>") + cells(20, spanning) + QStringLiteral("</tr>")) +
             QStringLiteral("</div></td></tr></table>"), -1},
        {"definitions in cells",
         QStringLiteral("<table>") + rows(20, QStringLiteral("<tr>") + cells(20, QStringLiteral("<td colspan=\"32\" rowspan=\"32\"><dd>x</dd></td>")) + QStringLiteral("</tr>")) +
             QStringLiteral("</table>"), -1},
        {"paragraphs in paragraphs in rows",
         QStringLiteral("<p><table>") + rows(20, QStringLiteral("<tr><p><b><p>x</p></b></p>") + cells(20, spanning) + QStringLiteral("</tr>")) +
             QStringLiteral("</table></p>"), -1},
        {"list items in list items in cells",
         QStringLiteral("<table>") + rows(20, QStringLiteral("<tr>") + cells(20, QStringLiteral("<td colspan=\"32\" rowspan=\"32\"><li>a<li>b</li></li></td>")) + QStringLiteral("</tr>")) +
             QStringLiteral("</table>"), -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString body = QStringLiteral("<p>Before</p>") + c.body + QStringLiteral("<p>After</p>");
        const testsupport::HangGuard guard(std::string("laying out ") + c.name, std::chrono::seconds(30));
        const CleanedNewsBody cleaned = cleanNewsBody(body);
        QTextDocument shown;
        shown.setHtml(cleaned.html);
        shown.setTextWidth(600);
        (void)shown.documentLayout()->documentSize();
        TableGrids grids;
        addTableGrids(shown.rootFrame(), 0, grids);
        EXPECT_LE(grids.weightedPositions, 4096) << s(cleaned.html.left(300));
        EXPECT_LE(grids.deepestNesting, 2);
        if (c.tables >= 0)
            EXPECT_EQ(grids.tables, c.tables) << s(cleaned.html.left(300));
        // The text stays: every character of the body's text, in its order (blanks and the
        // zero-width spaces that break long runs aside).
        static const QRegularExpression blanks(QStringLiteral("[\\s\\x{200B}]+"));
        static const QRegularExpression tags(QStringLiteral("<[^>]*>"));
        EXPECT_EQ(s(shown.toPlainText().remove(blanks)), s(QString(body).remove(tags).remove(blanks)));
        EXPECT_FALSE(cleaned.cut);
    }
}

using hostilebodies::blankPng;

QString pngImg(const QByteArray& bytes)
{
    return QStringLiteral("<img src=\"data:image/png;base64,%1\">").arg(QString::fromLatin1(bytes.toBase64()));
}

// Pictures are decoded whole and laid out and drawn in their box, so a few KB of picture can hold
// tens of millions of pixels, or be drawn in a box of as many, and take seconds: every occurrence
// of a picture costs the pixels its decoder makes (for a GIF, its screen) and those of its box, the
// boxes are bounded to 2048 a side, the pictures of a body share a bound of 8 Mi, and those beyond
// it go.
TEST(NewsBodyCleaner, PicturesBeyondThePixelBoundGo)
{
    const QByteArray full = blankPng(2048, 2048);
    const QByteArray half = blankPng(2048, 1024);
    const QByteArray halfOther = blankPng(1024, 2048);
    const QByteArray overOne = blankPng(2049, 2048);
    const QByteArray huge = blankPng(12000, 12000);
    // A GIF of one pixel whose screen claims 8000x8000.
    QByteArray gifClaim = QByteArray::fromBase64("R0lGODlhAQABAAAAACw=");
    gifClaim[6] = char(0x40), gifClaim[7] = char(0x1f), gifClaim[8] = char(0x40), gifClaim[9] = char(0x1f);
    struct Case {
        const char* name;
        QString body;
        int pictures; // kept
    };
    const Case cases[] = {
        {"one at the bound", pngImg(full), 1},
        {"one a column over", pngImg(overOne), 0},
        {"12000x12000 in a few KB", pngImg(huge), 0},
        {"a GIF screen of 8000x8000",
         QStringLiteral("<img src=\"data:image/gif;base64,%1\">").arg(QString::fromLatin1(gifClaim.toBase64())), 0},
        {"two halves, then more", pngImg(half) + pngImg(halfOther) + pngImg(half) + pngImg(overOne), 2},
        {"one repeated", pngImg(full).repeated(5), 1},
        {"a quarter repeated", pngImg(blankPng(1024, 1024)).repeated(5), 4},
        {"a complete GIF of one pixel on a screen of 5000x5000",
         hostilebodies::inlinePicture(hostilebodies::gifOnScreen(5000, 5000), "image/gif").repeated(3), 0},
        {"a complete GIF of one pixel on a screen of 2000x1000",
         hostilebodies::inlinePicture(hostilebodies::gifOnScreen(2000, 1000), "image/gif").repeated(5), 2},
        {"one pixel in a box of 999999 a side",
         hostilebodies::inlinePicture(blankPng(1, 1), "image/png", QStringLiteral("width=\"999999\" height=\"999999\"")).repeated(10), 1},
        {"one pixel in boxes of 1024 a side",
         hostilebodies::inlinePicture(blankPng(1, 1), "image/png", QStringLiteral("width=\"1024\" height=\"1024\"")).repeated(10), 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString html = cleanNewsBody(QStringLiteral("<p>Top</p>") + c.body).html;
        EXPECT_EQ(html.count(QStringLiteral("<img")), c.pictures) << s(html.left(200));
        EXPECT_TRUE(html.startsWith(QStringLiteral("<p>Top</p>"))) << s(html.left(200));
    }
}

// The box a picture is drawn in: its width and height, each at most 2048, the side not given
// following the picture's shape; sizes that are not whole pixels are left to the picture.
TEST(NewsBodyCleaner, PictureBoxesAreBounded)
{
    const struct {
        const char* attributes;
        QSize picture;
        const char* written; // the size attributes written, in order
    } cases[] = {
        {"width=\"999999\" height=\"999999\"", {1, 1}, " width=\"2048\" height=\"2048\""},
        {"width=\"999999\"", {2, 1}, " width=\"2048\" height=\"2048\""},
        {"height=\"300\"", {100, 50}, " width=\"600\" height=\"300\""},
        {"width=\"40\" height=\"30\"", {1, 1}, " width=\"40\" height=\"30\""},
        {"width=\"50%\" height=\"-5\"", {8, 8}, ""},
        {"", {8, 8}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.attributes);
        const QString html =
            cleanNewsBody(hostilebodies::inlinePicture(blankPng(c.picture.width(), c.picture.height()), "image/png",
                                                       QString::fromLatin1(c.attributes)))
                .html;
        static const QRegularExpression sizes(QStringLiteral("( (width|height)=\"[^\"]*\")"));
        QString written;
        for (auto it = sizes.globalMatch(html); it.hasNext();)
            written += it.next().captured(1);
        EXPECT_EQ(s(written), c.written) << s(html.right(80));
    }
}

// Lengths that styles and attributes set are bounded, so that no margin, indent, padding, line
// height, font or border is laid out and drawn at a million pixels; a value that holds a number
// this reading does not know goes.
TEST(NewsBodyCleaner, StyleAndAttributeLengthsAreBounded)
{
    const struct {
        const char* body;
        const char* cleaned;
    } cases[] = {
        {"<p style=\"margin-top:999999px\">a</p>", "<p style=\"margin-top:256px\">a</p>"},
        {"<p style=\"margin: 10px 999999PX -999999px 2em\">a</p>", "<p style=\"margin:10px 256px -256px 2em\">a</p>"},
        {"<p style=\"padding:-5px\">a</p>", "<p>a</p>"},
        {"<p style=\"text-indent:99999em;color:red\">a</p>", "<p style=\"text-indent:16em;color:red\">a</p>"},
        {"<p style=\"line-height:999999%\">a</p>", "<p style=\"line-height:400%\">a</p>"},
        {"<p style=\"line-height:150%\">a</p>", "<p style=\"line-height:150%\">a</p>"},
        {"<span style=\"font-size:999999px\">a</span>", "<span style=\"font-size:96px\">a</span>"},
        {"<span style=\"font-size:large\">a</span>", "<span style=\"font-size:large\">a</span>"},
        {"<span style=\"font-size:1e9px\">a</span>", "<span>a</span>"},
        {"<span style=\"font-size:000000000000999999pt\">a</span>", "<span style=\"font-size:72pt\">a</span>"},
        {"<p style=\"margin-left:5cm\">a</p>", "<p>a</p>"},
        {"<p style=\"-qt-block-indent:999999\">a</p>", "<p style=\"-qt-block-indent:8\">a</p>"},
        {"<font size=\"999999\">a</font>", "<font size=\"7\">a</font>"},
        {"<font size=\"+99\">a</font>", "<font size=\"+7\">a</font>"},
        {"<font size=\"-2\">a</font>", "<font size=\"-2\">a</font>"},
        {"<hr width=\"999999\">", "<hr width=\"2048\">"},
        {"<table border=\"999999\" cellspacing=\"999999\" cellpadding=\"-3\" width=\"999999%\"><tr><td width=\"999999\">a</td></tr></table>",
         "<table border=\"16\" cellspacing=\"32\" cellpadding=\"0\" width=\"100%\"><tr><td width=\"2048\">a</td></tr></table>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(s(cleanNewsBody(QString::fromLatin1(c.body)).html), c.cleaned);
    }
}

// Laying out a block costs what its own text costs: many blocks stay blocks, in any form
// (paragraphs, list items, preformatted lines), with all their text.
TEST(NewsBodyCleaner, ManyBlocksStayBlocks)
{
    const struct {
        const char* name;
        QString body;
    } cases[] = {
        {"paragraphs", QStringLiteral("<p>x</p>").repeated(5000)},
        {"list items", QStringLiteral("<ul>") + QStringLiteral("<li>x</li>").repeated(5000) + QStringLiteral("</ul>")},
        {"preformatted lines", QStringLiteral("<pre>") + QStringLiteral("x\n").repeated(5000) + QStringLiteral("</pre>")},
        {"lines kept by a style", QStringLiteral("<div style=\"white-space:pre\">") + QStringLiteral("x\n").repeated(5000) + QStringLiteral("</div>")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CleanedNewsBody cleaned = cleanNewsBody(c.body + QStringLiteral("<p>End</p>"));
        QTextDocument shown;
        shown.setHtml(cleaned.html);
        EXPECT_GT(shown.blockCount(), 5000);
        EXPECT_EQ(shown.toPlainText().count(QLatin1Char('x')), 5000);
        EXPECT_TRUE(shown.toPlainText().endsWith(QStringLiteral("End")));
    }
}

// Text after a block, in the body or in a block, is a block of its own in the rich text: it has
// the page's line height like every other block, keeps its text and adds no block of its own (nor
// does a picture that goes). Right after a table it takes the empty block the rich text puts after
// every table, which has no element's format.
TEST(NewsBodyCleaner, TextAfterABlockHasThePageLineHeight)
{
    const struct {
        const char* name;
        const char* body;
        const char* text; // the blocks' texts, "|" between blocks
        const char* plain = ""; // the one block without the page's line height
    } cases[] = {
        {"in the body", "Intro<p>Para</p>After <b>bold</b> <a href=\"https://example.com\">link</a><h2>Head</h2>Tail",
         "Intro|Para|After bold link|Head|Tail"},
        {"after a line break", "<p>a</p>b<br>c", "a|b\u2028c"},
        {"in a list item", "<ul><li>a<p>b</p>c</li><li>d</li></ul>", "a|b|c|d"},
        {"in a cell", "<table><tr><td>a<p>b</p>c</td><td>d</td></tr></table>", "|a|b|c|d|"},
        {"in a division", "<div>a<div>b</div>c</div>", "a|b|c"},
        {"in a paragraph", "<p>a<div>b</div>c</p>", "a|b|c"},
        {"right after a table", "<table><tr><td>a</td></tr></table>after", "|a|after", "after"},
        {"after a table and a block", "<table><tr><td>a</td></tr></table><p>b</p>c", "|a||b|c"},
        {"a picture that goes", "<p>a</p><img src=\"http://127.0.0.1:9/x.png\"><p>b</p>", "a|b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CleanedNewsBody cleaned = cleanNewsBody(QString::fromUtf8(c.body));
        QTextDocument shown;
        shown.setHtml(newsBodyPageHtml(cleaned.html));
        QStringList texts;
        for (QTextBlock block = shown.begin(); block.isValid(); block = block.next()) {
            texts << block.text();
            if (block.length() > 1 && block.text() != QString::fromUtf8(c.plain))
                EXPECT_EQ(block.blockFormat().lineHeight(), kNewsBodyLineHeightPercent) << s(block.text()) << " in " << s(cleaned.html);
        }
        EXPECT_EQ(s(texts.join(QLatin1Char('|'))), c.text) << s(cleaned.html);
    }
}

// A PNG that does not compress: its base64 is longer than the written HTML may grow.
QByteArray noise(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32);
    quint32 state = 1;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, state = state * 1664525u + 1013904223u);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, "PNG"));
    return bytes;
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
        {"a picture longer than the bound", QStringLiteral("<p>Top</p>") + pngImg(noise(150, 150)),
         QStringLiteral("Top"), QString(), true, false},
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
