#pragma once
// A bound on a step that could hang the thread running it (a layout that never ends, a read that
// blocks for good): when the step has not finished within its time, the test program says which
// step it was and ends, instead of waiting for the test runner's own limit. The time grows with
// QUORENTIX_TEST_TIME_FACTOR; it only guards against a hang and measures no speed.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace testsupport {

// QUORENTIX_TEST_TIME_FACTOR (a whole number, at least 1; 1 when unset or not a number).
int timeFactor();

// A bound or a pause of `unloadedMs` on an unloaded machine, grown by timeFactor().
int scaledMs(int unloadedMs);

class HangGuard {
public:
    HangGuard(std::string step, std::chrono::seconds unloadedBound);
    ~HangGuard(); // the step has finished
    HangGuard(const HangGuard&) = delete;
    HangGuard& operator=(const HangGuard&) = delete;

private:
    std::mutex mutex_;
    std::condition_variable finished_;
    bool done_ = false;
    std::thread watcher_;
};

} // namespace testsupport
