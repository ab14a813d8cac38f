/*
 * Builds HTML news bodies that are small to write down but costly to decode or lay out. knownForms
 * and blockAndRunForms return fixed, named cases; Generator::next puts together random ones from
 * piece, which draws on picture, length, token and itself. Every body ends with the marker
 * paragraph added by withMarker. The draws of a Generator share one random engine, so an added,
 * dropped or moved draw changes everything that generator makes afterwards.
 */
#include "tests/launcher/news/hostile_news_bodies.h"

#include <QBuffer>
#include <QHash>
#include <QImage>
#include <QStringList>

#include <cmath>
#include <cstdio>

#include <unistd.h>

namespace hostilebodies {

// Returns a blank one-bit PNG of the given size. A size asked for again comes from the table,
// which saves painting and compressing it anew.
QByteArray blankPng(int width, int height)
{
    // Kept for the whole process and without a lock, so calls must come from one thread at a time.
    static QHash<quint64, QByteArray> made;
    // The width fills the upper 32 bits and the height the lower, so 1 x 2 and 2 x 1 get different
    // keys. Neither may be negative.
    const quint64 key = quint64(width) << 32 | quint64(height);
    if (const auto found = made.constFind(key); found != made.constEnd())
        return *found;
    // One bit per pixel keeps the making cheap: 2048 x 2048 takes 512 KiB here, and a blank area
    // compresses to far less.
    QImage image(width, height, QImage::Format_Mono);
    // A new QImage has undefined contents; without this the picture would be neither blank nor
    // small.
    image.fill(0);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    made.insert(key, bytes);
    return bytes;
}

// The file stays 35 bytes long whatever the screen size, since just the four size bytes are
// changed. Sizes must lie within 0 to 65535: higher bits are cut off, so 65536 would become 0.
QByteArray gifOnScreen(int screenWidth, int screenHeight)
{
    // The length is given because the text holds zero bytes, at the first of which a plain C
    // string would end.
    QByteArray gif("GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00"
                   ",\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00;",
                   35);
    // Low byte first: 5000 is 0x1388, stored as 0x88 and then 0x13.
    gif[6] = char(screenWidth & 0xff);
    gif[7] = char(screenWidth >> 8 & 0xff);
    gif[8] = char(screenHeight & 0xff);
    gif[9] = char(screenHeight >> 8 & 0xff);
    return gif;
}

// Reads the second number of /proc/self/statm, the resident pages, and multiplies it by the page
// size: 1000 pages of 4096 bytes give 4096000. The result is 0 when the file cannot be opened or
// read, so a caller should not take 0 for a measurement.
qint64 residentBytes()
{
    long pages = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        long size = 0;
        if (std::fscanf(statm, "%ld %ld", &size, &pages) != 2)
            pages = 0;
        std::fclose(statm);
    }
    return qint64(pages) * sysconf(_SC_PAGESIZE);
}

QString inlinePicture(const QByteArray& bytes, const char* mediaType, const QString& attributes)
{
    // All three values go in with one call of arg, which does not search inserted text again.
    // Attributes holding a percent sign, such as width="100%", therefore stay as they are.
    return QStringLiteral("<img src=\"data:%1;base64,%2\"%3>")
        .arg(QLatin1String(mediaType), QLatin1String(bytes.toBase64()),
             attributes.isEmpty() ? QString() : QLatin1Char(' ') + attributes);
}

namespace {

// Repeats one cell text rows times columns times, so the length grows with the product: 40 x 40
// holds the cell 1600 times. The attributes are inserted before the cells are joined on, so
// percent signs in a cell are not touched.
QString table(int rows, int columns, const QString& cell, const QString& attributes = QStringLiteral("border=\"1\""))
{
    return QStringLiteral("<table %1>").arg(attributes) +
        (QStringLiteral("<tr>") + (QStringLiteral("<td>") + cell + QStringLiteral("</td>")).repeated(columns) +
         QStringLiteral("</tr>"))
            .repeated(rows) +
        QStringLiteral("</table>");
}

// The marker comes last, behind all the costly content. Where a body leaves elements open, the
// marker paragraph ends up inside them.
QString withMarker(const QString& html)
{
    return html + QStringLiteral("<p>") + QLatin1String(kHostileMarker) + QStringLiteral("</p>");
}

} // namespace

