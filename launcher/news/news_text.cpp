/*
 * Prepares the texts of a news row: language order, plain text, summary, date, category key and
 * share text. Summary and share text both go through htmlToPlainText(), which filters characters
 * with newsTextForDisplay(), and are shortened by leftWithoutSplitPair(). Separately, the long-run
 * functions place line breaks in text without break chances, with a counter that the caller
 * carries from one piece of text to the next. Sizes for cutting are UTF-16 units, while runs are
 * counted in graphemes.
 */
#include "launcher/news/news_text.h"

#include "launcher/news/news_item.h"

#include <QDate>
#include <QDateTime>
#include <QRegularExpression>
#include <QTextBoundaryFinder>
#include <QTextDocument>

const QStringList& newsLanguages()
{
    static const QStringList languages = {QStringLiteral("en"), QStringLiteral("de"), QStringLiteral("ru"),
                                          QStringLiteral("it"), QStringLiteral("fr"), QStringLiteral("zh"),
                                          QStringLiteral("es"), QStringLiteral("nl"), QStringLiteral("ar"),
                                          QStringLiteral("cs")};
    return languages;
}

// Preferred language first, then ru, en, de, then the rest, each code once: "fr" gives fr, ru, en,
// de, it, zh, es, nl, ar, cs. A code missing from newsLanguages() is still tried first.
QStringList newsLanguageOrder(const QString& language)
{
    QStringList order;
    const auto add = [&order](const QString& code) {
        if (!order.contains(code))
            order.append(code);
    };
    if (!language.isEmpty())
        add(language);
    add(QStringLiteral("ru"));
    add(QStringLiteral("en"));
    add(QStringLiteral("de"));
    for (const QString& code : newsLanguages())
        add(code);
    return order;
}

QString htmlToPlainText(const QString& html)
{
    QString text = html.trimmed();
    if (text.isEmpty())
        return {};
    const auto options =
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption;
    // The shortest match ends at the first closing tag, so text between two style blocks survives.
    // The options let a block span lines and its tags be in any case.
    text.remove(QRegularExpression(QStringLiteral("<style\\b[^>]*>.*?</style>"), options));
    text.remove(QRegularExpression(QStringLiteral("<script\\b[^>]*>.*?</script>"), options));
    text.remove(QRegularExpression(QStringLiteral("<!--.*?-->"), QRegularExpression::DotMatchesEverythingOption));
    QTextDocument document;
    document.setHtml(text);
    // Filtering comes before the blanks are collapsed: an image leaves an object replacement
    // character, and once that is dropped the blanks on both sides of it become one.
    QString plain = newsTextForDisplay(document.toPlainText());
    plain.replace(QRegularExpression(QStringLiteral("\\s+")), QStringLiteral(" "));
    return plain.trimmed();
}

namespace {

// The mask ignores the plane and the lowest bit, so U+FFFE, U+1FFFE and U+1FFFF match, while the
// replacement character U+FFFD does not and stays in the text.
bool standsForObjectOrMarker(char32_t c)
{
    return (c >= 0xFFF9 && c <= 0xFFFC) // annotation anchors, object replacement
        || (c >= 0xFDD0 && c <= 0xFDEF) // noncharacters
        || (c & 0xFFFE) == 0xFFFE;      // the last two of every plane, also noncharacters
}

} // namespace

// Drops markers and the code points of a grapheme beyond kNewsMaxGraphemeCodePoints, such as a
// pile of combining marks on one letter. While out is null nothing has been dropped; the first
// drop copies the text before it, and text without any comes back as it is.
QString newsTextForDisplay(const QString& text)
{
    QString out;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    for (qsizetype end = graphemes.toNextBoundary(); end > 0; end = graphemes.toNextBoundary()) {
        int codePoints = 0;
        for (qsizetype i = start; i < end;) {
            const qsizetype at = i;
            char32_t c = text.at(i++).unicode();
            // A pair is read as one code point and i moves by two units, so both halves are kept
            // or dropped together.
            if (QChar::isHighSurrogate(c) && i < end && text.at(i).isLowSurrogate())
                c = QChar::surrogateToUcs4(char16_t(c), text.at(i++).unicode());
            // The order matters: a marker is dropped without using up the grapheme's allowance.
            const bool dropped = standsForObjectOrMarker(c) || ++codePoints > kNewsMaxGraphemeCodePoints;
            if (dropped && out.isNull())
                out = text.left(at);
            else if (!dropped && !out.isNull())
                out += QStringView(text).mid(at, i - at);
        }
        start = end;
    }
    return out.isNull() ? text : out;
}

// Returns the positions before which a break is needed. *run holds the graphemes since the last
// break chance, on entry and on return, so a word split over several pieces is counted as one.
// Were the limit 3, "abcdefgh" with *run 0 would give 3 and 6 and leave *run at 2.
QList<qsizetype> newsLongRunBreaks(const QString& text, int* run)
{
    QList<qsizetype> breaks;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    QTextBoundaryFinder lines(QTextBoundaryFinder::Line, text);
    qsizetype chance = lines.toNextBoundary(); // the first chance after the start
    qsizetype start = 0;
    for (qsizetype end = graphemes.toNextBoundary(); end > 0; end = graphemes.toNextBoundary()) {
        // A blank is where the line breaks: it adds nothing to the run before it.
        if (!text.at(start).isSpace() && ++*run > kNewsLongestUnbrokenRun) {
            // The break goes before this grapheme, which thereby becomes the first of the new
            // line. With a run carried over, that can be position 0.
            breaks.append(start);
            *run = 1;
        }
        // Both finders only move forward, so this stops at the first chance at or after the
        // grapheme's end. After the last chance the value is -1 and equals no end.
        while (chance >= 0 && chance < end)
            chance = lines.toNextBoundary();
        // The end of the text is a chance only when the text ends in a blank: what follows in the
        // next piece of text decides the rest.
        if (end < text.size() ? chance == end : text.at(end - 1).isSpace())
            *run = 0;
        start = end;
    }
    return breaks;
}

