#pragma once
// The launcher log's asynchronous stage: writers hand a copy of each message to a bounded queue
// and return; one worker thread formats and writes it into the real sinks. The worker sleeps on a
// condition variable until a message arrives (no polling timeout), and flushes the sinks each
// time the queue runs empty, so every written line reaches its sink promptly without a timer.
#include <spdlog/details/log_msg_buffer.h>
#include <spdlog/sinks/sink.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class AsyncLogSink final : public spdlog::sinks::sink {
public:
    // A full queue (capacity messages) makes the writer wait until the worker has taken one.
    AsyncLogSink(std::vector<spdlog::sink_ptr> sinks, std::size_t capacity);
    // Writes what is queued, flushes and stops the worker.
    ~AsyncLogSink() override;
    AsyncLogSink(const AsyncLogSink&) = delete;
    AsyncLogSink& operator=(const AsyncLogSink&) = delete;

    void log(const spdlog::details::log_msg& msg) override;
    // Returns once everything queued before the call is written and the sinks are flushed.
    void flush() override;
    void set_pattern(const std::string& pattern) override;
    void set_formatter(std::unique_ptr<spdlog::formatter> formatter) override;

private:
    void run();

    const std::vector<spdlog::sink_ptr> sinks_;
    const std::size_t capacity_;
    std::mutex mutex_;
    std::condition_variable wake_;     // worker: a message, a flush request or stop
    std::condition_variable progress_; // writers: room in the queue, a flush done
    std::deque<spdlog::details::log_msg_buffer> queue_;
    std::size_t flushRequested_ = 0;
    std::size_t flushDone_ = 0;
    bool stop_ = false;
    std::thread worker_;
};
