#include "updater/flows/few_threads.h"

#include <algorithm>
#include <system_error>
#include <thread>
#include <vector>

namespace updater {

void runOnFewThreads(const std::function<void()>& work, std::size_t most)
{
    const std::size_t threads = std::min<std::size_t>(std::clamp(std::thread::hardware_concurrency(), 1u, 4u), most);
    std::vector<std::jthread> helpers;
    for (std::size_t t = 1; t < threads; ++t) {
        try {
            helpers.emplace_back(work);
        } catch (const std::system_error&) {
            break; // the threads there (this one at least) do the rest
        }
    }
    work();
}

} // namespace updater
