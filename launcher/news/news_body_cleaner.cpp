#include "launcher/news/news_body_cleaner.h"

#include <QByteArray>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>

#include <libxml/HTMLparser.h>
#include <libxml/SAX2.h>
#include <libxml/tree.h>

#include <algorithm>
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

QString cleanStyle(const QString& style)
{
    QStringList kept;
    for (const QString& declaration : style.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const qsizetype colon = declaration.indexOf(QLatin1Char(':'));
        if (colon < 0)
            continue;
        const QString property = declaration.left(colon).trimmed().toLower();
        const QString value = declaration.mid(colon + 1).trimmed();
        if (allowedStyleProperty(property) && !value.isEmpty() && plainStyleValue(value))
            kept << property + QLatin1Char(':') + value;
    }
    return kept.join(QLatin1Char(';'));
}

// The picture formats whose readers open nothing but their own bytes, with the signature their
// data starts with. An SVG picture is no such thing: the SVG reader opens the files its <image>
// elements name (a FIFO among them would block the window for good).
struct RasterType {
    const char* mediaType;
    bool (*matches)(const QByteArray& data);
};

const RasterType kRasterTypes[] = {
    {"image/png", [](const QByteArray& d) { return d.startsWith("\x89PNG\r\n\x1a\n"); }},
    {"image/jpeg", [](const QByteArray& d) { return d.startsWith("\xff\xd8\xff"); }},
    {"image/gif", [](const QByteArray& d) { return d.startsWith("GIF87a") || d.startsWith("GIF89a"); }},
    {"image/webp", [](const QByteArray& d) { return d.startsWith("RIFF") && d.mid(8, 4) == "WEBP"; }},
};

// A data: URL of a raster picture whose bytes are what its type says. The bytes are decoded as the
// rich text decodes them (percent-decoded, then base64 when marked so), for the picture reader
// goes by the bytes, not by the type written in the URL.
bool isRasterDataUrl(const QString& url)
{
    if (!url.startsWith(QLatin1String("data:"), Qt::CaseInsensitive))
        return false;
    const qsizetype comma = url.indexOf(QLatin1Char(','));
    if (comma < 0)
        return false;
    const QStringList header = url.mid(5, comma - 5).split(QLatin1Char(';'));
    const QString mediaType = header.first().trimmed().toLower();
    bool base64 = false;
    for (qsizetype i = 1; i < header.size(); ++i)
        base64 = base64 || header.at(i).trimmed().compare(QLatin1String("base64"), Qt::CaseInsensitive) == 0;
    QByteArray data = QByteArray::fromPercentEncoding(url.mid(comma + 1).toLatin1());
    if (base64)
        data = QByteArray::fromBase64(data);
    for (const RasterType& type : kRasterTypes) {
        if (mediaType == QLatin1String(type.mediaType))
            return type.matches(data);
    }
    return false;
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
        return isRasterDataUrl(value) ? value : QString();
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

class Writer {
public:
    explicit Writer(const NewsBodyLimits& limits) : limits_(limits) {}

    void writeChildren(const xmlNode* parent, int depth)
    {
        for (const xmlNode* node = parent; node && !full_; node = node->next)
            writeNode(node, depth);
    }

    CleanedNewsBody result;

private:
    bool room() const { return result.html.size() < limits_.maxHtmlUnits; }

    void writeNode(const xmlNode* node, int depth)
    {
        switch (node->type) {
        case XML_TEXT_NODE:
        case XML_CDATA_SECTION_NODE:
            writeText(utf8(node->content));
            return;
        case XML_ELEMENT_NODE:
            writeElement(node, depth);
            return;
        default:
            return; // comments, processing instructions, document types
        }
    }

    void writeText(const QString& text)
    {
        if (text.isEmpty())
            return;
        const QString piece = escaped(text, false);
        const qsizetype left = limits_.maxHtmlUnits - result.html.size();
        if (piece.size() <= left) {
            result.html += piece;
            return;
        }
        // Cut the text, not its escaped form, so that no character reference is split.
        QString part;
        qsizetype take = std::min(text.size(), left);
        for (; take > 0; take = take / 2) {
            part = escaped(leftUnits(text, take), false);
            if (part.size() <= left)
                break;
        }
        result.html += part;
        result.cut = true;
        full_ = true;
    }

    void writeElement(const xmlNode* node, int depth)
    {
        const QString name = utf8(node->name).toLower();
        if (droppedWithContent(name)) {
            // Their text goes. Elements inside them are the parser's doing (it may hang the rest
            // of a body below a style or link element) and are cleaned like any other.
            for (const xmlNode* child = node->children; child && !full_; child = child->next) {
                if (child->type == XML_ELEMENT_NODE)
                    writeElement(child, depth);
            }
            return;
        }
        const auto allowed = allowedElements().constFind(name);
        if (allowed == allowedElements().constEnd() || depth >= limits_.maxDepth) {
            if (allowed != allowedElements().constEnd())
                result.flattened = true;
            writeChildren(node->children, depth);
            return;
        }
        if (!room()) {
            result.cut = true;
            full_ = true;
            return;
        }
        QString tag = QLatin1Char('<') + name;
        QSet<QString> written;
        bool hasSource = false;
        for (const xmlAttr* attribute = node->properties; attribute; attribute = attribute->next) {
            const QString attributeName = utf8(attribute->name).toLower();
            const auto kind = allowed->constFind(attributeName);
            // One value per attribute name: the first one, as a browser reads it.
            if (kind == allowed->constEnd() || written.contains(attributeName))
                continue;
            written.insert(attributeName);
            const QString value = checkedValue(*kind, attributeValue(attribute));
            if (value.isNull())
                continue;
            hasSource = hasSource || attributeName == QLatin1String("src");
            tag += QLatin1Char(' ') + attributeName + QStringLiteral("=\"") + escaped(value, true) + QLatin1Char('"');
        }
        // A picture without inline data would show nothing.
        if (name == QLatin1String("img") && !hasSource)
            return;
        result.html += tag + QLatin1Char('>');
        if (isVoidElement(name))
            return;
        writeChildren(node->children, depth + 1);
        result.html += QStringLiteral("</") + name + QLatin1Char('>');
    }

    const NewsBodyLimits& limits_;
    bool full_ = false;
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
    writer.writeChildren(doc->children, 0);
    cleaned = std::move(writer.result);
    cleaned.cut = cleaned.cut || source.size() < html.size() || attributesTrimmed;
    cleaned.flattened = cleaned.flattened || treeFlattened;
    return cleaned;
}
