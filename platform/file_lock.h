#pragma once
// An exclusive advisory lock on a lock file, held for the object's lifetime. It serialises
// read-modify-write cycles on a shared file between threads and processes; the kernel drops it when
// the holder dies, so a crashed writer never blocks the next one.
#include <filesystem>

namespace platform {

class FileLock {
public:
    enum class Mode {
        Wait,   // block until the lock is granted
        TryOnce // take it only when nobody holds it; busy() tells a held lock from an error
    };

    // Opens (creating it if needed) and locks the file.
    explicit FileLock(const std::filesystem::path& lockFile, Mode mode = Mode::Wait);
    ~FileLock();
    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&& other) noexcept;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // False when the lock file could not be opened or locked.
    bool locked() const { return fd_ >= 0; }
    // True when a TryOnce lock was not taken because another holder has it.
    bool busy() const { return busy_; }

private:
    void release();

    int fd_ = -1;
    bool busy_ = false;
};

} // namespace platform
