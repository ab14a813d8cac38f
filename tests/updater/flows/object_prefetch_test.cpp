// The objects of a plan fetched ahead on several workers: results in plan order, fetches at once,
// never more than the window ahead of the taker, kept bytes within their budget, and an early end
// that waits for the fetches under way and starts no more.
#include "updater/flows/object_prefetch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using updater::ObjectPrefetch;
using namespace std::chrono_literals;

// A fetch that takes a little while and records how many run at once and how far ahead of the
// taker they reach.
struct Recorder {
    std::atomic<int> running{0};
    std::atomic<int> mostAtOnce{0};
    std::atomic<std::size_t> taken{0};
    std::atomic<std::size_t> furthestAhead{0};
    std::atomic<int> fetches{0};

    ObjectPrefetch::Result fetch(std::size_t position, std::uint64_t keep, std::uint64_t size)
    {
        ++fetches;
        const int now = ++running;
        int most = mostAtOnce.load();
        while (now > most && !mostAtOnce.compare_exchange_weak(most, now)) {
        }
        const std::size_t ahead = position - std::min(position, taken.load());
        std::size_t far = furthestAhead.load();
        while (ahead > far && !furthestAhead.compare_exchange_weak(far, ahead)) {
        }
        std::this_thread::sleep_for(2ms);
        ObjectPrefetch::Result result;
        result.ok = true;
        result.downloaded = true;
        result.file.size = position; // names the position it was fetched for
        if (size <= keep)
            result.file.bytes.assign(size, 'x');
        --running;
        return result;
    }
};

TEST(ObjectPrefetch, ResultsComeInOrderFromFetchesRunAtOnceWithinTheWindowAndTheBudget)
{
    struct Case {
        const char* name;
        unsigned workers;
        std::size_t window;
        std::uint64_t objectSize;
    };
    const Case cases[] = {
        {"four workers, small objects all kept", 4, 8, 100},
        {"four workers, objects larger than the budget allows together", 4, 8, 600},
        {"one worker", 1, 2, 100},
        {"no worker: the taker fetches", 0, 4, 100},
    };
    constexpr std::size_t kCount = 40;
    constexpr std::uint64_t kBudget = 1000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder recorder;
        std::uint64_t mostKept = 0;
        {
            ObjectPrefetch prefetch(kCount, c.workers, c.window, kBudget, 800,
                                    [&](std::size_t position, std::uint64_t keep) {
                                        return recorder.fetch(position, keep, c.objectSize);
                                    });
            std::uint64_t keptNow = 0;
            for (std::size_t position = 0; position < kCount; ++position) {
                const ObjectPrefetch::Result result = prefetch.take(position);
                recorder.taken = position + 1;
                ASSERT_TRUE(result.ok);
                EXPECT_EQ(result.file.size, position);
                keptNow = result.file.bytes.size();
                mostKept = std::max(mostKept, keptNow);
                // Give the workers time to run ahead as far as they may.
                if (position % 10 == 0)
                    std::this_thread::sleep_for(20ms);
            }
        }
        EXPECT_EQ(recorder.fetches.load(), int(kCount));
        EXPECT_LE(recorder.furthestAhead.load(), c.window);
        EXPECT_LE(mostKept, c.objectSize);
        if (c.workers > 1)
            EXPECT_GT(recorder.mostAtOnce.load(), 1);
        else
            EXPECT_EQ(recorder.mostAtOnce.load(), 1);
    }
}

// The budget is shared by every result waiting to be taken: with nothing taken, the results the
// workers leave hold no more than the budget together, and every kept byte reaches the taker.
TEST(ObjectPrefetch, ResultsWaitingToBeTakenKeepNoMoreThanTheBudget)
{
    std::atomic<int> fetched{0};
    std::atomic<std::uint64_t> keptTotal{0};
    ObjectPrefetch prefetch(8, 4, 8, 1000, 400, [&](std::size_t, std::uint64_t keep) {
        ObjectPrefetch::Result result;
        result.ok = true;
        result.file.bytes.assign(std::min<std::uint64_t>(keep, 300), 'x');
        keptTotal += result.file.bytes.size();
        ++fetched;
        return result;
    });
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (fetched < 8 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(2ms);
    ASSERT_EQ(fetched.load(), 8);
    EXPECT_GT(keptTotal.load(), 0u);
    EXPECT_LE(keptTotal.load(), 1000u);
    std::uint64_t taken = 0;
    for (std::size_t position = 0; position < 8; ++position)
        taken += prefetch.take(position).file.bytes.size();
    EXPECT_EQ(taken, keptTotal.load());
}

TEST(ObjectPrefetch, AnEarlyEndWaitsForTheFetchesUnderWayAndStartsNoMore)
{
    std::atomic<int> started{0};
    std::atomic<int> finished{0};
    std::atomic<bool> release{false};
    {
        std::jthread letGo; // ends after the prefetch below
        ObjectPrefetch prefetch(100, 4, 8, 0, 0, [&](std::size_t, std::uint64_t) {
            ++started;
            while (!release)
                std::this_thread::sleep_for(1ms);
            ++finished;
            ObjectPrefetch::Result result;
            result.ok = true;
            return result;
        });
        while (started < 4)
            std::this_thread::sleep_for(1ms);
        // The fetches under way end only when let go, after the end below has begun.
        letGo = std::jthread([&] {
            std::this_thread::sleep_for(50ms);
            release = true;
        });
    }
    EXPECT_EQ(started.load(), finished.load());
    EXPECT_LE(started.load(), 8); // the window's worth at most, never the whole plan
}

} // namespace
