#pragma once
// Mount points, of every kind: another file system, a bind mount of a folder of the same disk, a
// bind mount of a single file. A tree that holds one holds something that is not its own: what is
// mounted there is left alone by every removal and never moved with the tree.
#include <filesystem>
#include <vector>

namespace platform {

// True when the entry `name` of the open folder `dirFd` (not followed when it is a link) is the
// root of a mount.
bool isMountRootAt(int dirFd, const char* name);

// True when the entry at `path` (not followed when it is a link) is the root of a mount.
bool isMountRoot(const std::filesystem::path& path);

// The mount points strictly below `folder` (resolved; empty when it cannot be), as the system's
// mount table names them.
std::vector<std::filesystem::path> mountPointsBelow(const std::filesystem::path& folder);

} // namespace platform
