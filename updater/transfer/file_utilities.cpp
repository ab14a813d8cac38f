#include "updater/transfer/file_utilities.h"

#include "platform/safe_remove.h"
#include "updater/app/log.h"

#include <algorithm>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace updater {

namespace {

bool walkFolder(const fs::path& root, const fs::path& relative, std::vector<TreeEntry>& entries)
{
    const fs::path folder = relative.empty() ? root : root / relative;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return false;
    std::vector<std::string> names;
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    const bool listed = errno == 0;
    ::closedir(dir);
    if (!listed)
        return false;
    std::sort(names.begin(), names.end());

    bool ok = true;
    for (const std::string& name : names) {
        const fs::path rel = relative.empty() ? fs::path(name) : relative / name;
        struct stat st {};
        if (::lstat((root / rel).c_str(), &st) != 0) {
            if (errno == ENOENT)
                continue; // vanished meanwhile
            ok = false;
            continue;
        }
        TreeEntry e{rel, TreeEntryType::Other};
        if (S_ISDIR(st.st_mode))
            e.type = TreeEntryType::Folder;
        else if (S_ISREG(st.st_mode))
            e.type = TreeEntryType::File;
        else if (S_ISLNK(st.st_mode))
            e.type = TreeEntryType::Link;
        entries.push_back(e);
        if (e.type == TreeEntryType::Folder && !walkFolder(root, rel, entries))
            ok = false;
    }
    return ok;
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
    std::error_code ec;
    if (dst.has_parent_path())
        fs::create_directories(dst.parent_path(), ec);
    std::string error;
    if (!platform::copyFile(src, dst, &error)) {
        logWarn("Copy failed: " + error);
        return false;
    }
    return true;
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
    struct stat st {};
    if (::stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    return walkFolder(root, {}, entries);
}

std::string genericSlashes(const fs::path& path)
{
    std::string text = path.string();
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
}

} // namespace updater
