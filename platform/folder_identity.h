#pragma once
// What identifies a folder whatever path reaches it: a bind mount shows one folder at a second
// path that no link resolution reveals, so guarded folders are compared by device and inode too.
#include <filesystem>
#include <optional>
#include <sys/stat.h>

namespace platform {

struct FolderIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FolderIdentity&) const = default;
};

// The identity of an existing folder (links followed); nothing for anything else.
inline std::optional<FolderIdentity> folderIdentity(const std::filesystem::path& folder)
{
    struct stat st {};
    if (folder.empty() || ::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return std::nullopt;
    return FolderIdentity{st.st_dev, st.st_ino};
}

} // namespace platform
