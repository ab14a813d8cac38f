#include "launcher/news/news_body_cleaner.h"

#include "launcher/news/news_text.h"
#include "launcher/news/raster_picture.h"

#include <QByteArray>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>

#include <libxml/HTMLparser.h>
#include <libxml/SAX2.h>
#include <libxml/tree.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

namespace {

constexpr int kMaxAttributesPerTag = 64;
// A table cell spans at most this many columns or rows: more than an article needs, and the rich
// text lays out every column or row a span names (a span of a million froze the window for minutes).
constexpr int kMaxCellSpan = 32;
// Elements deeper than this in the parsed tree are not made; their text goes to the deepest element
// that is. The parser stops for good past 256 levels, which would lose all the text after them.
constexpr int kMaxTreeDepth = 200;
// Widths in pixels of tables, cells and rules, and the sides of the box a picture is drawn in.
constexpr int kMaxLengthAttribute = 2048;

enum class Value { Text, Number, Span, Color, DataUrl, Keyword, Style };

// Elements written out, with the attributes each keeps and how their values are checked. Every
// other element is unwrapped (its content stays), except those of droppedWithContent().
const QHash<QString, QHash<QString, Value>>& allowedElements()
{
    static const QHash<QString, QHash<QString, Value>> elements = [] {
        const QHash<QString, Value> block{{QStringLiteral("align"), Value::Keyword},
                                          {QStringLiteral("dir"), Value::Keyword},
                                          {QStringLiteral("style"), Value::Style}};
        const QHash<QString, Value> inlineOnly{{QStringLiteral("dir"), Value::Keyword},
                                               {QStringLiteral("style"), Value::Style}};
        QHash<QString, QHash<QString, Value>> map;
        for (const char* name : {"p", "div", "h1", "h2", "h3", "h4", "h5", "h6", "blockquote", "pre", "center",
                                 "dl", "dt", "dd", "caption", "thead", "tbody", "tfoot"})
            map.insert(QLatin1String(name), block);
        for (const char* name : {"a", "b", "big", "cite", "code", "del", "dfn", "em", "i", "ins", "kbd", "q", "s",
                                 "samp", "small", "span", "strike", "strong", "sub", "sup", "tt", "u", "var"})
            map.insert(QLatin1String(name), inlineOnly);
        map.insert(QStringLiteral("br"), {});
        map.insert(QStringLiteral("hr"), {{QStringLiteral("width"), Value::Number}});
        map.insert(QStringLiteral("ul"), {{QStringLiteral("type"), Value::Keyword}, {QStringLiteral("style"), Value::Style}});
        map.insert(QStringLiteral("ol"), {{QStringLiteral("type"), Value::Keyword},
                                          {QStringLiteral("start"), Value::Number},
                                          {QStringLiteral("style"), Value::Style}});
        map.insert(QStringLiteral("li"), {{QStringLiteral("value"), Value::Number}, {QStringLiteral("style"), Value::Style}});
        map.insert(QStringLiteral("font"), {{QStringLiteral("color"), Value::Color},
                                            {QStringLiteral("size"), Value::Number},
                                            {QStringLiteral("face"), Value::Keyword},
                                            {QStringLiteral("style"), Value::Style}});
        map.insert(QStringLiteral("img"), {{QStringLiteral("src"), Value::DataUrl},
                                           {QStringLiteral("alt"), Value::Text},
                                           {QStringLiteral("width"), Value::Number},
                                           {QStringLiteral("height"), Value::Number}});
        map.insert(QStringLiteral("table"), {{QStringLiteral("border"), Value::Number},
                                             {QStringLiteral("cellspacing"), Value::Number},
                                             {QStringLiteral("cellpadding"), Value::Number},
                                             {QStringLiteral("width"), Value::Number},
                                             {QStringLiteral("align"), Value::Keyword},
                                             {QStringLiteral("bgcolor"), Value::Color},
                                             {QStringLiteral("style"), Value::Style}});
        map.insert(QStringLiteral("tr"), {{QStringLiteral("bgcolor"), Value::Color},
                                          {QStringLiteral("valign"), Value::Keyword},
                                          {QStringLiteral("style"), Value::Style}});
        const QHash<QString, Value> cell{{QStringLiteral("colspan"), Value::Span},
                                         {QStringLiteral("rowspan"), Value::Span},
                                         {QStringLiteral("width"), Value::Number},
                                         {QStringLiteral("align"), Value::Keyword},
                                         {QStringLiteral("valign"), Value::Keyword},
                                         {QStringLiteral("bgcolor"), Value::Color},
                                         {QStringLiteral("style"), Value::Style}};
        map.insert(QStringLiteral("td"), cell);
        map.insert(QStringLiteral("th"), cell);
        return map;
    }();
    return elements;
}

// Elements that go with their text: code, style sheets, embedded documents and media, and what
// belongs to a document's head. (The head itself is unwrapped: the parser may put the body's
// first paragraphs into it.)
bool droppedWithContent(const QString& name)
{
    static const QSet<QString> names{
        QStringLiteral("script"),  QStringLiteral("style"),   QStringLiteral("link"),     QStringLiteral("iframe"),
        QStringLiteral("frame"),   QStringLiteral("frameset"), QStringLiteral("object"),  QStringLiteral("embed"),
        QStringLiteral("applet"),  QStringLiteral("noscript"), QStringLiteral("noframes"), QStringLiteral("template"),
        QStringLiteral("title"),   QStringLiteral("meta"),     QStringLiteral("base"),
        QStringLiteral("svg"),     QStringLiteral("math"),    QStringLiteral("audio"),    QStringLiteral("video"),
        QStringLiteral("canvas"),  QStringLiteral("textarea"), QStringLiteral("select"),  QStringLiteral("xml"),
    };
    return names.contains(name);
}

bool isVoidElement(const QString& name)
{
    return name == QLatin1String("br") || name == QLatin1String("hr") || name == QLatin1String("img");
}

// Style declarations of these properties are kept when their value is plain: words, numbers,
// lengths, colours. No parenthesis (but rgb()), no backslash (CSS escapes), no colon or slash,
// so that no url() or image can be written in any spelling.
bool allowedStyleProperty(const QString& property)
{
    static const QSet<QString> names{
        QStringLiteral("color"),         QStringLiteral("background-color"), QStringLiteral("font-weight"),
        QStringLiteral("font-style"),    QStringLiteral("font-size"),        QStringLiteral("font-family"),
        QStringLiteral("text-decoration"), QStringLiteral("text-align"),     QStringLiteral("text-indent"),
        QStringLiteral("vertical-align"), QStringLiteral("white-space"),     QStringLiteral("margin"),
        QStringLiteral("margin-top"),    QStringLiteral("margin-bottom"),    QStringLiteral("margin-left"),
        QStringLiteral("margin-right"),  QStringLiteral("padding"),          QStringLiteral("line-height"),
        QStringLiteral("-qt-block-indent"), QStringLiteral("-qt-paragraph-type"), QStringLiteral("-qt-list-indent"),
    };
    return names.contains(property);
}

bool plainStyleValue(const QString& value)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9 #.,%'\"+-]*$"));
    static const QRegularExpression rgb(QStringLiteral("^\\s*rgba?\\(\\s*[0-9.%\\s,]+\\)\\s*$"),
                                        QRegularExpression::CaseInsensitiveOption);
    return plain.match(value).hasMatch() || rgb.match(value).hasMatch();
}

