#include "platform/safe_remove.h"

#include "platform/folder_identity.h"
#include "platform/mount_points.h"
#include "platform/posix_file.h"
#include "platform/process.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <pwd.h>
#include <random>
#include <sys/stat.h>
#include <string_view>
#include <unistd.h>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace platform {

namespace {

constexpr const char* kSystemFolders[] = {
    "/bin", "/boot", "/dev", "/etc", "/home", "/lib", "/lib32", "/lib64", "/libx32", "/media", "/mnt",
    "/opt", "/proc", "/root", "/run", "/sbin", "/snap", "/srv", "/sys", "/tmp", "/usr", "/usr/bin",
    "/usr/include", "/usr/lib", "/usr/lib32", "/usr/lib64", "/usr/local", "/usr/local/bin",
    "/usr/local/lib", "/usr/local/share", "/usr/sbin", "/usr/share", "/var", "/var/lib", "/var/log",
    "/var/tmp",
};

bool fail(std::string* error, const std::string& text)
{
    if (error)
        *error = text;
    return false;
}

bool failErrno(std::string* error, const std::string& text, int err)
{
    return fail(error, text + ": " + std::strerror(err));
}

// The path with links and "."/".." resolved; empty when it does not exist.
fs::path realPath(const fs::path& path)
{
    char buffer[PATH_MAX];
    if (!::realpath(path.c_str(), buffer))
        return {};
    return fs::path(buffer);
}

// Where the entry at `path` lives or would be created: its nearest existing ancestor resolved,
// the rest (which cannot hold links, as it does not exist) appended, the last name kept as it is
// (a link stays the link).
fs::path resolvedLocation(const fs::path& path)
{
    const fs::path name = path.filename();
    if (name.empty() || name == "." || name == "..")
        return realPath(path);
    fs::path existing = path.has_parent_path() ? path.parent_path() : fs::path(".");
    fs::path rest;
    while (true) {
        if (fs::path real = realPath(existing); !real.empty())
            return (real / rest / name).lexically_normal();
        const fs::path last = existing.filename();
        if (last.empty() || last == "." || last == ".." || !existing.has_parent_path())
            return {};
        rest = rest.empty() ? last : last / rest;
        existing = existing.parent_path();
    }
}

// The folder as it is known on disk, also when it does not exist yet.
fs::path canonicalFolder(const fs::path& folder)
{
    if (fs::path real = realPath(folder); !real.empty())
        return real;
    std::error_code ec;
    fs::path weak = fs::weakly_canonical(fs::absolute(folder, ec), ec);
    return ec ? fs::path() : weak.lexically_normal();
}

bool isAncestorOrSelf(const fs::path& ancestor, const fs::path& path)
{
    auto a = ancestor.begin();
    auto p = path.begin();
    for (; a != ancestor.end(); ++a, ++p) {
        if (a->empty())
            continue; // a trailing separator
        if (p == path.end() || *a != *p)
            return false;
    }
    return true;
}

bool isStrictlyBelow(const fs::path& path, const fs::path& folder)
{
    return isAncestorOrSelf(folder, path) && path.lexically_normal() != folder.lexically_normal();
}

std::mutex& guardMutex()
{
    static std::mutex m;
    return m;
}

std::vector<fs::path>& guardedRoots()
{
    static std::vector<fs::path> roots = [] {
        std::vector<fs::path> initial;
        // Not realpath("/proc/self/exe"): once the running binary has been replaced, the link
        // reads "... (deleted)" and the folder would go unguarded.
        const fs::path self = currentExecutablePath();
        if (!self.empty()) {
            const fs::path folder = realPath(self.parent_path());
            if (!folder.empty())
                initial.push_back(folder);
        }
        return initial;
    }();
    return roots;
}

// The home folder of this process and of every account the password database names: another
// user's home is no more a folder to remove or replace than one's own.
std::vector<fs::path> homeFolders()
{
    std::vector<fs::path> homes;
    if (const char* home = std::getenv("HOME"); home && *home)
        homes.push_back(canonicalFolder(home));
    // The database's enumeration has one position per process, and its records one buffer:
    // removals on two threads take turns here.
    static std::mutex database;
    std::lock_guard lock(database);
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && *pw->pw_dir)
        homes.push_back(canonicalFolder(pw->pw_dir));
    ::setpwent();
    while (const passwd* pw = ::getpwent()) {
        if (pw->pw_dir && pw->pw_dir[0] == '/')
            homes.push_back(canonicalFolder(pw->pw_dir));
    }
    ::endpwent();
    return homes;
}

