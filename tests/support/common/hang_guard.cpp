/*
 * Bounds a step with a watcher thread: the constructor starts it, and the destructor sets `done_`
 * under the mutex, wakes it and joins it. If the scaled bound passes first, the watcher ends the
 * whole process.
 */
#include "tests/support/hang_guard.h"

#include <cstdio>
#include <cstdlib>

namespace testsupport {

int timeFactor()
{
    const char* text = std::getenv("QUORENTIX_TEST_TIME_FACTOR");
    if (!text)
        return 1;
    char* end = nullptr;
    const long factor = std::strtol(text, &end, 10);
    // The whole text must be a number from 1 to 1000: "10x", "0" and "1001" all give 1.
    return (end != text && *end == '\0' && factor >= 1 && factor <= 1000) ? int(factor) : 1;
}

int scaledMs(int unloadedMs)
{
    return unloadedMs * timeFactor();
}

HangGuard::HangGuard(std::string step, std::chrono::seconds unloadedBound)
{
    const auto bound = unloadedBound * timeFactor();
    watcher_ = std::thread([this, step = std::move(step), bound] {
        std::unique_lock lock(mutex_);
        // The predicate covers a step that finishes before this wait begins, when the notification
        // would be missed.
        if (finished_.wait_for(lock, bound, [this] { return done_; }))
            return;
        std::fprintf(stderr, "HANG: %s has not finished within %lld s; ending the test program\n", step.c_str(),
                     static_cast<long long>(bound.count()));
        std::fflush(stderr);
        std::_Exit(3);
    });
}

HangGuard::~HangGuard()
{
    {
        std::lock_guard lock(mutex_);
        done_ = true;
    }
    finished_.notify_all();
    watcher_.join();
}

} // namespace testsupport
