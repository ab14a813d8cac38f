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

} // namespace

// A run of more than kNewsUnbrokenRun graphemes without a blank gets zero-width spaces between its
// graphemes, so that no cluster is split; text with blanks is left as it is; the run carries over
// from one piece of text to the next.
TEST(NewsText, LongRunsWithoutABlankGetLineBreakChancesBetweenGraphemes)
{
    const QChar zeroWidthSpace(0x200B);
    const QString cluster = QStringLiteral("\u0915\u094D\u0937\u093F"); // one grapheme of four units
    const struct Case {
        const char* name;
        QString text;
        int runBefore;
        int inserted;
    } cases[] = {
        {"words", QStringLiteral("word ").repeated(200), 0, 0},
        {"64 letters", QStringLiteral("a").repeated(64), 0, 0},
        {"65 letters", QStringLiteral("a").repeated(65), 0, 1},
        {"64 letters after a run of 1", QStringLiteral("a").repeated(64), 1, 1},
        {"60000 letters", QStringLiteral("a").repeated(60000), 0, 60000 / 64 - 1 + (60000 % 64 ? 1 : 0)},
        {"16000 Devanagari clusters", cluster.repeated(16000), 0, 16000 / 64 - 1},
        {"a letter with 30 accents, 100 times", (QStringLiteral("e") + QString(QChar(0x0301)).repeated(30)).repeated(100), 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int run = c.runBefore;
        const QString out = withLineBreakChances(c.text, &run);
        EXPECT_EQ(out.count(zeroWidthSpace), c.inserted);
        QString without = out;
        without.remove(zeroWidthSpace);
        EXPECT_EQ(without, c.text);
        int longest = 0;
        QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, out);
        int current = 0;
        qsizetype start = 0;
        for (qsizetype end = graphemes.toNextBoundary(); end > 0; end = graphemes.toNextBoundary()) {
            const QStringView grapheme = QStringView(out).mid(start, end - start);
            EXPECT_TRUE(grapheme.size() == 1 || !grapheme.contains(zeroWidthSpace)) << "a cluster was split";
            current = grapheme.contains(zeroWidthSpace) || grapheme.front().isSpace() ? 0 : current + 1;
            longest = std::max(longest, current);
            start = end;
        }
        EXPECT_LE(longest, kNewsUnbrokenRun);
    }
}
