#include "platform/job_file_lock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace platform {

std::filesystem::path JobFileWriteLock::lockedFolder(const std::filesystem::path& jobFile)
{
    return jobFile.has_parent_path() ? jobFile.parent_path() : std::filesystem::path(".");
}

JobFileWriteLock::JobFileWriteLock(const std::filesystem::path& jobFile)
{
    const std::filesystem::path folder = lockedFolder(jobFile);
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The folder is made only when it is missing: it is there for every write but the first.
    std::error_code ec;
    if (fd < 0 && errno == ENOENT && std::filesystem::create_directories(folder, ec))
        fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        ::close(fd);
        return;
    }
    fd_ = fd;
}

JobFileWriteLock::~JobFileWriteLock()
{
    release();
}

JobFileWriteLock::JobFileWriteLock(JobFileWriteLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

JobFileWriteLock& JobFileWriteLock::operator=(JobFileWriteLock&& other) noexcept
{
    if (this != &other) {
        release();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

void JobFileWriteLock::release()
{
    if (fd_ >= 0) {
        ::flock(fd_, LOCK_UN);
        ::close(fd_);
        fd_ = -1;
    }
}

} // namespace platform
