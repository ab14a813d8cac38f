/*
 * Builds job file stamps from stat() on a path or fstat() on a descriptor, through one conversion
 * so both kinds compare equal for the same unchanged file.
 */
#include "platform/job_file_stamp.h"

#include <sys/stat.h>

namespace platform {

namespace {

JobFileStamp stampOf(const struct stat& st)
{
    // Values follow the field order of JobFileStamp; swapped neighbours of one type would compile
    // unnoticed.
    return JobFileStamp{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                        static_cast<std::int64_t>(st.st_mtim.tv_sec), static_cast<std::int64_t>(st.st_mtim.tv_nsec),
                        static_cast<std::uint64_t>(st.st_size)};
}

} // namespace

std::optional<JobFileStamp> jobFileStamp(const std::filesystem::path& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    return stampOf(st);
}

std::optional<JobFileStamp> jobFileStampOf(int fd)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return std::nullopt;
    return stampOf(st);
}

} // namespace platform