// The entries of an open folder with the type its listing gives (DT_UNKNOWN where the file
// system gives none), without "." and "..".
bool listEntries(int dirFd, std::vector<std::pair<std::string, unsigned char>>& entries)
{
    const int dup = ::fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
    if (dup < 0)
        return false;
    DIR* dir = ::fdopendir(dup);
    if (!dir) {
        ::close(dup);
        return false;
    }
    ::rewinddir(dir);
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..")
            entries.emplace_back(std::string(name), entry->d_type);
    }
    const int err = errno;
    ::closedir(dir);
    errno = err;
    return err == 0;
}

// Removes what the open folder holds, never crossing into a mount below it (another file system,
// or a bind mount of a folder or file of any disk): `device` is the device of the folder the
// removal began with. With `kept`, a mount point is left standing with what it holds (and so is
// every folder on the way to it) and named there; without, the removal stops at it. Gone through
// without recursion, one open folder per level, no deeper than kTreeMaxDepth levels: a deeper
// folder stops the removal (nothing below it is touched).
bool removeContents(int rootFd, dev_t device, const fs::path& shownRoot, std::string* error,
                    std::vector<fs::path>* kept)
{
    struct Level {
        UniqueFd owned{-1}; // the folders below the root; the root's descriptor is the caller's
        int fd = -1;
        std::string name; // in the level above
        fs::path shown;
        std::vector<std::pair<std::string, unsigned char>> entries;
        std::size_t next = 0;
        std::size_t keptBefore = 0;
    };
    std::vector<Level> stack;
    const auto enter = [&](int fd, bool owned, std::string name, fs::path shown) {
        Level level;
        if (owned)
            level.owned = UniqueFd(fd);
        level.fd = fd;
        level.name = std::move(name);
        level.shown = std::move(shown);
        level.keptBefore = kept ? kept->size() : 0;
        if (!listEntries(fd, level.entries))
            return failErrno(error, "cannot list " + level.shown.string(), errno);
        stack.push_back(std::move(level));
        return true;
    };
    if (!enter(rootFd, false, std::string(), shownRoot))
        return false;
    const auto mountPoint = [&](const fs::path& shown) {
        if (!kept)
            return fail(error, "refusing to remove across the mount point " + shown.string());
        kept->push_back(shown);
        return true;
    };
    while (!stack.empty()) {
        Level& level = stack.back();
        if (level.next == level.entries.size()) {
            const Level done = std::move(level);
            stack.pop_back();
            if (stack.empty())
                break;
            if (kept && kept->size() != done.keptBefore)
                continue; // the way to a mount point stays
            if (::unlinkat(stack.back().fd, done.name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
                return failErrno(error, "cannot remove " + done.shown.string(), errno);
            continue;
        }
        const int dirFd = level.fd;
        const auto& [name, listedType] = level.entries[level.next++];
        const fs::path shown = level.shown / name;
        // A file or link known from the listing goes without a status query; one that has become
        // a folder meanwhile refuses the unlink and is looked at again. A file mounted over
        // (EBUSY) is a mount point.
        if (listedType != DT_DIR && listedType != DT_UNKNOWN) {
            if (::unlinkat(dirFd, name.c_str(), 0) == 0 || errno == ENOENT)
                continue;
            if (errno == EBUSY) {
                if (!mountPoint(shown))
                    return false;
                continue;
            }
            if (errno != EISDIR && errno != EPERM)
                return failErrno(error, "cannot remove " + shown.string(), errno);
        }
        struct stat st {};
        if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT)
                continue;
            return failErrno(error, "cannot read " + shown.string(), errno);
        }
        if (S_ISDIR(st.st_mode)) {
            if (st.st_dev != device || isMountRootAt(dirFd, name.c_str())) {
                if (!mountPoint(shown))
                    return false;
                continue;
            }
            if (stack.size() >= kTreeMaxDepth)
                return fail(error, "refusing to remove " + shown.string() + ": it lies more than "
                                       + std::to_string(kTreeMaxDepth) + " levels deep");
            const int child = ::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child < 0)
                return failErrno(error, "cannot open " + shown.string(), errno);
            struct stat opened {};
            if (::fstat(child, &opened) != 0 || opened.st_dev != device) {
                ::close(child);
                if (!mountPoint(shown))
                    return false;
                continue;
            }
            const std::string childName = name; // `level` moves when the stack grows
            if (!enter(child, true, childName, shown))
                return false;
        } else if (::unlinkat(dirFd, name.c_str(), 0) != 0 && errno != ENOENT) {
            if (errno == EBUSY) {
                if (!mountPoint(shown))
                    return false;
                continue;
            }
            return failErrno(error, "cannot remove " + shown.string(), errno);
        }
    }
    return true;
}

