#pragma once
// An exclusive advisory lock on a lock file, held for the object's lifetime. It serialises
// read-modify-write cycles on a shared file between threads and processes; the kernel drops it when
// the holder dies, so a crashed writer never blocks the next one.
#include <filesystem>

namespace platform {

class FileLock {
public:
    // Opens (creating it if needed) and locks the file; blocks until the lock is granted.
    explicit FileLock(const std::filesystem::path& lockFile);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    // False when the lock file could not be opened or locked.
    bool locked() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

} // namespace platform
