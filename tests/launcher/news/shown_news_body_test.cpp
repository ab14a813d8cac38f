// The cache of bodies as the page is given them: a body is made once while it stays the same,
// any change makes it again, and what is kept stays within its bound.
#include "launcher/news/shown_news_body.h"
#include "tests/support/qt_print.h"

#include <QtConcurrent/QtConcurrentRun>

#include <gtest/gtest.h>

#include <atomic>

namespace {

using testsupport::s;

ShownNewsBody madeFrom(const QString& body)
{
    ShownNewsBody shown;
    shown.html = QStringLiteral("<p>") + body + QStringLiteral("</p>");
    shown.cut = body.contains(QLatin1Char('!'));
    return shown;
}

TEST(NewsBodyCache, ABodyIsMadeOnceWhileItStaysTheSame)
{
    NewsBodyCache cache(1000);
    int made = 0;
    const auto make = [&](const QString& body) {
        ++made;
        return madeFrom(body);
    };
    const QString body = QStringLiteral("Body!");
    EXPECT_EQ(s(cache.shown(body, make).html), "<p>Body!</p>");
    const ShownNewsBody again = cache.shown(body, make);
    EXPECT_EQ(made, 1);
    EXPECT_EQ(s(again.html), "<p>Body!</p>");
    EXPECT_TRUE(again.cut);
    // One character more, or another letter case, is another body.
    for (const QString& other : {QStringLiteral("Body! "), QStringLiteral("body!"), QString()}) {
        const int before = made;
        EXPECT_EQ(s(cache.shown(other, make).html), s(madeFrom(other).html));
        EXPECT_EQ(made, before + 1) << s(other);
    }
}

// Bodies well past the bound: what is kept never exceeds it, the most recent ones stay, and a
// shown body larger than the whole bound is made each time but never kept.
TEST(NewsBodyCache, WhatIsKeptStaysWithinItsBound)
{
    constexpr qsizetype kBound = 10000;
    NewsBodyCache cache(kBound);
    int made = 0;
    const auto make = [&](const QString& body) {
        ++made;
        return madeFrom(body);
    };
    for (int i = 0; i < 500; ++i) {
        cache.shown(QStringLiteral("%1 ").arg(i) + QString(300, QLatin1Char('x')), make);
        EXPECT_LE(cache.heldUnits(), kBound);
    }
    EXPECT_EQ(made, 500);
    cache.shown(QStringLiteral("499 ") + QString(300, QLatin1Char('x')), make);
    EXPECT_EQ(made, 500);
    const QString huge(kBound * 2, QLatin1Char('h'));
    cache.shown(huge, make);
    cache.shown(huge, make);
    EXPECT_EQ(made, 502);
    EXPECT_LE(cache.heldUnits(), kBound);
}

// Fetches run on several threads at once: each gets the body made for its own text.
TEST(NewsBodyCache, ThreadsAskingAtOnceGetTheirOwnBodies)
{
    NewsBodyCache cache(4000);
    std::atomic<int> wrong{0};
    QList<QFuture<void>> threads;
    for (int t = 0; t < 4; ++t) {
        threads << QtConcurrent::run([&cache, &wrong, t] {
            for (int i = 0; i < 2000; ++i) {
                const QString body = QStringLiteral("body %1").arg((i * (t + 1)) % 97);
                if (cache.shown(body, madeFrom).html != madeFrom(body).html)
                    ++wrong;
            }
        });
    }
    for (QFuture<void>& thread : threads)
        thread.waitForFinished();
    EXPECT_EQ(wrong, 0);
}

} // namespace
