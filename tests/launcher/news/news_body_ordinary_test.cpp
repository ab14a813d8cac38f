// Ordinary article bodies, the other side of the bound on what a body costs: headings, paragraphs,
// links, lists, pictures and tables up to 20 x 12 cells of four words, each cleaned and weighed as
// the news feed does, keep every table with its rows and cells and every word of their text, and
// the page's layout of them stays within the layout budget.
#include "launcher/news/news_body_cleaner.h"
#include "launcher/news/news_body_layout.h"
#include "tests/launcher/news/ordinary_news_bodies.h"
#include "tests/support/hang_guard.h"

#include <QElapsedTimer>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>

namespace {

qint64 thisThreadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

TEST(NewsBodyOrdinary, KeepTheirFormAndTextWithinTheLayoutBudget)
{
    QElapsedTimer run;
    run.start();
    int tried = 0;
    int tables = 0;
    qint64 slowest = 0;
    const int budgetMs = testsupport::scaledMs(kNewsBodyTrialBudgetMs);
    const auto check = [&](const ordinarybodies::Body& body) {
        SCOPED_TRACE(body.name.toStdString());
        const testsupport::HangGuard guard("cleaning and laying out " + body.name.toStdString(), std::chrono::seconds(60));
        const CleanedNewsBody cleaned = cleanNewsBody(body.html);
        EXPECT_FALSE(cleaned.cut);
        EXPECT_FALSE(cleaned.flattened);
        EXPECT_FALSE(cleaned.tablesSimplified);
        bool over = true;
        const QString shown = newsBodyWithinBudget(cleaned.html, budgetMs, &over);
        EXPECT_FALSE(over);
        for (const int width : {kNewsBodyNarrowestWidth, kNewsBodyWidestWidth, -1}) {
            const qint64 start = thisThreadCpuMs();
            QTextDocument document;
            layOutNewsBody(document, shown, width);
            const qint64 took = thisThreadCpuMs() - start;
            slowest = std::max(slowest, took);
            EXPECT_LE(took, budgetMs) << "at width " << width;
        }
        const QStringList lost = ordinarybodies::formLost(body, shown);
        EXPECT_TRUE(lost.isEmpty()) << lost.join(QStringLiteral("; ")).toStdString();
        ++tried;
        tables += int(body.tables.size());
    };
    for (const ordinarybodies::Body& body : ordinarybodies::knownForms())
        check(body);
    ordinarybodies::Generator generator(20261218);
    constexpr int kGenerated = 300;
    for (int i = 0; i < kGenerated && !HasFatalFailure(); ++i)
        check(generator.next());
    std::printf("ordinary news bodies tried: %d (%d tables) in %lld ms; slowest layout %lld ms of processor time\n", tried,
                tables, static_cast<long long>(run.elapsed()), static_cast<long long>(slowest));
}

} // namespace
