#include "updater/transfer/file_utilities.h"

#include "platform/atomic_file.h"
#include "platform/posix_file.h"
#include "platform/safe_remove.h"
#include "updater/app/log.h"
#include "updater/manifest/safe_relative_path.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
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

// The entries of the open folder `dir` (its type from the listing where the file system gives
// it), sorted; `foldersOnly` passes over what the listing shows is no folder. False when it
// cannot be read.
bool listFolder(DIR* dir, std::vector<std::pair<std::string, unsigned char>>& names, bool foldersOnly)
{
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        if (foldersOnly && entry->d_type != DT_DIR && entry->d_type != DT_UNKNOWN)
            continue;
        names.emplace_back(std::string(name), entry->d_type);
    }
    if (errno != 0)
        return false;
    std::sort(names.begin(), names.end());
    return true;
}

// One folder of a walk: open, listed, and how far its entries have been gone through.
struct WalkFrame {
    DIR* dir = nullptr;
    fs::path relative;
    std::vector<std::pair<std::string, unsigned char>> names;
    std::size_t next = 0;
};

// Walks the open folder `rootFd` (closed here) without recursion: one frame per folder on the way
// down, at most `bounds.maxDepth` of them. The type comes from the listing where the file system
// gives it, so a folder of files costs one listing and no status query per entry. `foldersOnly`
// reports the folders alone: their files are passed over as they are listed.
bool walkFolder(int rootFd, const fs::path& root, std::vector<TreeEntry>& entries, bool foldersOnly,
                const TreeWalkBounds& bounds)
{
    std::vector<WalkFrame> stack;
    std::size_t seen = 0;
    bool ok = true;
    bool saidTooDeep = false;
    // Opens and lists the folder `fd` (closed on failure) as the next frame; false when the walk
    // must stop.
    const auto enter = [&](int fd, fs::path relative) {
        DIR* dir = ::fdopendir(fd);
        if (!dir) {
            ::close(fd);
            ok = false;
            return true;
        }
        WalkFrame frame;
        frame.dir = dir;
        frame.relative = std::move(relative);
        if (!listFolder(dir, frame.names, foldersOnly)) {
            ::closedir(dir);
            ok = false;
            return true;
        }
        seen += frame.names.size();
        stack.push_back(std::move(frame));
        if (seen > bounds.maxEntries) {
            logError(root.string() + " holds more than " + std::to_string(bounds.maxEntries)
                     + " entries; it is not gone through.");
            return false;
        }
        return true;
    };
    bool going = enter(rootFd, fs::path());
    while (going && !stack.empty()) {
        WalkFrame& frame = stack.back();
        if (frame.next == frame.names.size()) {
            ::closedir(frame.dir);
            stack.pop_back();
            continue;
        }
        const auto& [name, dtype] = frame.names[frame.next++];
        TreeEntryType type = TreeEntryType::Other;
        switch (dtype) {
        case DT_DIR: type = TreeEntryType::Folder; break;
        case DT_REG: type = TreeEntryType::File; break;
        case DT_LNK: type = TreeEntryType::Link; break;
        case DT_UNKNOWN: {
            struct stat st {};
            if (::fstatat(::dirfd(frame.dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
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
        fs::path rel = frame.relative.empty() ? fs::path(name) : frame.relative / name;
        entries.push_back(TreeEntry{rel, type});
        if (type != TreeEntryType::Folder)
            continue;
        if (stack.size() >= bounds.maxDepth) {
            if (!saidTooDeep)
                logWarn("Not going into " + escapeForLog((root / rel).string()) + ": it lies "
                        + std::to_string(stack.size()) + " levels deep; it is left as it is, with what it holds.");
            saidTooDeep = true;
            continue;
        }
        const int child = ::openat(::dirfd(frame.dir), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (child < 0) {
            ok = false;
            continue;
        }
        going = enter(child, std::move(rel));
    }
    for (WalkFrame& frame : stack)
        ::closedir(frame.dir);
    return ok && going;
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

bool copyStateFileIfPresent(const fs::path& source, const fs::path& target, std::uint64_t maxBytes)
{
    const auto fail = [&](const std::string& why) {
        logWarn("Not copying " + source.string() + " to " + target.string() + ": " + why);
        return false;
    };
    // Opened without waiting and without following a link: a FIFO under the name is refused, not
    // waited on.
    const platform::UniqueFd in(::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (in.get() < 0)
        return errno == ENOENT ? true : fail(std::strerror(errno));
    struct stat st {};
    if (::fstat(in.get(), &st) != 0)
        return fail(std::strerror(errno));
    if (!S_ISREG(st.st_mode))
        return fail("not a regular file");
    const auto size = static_cast<std::uint64_t>(st.st_size);
    if (size > maxBytes)
        return fail("it claims " + std::to_string(size) + " bytes, more than such a file may hold ("
                    + std::to_string(maxBytes) + ")");
    createParentFolders(target);
    std::string error;
    // Only the parts that hold data are read and written; the rest of the copy stays a hole.
    const bool copied = platform::writeFileAtomically(
        target,
        [&](int out) {
            std::vector<char> buffer(1 << 16);
            off_t at = 0;
            const off_t end = static_cast<off_t>(size);
            while (at < end) {
                off_t data = ::lseek(in.get(), at, SEEK_DATA);
                if (data < 0) {
                    if (errno == ENXIO)
                        break; // a hole up to the end
                    data = at; // no hole information: everything is data
                }
                off_t hole = ::lseek(in.get(), data, SEEK_HOLE);
                if (hole < 0 || hole > end)
                    hole = end;
                for (off_t from = data; from < hole;) {
                    const std::size_t want = static_cast<std::size_t>(std::min<off_t>(hole - from, buffer.size()));
                    const ssize_t n = ::pread(in.get(), buffer.data(), want, from);
                    if (n < 0 && errno == EINTR)
                        continue;
                    if (n <= 0)
                        return false; // shrunk or unreadable meanwhile
                    for (std::size_t done = 0; done < static_cast<std::size_t>(n);) {
                        const ssize_t w = ::pwrite(out, buffer.data() + done, static_cast<std::size_t>(n) - done,
                                                   from + static_cast<off_t>(done));
                        if (w < 0 && errno == EINTR)
                            continue;
                        if (w <= 0)
                            return false;
                        done += static_cast<std::size_t>(w);
                    }
                    from += n;
                }
                at = hole;
            }
            return ::ftruncate(out, end) == 0;
        },
        &error);
    if (!copied)
        return fail(error.empty() ? std::string("cannot be copied") : error);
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

bool walkTree(const fs::path& root, std::vector<TreeEntry>& entries, const TreeWalkBounds& bounds)
{
    const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return fd >= 0 && walkFolder(fd, root, entries, false, bounds);
}

bool walkFolders(const fs::path& root, std::vector<TreeEntry>& entries, const TreeWalkBounds& bounds)
{
    const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return fd >= 0 && walkFolder(fd, root, entries, true, bounds);
}

std::string genericSlashes(const fs::path& path)
{
    std::string text = path.string();
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
}

} // namespace updater
