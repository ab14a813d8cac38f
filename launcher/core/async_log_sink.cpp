/*
 * Passes log messages from any number of writers to the real sinks through one queue guarded by
 * mutex_. log appends a message and wakes the worker; run takes messages in order and writes them
 * with the mutex released. flush raises a request counter and waits until run reports that number
 * as done.
 */
#include "launcher/core/async_log_sink.h"

#include <spdlog/common.h>

// A capacity of 0 becomes 1, since log waits for a size below the capacity and would never return.
// The thread starts in the body, when all other members exist.
AsyncLogSink::AsyncLogSink(std::vector<spdlog::sink_ptr> sinks, std::size_t capacity)
    : sinks_(std::move(sinks))
    , capacity_(capacity == 0 ? 1 : capacity)
{
    worker_ = std::thread([this] { run(); });
}

AsyncLogSink::~AsyncLogSink()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set under the mutex so that the worker cannot miss it between testing its condition and
        // going to sleep.
        stop_ = true;
    }
    wake_.notify_one();
    if (worker_.joinable())
        worker_.join();
}

void AsyncLogSink::log(const spdlog::details::log_msg& msg)
{
    {
        std::unique_lock<std::mutex> lock(mutex_);
        progress_.wait(lock, [this] { return queue_.size() < capacity_; });
        queue_.emplace_back(msg); // copies the text: the caller's buffer is gone once we return
    }
    wake_.notify_one();
}

void AsyncLogSink::flush()
{
    std::unique_lock<std::mutex> lock(mutex_);
    if (worker_.get_id() == std::this_thread::get_id())
        return; // never from the worker itself
    // The worker would wait here for itself. For others the ticket is their request number:
    // tickets 3, 4 and 5 are all released once flushDone_ reaches 5.
    const std::size_t ticket = ++flushRequested_;
    wake_.notify_one();
    progress_.wait(lock, [this, ticket] { return flushDone_ >= ticket || stop_; });
}

void AsyncLogSink::set_pattern(const std::string& pattern)
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& sink : sinks_)
        sink->set_pattern(pattern);
}

void AsyncLogSink::set_formatter(std::unique_ptr<spdlog::formatter> formatter)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Each sink owns its formatter, hence one clone per sink.
    for (const auto& sink : sinks_)
        sink->set_formatter(formatter->clone());
}

void AsyncLogSink::run()
{
    std::unique_lock<std::mutex> lock(mutex_);
    bool written = false; // since the last flush
    for (;;) {
        wake_.wait(lock, [this] { return !queue_.empty() || flushRequested_ != flushDone_ || stop_; });
        while (!queue_.empty()) {
            spdlog::details::log_msg_buffer msg = std::move(queue_.front());
            queue_.pop_front();
            // Released during the write so that a slow sink does not block writers while the queue
            // has room.
            lock.unlock();
            progress_.notify_all(); // room for a waiting writer
            for (const auto& sink : sinks_) {
                if (!sink->should_log(msg.level))
                    continue;
                try {
                    sink->log(msg);
                } catch (const std::exception&) {
                    // One failing sink must not stop the others nor the worker.
                }
            }
            written = true;
            lock.lock();
        }
        // Read with the queue empty and the mutex held, so all messages queued before these
        // requests are written. A request arriving during the flush keeps the counters unequal and
        // causes another round.
        const std::size_t requested = flushRequested_;
        if (written || requested != flushDone_) {
            lock.unlock();
            for (const auto& sink : sinks_) {
                try {
                    sink->flush();
                } catch (const std::exception&) {
                }
            }
            written = false;
            lock.lock();
            flushDone_ = requested;
            progress_.notify_all();
        }
        // The queue is tested again because messages may have arrived while the mutex was
        // released.
        if (stop_ && queue_.empty())
            return;
    }
}
