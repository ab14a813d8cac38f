// The bound of what a cleaned body costs to show, tested as an invariant: hostile bodies of every
// shape, the forms that held the window first, then a seeded series, each cleaned and weighed as
// the news feed does, then laid out as the News page lays out what it is given (at its narrowest
// and widest article width and unbounded, its first screen drawn) within a second of processor
// time and a quarter gigabyte, with its text still there.
#include "launcher/news/news_body_cleaner.h"
#include "launcher/news/news_body_layout.h"
#include "launcher/news/news_text.h"
#include "tests/launcher/news/hostile_news_bodies.h"
#include "tests/support/hang_guard.h"
#include "tests/support/peak_memory.h"

#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <cstdio>

#include <ctime>

#include <sys/resource.h>

namespace {

// The processor time this thread has taken, in milliseconds: what the body costs, whatever else
// the machine runs at the time.
qint64 threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

qint64 peakMemoryBytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return qint64(usage.ru_maxrss) * 1024;
}

// Cleans, lays out and draws one body; a failure names it. Returns the processor time of its
// slowest layout.
qint64 checkBody(const hostilebodies::Body& body)
{
    SCOPED_TRACE(body.name.toStdString());
    const qint64 baseline = hostilebodies::residentBytes();
    const qint64 peakBefore = peakMemoryBytes();
    const testsupport::HangGuard guard("cleaning and laying out " + body.name.toStdString(), std::chrono::seconds(120));
    qint64 start = threadCpuMs();
    const CleanedNewsBody cleaned = cleanNewsBody(body.html);
    const qint64 cleaning = threadCpuMs() - start;
    start = threadCpuMs();
    const QString shown = newsBodyWithinBudget(cleaned.html);
    const qint64 weighing = threadCpuMs() - start;
    QString text;
    qint64 slowest = 0;
    for (const int width : {kNewsBodyNarrowestWidth, kNewsBodyWidestWidth, -1}) {
        start = threadCpuMs();
        QTextDocument document;
        layOutNewsBody(document, shown, width);
        // The first screen of the article drawn, pictures scaled into their boxes.
        QImage screen(width < 0 ? 1600 : std::min(width, 1600), 720, QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&screen);
        document.drawContents(&painter, QRectF(0, 0, screen.width(), screen.height()));
        painter.end();
        slowest = std::max(slowest, threadCpuMs() - start);
        text = document.toPlainText();
    }
    const qint64 peakAfter = peakMemoryBytes();
    // The AddressSanitizer's checks make the cleaner's many small strings about three times slower
    // than the test factor of a sanitizer build allows for.
    EXPECT_LE(cleaning, testsupport::scaledMs(testsupport::peakMemoryTellsCost() ? 1000 : 3000));
    // Its trial layouts stop at the first over budget.
    EXPECT_LE(weighing, testsupport::scaledMs(3000));
    EXPECT_LE(slowest, testsupport::scaledMs(1000)) << shown.left(300).toStdString();
    if (peakAfter > peakBefore)
        EXPECT_LE(peakAfter - baseline, qint64(256) << 20) << cleaned.html.left(300).toStdString();
    // The text stays, unless the body was cut for size.
    if (!cleaned.cut)
        EXPECT_TRUE(text.contains(QLatin1String(hostilebodies::kHostileMarker))) << shown.right(300).toStdString();
    return slowest;
}

TEST(NewsBodyCost, EveryCleanedBodyLaysOutWithinASecondAndAQuarterGigabyte)
{
    QElapsedTimer run;
    run.start();
    int tried = 0;
    qint64 slowest = -1;
    QString slowestName;
    const auto check = [&](const hostilebodies::Body& body) {
        const qint64 took = checkBody(body);
        if (took > slowest) {
            slowest = took;
            slowestName = body.name;
        }
        ++tried;
    };
    for (const hostilebodies::Body& body : hostilebodies::knownForms() + hostilebodies::blockAndRunForms())
        check(body);
    hostilebodies::Generator generator(20261218);
    constexpr int kGenerated = 300;
    for (int i = 0; i < kGenerated && !HasFatalFailure(); ++i)
        check(generator.next());
    std::printf("hostile news bodies tried: %d in %lld ms; slowest layout %lld ms of processor time (%s)\n", tried,
                static_cast<long long>(run.elapsed()), static_cast<long long>(slowest), qPrintable(slowestName));
}

} // namespace

namespace {

// A body that the window would take too long to lay out is given to it as its text alone; one that
// lays out in time is given as it is.
TEST(NewsBodyCost, ABodyOverTheLayoutBudgetIsShownAsItsText)
{
    const QString body = QStringLiteral("<p>Alpha &amp; <b>beta</b></p>") + QStringLiteral("<p>x</p>").repeated(300);
    bool over = true;
    EXPECT_EQ(newsBodyWithinBudget(body, 60 * 1000, &over), newsBodyPageHtml(body));
    EXPECT_FALSE(over);
    const QString plain = newsBodyWithinBudget(body, -1, &over);
    EXPECT_TRUE(over);
    const QString pageStyle = newsBodyPageHtml(QStringLiteral("@")).section(QLatin1Char('@'), 0, 0);
    EXPECT_TRUE(plain.startsWith(pageStyle + QStringLiteral("<p>Alpha &amp; beta x x"))) << plain.left(200).toStdString();
    QTextDocument shown;
    shown.setHtml(plain);
    EXPECT_EQ(shown.blockCount(), 1);
}

// The text alone holds no place of a picture (a paragraph holding one is not drawn) and no run
// the layout must measure whole at each line: 60 KB of "-1" (no chance to break a line anywhere)
// is broken into pieces, every character of it kept.
TEST(NewsBodyCost, TheTextAloneHoldsNoPicturePlaceAndNoRunTooLongToLayOut)
{
    const QString run = QStringLiteral("-1").repeated(30000);
    const QString body = QStringLiteral("<p>Before</p>") + hostilebodies::inlinePicture(hostilebodies::blankPng(40, 40), "image/png") +
        QStringLiteral("<p>after ") + run + QStringLiteral("</p>");
    const CleanedNewsBody cleaned = cleanNewsBody(body);
    ASSERT_FALSE(cleaned.cut);
    ASSERT_TRUE(cleaned.html.contains(QLatin1String("<img")));
    bool over = false;
    QTextDocument shown;
    shown.setHtml(newsBodyWithinBudget(cleaned.html, -1, &over));
    EXPECT_TRUE(over);
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    const QStringList pieces = shown.toPlainText().split(blanks, Qt::SkipEmptyParts);
    EXPECT_EQ(pieces.join(QString()), QStringLiteral("Beforeafter") + run);
    for (const QString& piece : pieces)
        EXPECT_LE(piece.size(), kNewsLongestUnbrokenRun);
}

} // namespace
