// Text rules of the news feed: summaries, style-sheet detection, language fallback, share texts,
// dates and categories.
#include "launcher/news/news_item.h"
#include "launcher/news/news_text.h"
#include "tests/support/qt_print.h"

#include <QDate>
#include <QDateTime>

#include <QTextBoundaryFinder>

#include <gtest/gtest.h>

namespace {

using testsupport::s;

TEST(NewsText, SummaryCutsLongTextsAndSkipsLeadingStyleSheets)
{
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80"); // one character, two UTF-16 units
    struct Case {
        const char* name;
        QString body;
        QString summary;
    };
    const Case cases[] = {
        {"140 stays", QString(140, QLatin1Char('b')), QString(140, QLatin1Char('b'))},
        {"141 is cut", QString(141, QLatin1Char('a')), QString(137, QLatin1Char('a')) + QStringLiteral("...")},
        {"markup and blanks folded", QStringLiteral("<p>One\n\n  two</p><p>three</p>"), QStringLiteral("One two three")},
        {"css rule then paragraph", QStringLiteral("p, li { white-space: pre-wrap; }\n<p>Real text</p>"),
         QStringLiteral("Real text")},
        {"style and script dropped", QStringLiteral("<style>p{color:red}</style><script>x()</script><p>Shown</p>"),
         QStringLiteral("Shown")},
        {"only css, no paragraph", QStringLiteral("p { white-space: pre-wrap; }"), QString()},
        // The cut at 137 would end in the first half of a surrogate pair: it steps back one unit.
        {"no lone surrogate", QString(136, QLatin1Char('c')) + emoji + QString(10, QLatin1Char('c')),
         QString(136, QLatin1Char('c')) + QStringLiteral("...")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(s(newsSummary(c.body)), s(c.summary)) << c.name;
}

TEST(NewsText, StyleSheetDetection)
{
    const QString rule = QStringLiteral("x { WHITE-SPACE: normal } ");
    struct Case {
        QString text;
        bool styleSheet;
    };
    const Case cases[] = {
        {QString(), false},
        {QStringLiteral("H2, p { margin: 0 }"), true},
        {QStringLiteral("div{"), true},
        {QStringLiteral("Prose with one { brace"), false},
        {QStringLiteral("a { white-space: pre } b { }"), true},
        {QStringLiteral("a { color: red } b { }"), false},
        {(rule + QString(320, QLatin1Char('x'))).left(319), true},
        {(rule + QString(320, QLatin1Char('x'))).left(320), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(looksLikeStyleSheet(c.text), c.styleSheet) << s(c.text.left(40));
}

TEST(NewsText, LanguageOrderPutsTheLanguageFirstThenRuEnDe)
{
    EXPECT_EQ(newsLanguageOrder(QStringLiteral("fr")).join(QLatin1Char(',')),
              QStringLiteral("fr,ru,en,de,it,zh,es,nl,ar,cs"));
    EXPECT_EQ(newsLanguageOrder(QStringLiteral("en")).join(QLatin1Char(',')),
              QStringLiteral("en,ru,de,it,fr,zh,es,nl,ar,cs"));
    EXPECT_EQ(newsLanguageOrder(QString()).join(QLatin1Char(',')), QStringLiteral("ru,en,de,it,fr,zh,es,nl,ar,cs"));
    EXPECT_EQ(newsLanguageOrder(QStringLiteral("pt")).first(), QStringLiteral("pt"));
}

TEST(NewsText, ShareTextLinesAndOptionalParts)
{
    NewsItem item;
    item.productId = 2;
    item.newsId = 15;
    item.title = QStringLiteral("Title");
    item.dateText = QStringLiteral("01.02.2026");
    item.body = QStringLiteral("<p>Paragraph text</p>");
    const QString full = buildShareText(item);
    EXPECT_EQ(s(full), s(QStringLiteral("Title\n01.02.2026\n\nParagraph text\n\nRef: QX-NEWS-2-15\n\n\u2014 Quorentix Launcher")));
    EXPECT_EQ(full.split(QLatin1Char('\n')).size(), 8);

    item.newsId = 0;
    item.dateText.clear();
    item.body = QString(600, QLatin1Char('z'));
    EXPECT_EQ(s(buildShareText(item)),
              s(QStringLiteral("Title\n\n") + QString(500, QLatin1Char('z')) + QStringLiteral("\n\n\u2014 Quorentix Launcher")));
}

TEST(NewsText, DateAndCategory)
{
    EXPECT_EQ(s(newsDateText(QDateTime(QDate(2026, 3, 9), QTime(23, 59)))), "09.03.2026");
    EXPECT_EQ(s(newsDateText(QDate(2025, 12, 1))), "01.12.2025");
    EXPECT_EQ(s(newsDateText(QVariant())), "");
    EXPECT_EQ(s(newsDateText(QStringLiteral("soon"))), "soon");

    const std::pair<QString, const char*> categories[] = {
        {QStringLiteral("update"), "categoryUpdate"}, {QStringLiteral("new"), "categoryNew"},
        {QStringLiteral("important"), "categoryImportant"}, {QStringLiteral("event"), "categoryEvent"},
        {QStringLiteral("Update"), "categoryInfo"}, {QStringLiteral(" new"), "categoryInfo"},
        {QString(), "categoryInfo"},
    };
    for (const auto& [category, key] : categories)
        EXPECT_EQ(s(newsCategoryKey(category)), key) << s(category);
}

// Characters that stand for an object or mark a place go, wherever they come from (a picture's
// place in the reader's plain text too); every other character stays, and a grapheme keeps at most
// kNewsMaxGraphemeCodePoints code points.
TEST(NewsText, ObjectAndMarkerCharactersGoAndGraphemesAreBounded)
{
    const QString accent(QChar(0x0301));
    const struct Case {
        const char* name;
        QString text;
        QString shown;
    } cases[] = {
        {"object replacement", QStringLiteral("a\uFFFCb"), QStringLiteral("ab")},
        {"frame markers", QStringLiteral("a\uFDD0b\uFDD1c"), QStringLiteral("abc")},
        {"noncharacters", QStringLiteral("a\uFDEF\uFFFE\uFFFF") + QString::fromUcs4(U"\U0001FFFE\U0010FFFFb"), QStringLiteral("ab")},
        {"annotation anchors", QStringLiteral("\uFFF9a\uFFFAb\uFFFB"), QStringLiteral("ab")},
        {"a marker inside a cluster", QStringLiteral("e\uFFFC") + accent, QStringLiteral("e") + accent},
        {"ordinary text", QStringLiteral("Caf\u00E9 e\u0301 \u0915\u094D\u0937\u093F \u4E2D \uFFFD \u00AD https://a.example/x-y?z=1"),
         QStringLiteral("Caf\u00E9 e\u0301 \u0915\u094D\u0937\u093F \u4E2D \uFFFD \u00AD https://a.example/x-y?z=1")},
        {"emoji sequences", QString::fromUcs4(U"\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466 \U0001F1E9\U0001F1EA "
                                              U"\U0001F3F4\U000E0067\U000E0062\U000E0073\U000E0063\U000E0074\U000E007F"),
         QString::fromUcs4(U"\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466 \U0001F1E9\U0001F1EA "
                           U"\U0001F3F4\U000E0067\U000E0062\U000E0073\U000E0063\U000E0074\U000E007F")},
        {"30 accents stay", QStringLiteral("e") + accent.repeated(30) + QStringLiteral(" x"), QStringLiteral("e") + accent.repeated(30) + QStringLiteral(" x")},
        {"60000 accents on one letter", QStringLiteral("e") + accent.repeated(60000) + QStringLiteral(" x"),
         QStringLiteral("e") + accent.repeated(kNewsMaxGraphemeCodePoints - 1) + QStringLiteral(" x")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(s(newsTextForDisplay(c.text)), s(c.shown)) << c.name;

    // The reader writes an object replacement character for each picture: the summary and the
    // share text of a body with a picture hold none.
    const QString withPicture = QStringLiteral("<p>Before</p><img src=\"data:image/png;base64,iVBORw0KGgo=\"><p>after</p>");
    EXPECT_EQ(s(htmlToPlainText(withPicture)), "Before after");
    EXPECT_EQ(s(newsSummary(withPicture)), "Before after");
}

// A line break goes into a run only where it runs on for more than kNewsLongestUnbrokenRun
// graphemes without a chance to break by the line-break rules: words, addresses and hyphenated
// words are left as written; a run of "-1" (a hyphen before a digit is no chance) is not. The run
// carries over from one piece of text to the next, unless the piece ends in a blank.
TEST(NewsText, LongRunsBreakOnlyWhereTheLineBreakRulesGiveNoChance)
{
    const int most = kNewsLongestUnbrokenRun;
    const QString cluster = QStringLiteral("\u0915\u094D\u0937\u093F"); // one grapheme of four units
    const QString url = QStringLiteral("https://downloads.example.com/releases/2026-12/launcher-setup-x64.exe?token=a1b2-c3d4&lang=en-US#notes");
    const struct Case {
        const char* name;
        QString text;
        int runBefore;
        int breaks;
        int runAfter;
    } cases[] = {
        {"words", QStringLiteral("word ").repeated(2000), 0, 0, 0},
        {"addresses and hyphenated words", (url + QLatin1Char(' ') + QStringLiteral("well-known ")).repeated(100), 0, 0, 0},
        {"hyphenated letters", QStringLiteral("a-").repeated(30000), 0, 0, 2},
        {"a run of the longest", QStringLiteral("a").repeated(most), 0, 0, most},
        {"one more", QStringLiteral("a").repeated(most + 1), 0, 1, 1},
        {"the longest after a run of one", QStringLiteral("a").repeated(most), 1, 1, 1},
        {"a blank ends the run", QStringLiteral("a").repeated(10) + QLatin1Char(' '), most - 10, 0, 0},
        {"60 KB of -1", QStringLiteral("-1").repeated(30000), 0, 60000 / most - 1, most},
        {"16000 Devanagari clusters", cluster.repeated(16000), 0, 16000 / most - 1, most},
        {"a letter with 30 accents, 100 times", (QStringLiteral("e") + QString(QChar(0x0301)).repeated(30)).repeated(100), 0, 0, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int run = c.runBefore;
        const QList<qsizetype> breaks = newsLongRunBreaks(c.text, &run);
        EXPECT_EQ(breaks.size(), c.breaks);
        EXPECT_EQ(run, c.runAfter);
        QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, c.text);
        for (const qsizetype at : breaks) {
            graphemes.setPosition(at);
            EXPECT_TRUE(graphemes.isAtBoundary()) << "a cluster was split at " << at;
        }
    }
    // In HTML: the text escaped, a <br> at each break, nothing else added.
    int run = 0;
    EXPECT_EQ(s(htmlWithLongRunBreaks(QStringLiteral("<").repeated(most + 1) + QStringLiteral(" &"), &run)),
              s(QStringLiteral("&lt;").repeated(most) + QStringLiteral("<br>&lt; &amp;")));
}

} // namespace