// Cases in which numbers or repetition do the work: many cells, huge boxes and margins, and
// pictures that are far larger decoded than encoded.
QList<Body> knownForms()
{
    const QString pixel = inlinePicture(blankPng(1, 1), "image/png", QStringLiteral("width=\"999999\" height=\"999999\""));
    QString screens;
    for (int i = 0; i < 16; ++i) // each its own picture, decoded on its own
        screens += inlinePicture(gifOnScreen(5000 + i, 5000), "image/gif");
    // At four bytes per pixel a 5000 x 5000 screen takes 100 MB, and the sixteen differ in width,
    // so none can stand in for another. The 2048 x 2048 case is the opposite: 77 copies with the
    // same source, 16 MiB each if decoded anew every time.
    return {
        {QStringLiteral("2000 rows of one cell"), withMarker(table(2000, 1, QStringLiteral("cell")))},
        {QStringLiteral("one row of 2000 cells"), withMarker(table(1, 2000, QStringLiteral("cell")))},
        {QStringLiteral("a table of 40 x 40 cells"), withMarker(table(40, 40, QStringLiteral("cell")))},
        {QStringLiteral("pictures of one pixel in boxes of 999999"), withMarker(pixel.repeated(10))},
        {QStringLiteral("margins of 999999 pixels"),
         withMarker(QStringLiteral("<p style=\"margin-top:999999px\">text</p>").repeated(10))},
        {QStringLiteral("GIF screens of 5000 x 5000"), withMarker(screens)},
        {QStringLiteral("one 2048 x 2048 picture 77 times"),
         withMarker(inlinePicture(blankPng(2048, 2048), "image/png").repeated(77))},
    };
}

// Cases with few or simple tags that still give very many blocks, lines or format runs, or one run
// that offers no place to break.
QList<Body> blockAndRunForms()
{
    // Qt's text documents start a new block at this character, so a single paragraph element can
    // become thousands of blocks. The reference &#8233; is the same character in decimal and
    // appears only once the HTML is decoded.
    const QString paragraphSeparator(QChar(0x2029));
    const QString devanagari = QStringLiteral("\u0915\u094D\u0937\u093F").repeated(4000); // 16,000 clusters, no blank
    // Bold and italic alternate, so neighbouring letters cannot be merged: 4000 pairs make 8000
    // runs of one letter.
    QString pair = QStringLiteral("<p>") + QStringLiteral("<b>a</b><i>b</i>").repeated(4000) + QStringLiteral("</p>");
    return {
        {QStringLiteral("8000 paragraph separators in a paragraph"),
         withMarker(QStringLiteral("<p>") + (QStringLiteral("w") + paragraphSeparator).repeated(8000) + QStringLiteral("</p>"))},
        {QStringLiteral("8000 paragraph separators as references"),
         withMarker(QStringLiteral("<p>") + QStringLiteral("w&#8233;").repeated(8000) + QStringLiteral("</p>"))},
        {QStringLiteral("1000 paragraph separators in a cell"),
         withMarker(table(1, 1, (QStringLiteral("w") + paragraphSeparator).repeated(1000)))},
        {QStringLiteral("2000 centred lines"), withMarker(QStringLiteral("<center>c</center>").repeated(2000))},
        {QStringLiteral("1000 centred lines in a cell"), withMarker(table(1, 1, QStringLiteral("<center>c</center>").repeated(1000)))},
        {QStringLiteral("2000 lines kept by a spaced white-space in a cell"),
         withMarker(table(1, 1, QStringLiteral("<div style=\"white-space : pre\">") + QStringLiteral("x\n").repeated(2000) +
                                    QStringLiteral("</div>")))},
        {QStringLiteral("2000 lines kept by a white-space around the table"),
         withMarker(QStringLiteral("<div style=\"white-space:pre\">") + table(1, 1, QStringLiteral("x\n").repeated(2000)) +
                    QStringLiteral("</div>"))},
        {QStringLiteral("60000 letters without a blank"), withMarker(QStringLiteral("<p>") + QStringLiteral("a").repeated(60000) + QStringLiteral("</p>"))},
        {QStringLiteral("16000 Devanagari clusters without a blank"), withMarker(QStringLiteral("<p>") + devanagari + QStringLiteral("</p>"))},
        {QStringLiteral("8000 bold and italic letters"), withMarker(pair)},
        {QStringLiteral("60 KB of -1"), withMarker(QStringLiteral("<p>") + QStringLiteral("-1").repeated(30000) + QStringLiteral("</p>"))},
        {QStringLiteral("one letter with 60000 combining marks"),
         withMarker(QStringLiteral("<p>e") + QString(QChar(0x0301)).repeated(60000) + QStringLiteral("</p>"))},
        {QStringLiteral("object and frame markers in 2000 paragraphs"),
         withMarker(QStringLiteral("<p>a\uFFFCb\uFDD0c\uFDD1d</p>").repeated(2000))},
    };
}