// The largest length a style property keeps, per unit; 0 for a unit it does not take.
struct LengthBound {
    double pixels;  // px, and a plain number where the property takes one as pixels
    double points;  // pt
    double ems;     // em, ex
    double percent; // %
    double plain;   // a number without unit (where not pixels)
    bool negative;  // whether a negative length is kept (as its bound's negative)
};

// The bounds of the properties that take lengths, or null for one that takes none. A margin,
// indent, padding or line height of a million pixels, or a font of that size, is laid out and
// drawn at that size; these bounds are more than an article needs.
const LengthBound* lengthBound(const QString& property)
{
    static const LengthBound spacing{256, 192, 16, 100, 0, true};
    static const LengthBound padding{256, 192, 16, 100, 0, false};
    static const LengthBound fontSize{96, 72, 6, 600, 0, false};
    static const LengthBound lineHeight{256, 192, 16, 400, 4, false};
    static const LengthBound indentSteps{0, 0, 0, 0, 8, false}; // whole indent steps of the rich text
    if (property.startsWith(QLatin1String("margin")) || property == QLatin1String("text-indent"))
        return &spacing;
    if (property == QLatin1String("padding"))
        return &padding;
    if (property == QLatin1String("font-size"))
        return &fontSize;
    if (property == QLatin1String("line-height"))
        return &lineHeight;
    if (property == QLatin1String("-qt-block-indent") || property == QLatin1String("-qt-list-indent"))
        return &indentSteps;
    return nullptr;
}

