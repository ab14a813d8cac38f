#pragma once
// Polls a condition until it holds or a time has passed: for what another process does in its own time.
#include <chrono>
#include <functional>
#include <thread>

namespace testsupport {

// True once `condition` holds; false when it still does not after `limit`.
inline bool eventually(const std::function<bool()>& condition, std::chrono::steady_clock::duration limit,
                       std::chrono::milliseconds poll = std::chrono::milliseconds(200))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(poll);
    }
    return true;
}

} // namespace testsupport
