#pragma once
// Text rules of the news feed: HTML to plain text, the summary and share texts, the language
// fallback of the localised columns, date and category. Pure functions, safe on any thread.
// Article bodies are cleaned for rich text by news_body_cleaner.h.
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

struct NewsItem;

// The ten languages of the title_/body_ columns, in column order.
const QStringList& newsLanguages();
// Candidate codes for a UI language: the language, then ru, en, de, then the rest; no repeats.
QStringList newsLanguageOrder(const QString& language);

// Style, script and comments removed, the rest read as HTML, white space folded to single blanks,
// characters that stand for objects or markers removed (the reader writes one for each picture).
QString htmlToPlainText(const QString& html);

// The text without the characters that stand for an object or mark a place rather than show
// anything: the object replacement character (a picture's place; a paragraph holding one without
// its picture is not drawn at all), the annotation anchors, and the noncharacters (the rich text
// takes U+FDD0 and U+FDD1 for the start and end of a frame and breaks the paragraph there). Each
// grapheme keeps at most kNewsMaxGraphemeCodePoints code points: one letter with tens of thousands
// of combining marks is shaped as one cluster, at a cost of a tenth of a second and more each time.
constexpr int kNewsMaxGraphemeCodePoints = 32;
QString newsTextForDisplay(const QString& text);

// The page wraps a line inside a word only where the word does not fit, and to find that out it
// measures the whole run that follows without a chance to break a line, once per line: a run of
// L graphemes costs about L * L / 30 at the narrowest width. A run longer than kNewsLongestUnbrokenRun
// graphemes (far longer than any word or address) gets a line break after each such length;
// shorter runs are left whole, so that an address copied from an article is the address written.
// The chances are those of the line-break rules the layout follows (a hyphen before a digit is
// none). Returns the positions where a line break goes; `run` carries the length of the run
// ending the text before it (text split over elements runs on) and starts at 0.
constexpr int kNewsLongestUnbrokenRun = 2000;
QList<qsizetype> newsLongRunBreaks(const QString& text, int* run);
// The text escaped for HTML text content (&, < and >), with a <br> at each of newsLongRunBreaks.
QString htmlWithLongRunBreaks(const QString& text, int* run);
// Whether a plain text is a leftover style sheet rather than prose.
bool looksLikeStyleSheet(const QString& text);
// The plain-text teaser of a body: at most 140 UTF-16 units, longer texts cut with "...".
QString newsSummary(const QString& bodyHtml);
// At most maxUnits UTF-16 units of text, one fewer when the cut would split a surrogate pair.
QString leftWithoutSplitPair(const QString& text, int maxUnits);
// "dd.MM.yyyy" of a date-time or date value, else the value's text.
QString newsDateText(const QVariant& publishedAt);
// Translation key of a category ("update" -> "categoryUpdate" ...; anything else "categoryInfo").
QString newsCategoryKey(const QString& category);
// The text the share action copies: title, date, up to 500 characters of body, reference, signature.
QString buildShareText(const NewsItem& item);
