/*
 * Polls the kernel's lock table until a flock request on the given file is seen waiting, matching
 * the file by its inode number.
 */
#include "tests/support/lock_waiters.h"

#include <chrono>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <thread>

namespace testlocks {

namespace {

// A waiting request reads "N: -> FLOCK  ADVISORY  WRITE <pid> <maj>:<min>:<inode> 0 EOF".
bool hasBlockedLocker(ino_t inode)
{
    std::ifstream locks("/proc/locks");
    // The colon and the blank delimit the number: ":42 " matches neither ":142 " nor ":421 ".
    const std::string device = ":" + std::to_string(inode) + " ";
    for (std::string line; std::getline(locks, line);) {
        if (line.find("-> FLOCK") != std::string::npos && line.find(device) != std::string::npos)
            return true;
    }
    return false;
}

} // namespace

bool waitForBlockedLocker(const std::filesystem::path& lockFile)
{
    struct stat st {};
    if (::stat(lockFile.c_str(), &st) != 0)
        return false;
    // 6000 rounds with 10 ms pauses: at least a minute passes before giving up.
    for (int i = 0; i < 6000; ++i) {
        if (hasBlockedLocker(st.st_ino))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

} // namespace testlocks
