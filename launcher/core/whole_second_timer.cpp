/*
 * Keeps the type and interval in step: 5000 ms is very coarse, 1500 ms coarse.
 */
#include "launcher/core/whole_second_timer.h"

#include <QTimer>

void fireOnWholeSeconds(QTimer& timer, int intervalMs)
{
    const bool wholeSeconds = intervalMs >= 1000 && intervalMs % 1000 == 0;
    timer.setTimerType(wholeSeconds ? Qt::VeryCoarseTimer : Qt::CoarseTimer);
    timer.setInterval(intervalMs);
}