// Both ends are included, and low must not be greater than high.
int Generator::uniform(int low, int high)
{
    return std::uniform_int_distribution<int>(low, high)(random_);
}

// Draws evenly on a logarithmic scale, so small values are as well represented as huge ones: with
// a high of 10000 about half the draws are below 100. high must be at least 1; for 1 the range is
// empty and the result is 1.
int Generator::spread(int high)
{
    const double magnitude = std::uniform_real_distribution<double>(0, std::log(double(high)))(random_);
    // The cast cuts off the fraction, and the clamp keeps rounding in exp from leaving the range.
    return std::clamp(int(std::exp(magnitude)), 1, high);
}

// The list must not be empty, or uniform would get 0 and -1. All values are built before one is
// chosen, so random draws inside the list happen even for the values not taken.
template <typename T>
T Generator::pick(std::initializer_list<T> values)
{
    return values.begin()[uniform(0, int(values.size()) - 1)];
}

QString Generator::length()
{
    // Values around the limits a parser may have: one past 16 bits, beyond 32 bits, negative, with
    // an exponent, and with leading zeros that make a number look long.
    const QString number = pick<QString>({QStringLiteral("999999"), QStringLiteral("65536"), QStringLiteral("2000"),
                                          QStringLiteral("12"), QStringLiteral("0.5"), QStringLiteral("1e9"),
                                          QStringLiteral("99999999999"), QStringLiteral("-999999"),
                                          QStringLiteral("000000000000999999")});
    // The empty string gives a number without a unit, and "PX" checks that units are read without
    // regard to case.
    return number + pick<QString>({QStringLiteral("px"), QStringLiteral("pt"), QStringLiteral("em"), QStringLiteral("ex"),
                                   QStringLiteral("%"), QString(), QStringLiteral("PX"), QStringLiteral("cm")});
}

QString Generator::picture()
{
    QString attributes;
    const auto side = [this] {
        return pick<QString>({QStringLiteral("999999"), QStringLiteral("65535"), QStringLiteral("4096"),
                              QStringLiteral("300"), QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("-5"),
                              QStringLiteral("100%"), QStringLiteral("5000%")});
    };
    // Both sides, one side or none: with one side given, the other is left to the picture's own
    // proportions.
    switch (uniform(0, 3)) {
    case 0: attributes = QStringLiteral("width=\"%1\" height=\"%2\"").arg(side(), side()); break;
    case 1: attributes = QStringLiteral("width=\"%1\"").arg(side()); break;
    case 2: attributes = QStringLiteral("height=\"%1\"").arg(side()); break;
    default: break;
    }
    // One in three is a GIF. Its screen may go up to 65535 because the size costs nothing to
    // write, while a PNG is really painted: 6000 x 6000 needs about 4.5 MB even at one bit per
    // pixel.
    const QString one = uniform(0, 2) == 0
        ? inlinePicture(gifOnScreen(spread(65535), spread(65535)), "image/gif", attributes)
        : inlinePicture(blankPng(spread(6000), spread(6000)), "image/png", attributes);
    // The copies have the same source text, so up to 100 of them show one picture again and again.
    return one.repeated(spread(100));
}

