#pragma once
// The launcher's log file sink. A second launcher start writes into the running launcher's log
// before it hands over, so the file is shared between processes:
//  - every formatted line reaches the file with one write(2) on a descriptor opened with
//    O_APPEND, so lines of two processes never tear into each other;
//  - every process that writes holds a shared flock on the file, and the file rotates only under
//    an exclusive one: a log another launcher holds is never rotated under it;
//  - the descriptor is close-on-exec, so the updater and the products never inherit it.
// Rotation keeps spdlog's names: app.log -> app.1.log -> app.2.log -> app.3.log.
#include <spdlog/sinks/base_sink.h>

#include <cstddef>
#include <mutex>
#include <string>

class LogFileSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    // Opens (creates) the file; throws spdlog::spdlog_ex when it cannot be opened.
    LogFileSink(std::string path, std::size_t maxBytes, std::size_t rotatedFiles);
    ~LogFileSink() override;
    LogFileSink(const LogFileSink&) = delete;
    LogFileSink& operator=(const LogFileSink&) = delete;

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override;
    void flush_() override {}

private:
    // Opens the path and takes the shared lock on the file the path names at that moment.
    bool open();
    void close();
    // Rotates when the line would pass the limit and no other process holds the file; otherwise
    // keeps writing to it.
    void rotateIfAlone(std::size_t lineSize);
    void writeWhole(const char* data, std::size_t size);

    const std::string path_;
    const std::size_t maxBytes_;
    const std::size_t rotatedFiles_;
    int fd_ = -1;
    // Bytes in the file as far as this process knows (others append too): past the limit the
    // real size is read before anything rotates.
    std::size_t knownSize_ = 0;
    // After a rotation refused because another launcher holds the file, the next try waits for
    // this many more bytes.
    std::size_t nextRotationTry_ = 0;
};
