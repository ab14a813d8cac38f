#pragma once
// Sees, through /proc/locks, that some process or thread is blocked waiting for a flock() on a
// file or folder: the test holding that lock then knows the other side has reached its locked section.
#include <filesystem>

namespace testlocks {

// True when a blocked flock() request on the file shows within about 60 s.
bool waitForBlockedLocker(const std::filesystem::path& lockFile);

} // namespace testlocks