QString Generator::token()
{
    // Opening and closing tags are separate tokens, so a random mix is mostly unbalanced. The list
    // also has separators as characters and as references, and references to code points that are
    // no valid characters.
    static const QStringList tokens = {
        QString(QChar(0x2029)), QStringLiteral("&#8233;"), QStringLiteral("&#x2029;"), QString(QChar(0x2028)),
        QStringLiteral("&#8232;"), QStringLiteral("\n"), QStringLiteral("\r"), QStringLiteral("\f"),
        QStringLiteral("\u00A0"), QStringLiteral("&nbsp;"), QStringLiteral("\u200B"), QStringLiteral("\u00AD"),
        QStringLiteral("<center>"), QStringLiteral("</center>"), QStringLiteral("<center>c</center>"),
        QStringLiteral("<div style=\"white-space : pre\">"), QStringLiteral("<p style=\"WHITE-SPACE:pre-wrap\">"),
        QStringLiteral("<span style=\"white-space:pre-line\">"), QStringLiteral("<pre>"), QStringLiteral("</pre>"),
        QStringLiteral("</div>"), QStringLiteral("</p>"), QStringLiteral("<table><tr><td>"), QStringLiteral("<td>"),
        QStringLiteral("<tr>"), QStringLiteral("</td></tr></table>"), QStringLiteral("<br>"), QStringLiteral("<hr>"),
        QStringLiteral("<li>"), QStringLiteral("<ul>"), QStringLiteral("<ol>"), QStringLiteral("<dl><dt>t<dd>"),
        QStringLiteral("<h3>"), QStringLiteral("<blockquote>"), QStringLiteral("<address>"), QStringLiteral("<b>a</b>"),
        QStringLiteral("<i>b</i>"), QStringLiteral("<sub>2</sub>"), QStringLiteral("<s>s</s>"),
        QStringLiteral("<span style=\"font-size:30px\">"), QStringLiteral("</span>"), QStringLiteral("<a href=\"#x\">"),
        QStringLiteral("</a>"), QStringLiteral("&amp;"), QStringLiteral("&#0;"), QStringLiteral("&#xD800;"),
        QStringLiteral("\u0301"), QStringLiteral("\u0915\u094D\u0937"), QStringLiteral("\u0645\u0631\u062D\u0628\u0627"),
        QStringLiteral("\u202E"), QStringLiteral("\u4E2D\u6587"), QStringLiteral("\U0001F600"), QStringLiteral("word "),
        QStringLiteral("x"), QStringLiteral("\t"),
    };
    // One draw in ten gives a long unbroken run, one in ten a repeated token, and the other eight
    // a single token.
    switch (uniform(0, 9)) {
    case 0: // a run without a blank, of letters or clusters
        return pick<QString>({QStringLiteral("a"), QStringLiteral("\u0915\u094D\u0937\u093F"), QStringLiteral("\u0645"),
                              QStringLiteral("e\u0301"), QStringLiteral("\u4E2D"), QStringLiteral("<b>a</b>")})
            .repeated(spread(20000));
    case 1: // one token many times
        return tokens.at(uniform(0, int(tokens.size()) - 1)).repeated(spread(4000));
    default: return tokens.at(uniform(0, int(tokens.size()) - 1));
    }
}

