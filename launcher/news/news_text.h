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

// Style, script and comments removed, the rest read as HTML, white space folded to single blanks,
// zero-width spaces removed.
QString htmlToPlainText(const QString& html);
// The text with a zero-width space after every kNewsUnbrokenRun graphemes that run without a blank,
// so that a line can always be broken without measuring a whole run: laying out a run of tens of
// thousands of characters with no break costs seconds. The zero-width spaces go between
// graphemes only, so that no character is shaped otherwise. `run` carries the length of the run
// ending the text before it (text split over elements runs on); starts at 0.
constexpr int kNewsUnbrokenRun = 64;
QString withLineBreakChances(const QString& text, int* run);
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
