// The watchdog against a really stalled thread, with a shortened period and threshold.
#include "launcher/app/main_thread_watchdog.h"
#include "launcher/core/logging.h"
#include "tests/support/hang_guard.h"
#include "tests/support/test_paths.h"
#include "tests/support/scoped_log_file.h"

#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <thread>

namespace {

using namespace std::chrono_literals;

QString watchdogLogText(const std::filesystem::path& log)
{
    shutdownLogging(); // flushes; the next message starts logging again
    QFile file(QString::fromStdString(log.string()));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Beats every 20 ms for `duration`, the way the heartbeat timer does.
void beatFor(MainThreadWatchdog& watchdog, std::chrono::milliseconds duration)
{
    const auto end = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < end) {
        watchdog.beat();
        std::this_thread::sleep_for(20ms);
    }
}

TEST(MainThreadWatchdogTest, ReportsAStallOnceAndItsEnd)
{
    testsupport::TempDir dir;
    const auto log = dir.path() / "launcher.log";
    const testsupport::ScopedLogFile logFile(QString::fromStdString(log.string()));
    const QRegularExpression stuck(QStringLiteral("no heartbeat for (\\d+)ms — UI thread appears stuck"));
    const QRegularExpression resumed(QStringLiteral("heartbeat resumed — was stuck for ~(\\d+)ms"));

    // The times grow with the test time factor: on a loaded machine a beat can come late, and a
    // short pause must stay short of the threshold.
    const auto scaled = [](std::chrono::milliseconds unloaded) { return unloaded * testsupport::timeFactor(); };
    const auto threshold = scaled(400ms);
    MainThreadWatchdog watchdog(50ms, threshold);
    watchdog.start();
    beatFor(watchdog, scaled(300ms));
    std::this_thread::sleep_for(scaled(250ms)); // a pause shorter than the threshold: nothing to say
    beatFor(watchdog, scaled(200ms));
    EXPECT_FALSE(watchdogLogText(log).contains(QStringLiteral("Main thread watchdog")));

    const auto stall = 3 * threshold; // a real stall
    std::this_thread::sleep_for(stall);
    beatFor(watchdog, scaled(300ms));
    watchdog.stop();

    const QString text = watchdogLogText(log);
    const auto stuckLines = text.count(stuck);
    const auto resumedLines = text.count(resumed);
    ASSERT_EQ(stuckLines, 1) << text.toStdString();
    ASSERT_EQ(resumedLines, 1) << text.toStdString();
    const qint64 gap = stuck.match(text).captured(1).toLongLong();
    const qint64 stalled = resumed.match(text).captured(1).toLongLong();
    EXPECT_GE(gap, threshold.count());
    EXPECT_GE(stalled, stall.count());
    EXPECT_LT(text.indexOf(stuck), text.indexOf(resumed));
    EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("\\[warning\\] \\[thread \\d+\\] Main thread watchdog: no heartbeat"))));
}

TEST(MainThreadWatchdogTest, StopEndsTheThreadWithoutWaitingForThePeriod)
{
    // An hour-long period: a stop that waited for the sleep to end would hang for an hour. The
    // watchdog lives on the heap and the stopping thread is detached, so a hung stop fails the
    // test instead of blocking it.
    auto* watchdog = new MainThreadWatchdog(std::chrono::milliseconds(60 * 60 * 1000), 5000ms);
    watchdog->start();
    // Whether the thread has entered its wait is not visible from here: a pause that grows with load.
    std::this_thread::sleep_for(std::chrono::milliseconds(testsupport::scaledMs(50)));
    auto stopped = std::make_shared<std::promise<void>>();
    std::future<void> done = stopped->get_future();
    std::thread([watchdog, stopped] {
        watchdog->stop();
        watchdog->stop(); // and again, harmlessly
        stopped->set_value();
    }).detach();
    ASSERT_EQ(done.wait_for(5s * testsupport::timeFactor()), std::future_status::ready) << "stop waited for the period";
    delete watchdog;
}

} // namespace