// The value with each of its lengths bounded, or a null string when a part of it that holds a
// digit is not a length this reading knows (so that no other reading of it can make a larger one).
QString boundedLengths(const LengthBound& bound, const QString& value)
{
    static const QRegularExpression length(QStringLiteral("^([+-]?)([0-9]{0,12}\\.?[0-9]{1,12})(px|pt|em|ex|%|)$"),
                                           QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression digit(QStringLiteral("[0-9]"));
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    QStringList parts;
    for (const QString& part : value.split(blanks, Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch match = length.match(part);
        if (!match.hasMatch()) {
            if (part.contains(digit))
                return {};
            parts << part; // a keyword
            continue;
        }
        const QString unit = match.captured(3).toLower();
        const double most = unit == QLatin1String("px") ? bound.pixels
            : unit == QLatin1String("pt")               ? bound.points
            : unit == QLatin1String("em") || unit == QLatin1String("ex") ? bound.ems
            : unit == QLatin1String("%")                ? bound.percent
                                                        : (bound.plain > 0 ? bound.plain : bound.pixels);
        if (most <= 0)
            return {};
        const bool negative = match.captured(1) == QLatin1String("-");
        const double size = match.captured(2).toDouble();
        if (negative && !bound.negative)
            return {};
        if (size <= most) {
            parts << part;
            continue;
        }
        parts << (negative ? QStringLiteral("-") : QString()) + QString::number(most) + unit;
    }
    return parts.join(QLatin1Char(' '));
}

QString cleanStyle(const QString& style)
{
    QStringList kept;
    for (const QString& declaration : style.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const qsizetype colon = declaration.indexOf(QLatin1Char(':'));
        if (colon < 0)
            continue;
        const QString property = declaration.left(colon).trimmed().toLower();
        QString value = declaration.mid(colon + 1).trimmed();
        if (!allowedStyleProperty(property) || value.isEmpty() || !plainStyleValue(value))
            continue;
        if (const LengthBound* bound = lengthBound(property)) {
            value = boundedLengths(*bound, value);
            if (value.isEmpty())
                continue;
        }
        kept << property + QLatin1Char(':') + value;
    }
    return kept.join(QLatin1Char(';'));
}

// A checked number attribute with its size bounded where it sets a length: a border, cell spacing
// or width of a million pixels is laid out and drawn at that size. Null when it goes.
QString boundedNumberAttribute(const QString& attribute, const QString& value)
{
    const bool percent = value.endsWith(QLatin1Char('%'));
    const int number = QStringView(value).left(value.size() - (percent ? 1 : 0)).toInt();
    const auto clamp = [&](int most) {
        const int bounded = std::clamp(number, 0, most);
        return bounded == number ? value : QString::number(bounded) + (percent ? QStringLiteral("%") : QString());
    };
    if (attribute == QLatin1String("width"))
        return clamp(percent ? 100 : kMaxLengthAttribute);
    if (percent && attribute != QLatin1String("start") && attribute != QLatin1String("value"))
        return {};
    if (attribute == QLatin1String("border"))
        return clamp(16);
    if (attribute == QLatin1String("cellspacing") || attribute == QLatin1String("cellpadding"))
        return clamp(32);
    if (attribute == QLatin1String("size")) {
        // A font size of 1 to 7, or that many steps up or down from the normal size (+n, -n).
        const bool relative = value.startsWith(QLatin1Char('+')) || value.startsWith(QLatin1Char('-'));
        if (std::abs(number) <= 7)
            return value;
        return relative ? (number < 0 ? QStringLiteral("-7") : QStringLiteral("+7")) : QStringLiteral("7");
    }
    return value;
}

bool isHexDigit(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// A data: URL of a raster picture in the one form whose reading leaves no room: the media type,
// ";base64," and the base64 of the bytes that were checked. The rich text decodes a data: URL its
// own way (the whole URL percent-decoded, base64 when the header ends in ";base64" in any letter
// case, a lenient base64 that skips what it does not know), so the URL as written is never passed
// on: only bytes decoded here by strict rules, checked, and written again. Null when the URL does
// not follow those rules or its bytes are not a raster picture of the type it names.
QString canonicalRasterDataUrl(const QString& url)
{
    if (!url.startsWith(QLatin1String("data:"), Qt::CaseInsensitive))
        return {};
    const qsizetype comma = url.indexOf(QLatin1Char(','));
    if (comma < 0)
        return {};
    // The header: a media type, then name=value parameters, then ";base64" when the data is so
    // encoded; no blanks, escapes or anything else.
    static const QRegularExpression header(
        QStringLiteral("^([a-z]+/[a-z0-9.+-]+)((?:;[a-z0-9_.-]+=[a-z0-9_.+-]+)*)(;base64)?$"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch parts = header.match(QStringView(url).mid(5, comma - 5));
    if (!parts.hasMatch())
        return {};
    const QString mediaType = parts.captured(1).toLower();
    if (!isRasterMediaType(mediaType))
        return {};
    const bool base64 = parts.capturedLength(3) > 0;
    // The data: printable ASCII characters and %XX escapes; blanks only between base64 characters
    // (long data is often wrapped).
    QString payload = url.mid(comma + 1);
    static const QRegularExpression blanks(QStringLiteral("[ \t\n\r\f]"));
    if (base64)
        payload.remove(blanks);
    for (qsizetype i = 0; i < payload.size(); ++i) {
        const char16_t c = payload.at(i).unicode();
        if (c == u'%') {
            if (i + 2 >= payload.size() || !isHexDigit(payload.at(i + 1)) || !isHexDigit(payload.at(i + 2)))
                return {};
            i += 2;
        } else if (c <= u' ' || c > u'~' || c == u'"' || c == u'<' || c == u'>' || c == u'\\' || c == u'^' ||
                   c == u'`' || c == u'{' || c == u'|' || c == u'}' || c == u'#') {
            return {};
        }
    }
    QByteArray data = QByteArray::fromPercentEncoding(payload.toLatin1());
    if (base64) {
        const auto decoded = QByteArray::fromBase64Encoding(data, QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            return {};
        data = *decoded;
    }
    if (rasterPictureType(data) != mediaType)
        return {};
    return QStringLiteral("data:") + mediaType + QStringLiteral(";base64,") + QString::fromLatin1(data.toBase64());
}

// The checked value of an attribute, or a null string when the attribute goes.
QString checkedValue(Value kind, const QString& raw)
{
    const QString value = raw.trimmed();
    switch (kind) {
    case Value::Text:
        return raw.isNull() ? QStringLiteral("") : raw;
    case Value::Number: {
        static const QRegularExpression number(QStringLiteral("^[+-]?[0-9]{1,6}%?$"));
        return number.match(value).hasMatch() ? value : QString();
    }
    case Value::Span: {
        static const QRegularExpression digits(QStringLiteral("^[0-9]{1,9}$"));
        if (!digits.match(value).hasMatch() || value.toInt() < 1)
            return {};
        return QString::number(std::min(value.toInt(), kMaxCellSpan));
    }
    case Value::Color: {
        static const QRegularExpression color(QStringLiteral("^#?[A-Za-z0-9]{1,20}$"));
        return color.match(value).hasMatch() ? value : QString();
    }
    case Value::Keyword: {
        static const QRegularExpression keyword(QStringLiteral("^[A-Za-z0-9 ,_-]{1,64}$"));
        return keyword.match(value).hasMatch() ? value : QString();
    }
    case Value::DataUrl:
        // Inline raster data only: nothing to fetch, no other scheme in any letter case, and no
        // picture format that reads other files.
        return canonicalRasterDataUrl(value);
    case Value::Style: {
        const QString style = cleanStyle(value);
        return style.isEmpty() ? QString() : style;
    }
    }
    return {};
}

QString escaped(const QString& text, bool attribute)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '&': out += QLatin1String("&amp;"); break;
        case '<': out += QLatin1String("&lt;"); break;
        case '>': out += QLatin1String("&gt;"); break;
        case '"':
            if (attribute) {
                out += QLatin1String("&quot;");
                break;
            }
            out += c;
            break;
        default: out += c;
        }
    }
    return out;
}

QString utf8(const xmlChar* text)
{
    return text ? QString::fromUtf8(reinterpret_cast<const char*>(text)) : QString();
}

QString attributeValue(const xmlAttr* attribute)
{
    xmlChar* value = xmlNodeGetContent(reinterpret_cast<const xmlNode*>(attribute));
    const QString text = value ? utf8(value) : QStringLiteral("");
    xmlFree(value);
    return text;
}

// At most maxUnits UTF-16 units, one fewer when the cut would split a surrogate pair.
QString leftUnits(const QString& text, qsizetype maxUnits)
{
    if (text.size() <= maxUnits)
        return text;
    qsizetype cut = std::max<qsizetype>(maxUnits, 0);
    if (cut > 0 && text.at(cut - 1).isHighSurrogate())
        --cut;
    return text.left(cut);
}

// The parser compares each attribute of a start tag with all earlier ones of the same tag, which
// is quadratic in their number. No element keeps more than a few, so tags with a flood of them
// lose the rest before parsing. The scan follows the parser's reading of a start tag: '<' and a
// name, then attributes, a value in quotes only when the quote follows '=', up to '>' outside
// quotes. Anything it misreads is still parsed and cleaned; only the time bound would suffer.
QString withBoundedAttributes(const QString& html, int maxPerTag, bool* trimmed)
{
    const auto isBlank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QLatin1Char('\f'); };
    const auto startsName = [](QChar c) { return c.isLetter() || c == QLatin1Char('_') || c == QLatin1Char(':'); };
    QString out;
    const qsizetype n = html.size();
    qsizetype i = 0;
    qsizetype copiedUpTo = 0;
    while (i < n) {
        if (html.at(i) != QLatin1Char('<') || i + 1 >= n || !startsName(html.at(i + 1))) {
            ++i;
            continue;
        }
        i += 2;
        while (i < n && !isBlank(html.at(i)) && html.at(i) != QLatin1Char('>'))
            ++i;
        int count = 0;
        qsizetype cutAt = -1;
        while (i < n && html.at(i) != QLatin1Char('>')) {
            if (isBlank(html.at(i))) {
                ++i;
                continue;
            }
            if (html.at(i) == QLatin1Char('=')) {
                ++i;
                while (i < n && isBlank(html.at(i)))
                    ++i;
                if (i < n && (html.at(i) == QLatin1Char('"') || html.at(i) == QLatin1Char('\''))) {
                    const QChar quote = html.at(i);
                    const qsizetype close = html.indexOf(quote, i + 1);
                    i = close < 0 ? n : close + 1;
                } else {
                    while (i < n && !isBlank(html.at(i)) && html.at(i) != QLatin1Char('>'))
                        ++i;
                }
                continue;
            }
            if (++count > maxPerTag && cutAt < 0)
                cutAt = i;
            while (i < n && !isBlank(html.at(i)) && html.at(i) != QLatin1Char('>') && html.at(i) != QLatin1Char('='))
                ++i;
        }
        if (cutAt >= 0) {
            out += QStringView(html).mid(copiedUpTo, cutAt - copiedUpTo);
            copiedUpTo = i; // the '>' (or the end) is copied with what follows
            *trimmed = true;
        }
    }
    if (copiedUpTo == 0)
        return html;
    out += QStringView(html).mid(copiedUpTo);
    return out;
}

// Elements the rich text's HTML reader takes for blocks: a paragraph opened where the nearest
// block around it is a paragraph is moved out of that paragraph by the reader. (One left out here
// only makes a paragraph be written as a div; one taken for a block here that the reader does not
// take for one would let it move a paragraph unseen.)
bool readAsBlock(const QString& tag)
{
    static const QSet<QString> names{
        QStringLiteral("p"),  QStringLiteral("div"), QStringLiteral("h1"),         QStringLiteral("h2"),
        QStringLiteral("h3"), QStringLiteral("h4"),  QStringLiteral("h5"),         QStringLiteral("h6"),
        QStringLiteral("pre"), QStringLiteral("blockquote"), QStringLiteral("ul"), QStringLiteral("ol"),
        QStringLiteral("li"), QStringLiteral("dl"),  QStringLiteral("dt"),         QStringLiteral("dd"),
    };
    return names.contains(tag);
}

// How a table is written. Its layout costs about the number of positions of the grid its rows,
// cells and spans make (a few cells spanning many rows and columns make a huge one), and doubles
// with every table around it.
enum class TableMode { Kept, WithoutSpans, Blocks };

// Tables inside the cells of this many tables are written as plain blocks.
constexpr int kMaxTableNesting = 2;
// Grid positions of all tables of a body, each counted twice inside another table; a table beyond
// what is left loses its spans, or is written as plain blocks when that is still too much (the
// tables before it, and those after it that fit, stay as they are). A table without spans has one
// position per cell. The page lays a body out several times when it shows it (and again at every
// width): grids of this size cost the window some tenths of a second in all, where 8192 positions
// in a few very wide rows took over a second each time the article was shown.
constexpr int kMaxTableGridPositions = 4096;

// What the inline pictures of a body may cost together, in pixels: each occurrence costs the
// pixels its decoder makes and those of the box it is drawn in (see placePicture). A palette PNG of
// 5600x5600 pixels takes 30 KB and seconds to lay out; pictures that do not fit in what is left go.
// This many decode and lay out in a few tenths of a second: one picture of 2048x2048 at its size.
constexpr qint64 kMaxPicturePixels = 8 * 1024 * 1024;

struct CellSpans {
    int columns = 1;
    int rows = 1;
};

// The text written after a block in a block around it, at that block's own level (through unwrapped
// elements): the rich text makes it a block of its own, with no element's format, so that a style
// sheet's line height would not reach it. Such text is written in a div of its own, except right
// after a table: the rich text puts an empty block after every table, which the text would take
// and a div would leave empty (a blank line).
struct TextAfterBlock {
    bool blockSeen = false;
    bool afterTable = false;
    bool open = false;   // a div is open for it
    qsizetype openedAt = 0; // the length of the HTML once the div was opened
};

// Where an element is written. The rich text's HTML reader moves some elements to another parent
// than the one they are written in (a cell to the nearest row, a row to the nearest table, a
// paragraph out of a paragraph); its closing tags then end other elements than those they were
// written for, and cells land in rows and tables other than theirs. Such elements are written only
// where the reader leaves them, so that the tables it makes are the tables written here.
struct Context {
    TextAfterBlock* flow = nullptr; // of the block whose content it is at that block's level
    int depth = 0;
    QString logicalParent;   // the nearest element written around it, by its own name
    QString writtenParent;   // the same, by the tag it was written with
    QString nearestBlock;    // the tag of the nearest element around it read as a block
    int tables = 0;          // elements written as tables around it
    TableMode tableMode = TableMode::Kept; // of the table whose rows and cells it may be
};

// Whether the text in and after an element of this tag runs on in the line of the text before it.
bool runsOnInText(const QString& tag)
{
    static const QSet<QString> textLevel = {
        QStringLiteral("a"),    QStringLiteral("abbr"), QStringLiteral("b"),      QStringLiteral("big"),
        QStringLiteral("cite"), QStringLiteral("code"), QStringLiteral("del"),    QStringLiteral("dfn"),
        QStringLiteral("em"),   QStringLiteral("font"), QStringLiteral("i"),      QStringLiteral("ins"),
        QStringLiteral("kbd"),  QStringLiteral("nobr"), QStringLiteral("q"),      QStringLiteral("s"),
        QStringLiteral("samp"), QStringLiteral("small"), QStringLiteral("span"),  QStringLiteral("strike"),
        QStringLiteral("strong"), QStringLiteral("sub"), QStringLiteral("sup"),   QStringLiteral("tt"),
        QStringLiteral("u"),    QStringLiteral("var"),
    };
    return textLevel.contains(tag);
}

class Writer {
public:
    explicit Writer(const NewsBodyLimits& limits) : limits_(limits) {}

    void writeChildren(const xmlNode* parent, const Context& context)
    {
        for (const xmlNode* node = parent; node && !full_; node = node->next) {
            if (!context.flow) {
                writeNode(node, context);
                continue;
            }
            // Text and text-level elements after a block go in a div; a block ends it.
            TextAfterBlock& flow = *context.flow;
            QString tag;
            const Flow kind = flowOf(node, context, &tag);
            if (kind == Flow::Block) {
                endTextAfterBlock(flow);
            } else if (kind == Flow::Text && flow.blockSeen && !flow.afterTable && !flow.open &&
                       context.depth + 1 < limits_.maxDepth && room()) {
                result.html += QStringLiteral("<div>");
                flow.open = true;
                flow.openedAt = result.html.size();
            }
            writeNode(node, kind == Flow::Text && flow.open ? inside(context, QStringLiteral("div"), QStringLiteral("div")) : context);
            if (kind == Flow::Block) {
                flow.blockSeen = true;
                flow.afterTable = tag == QLatin1String("table");
            }
        }
    }

    // Closes the div of text after a block (a div that holds nothing goes again).
    void endTextAfterBlock(TextAfterBlock& flow)
    {
        if (!flow.open)
            return;
        flow.open = false;
        if (result.html.size() == flow.openedAt)
            result.html.chop(5);
        else
            result.html += QStringLiteral("</div>");
    }

    CleanedNewsBody result;

private:
    enum class Flow { Text, Block, Through };

    // How a node stands in the flow of the block around it: text (or a text-level element), a
    // block, or neither (blanks, elements unwrapped or dropped, whose content is placed on its own).
    Flow flowOf(const xmlNode* node, const Context& context, QString* tag) const
    {
        if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE)
            return utf8(node->content).trimmed().isEmpty() ? Flow::Through : Flow::Text;
        if (node->type != XML_ELEMENT_NODE)
            return Flow::Through;
        if (place(utf8(node->name).toLower(), context, tag) != Placement::Written)
            return Flow::Through;
        return runsOnInText(*tag) || *tag == QLatin1String("img") || *tag == QLatin1String("br") ? Flow::Text : Flow::Block;
    }

    bool room() const { return result.html.size() < limits_.maxHtmlUnits; }

    void writeNode(const xmlNode* node, const Context& context)
    {
        switch (node->type) {
        case XML_TEXT_NODE:
        case XML_CDATA_SECTION_NODE:
            writeText(utf8(node->content));
            return;
        case XML_ELEMENT_NODE:
            writeElement(node, context);
            return;
        default:
            return; // comments, processing instructions, document types
        }
    }

    void writeText(const QString& source)
    {
        // Characters that stand for objects or markers go: the rich text would take them for a
        // picture's place or a frame's edge.
        const QString text = newsTextForDisplay(source);
        if (text.isEmpty())
            return;
        const int runBefore = unbrokenRun_;
        const QString piece = htmlWithLongRunBreaks(text, &unbrokenRun_);
        const qsizetype left = limits_.maxHtmlUnits - result.html.size();
        if (piece.size() <= left) {
            result.html += piece;
            return;
        }
        // Cut the text, not its escaped form, so that no character reference is split.
        QString part;
        qsizetype take = std::min(text.size(), left);
        for (; take > 0; take = take / 2) {
            int run = runBefore;
            part = htmlWithLongRunBreaks(leftUnits(text, take), &run);
            if (part.size() <= left)
                break;
        }
        result.html += part;
        result.cut = true;
        full_ = true;
    }

    enum class Placement { Dropped, Unwrapped, Written };

    // How an element goes out in its context; the tag it is written with when it is.
    Placement place(const QString& name, const Context& context, QString* tag) const
    {
        if (droppedWithContent(name))
            return Placement::Dropped;
        if (!allowedElements().contains(name) || context.depth >= limits_.maxDepth)
            return Placement::Unwrapped;
        const QString& parent = context.logicalParent;
        bool placed = true;
        bool tablePart = false;
        if (name == QLatin1String("td") || name == QLatin1String("th")) {
            placed = parent == QLatin1String("tr");
            tablePart = true;
        } else if (name == QLatin1String("tr")) {
            placed = parent == QLatin1String("table") || parent == QLatin1String("thead") ||
                parent == QLatin1String("tbody") || parent == QLatin1String("tfoot");
            tablePart = true;
        } else if (name == QLatin1String("thead") || name == QLatin1String("tbody") || name == QLatin1String("tfoot") ||
                   name == QLatin1String("caption")) {
            placed = parent == QLatin1String("table");
            tablePart = true;
        } else if (name == QLatin1String("dt")) {
            placed = context.writtenParent == QLatin1String("dl");
        } else if (name == QLatin1String("dd")) {
            placed = context.writtenParent == QLatin1String("dl") || context.writtenParent == QLatin1String("dt");
        } else if (name == QLatin1String("li")) {
            placed = context.writtenParent != QLatin1String("li");
        }
        if (!placed)
            return Placement::Unwrapped;
        if (tablePart && context.tableMode == TableMode::Blocks)
            *tag = QStringLiteral("div");
        else if (name == QLatin1String("p") && context.nearestBlock == QLatin1String("p"))
            *tag = QStringLiteral("div");
        else
            *tag = name;
        return Placement::Written;
    }

    static Context inside(const Context& context, const QString& name, const QString& tag)
    {
        Context inner = context;
        ++inner.depth;
        inner.logicalParent = name;
        inner.writtenParent = tag;
        if (readAsBlock(tag))
            inner.nearestBlock = tag;
        return inner;
    }

    // The spans of a cell as they are written (the first attribute of each name).
    static CellSpans cellSpans(const xmlNode* cell)
    {
        CellSpans spans;
        bool columnsSeen = false;
        bool rowsSeen = false;
        for (const xmlAttr* attribute = cell->properties; attribute; attribute = attribute->next) {
            const QString name = utf8(attribute->name).toLower();
            bool* seen = name == QLatin1String("colspan") ? &columnsSeen : name == QLatin1String("rowspan") ? &rowsSeen : nullptr;
            if (!seen || *seen)
                continue;
            *seen = true;
            const QString value = checkedValue(Value::Span, attributeValue(attribute));
            if (!value.isNull())
                (seen == &columnsSeen ? spans.columns : spans.rows) = value.toInt();
        }
        return spans;
    }

    // The rows of a table and the spans of their cells, as they will be written: the same
    // placement as the writing below, without writing. Text or other elements between the rows
    // and cells are noted: the rich text leaves them out of a table.
    void collectRows(const xmlNode* parent, const Context& context, bool withText,
                     std::vector<std::vector<CellSpans>>& rows, std::vector<CellSpans>* row, bool* stray) const
    {
        for (const xmlNode* node = parent; node; node = node->next) {
            if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
                *stray = *stray || (withText && !utf8(node->content).trimmed().isEmpty());
                continue;
            }
            if (node->type != XML_ELEMENT_NODE)
                continue;
            const QString name = utf8(node->name).toLower();
            QString tag;
            const Placement placement = place(name, context, &tag);
            if (placement != Placement::Written) {
                collectRows(node->children, context, withText && placement == Placement::Unwrapped, rows, row, stray);
            } else if (!row && name == QLatin1String("tr")) {
                rows.emplace_back();
                collectRows(node->children, inside(context, name, tag), true, rows, &rows.back(), stray);
            } else if (!row && (name == QLatin1String("thead") || name == QLatin1String("tbody") || name == QLatin1String("tfoot"))) {
                collectRows(node->children, inside(context, name, tag), true, rows, row, stray);
            } else if (row && (name == QLatin1String("td") || name == QLatin1String("th"))) {
                row->push_back(cellSpans(node));
            } else {
                *stray = true;
            }
        }
    }

    // The number of grid positions of the rows as the rich text lays their cells out (a cell goes
    // to the first column of its row not taken by a cell above spanning down to it), or -1 when
    // it would exceed the limit.
    static qint64 gridPositions(const std::vector<std::vector<CellSpans>>& rows, bool spans, qint64 limit)
    {
        if (rows.empty())
            return 0;
        if (qint64(rows.size()) > limit)
            return -1;
        const qint64 maxColumns = limit / qint64(rows.size());
        struct Taken {
            int row = 0;
            int rows = 0;
            int columns = 0;
        };
        std::vector<Taken> takenAt; // per column: the cell that took it last
        qint64 columns = 0;
        qint64 gridRows = qint64(rows.size()); // cells spanning down past the last row add rows
        const qint64 maxRows = limit;
        for (std::size_t r = 0; r < rows.size(); ++r) {
            qint64 column = 0;
            for (const CellSpans& cell : rows[r]) {
                const CellSpans span = spans ? cell : CellSpans();
                while (column < qint64(takenAt.size())) {
                    const Taken& taken = takenAt[std::size_t(column)];
                    if (taken.row + taken.rows <= int(r))
                        break;
                    column += taken.columns;
                }
                const qint64 first = column;
                column += span.columns;
                if (column > maxColumns)
                    return -1;
                if (qint64(takenAt.size()) < column)
                    takenAt.resize(std::size_t(column));
                for (qint64 c = first; c < column; ++c)
                    takenAt[std::size_t(c)] = Taken{int(r), span.rows, span.columns};
                gridRows = std::max(gridRows, qint64(r) + span.rows);
                if (gridRows > maxRows)
                    return -1;
            }
            columns = std::max(columns, column);
        }
        // Rows without cells still count (as one column).
        const qint64 positions = std::max<qint64>(columns, 1) * gridRows;
        return positions > limit ? -1 : positions;
    }

    TableMode planTable(const xmlNode* table, const Context& context)
    {
        if (context.tables >= kMaxTableNesting) {
            result.tablesSimplified = true;
            return TableMode::Blocks;
        }
        Context inner = inside(context, QStringLiteral("table"), QStringLiteral("table"));
        std::vector<std::vector<CellSpans>> rows;
        bool stray = false;
        collectRows(table->children, inner, true, rows, nullptr, &stray);
        // What stands between the rows and cells would be lost in a table.
        if (stray)
            return TableMode::Blocks;
        const qint64 weight = qint64(1) << context.tables;
        for (const TableMode mode : {TableMode::Kept, TableMode::WithoutSpans}) {
            const qint64 positions = gridPositions(rows, mode == TableMode::Kept, gridPositionsLeft_ / weight);
            if (positions >= 0) {
                gridPositionsLeft_ -= positions * weight;
                result.tablesSimplified = result.tablesSimplified || mode != TableMode::Kept;
                return mode;
            }
        }
        result.tablesSimplified = true;
        return TableMode::Blocks;
    }

    void writeElement(const xmlNode* node, const Context& context)
    {
        const QString name = utf8(node->name).toLower();
        QString tag;
        const Placement placement = place(name, context, &tag);
        if (placement == Placement::Dropped) {
            // Their text goes. Elements inside them are the parser's doing (it may hang the rest
            // of a body below a style or link element) and are cleaned like any other.
            for (const xmlNode* child = node->children; child && !full_; child = child->next) {
                if (child->type == XML_ELEMENT_NODE)
                    writeElement(child, context);
            }
            return;
        }
        if (placement == Placement::Unwrapped) {
            if (allowedElements().contains(name) && context.depth >= limits_.maxDepth)
                result.flattened = true;
            writeChildren(node->children, context);
            return;
        }
        if (!room()) {
            result.cut = true;
            full_ = true;
            return;
        }
        TableMode tableMode = context.tableMode;
        if (name == QLatin1String("table")) {
            tableMode = planTable(node, context);
            if (tableMode == TableMode::Blocks)
                tag = QStringLiteral("div");
        }
        // The attributes of the tag written (a table written as blocks keeps those of a div).
        const QHash<QString, Value> allowed = allowedElements().value(tag);
        const bool withoutSpans = context.tableMode == TableMode::WithoutSpans;
        const bool picture = name == QLatin1String("img");
        std::vector<std::pair<QString, QString>> kept;
        QSet<QString> written;
        for (const xmlAttr* attribute = node->properties; attribute; attribute = attribute->next) {
            const QString attributeName = utf8(attribute->name).toLower();
            const auto kind = allowed.constFind(attributeName);
            // One value per attribute name: the first one, as a browser reads it.
            if (kind == allowed.constEnd() || written.contains(attributeName))
                continue;
            written.insert(attributeName);
            if (*kind == Value::Span && withoutSpans)
                continue;
            QString value = checkedValue(*kind, attributeValue(attribute));
            if (!value.isNull() && *kind == Value::Number && !picture)
                value = boundedNumberAttribute(attributeName, value);
            if (!value.isNull())
                kept.emplace_back(attributeName, value);
        }
        // A picture without inline data would show nothing; one beyond the pixels left goes.
        if (picture && !placePicture(kept))
            return;
        QString text = QLatin1Char('<') + tag;
        for (const auto& [attributeName, value] : kept)
            text += QLatin1Char(' ') + attributeName + QStringLiteral("=\"") + escaped(value, true) + QLatin1Char('"');
        // A tag is written whole or not at all (a picture's data can be longer than the bound).
        if (result.html.size() + text.size() + 1 > limits_.maxHtmlUnits) {
            result.cut = true;
            full_ = true;
            return;
        }
        result.html += text + QLatin1Char('>');
        // A line may break where a block or a line break starts: anything but text-level elements.
        if (!runsOnInText(tag))
            unbrokenRun_ = 0;
        if (isVoidElement(name))
            return;
        Context inner = inside(context, name, tag);
        if (name == QLatin1String("table")) {
            inner.tableMode = tableMode;
            if (tableMode != TableMode::Blocks)
                ++inner.tables;
        }
        // Blocks that hold text and blocks: text after a block in them is placed in a div.
        TextAfterBlock flow;
        inner.flow = holdsTextAfterBlocks(tag) ? &flow : nullptr;
        writeChildren(node->children, inner);
        endTextAfterBlock(flow);
        result.html += QStringLiteral("</") + tag + QLatin1Char('>');
        if (!runsOnInText(tag))
            unbrokenRun_ = 0;
    }

    static bool holdsTextAfterBlocks(const QString& tag)
    {
        static const QSet<QString> names{
            QStringLiteral("p"),  QStringLiteral("div"), QStringLiteral("h1"), QStringLiteral("h2"),
            QStringLiteral("h3"), QStringLiteral("h4"),  QStringLiteral("h5"), QStringLiteral("h6"),
            QStringLiteral("blockquote"), QStringLiteral("pre"), QStringLiteral("center"), QStringLiteral("li"),
            QStringLiteral("dt"), QStringLiteral("dd"),  QStringLiteral("td"), QStringLiteral("th"),
            QStringLiteral("caption"),
        };
        return names.contains(tag);
    }

    // A picture's attributes made ready to write: the box it is drawn in set by a width and a
    // height within bounds (or by neither), and its cost taken from the pixels left. Its cost is
    // the pixels the decoder makes of it plus those of its box, for every occurrence: a repeated
    // picture is laid out and drawn once per copy, and a picture of one pixel drawn in a box of a
    // million pixels a side is drawn at that size. False when it goes.
    bool placePicture(std::vector<std::pair<QString, QString>>& attributes)
    {
        const auto find = [&attributes](const char* name) {
            return std::find_if(attributes.begin(), attributes.end(),
                                [name](const auto& attribute) { return attribute.first == QLatin1String(name); });
        };
        const auto source = find("src");
        if (source == attributes.end())
            return false;
        const QString& dataUrl = source->second;
        const qsizetype comma = dataUrl.indexOf(QLatin1Char(','));
        const QSize decoded = rasterPictureSize(QByteArray::fromBase64(QStringView(dataUrl).mid(comma + 1).toLatin1()));
        if (!decoded.isValid())
            return false;
        // A side in whole pixels, or none (a percentage, zero or less is left to the picture).
        const auto side = [&](const char* name) -> qint64 {
            const auto at = find(name);
            if (at == attributes.end())
                return 0;
            const QString value = at->second;
            attributes.erase(at);
            return value.endsWith(QLatin1Char('%')) ? 0 : std::max(0, value.toInt());
        };
        qint64 width = side("width");
        qint64 height = side("height");
        // One side given: the other follows the picture's shape, as the rich text draws it.
        if (width > 0 && height <= 0)
            height = decoded.width() > 0 ? width * decoded.height() / decoded.width() : width;
        else if (height > 0 && width <= 0)
            width = decoded.height() > 0 ? height * decoded.width() / decoded.height() : height;
        qint64 box = qint64(decoded.width()) * decoded.height();
        if (width > 0 && height > 0) {
            width = std::clamp<qint64>(width, 1, kMaxLengthAttribute);
            height = std::clamp<qint64>(height, 1, kMaxLengthAttribute);
            attributes.emplace_back(QStringLiteral("width"), QString::number(width));
            attributes.emplace_back(QStringLiteral("height"), QString::number(height));
            box = width * height;
        }
        const qint64 cost = qint64(decoded.width()) * decoded.height() + box;
        if (cost > picturePixelsLeft_)
            return false;
        picturePixelsLeft_ -= cost;
        return true;
    }

    const NewsBodyLimits& limits_;
    bool full_ = false;
    qint64 picturePixelsLeft_ = kMaxPicturePixels;
    int unbrokenRun_ = 0; // graphemes since the last chance to break a line
    qint64 gridPositionsLeft_ = kMaxTableGridPositions;
};

