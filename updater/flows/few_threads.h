#pragma once
// Work over many independent files (hashing, linking, removing) shared by a few threads.
#include <cstddef>
#include <functional>

namespace updater {

// Runs `work` on this thread and on as many more as the machine has cores, four in all at most
// and no more than `most`, and returns once every one has returned. A thread that cannot be
// started is done without: this one at least runs it.
void runOnFewThreads(const std::function<void()>& work, std::size_t most = 4);

} // namespace updater
