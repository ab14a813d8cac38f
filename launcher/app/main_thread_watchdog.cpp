/*
 * A background thread wakes once per period, compares the wall clock with the time of the last
 * beat, and logs one warning when the gap reaches the threshold and another when beats return. A
 * beat is a single relaxed atomic store, so the GUI thread never waits for the watchdog. The mutex
 * and the condition variable serve stop(), which uses them to cut the thread's wait short before
 * joining it.
 */
#include "launcher/app/main_thread_watchdog.h"

#include "launcher/core/logging.h"

#include <QDateTime>
#include <QString>

MainThreadWatchdog::MainThreadWatchdog(std::chrono::milliseconds period, std::chrono::milliseconds threshold)
    : period_(period)
    , threshold_(threshold)
{
}

MainThreadWatchdog::~MainThreadWatchdog()
{
    stop();
}

void MainThreadWatchdog::start()
{
    if (thread_.joinable())
        return;
    // Beating before the thread exists gives its first check a current time; a zero or old one
    // would be logged as a stall.
    beat();
    heartbeat_.stop.store(false);
    thread_ = std::thread(&MainThreadWatchdog::run, this);
}

void MainThreadWatchdog::beat()
{
    heartbeat_.lastBeatMs.store(QDateTime::currentMSecsSinceEpoch(), std::memory_order_relaxed);
}

void MainThreadWatchdog::stop()
{
    {
        // Setting the flag under the mutex keeps it from falling between the waiting thread's test
        // and its sleep, where the notification would be lost and the join would last up to a
        // whole period.
        std::lock_guard<std::mutex> lock(wakeMutex_);
        heartbeat_.stop.store(true);
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void MainThreadWatchdog::run()
{
    bool stalled = false;
    qint64 stallLastBeat = 0;
    while (!heartbeat_.stop.load()) {
        {
            std::unique_lock<std::mutex> lock(wakeMutex_);
            if (wake_.wait_for(lock, period_, [this] { return heartbeat_.stop.load(); }))
                break;
        }
        const qint64 last = heartbeat_.lastBeatMs.load(std::memory_order_relaxed);
        const qint64 gap = QDateTime::currentMSecsSinceEpoch() - last;
        // With the defaults, a last beat at 10000 read at 15000 gives a gap of 5000 and warns;
        // read at 14999 it does not.
        if (gap >= threshold_.count()) {
            if (!stalled) {
                logWarn(QStringLiteral("Main thread watchdog: no heartbeat for %1ms — UI thread appears stuck "
                                       "(window may be unresponsive/invisible)")
                            .arg(gap));
                stallLastBeat = last;
                stalled = true;
            }
        } else if (stalled) {
            logWarn(QStringLiteral("Main thread watchdog: heartbeat resumed — was stuck for ~%1ms")
                        .arg(QDateTime::currentMSecsSinceEpoch() - stallLastBeat));
            stalled = false;
        }
    }
}
