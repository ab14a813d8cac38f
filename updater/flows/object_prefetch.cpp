/*
 * Fetches numbered objects ahead of one consumer and hands them over in order. Workers claim
 * rising positions from next_, run fetch_ without the lock and park each result in a ring of
 * window_ slots; take() empties a slot and advances taken_, which lets the workers go further.
 * mutex_ guards this shared state, and changed_ wakes workers and taker alike.
 */
#include "updater/flows/object_prefetch.h"

#include <algorithm>
#include <system_error>
#include <utility>

namespace updater {

ObjectPrefetch::ObjectPrefetch(std::size_t count, unsigned workers, std::size_t window, std::uint64_t keptBudget,
                               std::uint64_t keptEach, Fetch fetch)
    : count_(count), window_(std::max<std::size_t>(window, 1)), keptBudget_(keptBudget), keptEach_(keptEach),
      fetch_(std::move(fetch)), slots_(window_)
{
    for (unsigned w = 0; w < workers && w < count; ++w) {
        try {
            workers_.emplace_back([this] { work(); });
        } catch (const std::system_error&) {
            break; // the workers there (or the taker alone) fetch the rest
        }
    }
}

ObjectPrefetch::~ObjectPrefetch()
{
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    workers_.clear(); // joins
}

std::uint64_t ObjectPrefetch::reserveLocked()
{
    // With a budget of 10, 8 reserved and 4 allowed each, this grants 2. The inner min stops the
    // subtraction from wrapping; a grant of 0 still lets the fetch run.
    const std::uint64_t keep = std::min(keptEach_, keptBudget_ - std::min(keptBudget_, reserved_));
    reserved_ += keep;
    return keep;
}

void ObjectPrefetch::work()
{
    // Requests of this thread reuse one connection to the server.
    const ConnectionReuseScope connection;
    std::unique_lock lock(mutex_);
    for (;;) {
        // With a window of 4 and 2 taken, positions up to 5 may start. Position 5 uses slot 1,
        // which position 1 has already left, so no waiting result is overwritten.
        changed_.wait(lock, [this] { return stopping_ || next_ >= count_ || next_ < taken_ + window_; });
        if (stopping_ || next_ >= count_)
            return;
        const std::size_t position = next_++;
        const std::uint64_t keep = reserveLocked();
        lock.unlock();
        Result result = fetch_(position, keep);
        lock.lock();
        if (result.file.bytes.size() > keep)
            result.file.bytes.clear(); // beyond its reservation: the taker reads the file instead
        // What the result did not keep of its reservation goes back to the budget.
        reserved_ -= keep - result.file.bytes.size();
        slots_[position % window_] = std::move(result);
        changed_.notify_all();
    }
}

ObjectPrefetch::Result ObjectPrefetch::take(std::size_t position)
{
    std::unique_lock lock(mutex_);
    if (workers_.empty()) {
        const std::uint64_t keep = reserveLocked();
        lock.unlock();
        Result result = fetch_(position, keep);
        lock.lock();
        // The result goes straight to the caller, so its whole reservation is returned.
        reserved_ -= keep;
        taken_ = position + 1;
        return result;
    }
    std::optional<Result>& slot = slots_[position % window_];
    changed_.wait(lock, [&] { return slot.has_value(); });
    Result result = std::move(*slot);
    slot.reset();
    reserved_ -= std::min<std::uint64_t>(reserved_, result.file.bytes.size());
    taken_ = position + 1;
    changed_.notify_all();
    return result;
}

} // namespace updater
