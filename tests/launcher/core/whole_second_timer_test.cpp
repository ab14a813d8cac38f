// Which periodic timers are moved onto whole seconds: whole-second intervals share the GUI
// thread's wakeups; short test intervals and odd ones keep their own timing (on whole seconds a
// 10 ms poll would fire on every loop pass and a 1500 ms one every 2 s).
#include "launcher/core/whole_second_timer.h"

#include <QTimer>

#include <gtest/gtest.h>

TEST(WholeSecondTimer, OnlyWholeSecondIntervalsMoveOntoWholeSeconds)
{
    const struct {
        int intervalMs;
        Qt::TimerType expected;
    } cases[] = {
        {1000, Qt::VeryCoarseTimer},  // heartbeat
        {2000, Qt::VeryCoarseTimer},  // process poll, launcher job poll
        {30000, Qt::VeryCoarseTimer},
        {10, Qt::CoarseTimer},        // test timings
        {499, Qt::CoarseTimer},
        {1500, Qt::CoarseTimer},
        {2500, Qt::CoarseTimer},
        {0, Qt::CoarseTimer},
    };
    for (const auto& c : cases) {
        QTimer timer;
        timer.setTimerType(Qt::PreciseTimer);
        fireOnWholeSeconds(timer, c.intervalMs);
        EXPECT_EQ(timer.timerType(), c.expected) << c.intervalMs << " ms";
        EXPECT_EQ(timer.interval(), c.intervalMs);
    }
}