QString Generator::piece(int depth)
{
    // Drawn before the kind is chosen, so it uses up a random number even for kinds that have no
    // use for the words.
    const QString words = QStringLiteral("word ").repeated(spread(400));
    // From depth 3 on the draw starts at 1, which leaves out tables, the one kind that copies a
    // nested piece into all its cells.
    switch (uniform(depth > 2 ? 1 : 0, 12)) {
    case 0: { // a table of any shape, its cells holding text, blocks, spans or more pieces
        const int rows = spread(2500);
        // Keeps a table to 3000 cells: 10 rows allow up to 300 columns, 2500 rows just one. The
        // lower bound of 1 would matter if the row limit went above 3000, where the division gives
        // 0 and spread could not take it.
        const int columns = spread(std::max(1, 3000 / rows));
        QString cell = pick<QString>({QStringLiteral("x"), words, QStringLiteral("<p>a</p><p>b</p>"),
                                      QStringLiteral("<div>c</div>").repeated(spread(50))});
        // A quarter of the tables hold another piece, which is then repeated in every cell, so
        // sizes multiply.
        if (uniform(0, 3) == 0)
            cell = piece(depth + 1);
        QString attributes = QStringLiteral("border=\"%1\" cellpadding=\"%2\" cellspacing=\"%3\" width=\"%4\"")
                                 .arg(pick<QString>({QStringLiteral("1"), QStringLiteral("999999")}),
                                      pick<QString>({QStringLiteral("2"), QStringLiteral("999999")}),
                                      pick<QString>({QStringLiteral("0"), QStringLiteral("999999")}),
                                      pick<QString>({QStringLiteral("100%"), QStringLiteral("999999"), QStringLiteral("999999%")}));
        QString html = table(rows, columns, cell, attributes);
        // One table in three gets huge spans. The replacement works on the finished text, so plain
        // cells of nested tables get the same spans too.
        if (uniform(0, 2) == 0)
            html.replace(QStringLiteral("<td>"), QStringLiteral("<td colspan=\"%1\" rowspan=\"%2\">").arg(spread(999999)).arg(spread(999999)));
        return html;
    }
    case 1: { // many blocks of one kind
        const QString tag = pick<QString>({QStringLiteral("p"), QStringLiteral("div"), QStringLiteral("li"),
                                           QStringLiteral("h1"), QStringLiteral("blockquote"), QStringLiteral("dd")});
        return (QStringLiteral("<%1>x</%1>").arg(tag)).repeated(spread(20000));
    }
    case 2: // preformatted lines
        // All three closing tags follow whichever element was opened, so some of them are stray
        // ones.
        return pick<QString>({QStringLiteral("<pre>"), QStringLiteral("<div style=\"white-space:pre\">"),
                              QStringLiteral("<span style=\"white-space: pre-wrap\">")}) +
            QStringLiteral("l\n").repeated(spread(20000)) + QStringLiteral("</pre></div></span>");
    case 3: // nesting
        // Nothing is closed here, so whatever follows in the body, the marker included, lies up to
        // 400 repetitions deep.
        return pick<QString>({QStringLiteral("<span>"), QStringLiteral("<div>"), QStringLiteral("<ul><li>"),
                              QStringLiteral("<blockquote>"), QStringLiteral("<table><tr><td>"), QStringLiteral("<b><i>")})
                   .repeated(spread(400)) +
            QStringLiteral("deep");
    case 4: // many inline elements
        return pick<QString>({QStringLiteral("<b>x</b>"), QStringLiteral("<span style=\"color:red\">x</span>"),
                              QStringLiteral("x<br>"), QStringLiteral("<a>x</a> ")})
            .repeated(spread(12000));
    case 5:
    case 6: // pictures
        return picture();
    case 7: { // style lengths
        const QString property = pick<QString>(
            {QStringLiteral("margin-top"), QStringLiteral("margin"), QStringLiteral("margin-left"), QStringLiteral("padding"),
             QStringLiteral("text-indent"), QStringLiteral("line-height"), QStringLiteral("font-size"),
             QStringLiteral("-qt-block-indent"), QStringLiteral("-qt-list-indent")});
        // One in three values has two lengths, a form that margin and padding accept and the
        // single-length properties do not.
        const QString value = uniform(0, 2) == 0 ? length() + QLatin1Char(' ') + length() : length();
        const QString tag = pick<QString>({QStringLiteral("p"), QStringLiteral("span"), QStringLiteral("li"),
                                           QStringLiteral("div")});
        // One call of arg fills in all values, so a length ending in a percent sign is not read as
        // a placeholder.
        return QStringLiteral("<%1 style=\"%2:%3\">text</%1>").arg(tag, property, value).repeated(spread(40));
    }
    case 8: // number attributes that set sizes
        return pick<QString>({QStringLiteral("<font size=\"999999\">big</font>"), QStringLiteral("<font size=\"+999999\">big</font>"),
                              QStringLiteral("<hr width=\"999999\">"), QStringLiteral("<ol start=\"999999\"><li>a</li></ol>"),
                              QStringLiteral("<table><tr><td width=\"999999\">w</td></tr></table>")})
            .repeated(spread(40));
    case 9: // long text
        // At most 400 words times 150, which is 60000 words or 300000 characters.
        return QStringLiteral("<p>") + words.repeated(spread(150)) + QStringLiteral("</p>");
    case 10: { // a random mix of elements, references and characters of every class
        QString html;
        for (int i = spread(8000); i > 0; --i)
            html += token();
        return html;
    }
    // Drawn for 11 and 12. Depth does not stop this kind; the recursion ends because mixes are
    // rare: 2 in 12 draws from depth 3 on, with three pieces on average, give half a new piece for
    // each one made. More weight here or longer mixes would bring that towards one.
    default: { // a mix
        QString html;
        for (int i = uniform(2, 4); i > 0; --i)
            html += piece(depth + 1);
        return html;
    }
    }
}

// Joins one to three pieces and adds the marker once, at the end. The number in the name tells
// which call on this generator made the body.
Body Generator::next()
{
    ++made_;
    QString html;
    for (int i = uniform(1, 3); i > 0; --i)
        html += piece(0);
    return {QStringLiteral("generated body %1").arg(made_), withMarker(html)};
}

} // namespace hostilebodies