// Takes plain text, not HTML, and returns it escaped with <br> at the breaks; *run is passed
// through to the next piece.
QString htmlWithLongRunBreaks(const QString& text, int* run)
{
    // Text content needs only these escaped; quotes stay as written.
    const auto escape = [](QStringView piece, QString& html) {
        for (const QChar c : piece) {
            switch (c.unicode()) {
            case '&': html += QLatin1String("&amp;"); break;
            case '<': html += QLatin1String("&lt;"); break;
            case '>': html += QLatin1String("&gt;"); break;
            default: html += c;
            }
        }
    };
    // Found in the unescaped text, so that "&" counts as one grapheme and not as the five
    // characters of its entity.
    const QList<qsizetype> breaks = newsLongRunBreaks(text, run);
    QString html;
    html.reserve(text.size());
    qsizetype from = 0;
    for (const qsizetype at : breaks) {
        escape(QStringView(text).mid(from, at - from), html);
        html += QLatin1String("<br>");
        from = at;
    }
    escape(QStringView(text).mid(from), html);
    return html;
}

bool looksLikeStyleSheet(const QString& text)
{
    if (text.isEmpty())
        return false;
    // Catches text that opens like a rule, for example "p, li { white-space: pre-wrap; }".
    static const QRegularExpression selectorStart(QStringLiteral("^(p|li|hr|body|div|span|h\\d)\\s*[,\\{]"),
                                                  QRegularExpression::CaseInsensitiveOption);
    if (selectorStart.match(text).hasMatch())
        return true;
    if (text.count(QLatin1Char('{')) + text.count(QLatin1Char('}')) < 2)
        return false;
    // Other selectors are recognised by braces together with "white-space", but only in short
    // text, so that a long article quoting such a rule is not taken for one.
    return text.contains(QStringLiteral("white-space"), Qt::CaseInsensitive) && text.size() < 320;
}

QString leftWithoutSplitPair(const QString& text, int maxUnits)
{
    if (text.size() <= maxUnits)
        return text;
    // If the last unit kept is the first half of a surrogate pair, it goes too: a limit of 137
    // then gives 136 units instead of half a character.
    int cut = maxUnits;
    if (cut > 0 && text.at(cut - 1).isHighSurrogate())
        --cut;
    return text.left(cut);
}

QString newsSummary(const QString& bodyHtml)
{
    QString plain = htmlToPlainText(bodyHtml);
    if (plain.isEmpty() || looksLikeStyleSheet(plain)) {
        static const QRegularExpression paragraph(
            QStringLiteral("<p\\b[^>]*>(.*?)</p>"),
            QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
        // Without this the style text would remain as the summary when no paragraph qualifies; now
        // the result is empty in that case.
        plain.clear();
        auto it = paragraph.globalMatch(bodyHtml);
        while (it.hasNext()) {
            const QString candidate = htmlToPlainText(it.next().captured(1));
            if (!candidate.isEmpty() && !looksLikeStyleSheet(candidate)) {
                plain = candidate;
                break;
            }
        }
    }
    if (plain.size() <= 140)
        return plain;
    // 137 units and three dots make 140, the same limit as for text that is returned whole.
    return leftWithoutSplitPair(plain, 137) + QStringLiteral("...");
}

// Day, month and year, as in 05.03.2024. A value that is no date is shown as its own text, and a
// null one gives an empty string.
QString newsDateText(const QVariant& publishedAt)
{
    const QDateTime dateTime = publishedAt.toDateTime();
    if (dateTime.isValid())
        return dateTime.toString(QStringLiteral("dd.MM.yyyy"));
    const QDate date = publishedAt.toDate();
    if (date.isValid())
        return date.toString(QStringLiteral("dd.MM.yyyy"));
    return publishedAt.toString();
}

QString newsCategoryKey(const QString& category)
{
    if (category == QLatin1String("update"))
        return QStringLiteral("categoryUpdate");
    if (category == QLatin1String("new"))
        return QStringLiteral("categoryNew");
    if (category == QLatin1String("important"))
        return QStringLiteral("categoryImportant");
    if (category == QLatin1String("event"))
        return QStringLiteral("categoryEvent");
    // The comparison is exact, so an unknown, empty or differently capitalised category ends here
    // as well.
    return QStringLiteral("categoryInfo");
}

QString buildShareText(const NewsItem& item)
{
    QString text = item.title;
    if (!item.dateText.isEmpty())
        text += QLatin1Char('\n') + item.dateText;
    const QString plain = htmlToPlainText(item.body);
    // The body is a single line by now, cut at 500 units without dots; an empty one adds no blank
    // lines.
    if (!plain.isEmpty())
        text += QStringLiteral("\n\n") + leftWithoutSplitPair(plain, 500);
    // An item without a valid id gets no reference; product 2 and news 15 end in "2-15".
    if (item.newsId > 0)
        text += QStringLiteral("\n\nRef: QX-NEWS-%1-%2").arg(item.productId).arg(item.newsId);
    text += QStringLiteral("\n\n\u2014 Quorentix Launcher");
    return text;
}