struct DocFree {
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};

struct ParserFree {
    void operator()(htmlParserCtxt* parser) const { htmlFreeParserCtxt(parser); }
};

// The tree builder's callbacks, with elements past kMaxTreeDepth left unmade. The parser reports
// every element it opens as ended again, so the start and end of each element can be matched on a
// stack of what was made. Text inside an unmade element that goes with its content (a script) goes
// too; all other text lands in the deepest element made.
struct DepthBound {
    std::vector<bool> made;     // per open element: made in the tree
    int unmadeDroppedOpen = 0;  // unmade elements open that go with their content
    bool flattened = false;

    static thread_local DepthBound* current;

    static void startElement(void* context, const xmlChar* name, const xmlChar** attributes)
    {
        auto* parser = static_cast<xmlParserCtxt*>(context);
        DepthBound& bound = *current;
        const bool make = parser->nodeNr < kMaxTreeDepth;
        bound.made.push_back(make);
        if (make) {
            xmlSAX2StartElement(context, name, attributes);
            return;
        }
        bound.flattened = true;
        if (droppedWithContent(utf8(name).toLower()))
            ++bound.unmadeDroppedOpen;
    }

    static void endElement(void* context, const xmlChar* name)
    {
        DepthBound& bound = *current;
        if (bound.made.empty())
            return;
        const bool made = bound.made.back();
        bound.made.pop_back();
        if (made)
            xmlSAX2EndElement(context, name);
        else if (droppedWithContent(utf8(name).toLower()))
            bound.unmadeDroppedOpen = std::max(0, bound.unmadeDroppedOpen - 1);
    }

