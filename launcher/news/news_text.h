#pragma once
// Text rules of the news feed: HTML to plain text, the summary and share texts, the language
// fallback of the localised columns, date and category. Pure functions, safe on any thread.
// Article bodies are cleaned for rich text by news_body_cleaner.h.
#include <QString>
#include <QStringList>
#include <QVariant>

struct NewsItem;

// The ten languages of the title_/body_ columns, in column order.
const QStringList& newsLanguages();
// Candidate codes for a UI language: the language, then ru, en, de, then the rest; no repeats.
QStringList newsLanguageOrder(const QString& language);

// Style, script and comments removed, the rest read as HTML, white space folded to single blanks.
QString htmlToPlainText(const QString& html);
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