std::string temporaryName(const std::string& name)
{
    static std::mt19937_64 rng{std::random_device{}()};
    static std::mutex rngMutex; // copies are made on several threads at once
    static const char chars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    const std::lock_guard lock(rngMutex);
    std::string suffix;
    for (int i = 0; i < 8; ++i)
        suffix.push_back(chars[rng() % (sizeof(chars) - 1)]);
    return "." + name + "." + suffix + ".tmp";
}


// Copies the file `name` of `srcDir` to `dstName` in `dstDir` through a temporary file and a
// rename, so that a link at the destination is replaced and a failure leaves the old file.
bool copyFileAt(int srcDir, const std::string& srcName, int dstDir, const std::string& dstName,
                const fs::path& shownSrc, const fs::path& shownDst, std::string* error)
{
    // Opened without waiting: a FIFO under the name would hold the copy until a writer came, before
    // it could be refused below. The flag changes nothing for reads of a regular file.
    UniqueFd in(::openat(srcDir, srcName.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (in.get() < 0)
        return failErrno(error, "cannot open " + shownSrc.string(), errno);
    struct stat st {};
    if (::fstat(in.get(), &st) != 0)
        return failErrno(error, "cannot read " + shownSrc.string(), errno);
    if (!S_ISREG(st.st_mode))
        return fail(error, "not a file: " + shownSrc.string());

    std::string tmp;
    int out = -1;
    for (int attempt = 0; attempt < 16 && out < 0; ++attempt) {
        tmp = temporaryName(dstName);
        out = ::openat(dstDir, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (out < 0 && errno != EEXIST)
            break;
    }
    if (out < 0)
        return failErrno(error, "cannot create a file beside " + shownDst.string(), errno);

    std::vector<char> buffer(1 << 16);
    int err = 0;
    std::string what;
    while (true) {
        const ssize_t n = ::read(in.get(), buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            err = errno;
            what = "cannot read " + shownSrc.string();
            break;
        }
        if (n == 0)
            break;
        if (!writeAll(out, buffer.data(), static_cast<std::size_t>(n))) {
            err = errno;
            what = "cannot write " + shownDst.string();
            break;
        }
    }
    if (err == 0 && ::fchmod(out, st.st_mode & 07777) != 0) {
        err = errno;
        what = "cannot set the mode of " + shownDst.string();
    }
    if (::close(out) != 0 && err == 0) {
        err = errno;
        what = "cannot write " + shownDst.string();
    }
    if (err == 0 && ::renameat(dstDir, tmp.c_str(), dstDir, dstName.c_str()) != 0) {
        err = errno;
        what = "cannot replace " + shownDst.string();
    }
    if (err != 0) {
        ::unlinkat(dstDir, tmp.c_str(), 0);
        return failErrno(error, what, err);
    }
    return true;
}

bool copyLinkAt(int srcDir, const std::string& name, int dstDir, const fs::path& shownSrc,
                const fs::path& shownDst, std::string* error)
{
    std::vector<char> target(PATH_MAX + 1);
    const ssize_t n = ::readlinkat(srcDir, name.c_str(), target.data(), target.size() - 1);
    if (n < 0)
        return failErrno(error, "cannot read link " + shownSrc.string(), errno);
    target[static_cast<std::size_t>(n)] = '\0';
    const std::string tmp = temporaryName(name);
    if (::symlinkat(target.data(), dstDir, tmp.c_str()) != 0)
        return failErrno(error, "cannot create link " + shownDst.string(), errno);
    if (::renameat(dstDir, tmp.c_str(), dstDir, name.c_str()) != 0) {
        const int err = errno;
        ::unlinkat(dstDir, tmp.c_str(), 0);
        return failErrno(error, "cannot replace " + shownDst.string(), err);
    }
    return true;
}

// Copies what the open folder `srcRoot` holds into the open folder `dstRoot`, without recursion,
// one pair of open folders per level, no deeper than kTreeMaxDepth levels.
bool copyContents(int srcRoot, int dstRoot, const fs::path& shownSrcRoot, const fs::path& shownDstRoot,
                  std::string* error)
{
    struct Level {
        UniqueFd ownedFrom{-1};
        UniqueFd ownedTo{-1};
        int from = -1;
        int to = -1;
        fs::path shownSrc;
        fs::path shownDst;
        std::vector<std::string> names;
        std::size_t next = 0;
    };
    std::vector<Level> stack;
    {
        Level root;
        root.from = srcRoot;
        root.to = dstRoot;
        root.shownSrc = shownSrcRoot;
        root.shownDst = shownDstRoot;
        if (!listFolderNames(srcRoot, root.names))
            return failErrno(error, "cannot list " + shownSrcRoot.string(), errno);
        stack.push_back(std::move(root));
    }
    while (!stack.empty()) {
        Level& level = stack.back();
        if (level.next == level.names.size()) {
            stack.pop_back();
            continue;
        }
        const std::string name = level.names[level.next++];
        const int srcDir = level.from;
        const int dstDir = level.to;
        const fs::path shownSrc = level.shownSrc / name;
        const fs::path shownDst = level.shownDst / name;
        struct stat st {};
        if (::fstatat(srcDir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT)
                continue;
            return failErrno(error, "cannot read " + shownSrc.string(), errno);
        }
        if (S_ISDIR(st.st_mode)) {
            if (stack.size() >= kTreeMaxDepth)
                return fail(error, "refusing to copy " + shownSrc.string() + ": it lies more than "
                                       + std::to_string(kTreeMaxDepth) + " levels deep");
            if (::mkdirat(dstDir, name.c_str(), (st.st_mode & 07777) | 0700) != 0 && errno != EEXIST)
                return failErrno(error, "cannot create " + shownDst.string(), errno);
            Level sub;
            sub.ownedFrom = UniqueFd(::openat(srcDir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (sub.ownedFrom.get() < 0)
                return failErrno(error, "cannot open " + shownSrc.string(), errno);
            sub.ownedTo = UniqueFd(::openat(dstDir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (sub.ownedTo.get() < 0)
                return failErrno(error, "not a folder: " + shownDst.string(), errno);
            sub.from = sub.ownedFrom.get();
            sub.to = sub.ownedTo.get();
            sub.shownSrc = shownSrc;
            sub.shownDst = shownDst;
            if (!listFolderNames(sub.from, sub.names))
                return failErrno(error, "cannot list " + shownSrc.string(), errno);
            stack.push_back(std::move(sub));
        } else if (S_ISREG(st.st_mode)) {
            if (!copyFileAt(srcDir, name, dstDir, name, shownSrc, shownDst, error))
                return false;
        } else if (S_ISLNK(st.st_mode)) {
            if (!copyLinkAt(srcDir, name, dstDir, shownSrc, shownDst, error))
                return false;
        }
        // Devices, FIFOs and sockets have no place in an installation or its backups.
    }
    return true;
}

} // namespace

void guardFolder(const fs::path& folder)
{
    const fs::path canonical = canonicalFolder(folder);
    if (canonical.empty())
        return;
    std::lock_guard lock(guardMutex());
    guardedRoots().push_back(canonical);
}

bool isGuardedFolder(const fs::path& folder)
{
    const fs::path canonical = canonicalFolder(folder);
    if (canonical.empty() || canonical == canonical.root_path())
        return true;
    // The same folder reached through a bind mount has another path but the same identity.
    const std::optional<FolderIdentity> identity = folderIdentity(canonical);
    const auto same = [&](const fs::path& guarded) {
        return canonical == guarded || (identity && folderIdentity(guarded) == identity);
    };
    if (same("/"))
        return true;
    for (const char* system : kSystemFolders) {
        if (same(fs::path(system)) || canonical == canonicalFolder(system))
            return true;
    }
    for (const fs::path& home : homeFolders()) {
        if (!home.empty() && same(home))
            return true;
    }
    std::vector<fs::path> roots;
    {
        std::lock_guard lock(guardMutex());
        roots = guardedRoots();
    }
    for (const fs::path& root : roots) {
        if (isAncestorOrSelf(canonical, root))
            return true;
        if (!identity)
            continue;
        for (fs::path above = root; !above.empty(); above = above.parent_path()) {
            if (folderIdentity(above) == identity)
                return true;
            if (above == above.root_path())
                break;
        }
    }
    return false;
}

std::vector<fs::path> guardedFoldersInside(const fs::path& folder)
{
    std::vector<fs::path> inside;
    const fs::path base = realPath(folder);
    if (base.empty())
        return inside;
    std::vector<fs::path> candidates = homeFolders();
    for (const char* system : kSystemFolders)
        candidates.push_back(canonicalFolder(system));
    {
        std::lock_guard lock(guardMutex());
        const std::vector<fs::path>& roots = guardedRoots();
        candidates.insert(candidates.end(), roots.begin(), roots.end());
    }
    for (const fs::path& candidate : candidates) {
        if (!candidate.empty() && isStrictlyBelow(candidate, base)
            && std::find(inside.begin(), inside.end(), candidate) == inside.end())
            inside.push_back(candidate);
    }
    return inside;
}

namespace {

// True when no mount point lies between `base` and `location` (both resolved, `location` below
// `base`): the entry itself may be one, the folders on the way to it may not.
bool noMountOnTheWay(const fs::path& location, const fs::path& base)
{
    for (fs::path above = location.parent_path(); isStrictlyBelow(above, base); above = above.parent_path()) {
        if (isMountRoot(above))
            return false;
    }
    return true;
}

} // namespace

bool isStrictlyInside(const fs::path& path, const fs::path& folder)
{
    const fs::path location = resolvedLocation(path);
    const fs::path base = realPath(folder);
    if (location.empty() || base.empty())
        return false;
    return isStrictlyBelow(location, base) && noMountOnTheWay(location, base);
}

FolderInterior::FolderInterior(const fs::path& folder) : folder_(folder), base_(realPath(folder)) {}

bool FolderInterior::contains(const fs::path& relative)
{
    const fs::path name = relative.filename();
    bool plain = !relative.empty() && relative.is_relative() && !name.empty();
    for (const fs::path& element : relative)
        plain = plain && element != "." && element != "..";
    if (!plain)
        return isStrictlyInside(folder_ / relative, folder_);
    if (base_.empty())
        return false;
    // The last element is never resolved, so the answer is the same for every name in a folder.
    const fs::path parent = relative.parent_path();
    const auto known = parents_.find(parent);
    if (known != parents_.end())
        return known->second;
    const fs::path location = resolvedLocation(folder_ / relative);
    const bool inside = !location.empty() && isStrictlyBelow(location, base_) && noMountOnTheWay(location, base_);
    parents_.emplace(parent, inside);
    return inside;
}

namespace {

bool removeTreeWith(const fs::path& target, const fs::path& container, std::vector<fs::path>* kept,
                    std::string* error)
{
    if (target.empty())
        return fail(error, "no path to remove");
    struct stat st {};
    if (::lstat(target.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return true;
        return failErrno(error, "cannot read " + target.string(), errno);
    }
    if (!container.empty() && !isStrictlyInside(target, container))
        return fail(error, "refusing to remove " + target.string() + ": not inside " + container.string());

    const bool mountPoint = isMountRoot(target);
    if (!S_ISDIR(st.st_mode)) {
        if (mountPoint) {
            if (!kept)
                return fail(error, "refusing to remove the mount point " + target.string());
            kept->push_back(target);
            return true;
        }
        if (::unlink(target.c_str()) != 0 && errno != ENOENT)
            return failErrno(error, "cannot remove " + target.string(), errno);
        return true;
    }
    if (isGuardedFolder(target))
        return fail(error, "refusing to remove the protected folder " + target.string());
    if (mountPoint && !kept)
        return fail(error, "refusing to remove the mount point " + target.string());

    UniqueFd dir(::open(target.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (dir.get() < 0)
        return failErrno(error, "cannot open " + target.string(), errno);
    struct stat opened {};
    if (::fstat(dir.get(), &opened) != 0 || opened.st_dev != st.st_dev || opened.st_ino != st.st_ino)
        return fail(error, "folder changed while it was being removed: " + target.string());
    const std::size_t keptBefore = kept ? kept->size() : 0;
    if (!removeContents(dir.get(), opened.st_dev, target, error, kept))
        return false;
    if (mountPoint) {
        kept->push_back(target);
        return true;
    }
    if (kept && kept->size() != keptBefore)
        return true; // the way to a mount point stays
    if (::rmdir(target.c_str()) != 0 && errno != ENOENT)
        return failErrno(error, "cannot remove " + target.string(), errno);
    return true;
}

} // namespace

bool removeTree(const fs::path& target, const fs::path& container, std::string* error)
{
    return removeTreeWith(target, container, nullptr, error);
}

bool removeTreeKeepingMounts(const fs::path& target, const fs::path& container, std::vector<fs::path>* kept,
                             std::string* error)
{
    std::vector<fs::path> own;
    return removeTreeWith(target, container, kept ? kept : &own, error);
}

bool copyFile(const fs::path& source, const fs::path& destination, std::string* error)
{
    const fs::path srcParent = source.has_parent_path() ? source.parent_path() : fs::path(".");
    const fs::path dstParent = destination.has_parent_path() ? destination.parent_path() : fs::path(".");
    if (source.filename().empty() || destination.filename().empty())
        return fail(error, "no file name in " + source.string() + " or " + destination.string());
    UniqueFd from(::open(srcParent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (from.get() < 0)
        return failErrno(error, "cannot open " + srcParent.string(), errno);
    UniqueFd to(::open(dstParent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (to.get() < 0)
        return failErrno(error, "cannot open " + dstParent.string(), errno);
    return copyFileAt(from.get(), source.filename().string(), to.get(), destination.filename().string(), source,
                      destination, error);
}

bool copyTree(const fs::path& source, const fs::path& destination, std::string* error)
{
    struct stat st {};
    if (::lstat(source.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return fail(error, "not a folder: " + source.string());
    if (isGuardedFolder(source))
        return fail(error, "refusing to copy the protected folder " + source.string());
    if (isGuardedFolder(destination))
        return fail(error, "refusing to copy into the protected folder " + destination.string());
    const fs::path realSource = realPath(source);
    const fs::path realDestination = canonicalFolder(destination);
    if (realSource.empty() || realDestination.empty() || isAncestorOrSelf(realSource, realDestination))
        return fail(error, "refusing to copy " + source.string() + " into itself");

    std::error_code ec;
    fs::create_directories(destination, ec);
    UniqueFd from(::open(source.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (from.get() < 0)
        return failErrno(error, "cannot open " + source.string(), errno);
    UniqueFd to(::open(destination.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (to.get() < 0)
        return failErrno(error, "not a folder: " + destination.string(), errno);
    return copyContents(from.get(), to.get(), source, destination, error);
}

bool listFolderNames(int dirFd, std::vector<std::string>& names)
{
    std::vector<std::pair<std::string, unsigned char>> entries;
    const bool listed = listEntries(dirFd, entries);
    const int err = errno;
    for (auto& entry : entries)
        names.push_back(std::move(entry.first));
    std::sort(names.begin(), names.end());
    errno = err;
    return listed;
}

} // namespace platform