    static void characters(void* context, const xmlChar* text, int length)
    {
        if (current->unmadeDroppedOpen == 0)
            xmlSAX2Characters(context, text, length);
    }

    static void cdataBlock(void* context, const xmlChar* text, int length)
    {
        if (current->unmadeDroppedOpen == 0)
            xmlSAX2CDataBlock(context, text, length);
    }
};

thread_local DepthBound* DepthBound::current = nullptr;

// The parsed tree of the body (UTF-8), at most kMaxTreeDepth elements deep.
std::unique_ptr<xmlDoc, DocFree> parseBounded(const QByteArray& bytes, bool* flattened)
{
    const std::unique_ptr<htmlParserCtxt, ParserFree> parser(htmlNewParserCtxt());
    if (!parser || !parser->sax)
        return nullptr;
    parser->sax->startElement = &DepthBound::startElement;
    parser->sax->endElement = &DepthBound::endElement;
    parser->sax->characters = &DepthBound::characters;
    parser->sax->cdataBlock = &DepthBound::cdataBlock;
    DepthBound bound;
    DepthBound::current = &bound;
    // No network, no messages on the console. The implied html, head and body elements are
    // unwrapped again; with them the parser places paragraphs as a browser would.
    const int options = HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING;
    std::unique_ptr<xmlDoc, DocFree> doc(
        htmlCtxtReadMemory(parser.get(), bytes.constData(), int(bytes.size()), nullptr, "UTF-8", options));
    DepthBound::current = nullptr;
    *flattened = bound.flattened;
    return doc;
}

} // namespace

CleanedNewsBody cleanNewsBody(const QString& html, const NewsBodyLimits& limits)
{
    static std::once_flag parserReady;
    std::call_once(parserReady, [] { xmlInitParser(); });

    CleanedNewsBody cleaned;
    if (html.trimmed().isEmpty())
        return cleaned;
    const QString source = leftUnits(html, limits.maxSourceUnits);
    bool attributesTrimmed = false;
    const QByteArray bytes = withBoundedAttributes(source, kMaxAttributesPerTag, &attributesTrimmed).toUtf8();
    bool treeFlattened = false;
    const std::unique_ptr<xmlDoc, DocFree> doc = parseBounded(bytes, &treeFlattened);
    if (!doc)
        return cleaned;
    Writer writer(limits);
    TextAfterBlock flow;
    Context root;
    root.flow = &flow;
    writer.writeChildren(doc->children, root);
    writer.endTextAfterBlock(flow);
    cleaned = std::move(writer.result);
    cleaned.cut = cleaned.cut || source.size() < html.size() || attributesTrimmed;
    cleaned.flattened = cleaned.flattened || treeFlattened;
    return cleaned;
}
