/*
 * Takes and drops an exclusive flock() on the folder of a job file. When a scope on the same
 * thread has parked a descriptor of that folder in the thread-local keptFolder, a lock borrows it;
 * otherwise it opens and closes one itself. The scope must therefore outlive the locks that borrow
 * from it.
 */
#include "platform/job_file_lock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace platform {

namespace {

// The folder of this thread's JobFolderLockScope and its descriptor (-1: none).
struct KeptFolder {
    std::filesystem::path folder;
    int fd = -1;
};
thread_local KeptFolder keptFolder;

int openFolder(const std::filesystem::path& folder)
{
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The folder is made only when it is missing: it is there for every write but the first.
    std::error_code ec;
    if (fd < 0 && errno == ENOENT && std::filesystem::create_directories(folder, ec))
        fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return fd;
}

} // namespace

std::filesystem::path JobFileWriteLock::lockedFolder(const std::filesystem::path& jobFile)
{
    // A bare "job.json" has an empty parent, which open() could not open, so it becomes ".";
    // "jobs/a.json" gives "jobs".
    return jobFile.has_parent_path() ? jobFile.parent_path() : std::filesystem::path(".");
}

JobFileWriteLock::JobFileWriteLock(const std::filesystem::path& jobFile)
{
    const std::filesystem::path folder = lockedFolder(jobFile);
    const bool kept = keptFolder.fd >= 0 && keptFolder.folder == folder;
    const int fd = kept ? keptFolder.fd : openFolder(folder);
    if (fd < 0)
        return;
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        if (!kept)
            ::close(fd);
        return;
    }
    fd_ = fd;
    ownsFd_ = !kept;
}

JobFileWriteLock::~JobFileWriteLock()
{
    release();
}

JobFileWriteLock::JobFileWriteLock(JobFileWriteLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), ownsFd_(other.ownsFd_)
{
}

JobFileWriteLock& JobFileWriteLock::operator=(JobFileWriteLock&& other) noexcept
{
    if (this != &other) {
        // Assigning over a held lock drops it first; otherwise its descriptor would be lost while
        // still locked.
        release();
        fd_ = std::exchange(other.fd_, -1);
        ownsFd_ = other.ownsFd_;
    }
    return *this;
}

void JobFileWriteLock::release()
{
    // A borrowed descriptor stays open here, so the explicit unlock is what frees the folder.
    if (fd_ >= 0) {
        ::flock(fd_, LOCK_UN);
        if (ownsFd_)
            ::close(fd_);
        fd_ = -1;
    }
}

JobFolderLockScope::JobFolderLockScope(const std::filesystem::path& folder)
{
    if (keptFolder.fd >= 0)
        return;
    const int fd = openFolder(folder);
    if (fd < 0)
        return; // every lock opens the folder itself, as without a scope
    keptFolder.folder = folder;
    keptFolder.fd = fd;
    active_ = true;
}

JobFolderLockScope::~JobFolderLockScope()
{
    if (!active_)
        return;
    ::close(keptFolder.fd);
    // Back to -1, so a later lock on this thread opens the folder instead of using a closed
    // number.
    keptFolder = KeptFolder{};
}

} // namespace platform
