#pragma once
// What tells one write of a job file from another without reading it: the file's identity, size
// and modification time. Writers of job files replace the file by renaming a new one over it (a
// new inode), so a stamp that is still the same means nobody has written the file since; one that
// differs means a later write. The launcher and the updater compare job files by this one stamp.
#include <cstdint>
#include <filesystem>
#include <optional>

namespace platform {

struct JobFileStamp {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t modifiedSec = 0;
    std::int64_t modifiedNsec = 0;
    std::uint64_t size = 0;
    bool operator==(const JobFileStamp&) const = default;
};

// The stamp of the file at the path (a link is followed); empty when there is none.
std::optional<JobFileStamp> jobFileStamp(const std::filesystem::path& path);
// The stamp of an open file, e.g. of a new job file before it is renamed into place (a rename
// keeps identity, time and size); empty when it cannot be read.
std::optional<JobFileStamp> jobFileStampOf(int fd);

} // namespace platform
