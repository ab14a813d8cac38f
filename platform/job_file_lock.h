#pragma once
// The write lock of the job files. The updater rewrites a job file on every step and the launcher
// writes its requests (pause, resume, cancel, queued and uninstall markers) into the same file;
// both take this lock around every read-modify-write and every plain write of a job file, so a
// request is never lost between another writer's read and its write.
//
// The lock is an flock() on the folder that holds the job files (the shared config folder), so no
// lock file is left beside the jobs; it is apart from the run claim "<job file>.lock" that an
// updater holds for a whole run. Holders keep it only for one read and one atomic write, and the
// kernel drops it when a holder dies.
#include <filesystem>

namespace platform {

class JobFileWriteLock {
public:
    // Blocks until the lock is granted. The job file's folder is created first, so the lock can
    // be taken before a job file exists. When the folder cannot be opened the lock is not held
    // and the caller writes anyway: an unlocked write is still atomic.
    explicit JobFileWriteLock(const std::filesystem::path& jobFile);
    ~JobFileWriteLock();
    JobFileWriteLock(JobFileWriteLock&& other) noexcept;
    JobFileWriteLock& operator=(JobFileWriteLock&& other) noexcept;
    JobFileWriteLock(const JobFileWriteLock&) = delete;
    JobFileWriteLock& operator=(const JobFileWriteLock&) = delete;

    bool locked() const { return fd_ >= 0; }

    // The folder whose lock guards the job file.
    static std::filesystem::path lockedFolder(const std::filesystem::path& jobFile);

private:
    void release();

    int fd_ = -1;
    bool ownsFd_ = true;
};

// While one lives on a thread, the write locks that thread takes for job files in `folder` are
// taken on one descriptor of the folder, opened when the scope begins, instead of opening and
// closing the folder for every lock: for a run that rewrites its job file after every one of
// thousands of downloads. The lock itself is taken and released as before. Scopes do not nest.
class JobFolderLockScope {
public:
    explicit JobFolderLockScope(const std::filesystem::path& folder);
    ~JobFolderLockScope();
    JobFolderLockScope(const JobFolderLockScope&) = delete;
    JobFolderLockScope& operator=(const JobFolderLockScope&) = delete;

private:
    bool active_ = false;
};

} // namespace platform
