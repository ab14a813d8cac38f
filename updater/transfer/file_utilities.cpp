#include "updater/transfer/file_utilities.h"

#include "platform/safe_remove.h"
#include "updater/app/log.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <string_view>
#include <unistd.h>
#include <utility>

namespace fs = std::filesystem;

namespace updater {

namespace {

TreeEntryType typeOfMode(mode_t mode)
{
    if (S_ISDIR(mode))
        return TreeEntryType::Folder;
    if (S_ISREG(mode))
        return TreeEntryType::File;
    if (S_ISLNK(mode))
        return TreeEntryType::Link;
    return TreeEntryType::Other;
}

// Walks the open folder `dirFd` (closed here). The type comes from the listing where the file
// system gives it, so a folder of files costs one listing and no status query per entry.
// `foldersOnly` reports the folders alone: their files are passed over as they are listed.
bool walkFolder(int dirFd, const fs::path& relative, std::vector<TreeEntry>& entries, bool foldersOnly)
{
    DIR* dir = ::fdopendir(dirFd);
    if (!dir) {
        ::close(dirFd);
        return false;
    }
    std::vector<std::pair<std::string, unsigned char>> names;
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        if (foldersOnly && entry->d_type != DT_DIR && entry->d_type != DT_UNKNOWN)
            continue;
        names.emplace_back(std::string(name), entry->d_type);
    }
    const bool listed = errno == 0;
    if (!listed) {
        ::closedir(dir);
        return false;
    }
    std::sort(names.begin(), names.end());

    bool ok = true;
    for (const auto& [name, dtype] : names) {
        TreeEntryType type = TreeEntryType::Other;
        switch (dtype) {
        case DT_DIR: type = TreeEntryType::Folder; break;
        case DT_REG: type = TreeEntryType::File; break;
        case DT_LNK: type = TreeEntryType::Link; break;
        case DT_UNKNOWN: {
            struct stat st {};
            if (::fstatat(::dirfd(dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno != ENOENT) // else vanished meanwhile
                    ok = false;
                continue;
            }
            type = typeOfMode(st.st_mode);
            break;
        }
        default: break;
        }
        if (foldersOnly && type != TreeEntryType::Folder)
            continue;
        const fs::path rel = relative.empty() ? fs::path(name) : relative / name;
        entries.push_back(TreeEntry{rel, type});
        if (type != TreeEntryType::Folder)
            continue;
        const int child = ::openat(::dirfd(dir), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (child < 0 || !walkFolder(child, rel, entries, foldersOnly))
            ok = false;
    }
    ::closedir(dir);
    return ok;
}

// The folders `dst` is to be created in (an error there shows in the file operation that follows).
void createParentFolders(const fs::path& dst)
{
    std::error_code ec;
    if (dst.has_parent_path())
        fs::create_directories(dst.parent_path(), ec);
}

} // namespace

fs::path relativePathUnder(const fs::path& path, const fs::path& root, std::error_code& ec)
{
    ec.clear();
    const fs::path p = fs::weakly_canonical(path, ec);
    if (ec)
        return {};
    const fs::path r = fs::weakly_canonical(root, ec);
    if (ec)
        return {};
    return p.lexically_relative(r);
}

bool copyFileCreatingParents(const fs::path& src, const fs::path& dst)
{
    createParentFolders(dst);
    std::string error;
    if (!platform::copyFile(src, dst, &error)) {
        logWarn("Copy failed: " + error);
        return false;
    }
    return true;
}

bool moveFileCreatingParents(const fs::path& src, const fs::path& dst)
{
    createParentFolders(dst);
    if (::rename(src.c_str(), dst.c_str()) == 0)
        return true;
    return copyFileCreatingParents(src, dst); // another file system, for one
}

bool linkFileCreatingParents(const fs::path& src, const fs::path& dst)
{
    createParentFolders(dst);
    if (::link(src.c_str(), dst.c_str()) == 0)
        return true;
    return copyFileCreatingParents(src, dst);
}

bool removeTree(const fs::path& path, const fs::path& container)
{
    std::string error;
    if (!platform::removeTree(path, container, &error)) {
        logWarn("Cannot remove " + path.string() + ": " + error);
        return false;
    }
    return true;
}

bool copyTree(const fs::path& src, const fs::path& dst)
{
    std::string error;
    if (!platform::copyTree(src, dst, &error)) {
        logWarn("Copy of " + src.string() + " failed: " + error);
        return false;
    }
    return true;
}

bool replaceDirectoryContents(const fs::path& src, const fs::path& dst)
{
    removeTree(dst);
    std::error_code ec;
    fs::create_directories(dst, ec);
    return copyTree(src, dst);
}

std::string backupTimestamp()
{
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    char buffer[32];
    if (!::localtime_r(&now, &local) || std::strftime(buffer, sizeof buffer, "%Y%m%d-%H%M%S", &local) != 15)
        return "unknown";
    return buffer;
}

bool walkTree(const fs::path& root, std::vector<TreeEntry>& entries)
{
    const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return fd >= 0 && walkFolder(fd, {}, entries, false);
}

bool walkFolders(const fs::path& root, std::vector<TreeEntry>& entries)
{
    const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return fd >= 0 && walkFolder(fd, {}, entries, true);
}

std::string genericSlashes(const fs::path& path)
{
    std::string text = path.string();
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
}

} // namespace updater
