#include "launcher/core/log_file_sink.h"

#include <spdlog/common.h>
#include <spdlog/sinks/rotating_file_sink.h>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::size_t kRotationRetryBytes = 64 * 1024;

std::string rotatedName(const std::string& path, std::size_t index)
{
    return spdlog::sinks::rotating_file_sink_mt::calc_filename(path, index);
}

bool sameFile(int fd, const std::string& path)
{
    struct stat open {}, named {};
    return ::fstat(fd, &open) == 0 && ::stat(path.c_str(), &named) == 0 && open.st_dev == named.st_dev
        && open.st_ino == named.st_ino;
}

int lockFile(int fd, int operation)
{
    int rc;
    do
        rc = ::flock(fd, operation);
    while (rc != 0 && errno == EINTR);
    return rc;
}

} // namespace

LogFileSink::LogFileSink(std::string path, std::size_t maxBytes, std::size_t rotatedFiles)
    : path_(std::move(path))
    , maxBytes_(maxBytes)
    , rotatedFiles_(rotatedFiles)
{
    if (!open())
        spdlog::throw_spdlog_ex("Failed opening file " + path_ + " for writing", errno);
}

LogFileSink::~LogFileSink()
{
    close();
}

bool LogFileSink::open()
{
    // Another launcher may rotate between our open and our lock: then the path names a new file
    // and the one we hold is already the first rotated one. Try again on the new file.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd < 0)
            return false;
        struct stat st {};
        if (lockFile(fd, LOCK_SH) != 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            errno = EINVAL;
            return false;
        }
        if (sameFile(fd, path_) || attempt == 7) {
            fd_ = fd;
            knownSize_ = static_cast<std::size_t>(st.st_size);
            nextRotationTry_ = 0;
            return true;
        }
        ::close(fd);
    }
    return false;
}

void LogFileSink::close()
{
    if (fd_ >= 0)
        ::close(fd_); // releases the lock
    fd_ = -1;
}

void LogFileSink::rotateIfAlone(std::size_t lineSize)
{
    struct stat st {};
    if (::fstat(fd_, &st) != 0)
        return;
    knownSize_ = static_cast<std::size_t>(st.st_size);
    if (knownSize_ + lineSize <= maxBytes_ || knownSize_ < nextRotationTry_)
        return;

    // Linux drops the shared lock before it tries the exclusive one, so a refusal leaves us
    // without a lock: take the shared one back, and if another launcher rotated in that moment,
    // follow it to the new file.
    if (lockFile(fd_, LOCK_EX | LOCK_NB) != 0) {
        lockFile(fd_, LOCK_SH);
        if (!sameFile(fd_, path_)) {
            close();
            open();
            return;
        }
        nextRotationTry_ = knownSize_ + kRotationRetryBytes;
        return;
    }
    for (std::size_t i = rotatedFiles_; i > 0; --i) {
        const std::string from = rotatedName(path_, i - 1);
        if (::access(from.c_str(), F_OK) == 0)
            ::rename(from.c_str(), rotatedName(path_, i).c_str()); // replaces the oldest
    }
    const int rotated = fd_;
    fd_ = -1;
    if (!open()) {
        // No new file: keep appending to the rotated one rather than losing lines.
        fd_ = rotated;
        lockFile(fd_, LOCK_SH);
        nextRotationTry_ = knownSize_ + kRotationRetryBytes;
        return;
    }
    ::close(rotated);
}

void LogFileSink::writeWhole(const char* data, std::size_t size)
{
    // A regular file takes an appended write whole; the loop only covers a full disk or a signal.
    while (size > 0) {
        const ssize_t n = ::write(fd_, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        data += n;
        size -= static_cast<std::size_t>(n);
        knownSize_ += static_cast<std::size_t>(n);
    }
}

void LogFileSink::sink_it_(const spdlog::details::log_msg& msg)
{
    spdlog::memory_buf_t line;
    formatter_->format(msg, line);
    if (fd_ < 0 && !open())
        return;
    if (knownSize_ + line.size() > maxBytes_)
        rotateIfAlone(line.size());
    writeWhole(line.data(), line.size());
}
