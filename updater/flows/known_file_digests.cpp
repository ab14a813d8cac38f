#include "updater/flows/known_file_digests.h"

#include "platform/posix_file.h"

#include <algorithm>
#include <fcntl.h>
#include <string>
#include <time.h>

namespace updater {

namespace {

// A file read ahead is read whole before `stop` is looked at again: 16 MiB take about 10 ms.
constexpr off_t kLargestReadAhead = 16 * 1024 * 1024;

long long nanoseconds(const timespec& time)
{
    return static_cast<long long>(time.tv_sec) * 1000000000LL + time.tv_nsec;
}

bool identityBefore(const FileIdentity& a, const FileIdentity& b)
{
    return a.device != b.device ? a.device < b.device : a.inode < b.inode;
}

} // namespace

FileIdentity fileIdentityOf(const struct stat& status)
{
    return FileIdentity{static_cast<unsigned long long>(status.st_dev), static_cast<unsigned long long>(status.st_ino),
                        static_cast<unsigned long long>(status.st_size), nanoseconds(status.st_mtim),
                        nanoseconds(status.st_ctim)};
}

bool digestStillHolds(const FileIdentity& taken, long long readingStarted, const FileIdentity& now)
{
    // A change time equal to the start or later may belong to a write made while the file was read.
    return taken == now && taken.changed < readingStarted;
}

void KnownFileDigests::hashAhead(int folder, const std::vector<std::string_view>& relativePaths,
                                 const std::atomic<bool>& stop)
{
    struct stat root {};
    if (::fstat(folder, &root) != 0)
        return;
    std::string name;
    for (const std::string_view path : relativePaths) {
        if (stop.load(std::memory_order_relaxed))
            break;
        timespec started {};
        if (::clock_gettime(CLOCK_REALTIME_COARSE, &started) != 0)
            break;
        name.assign(path);
        // Opened as the plan opens its files: a link is not followed, a FIFO does not hold the open.
        const platform::UniqueFd fd(::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat before {};
        if (fd.get() < 0 || ::fstat(fd.get(), &before) != 0 || !S_ISREG(before.st_mode)
            || before.st_dev != root.st_dev || before.st_size > kLargestReadAhead)
            continue;
        const std::optional<Sha256Digest> digest =
            sha256DigestOfDescriptor(fd.get(), static_cast<std::uint64_t>(before.st_size));
        struct stat after {};
        if (!digest || ::fstat(fd.get(), &after) != 0)
            continue;
        const FileIdentity identity = fileIdentityOf(before);
        const long long readingStarted = nanoseconds(started);
        // Changed while it was read, or too recently to tell: the plan reads it again.
        if (!digestStillHolds(identity, readingStarted, fileIdentityOf(after)))
            continue;
        entries_.push_back(Entry{identity, readingStarted, *digest});
    }
    std::sort(entries_.begin(), entries_.end(),
              [](const Entry& a, const Entry& b) { return identityBefore(a.identity, b.identity); });
}

const Sha256Digest* KnownFileDigests::find(const struct stat& now) const
{
    const FileIdentity identity = fileIdentityOf(now);
    const auto it = std::lower_bound(entries_.begin(), entries_.end(), identity,
                                     [](const Entry& e, const FileIdentity& key) { return identityBefore(e.identity, key); });
    if (it == entries_.end() || it->identity.device != identity.device || it->identity.inode != identity.inode)
        return nullptr;
    return digestStillHolds(it->identity, it->readingStarted, identity) ? &it->digest : nullptr;
}

} // namespace updater
