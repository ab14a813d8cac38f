/*
 * Remembers the last stamp read together with the path and the file's identity, and calls the
 * reader again when either differs. It holds one entry, so alternating between two paths reads
 * each time.
 */
#include "platform/version_stamp_cache.h"

#include "platform/version_stamp.h"

namespace platform {

VersionStampCache::VersionStampCache(Reader reader)
    : reader_(reader ? std::move(reader) : Reader(&readVersionStamp))
{
}

bool VersionStampCache::same(const Identity& a, const Identity& b)
{
    // The change time also catches a rewrite whose modification time was set back afterwards.
    return a.device == b.device && a.inode == b.inode && a.size == b.size
        && a.modified.tv_sec == b.modified.tv_sec && a.modified.tv_nsec == b.modified.tv_nsec
        && a.changed.tv_sec == b.changed.tv_sec && a.changed.tv_nsec == b.changed.tv_nsec;
}

std::optional<std::string> VersionStampCache::read(const std::filesystem::path& file)
{
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        identity_.reset();
        stamp_.reset();
        return std::nullopt;
    }
    const Identity now{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
    // An empty stamp is a stored answer too: a file without one is not read again until it
    // changes.
    if (identity_ && path_ == file && same(*identity_, now))
        return stamp_;
    // Taken before the read: a change while reading makes the next call read again.
    stamp_ = reader_(file);
    path_ = file;
    identity_ = now;
    return stamp_;
}

} // namespace platform
