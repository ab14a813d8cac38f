/*
 * Alternates between the caller's condition and the event loop, and asks once more after the
 * deadline before answering.
 */
#include "tests/launcher/news/event_wait.h"
#include "tests/support/hang_guard.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

bool waitUntil(const std::function<bool()>& done, int ms)
{
    QDeadlineTimer deadline(testsupport::scaledMs(ms));
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return done();
}
