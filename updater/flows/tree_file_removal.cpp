#include "updater/flows/tree_file_removal.h"

#include "platform/mount_points.h"
#include "platform/safe_remove.h"
#include "updater/flows/few_threads.h"
#include "updater/transfer/file_utilities.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>

namespace updater {

namespace {

// A queue of open folders, emptied of their files by a few threads; the subfolders each one
// holds are queued as they are met, down to the depth a walk goes and up to the entries it takes
// (what lies beyond is left to removeTree, which reports it).
class FileRemover {
public:
    explicit FileRemover(dev_t device) : device_(device) {}

    void run(int rootFd)
    {
        queue_.push_back({rootFd, 0});
        runOnFewThreads([this] { work(); });
    }

private:
    void work()
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [this] { return !queue_.empty() || busy_ == 0; });
            if (queue_.empty())
                break; // nothing queued and nobody left to queue more
            const Folder folder = queue_.front();
            queue_.pop_front();
            ++busy_;
            lock.unlock();
            emptyOne(folder);
            lock.lock();
            --busy_;
            changed_.notify_all();
        }
        changed_.notify_all();
    }

    // An open folder and how many levels below the root it lies.
    struct Folder {
        int fd;
        std::size_t depth;
    };

    // Removes the files and links of one open folder (closed here) and queues its subfolders.
    void emptyOne(const Folder& folder)
    {
        DIR* dir = ::fdopendir(folder.fd);
        if (!dir) {
            ::close(folder.fd);
            return;
        }
        const int fd = ::dirfd(dir);
        while (const dirent* entry = ::readdir(dir)) {
            const char* name = entry->d_name;
            if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
                continue;
            if (seen_.fetch_add(1, std::memory_order_relaxed) >= kTreeWalkMaxEntries)
                break;
            if (entry->d_type != DT_DIR && entry->d_type != DT_UNKNOWN) {
                // A file mounted over refuses (EBUSY) and stays, as does anything else that
                // cannot go: removeTree meets it again.
                ::unlinkat(fd, name, 0);
                continue;
            }
            struct stat st {};
            if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            if (!S_ISDIR(st.st_mode)) {
                ::unlinkat(fd, name, 0);
                continue;
            }
            if (st.st_dev != device_ || platform::isMountRootAt(fd, name) || folder.depth + 1 >= kTreeWalkMaxDepth)
                continue;
            const int child = ::openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child < 0)
                continue;
            struct stat opened {};
            if (::fstat(child, &opened) != 0 || opened.st_dev != st.st_dev || opened.st_ino != st.st_ino) {
                ::close(child);
                continue;
            }
            const std::lock_guard lock(mutex_);
            queue_.push_back({child, folder.depth + 1});
            changed_.notify_one();
        }
        ::closedir(dir);
    }

    const dev_t device_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Folder> queue_;
    unsigned busy_ = 0;
    std::atomic<std::size_t> seen_{0};
};

} // namespace

void removeFilesBelow(const std::filesystem::path& root, const std::filesystem::path& container)
{
    struct stat st {};
    if (::lstat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || !platform::isStrictlyInside(root, container)
        || platform::isGuardedFolder(root) || platform::isMountRoot(root))
        return;
    const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || opened.st_dev != st.st_dev || opened.st_ino != st.st_ino) {
        ::close(fd);
        return;
    }
    FileRemover(st.st_dev).run(fd);
}

} // namespace updater
