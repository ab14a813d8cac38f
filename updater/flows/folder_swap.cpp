#include "updater/flows/folder_swap.h"

#include "platform/mount_points.h"
#include "platform/posix_file.h"
#include "platform/product_folder_rule.h"
#include "updater/app/log.h"
#include "updater/flows/few_threads.h"
#include "updater/flows/product_dir.h"
#include "updater/flows/tree_file_removal.h"
#include "updater/manifest/safe_relative_path.h"
#include "updater/transfer/file_utilities.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace updater {

namespace {

// Why the open folder `rootFd` (closed here) cannot be carried into a copy of the product folder:
// what a copy would lose or what the exchange would move. Empty when nothing. Gone through without
// recursion, one open folder per level: a folder nested deeper than a walk goes, or more entries
// than it takes, is a reason too (in place, the user's deep folder stays as it is, unwalked).
std::string whatACopyWouldLose(int rootFd, dev_t device, const fs::path& shown)
{
    struct Level {
        DIR* dir;
        std::string name; // in the level above; empty for the product folder
    };
    std::vector<Level> stack;
    std::size_t seen = 0;
    // The deepest open folder and an entry of it, for a message.
    const auto folderPath = [&] {
        fs::path path = shown;
        for (std::size_t n = 1; n < stack.size(); ++n)
            path /= stack[n].name;
        return path;
    };
    const auto pathOf = [&](const char* name) { return folderPath() / name; };
    std::string reason;
    if (DIR* root = ::fdopendir(rootFd)) {
        stack.push_back({root, std::string()});
    } else {
        ::close(rootFd);
        return "cannot read " + shown.string();
    }
    while (reason.empty() && !stack.empty()) {
        DIR* dir = stack.back().dir;
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (!entry) {
            if (errno != 0) {
                reason = "cannot read all of " + folderPath().string();
                break;
            }
            ::closedir(dir);
            stack.pop_back();
            continue;
        }
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        if (++seen > kTreeWalkMaxEntries) {
            reason = "it holds more than " + std::to_string(kTreeWalkMaxEntries) + " entries";
            break;
        }
        const unsigned char type = entry->d_type;
        if (type == DT_REG)
            continue; // linked into the copy, owner and all
        struct stat st {};
        if (::fstatat(::dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            reason = "cannot read " + pathOf(name).string();
            break;
        }
        if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
            reason = "a FIFO, socket or device is there: " + pathOf(name).string();
            break;
        }
        // A folder or link of the copy is made anew, by this process's user.
        if (!S_ISREG(st.st_mode) && (st.st_uid != ::geteuid() || st.st_gid != ::getegid())) {
            reason = "another user's entry is there: " + pathOf(name).string();
            break;
        }
        if (!S_ISDIR(st.st_mode))
            continue;
        if (st.st_dev != device || platform::isMountRootAt(::dirfd(dir), name)) {
            reason = "something is mounted at " + pathOf(name).string();
            break;
        }
        if (stack.size() >= kTreeWalkMaxDepth) {
            reason = "a folder lies " + std::to_string(stack.size()) + " levels deep or more: "
                     + escapeForLog(pathOf(name).string());
            break;
        }
        const int child = ::openat(::dirfd(dir), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        DIR* sub = child < 0 ? nullptr : ::fdopendir(child);
        if (!sub) {
            if (child >= 0)
                ::close(child);
            reason = "cannot read " + pathOf(name).string();
            break;
        }
        stack.push_back({sub, name});
    }
    for (Level& level : stack)
        ::closedir(level.dir);
    return reason;
}

// One folder of the tree being filled: the source and the copy, both open.
struct FolderPair {
    int from = -1;
    int to = -1;
    fs::path shownFrom; // for messages
    fs::path shownTo;
    std::size_t depth = 0; // levels below the product folder
};

// Fills a folder with the tree of another, names taken relative to open folders so that no path
// is resolved again per entry. The folders of the tree are filled on a few threads: a link is one
// cheap call, and tens of thousands of them in a row are most of an update's time beside the
// hashing of the folder; the links of different folders are independent.
class TreeLinker {
public:
    explicit TreeLinker(dev_t device) : device_(device) {}

    // Fills `to` with the tree of `from` (both closed here); false when anything could not be
    // made (logged).
    bool fill(int from, int to, const fs::path& shownFrom, const fs::path& shownTo)
    {
        queue_.push_back({from, to, shownFrom, shownTo});
        runOnFewThreads([this] { work(); });
        // Folders never reached after a failure.
        for (const FolderPair& left : queue_) {
            ::close(left.from);
            ::close(left.to);
        }
        queue_.clear();
        return !failed_;
    }

private:
    void work()
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [this] { return failed_ || !queue_.empty() || busy_ == 0; });
            if (failed_ || queue_.empty())
                break; // failed, or nothing queued and nobody left to queue more
            FolderPair folder = std::move(queue_.front());
            queue_.pop_front();
            ++busy_;
            lock.unlock();
            const bool ok = fillOne(folder);
            lock.lock();
            --busy_;
            if (!ok)
                failed_ = true;
            changed_.notify_all();
        }
        changed_.notify_all();
    }

    void queue(FolderPair folder)
    {
        const std::lock_guard lock(mutex_);
        queue_.push_back(std::move(folder));
        changed_.notify_one();
    }

    // The entries of one folder; its subfolders are made here and queued. Closes both folders.
    bool fillOne(const FolderPair& folder)
    {
        const int from = folder.from;
        const int to = folder.to;
        const fs::path& shownFrom = folder.shownFrom;
        const fs::path& shownTo = folder.shownTo;
        DIR* dir = ::fdopendir(from);
        if (!dir) {
            logWarn("Cannot read all of " + shownFrom.string() + ": " + std::strerror(errno));
            ::close(from);
            ::close(to);
            return false;
        }
        bool ok = true;
        errno = 0;
        while (const dirent* entry = ::readdir(dir)) {
            const char* name = entry->d_name;
            if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
                continue;
            unsigned char type = entry->d_type;
            struct stat st {};
            // A folder's mode is needed anyway; a file or link is known from the listing.
            if (type == DT_DIR || type == DT_UNKNOWN) {
                if (::fstatat(from, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                    logWarn("Cannot read " + (shownFrom / name).string() + ": " + std::strerror(errno));
                    ok = false;
                    break;
                }
                type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : S_ISLNK(st.st_mode) ? DT_LNK : DT_UNKNOWN;
            }
            bool made = true; // no special files in a product folder
            if (type == DT_DIR && st.st_dev != device_) {
                // Another file system mounted inside: its files cannot be linked, and the exchange
                // would leave them behind in the old folder that is then removed.
                logWarn("A file system is mounted inside the product folder: " + (shownFrom / name).string());
                ok = false;
                break;
            }
            if (type == DT_DIR && folder.depth + 1 >= kTreeWalkMaxDepth) {
                // Checked before the fill began (reasonToChangeInPlace): one made deeper since is
                // not followed down; the folder is changed in place instead.
                logWarn("A folder lies too deep in the product folder: " + escapeForLog((shownFrom / name).string()));
                ok = false;
                break;
            }
            if (type == DT_DIR) {
                // The mode exactly as it was, whatever the umask.
                made = ::mkdirat(to, name, 0700) == 0 && ::fchmodat(to, name, st.st_mode & 07777, 0) == 0;
                if (made) {
                    const int childFrom = ::openat(from, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                    const int childTo =
                        childFrom < 0 ? -1 : ::openat(to, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                    if (childFrom < 0 || childTo < 0) {
                        logWarn("Cannot read all of " + (shownFrom / name).string() + ": " + std::strerror(errno));
                        if (childFrom >= 0)
                            ::close(childFrom);
                        ok = false;
                        break;
                    }
                    queue({childFrom, childTo, shownFrom / name, shownTo / name, folder.depth + 1});
                }
            } else if (type == DT_LNK) {
                std::vector<char> target(PATH_MAX + 1);
                const ssize_t n = ::readlinkat(from, name, target.data(), target.size() - 1);
                if (n >= 0)
                    target[static_cast<std::size_t>(n)] = '\0';
                made = n >= 0 && ::symlinkat(target.data(), to, name) == 0;
            } else if (type == DT_REG) {
                // The package replaces a file by renaming a new one over it, so a shared link never
                // changes the file the product folder still holds. A copy would be this user's: one
                // of another user is not copied (the folder is then changed in place).
                made = ::linkat(from, name, to, name, 0) == 0
                       || (::fstatat(from, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_uid == ::geteuid()
                           && st.st_gid == ::getegid() && copyFileCreatingParents(shownFrom / name, shownTo / name));
            }
            if (!made) {
                logWarn("Cannot prepare " + (shownTo / name).string() + ": " + std::strerror(errno));
                ok = false;
                break;
            }
            // Another folder failed: the whole fill is given up, so this one need not go on.
            if (failed_.load(std::memory_order_relaxed)) {
                ok = false;
                break;
            }
            errno = 0;
        }
        if (ok && errno != 0) {
            logWarn("Cannot read all of " + shownFrom.string() + ": " + std::strerror(errno));
            ok = false;
        }
        ::closedir(dir);
        ::close(to);
        return ok;
    }

    const dev_t device_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<FolderPair> queue_;
    unsigned busy_ = 0;
    std::atomic<bool> failed_{false};
};

} // namespace

fs::path nextReleaseFolder(const fs::path& productDir)
{
    const fs::path dir = normalProductDir(productDir);
    return dir.parent_path() / ("." + dir.filename().string() + ".v3-next");
}

fs::path previousReleaseFolder(const fs::path& productDir)
{
    const fs::path dir = normalProductDir(productDir);
    return dir.parent_path() / ("." + dir.filename().string() + ".v3-previous");
}

std::string reasonToChangeInPlace(const fs::path& productDir)
{
    struct stat root {};
    if (::lstat(productDir.c_str(), &root) != 0 || !S_ISDIR(root.st_mode))
        return {};
    // A mounted product folder cannot be exchanged, and its sibling lies on another device.
    if (platform::isMountPoint(productDir))
        return "the product folder is a mount point";
    // The exchange would carry a mount inside along with the old release, to be removed with it.
    if (const auto mounts = platform::mountPointsBelow(productDir); !mounts.empty())
        return "something is mounted at " + mounts.front().string();
    if (root.st_uid != ::geteuid() || root.st_gid != ::getegid())
        return "the product folder belongs to another user";
    const int dir = ::open(productDir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0)
        return "cannot read " + productDir.string();
    return whatACopyWouldLose(dir, root.st_dev, productDir);
}

void settleReleaseFolders(const fs::path& productDir)
{
    const fs::path dir = normalProductDir(productDir);
    if (dir.empty() || !dir.has_parent_path())
        return;
    const auto isPlainFolder = [](const fs::path& path) {
        struct stat st {};
        return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    };
    const fs::path aside = previousReleaseFolder(dir);
    if (platform::entryExists(aside)) {
        if (!isPlainFolder(aside)) {
            logWarn("Leaving alone what is not a folder: " + aside.string());
        } else if (!platform::entryExists(dir)) {
            // Killed between the two renames of an exchange without RENAME_EXCHANGE: the folder
            // aside is the whole installation the state still names.
            logWarn("Putting back the product folder that an interrupted run moved aside: " + dir.string());
            if (::rename(aside.c_str(), dir.c_str()) != 0)
                logError("Cannot put back " + aside.string() + ": " + std::strerror(errno));
        } else if (removeTree(aside, aside.parent_path())) {
            logInfo("Removed the folder an interrupted run left aside: " + aside.string());
        }
    }
    const fs::path next = nextReleaseFolder(dir);
    if (platform::entryExists(next) && removeTree(next, next.parent_path()))
        logInfo("Removed the folder an interrupted run left: " + next.string());
}

bool prepareNextReleaseFolder(const fs::path& productDir, const fs::path& next)
{
    if (const std::string reason = reasonToChangeInPlace(productDir); !reason.empty()) {
        logInfo("The product folder is changed in place (" + reason + "): " + productDir.string());
        return false;
    }
    std::error_code ec;
    settleReleaseFolders(productDir);
    if (fs::exists(fs::symlink_status(next, ec))) {
        logWarn("Cannot remove the leftover folder " + next.string());
        return false;
    }
    struct stat root {};
    const bool hasProduct = ::lstat(productDir.c_str(), &root) == 0 && S_ISDIR(root.st_mode);
    if (::mkdir(next.c_str(), 0700) != 0) {
        logWarn("Cannot create " + next.string() + ": " + std::strerror(errno));
        return false;
    }
    ::chmod(next.c_str(), hasProduct ? (root.st_mode & 07777) : 0755);
    if (!hasProduct)
        return true;
    const int from = ::open(productDir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const int to = from < 0 ? -1 : ::open(next.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const bool filled = to >= 0 && TreeLinker(root.st_dev).fill(from, to, productDir, next);
    if (from < 0 || to < 0) {
        logWarn("Cannot read all of " + productDir.string() + ": " + std::strerror(errno));
        if (from >= 0)
            ::close(from);
    }
    if (!filled) {
        removeTree(next, next.parent_path());
        return false;
    }
    return true;
}

bool exchangeReleaseFolders(const fs::path& next, const fs::path& productDir)
{
    if (!platform::entryExists(productDir))
        return ::rename(next.c_str(), productDir.c_str()) == 0;
    if (::renameat2(AT_FDCWD, next.c_str(), AT_FDCWD, productDir.c_str(), RENAME_EXCHANGE) == 0)
        return true;
    if (errno == EINVAL || errno == ENOSYS) {
        // A file system without the exchange: two renames; prepareNextReleaseFolder puts the old
        // folder back when a run dies between them.
        const fs::path aside = previousReleaseFolder(productDir);
        if (::rename(productDir.c_str(), aside.c_str()) != 0)
            return false;
        if (::rename(next.c_str(), productDir.c_str()) != 0) {
            ::rename(aside.c_str(), productDir.c_str());
            return false;
        }
        // The old release takes the sibling's place, as after an exchange (a leftover is
        // removed by the next prepareNextReleaseFolder).
        ::rename(aside.c_str(), next.c_str());
        return true;
    }
    logError("Cannot exchange " + next.string() + " with " + productDir.string() + ": " + std::strerror(errno));
    return false;
}

ReleaseFolderRemoval::ReleaseFolderRemoval(const fs::path& folder)
{
    const auto remove = [folder] {
        // Its files first, on a few threads: the folders that are left then go in one pass.
        removeFilesBelow(folder, folder.parent_path());
        removeTree(folder, folder.parent_path());
    };
    try {
        thread_ = std::jthread(remove);
    } catch (const std::system_error&) {
        remove(); // no thread to be had: removed here and now
    }
}

ReleaseFolderRemoval::~ReleaseFolderRemoval()
{
    if (thread_.joinable())
        thread_.join();
}

} // namespace updater
