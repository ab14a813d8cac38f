#pragma once
// Digests of installed files taken ahead of the object plan, by a CPU that would otherwise wait
// while the new release's manifest is fetched and parsed. A digest stands for a file only while
// the file is the one it was taken from, unchanged: same device, inode, size, modification and
// change times, with the change time older than the moment the reading began. A write after that
// moment sets the change time to that moment or later (unless the clock itself is set back), and
// no call sets a change time of one's choosing.
#include "updater/transfer/sha256.h"

#include <atomic>
#include <cstdint>
#include <string_view>
#include <sys/stat.h>
#include <vector>

namespace updater {

struct FileIdentity {
    unsigned long long device = 0, inode = 0, size = 0;
    long long modified = 0, changed = 0; // nanoseconds since the epoch
    bool operator==(const FileIdentity&) const = default;
};

FileIdentity fileIdentityOf(const struct stat& status);

// Whether a digest taken of a file that had the identity `taken`, read from `readingStarted` on
// (nanoseconds of the coarse real-time clock, the one file times are taken from), still stands for
// a file that has the identity `now`.
bool digestStillHolds(const FileIdentity& taken, long long readingStarted, const FileIdentity& now);

class KnownFileDigests {
public:
    // Reads and hashes the regular files at `relativePaths` below the folder open as `folder`, in
    // their order, until `stop` is set. A link, a FIFO or anything else but a regular file is left
    // unread; so is a file on another device than the folder, and one too large to be given up
    // quickly when `stop` comes.
    void hashAhead(int folder, const std::vector<std::string_view>& relativePaths, const std::atomic<bool>& stop);

    // The digest of the open file whose status is `now`, when one was taken of it and still holds.
    const Sha256Digest* find(const struct stat& now) const;

    std::size_t size() const { return entries_.size(); }

private:
    struct Entry {
        FileIdentity identity;
        long long readingStarted = 0;
        Sha256Digest digest {};
    };
    std::vector<Entry> entries_; // by device and inode
};

} // namespace updater
