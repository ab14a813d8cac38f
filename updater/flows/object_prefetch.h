#pragma once
// The archive objects of a plan fetched ahead of the loop that stages them, on a few connections
// at once: a release of thousands of small objects spends most of its download time waiting for
// one answer after another, and each object is independent of the others. Positions are handed
// out in plan order and taken in plan order; the workers stay at most a window ahead of the taker.
#include "updater/transfer/http_download.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace updater {

class ObjectPrefetch {
public:
    // What a fetch of one position gave.
    struct Result {
        bool ok = false;
        bool downloaded = false; // false: the object was already on disk
        DownloadedFile file;
        int outcome = 0; // what the fetch made of the object afterwards, for the taker to read
    };

    // Fetches one position; may keep up to `keepBytesUpTo` bytes of the object in the result.
    // Runs on a worker thread (each with a connection of its own), or on the taker's thread when
    // no worker could be started.
    using Fetch = std::function<Result(std::size_t position, std::uint64_t keepBytesUpTo)>;

    // `count` positions; `keptBudget` bounds the bytes that results waiting to be taken may hold
    // together (each result holds no more than `keptEach`).
    ObjectPrefetch(std::size_t count, unsigned workers, std::size_t window, std::uint64_t keptBudget,
                   std::uint64_t keptEach, Fetch fetch);
    // Stops handing out positions and waits for the fetches under way.
    ~ObjectPrefetch();
    ObjectPrefetch(const ObjectPrefetch&) = delete;
    ObjectPrefetch& operator=(const ObjectPrefetch&) = delete;

    // The result of `position`, waiting for its fetch; positions are taken in order, from 0.
    Result take(std::size_t position);

private:
    void work();
    std::uint64_t reserveLocked();

    const std::size_t count_;
    const std::size_t window_;
    const std::uint64_t keptBudget_;
    const std::uint64_t keptEach_;
    const Fetch fetch_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::optional<Result>> slots_; // position % window
    std::size_t next_ = 0;                     // the next position handed out
    std::size_t taken_ = 0;                    // positions before this one are taken
    std::uint64_t reserved_ = 0;               // bytes results may keep, reserved or kept
    bool stopping_ = false;
    std::vector<std::jthread> workers_;
};

} // namespace updater
