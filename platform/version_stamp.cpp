#include "platform/version_stamp.h"

#include "platform/posix_file.h"
#include "platform/version_stamp_section.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

// The prefix, four parts of five digits, three dots and the NUL.
constexpr std::size_t kLongestStamp = 23 + 4 * 5 + 3 + 1;
// The scan reads the file in pieces of this size.
constexpr std::size_t kScanChunk = 1024 * 1024;

// "a", "a.b", "a.b.c" or "a.b.c.d"; each part 1..5 digits.
std::optional<std::string> parseVersionAt(const char* p, const char* end)
{
    std::string out;
    int parts = 0;
    while (p < end) {
        int digits = 0;
        while (p < end && *p >= '0' && *p <= '9') {
            out.push_back(*p++);
            if (++digits > 5)
                return std::nullopt;
        }
        if (digits == 0)
            return std::nullopt;
        ++parts;
        if (p < end && *p == '.' && parts < 4) {
            out.push_back(*p++);
            continue;
        }
        break;
    }
    // The stamp is a C string: it must end right after the version.
    if (parts == 0 || p >= end || *p != '\0')
        return std::nullopt;
    return out;
}

// Reads up to size bytes at offset; the count read, or -1 on an error.
ssize_t readSome(int fd, char* buffer, std::size_t size, std::uint64_t offset)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, buffer + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

std::optional<std::string> readSection(int fd, const ElfSectionLookup& section)
{
    std::vector<char> bytes(static_cast<std::size_t>(section.size));
    if (readSome(fd, bytes.data(), bytes.size(), section.offset) != static_cast<ssize_t>(bytes.size()))
        return std::nullopt;
    return findVersionStamp(bytes.data(), bytes.size());
}

// The whole file in pieces. The last bytes of each piece are kept in front of the next, so a stamp
// that a piece cuts is seen whole in the next one.
std::optional<std::string> scanFile(int fd, std::uint64_t fileSize)
{
    if (fileSize > kVersionStampMaxScanBytes)
        return std::nullopt;
    const std::size_t piece = fileSize < kScanChunk ? static_cast<std::size_t>(fileSize) : kScanChunk;
    std::vector<char> buffer(kLongestStamp + piece);
    std::size_t kept = 0;
    std::uint64_t offset = 0;
    while (offset < fileSize) {
        const ssize_t n = readSome(fd, buffer.data() + kept, piece, offset);
        if (n <= 0)
            return std::nullopt;
        offset += static_cast<std::uint64_t>(n);
        const std::size_t filled = kept + static_cast<std::size_t>(n);
        if (auto v = findVersionStamp(buffer.data(), filled))
            return v;
        kept = filled < kLongestStamp - 1 ? filled : kLongestStamp - 1;
        std::memmove(buffer.data(), buffer.data() + filled - kept, kept);
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> findVersionStamp(const char* data, std::size_t size)
{
    const std::size_t prefixLen = std::strlen(kVersionStampPrefix);
    if (size < prefixLen) // also keeps a null data pointer out of the arithmetic below
        return std::nullopt;
    const char* end = data + size;
    const char* p = data;
    while (p + prefixLen <= end) {
        const void* hit = memmem(p, static_cast<std::size_t>(end - p), kVersionStampPrefix, prefixLen);
        if (!hit)
            return std::nullopt;
        const char* at = static_cast<const char*>(hit);
        if (auto v = parseVersionAt(at + prefixLen, end))
            return v;
        p = at + 1;
    }
    return std::nullopt;
}

std::optional<std::string> readVersionStamp(const std::filesystem::path& file)
{
    // Non-blocking, so that a FIFO at the path cannot hold the caller.
    const UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0)
        return std::nullopt;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0)
        return std::nullopt;
    const auto fileSize = static_cast<std::uint64_t>(st.st_size);

    const ElfSectionLookup section = findVersionStampSection(fd.get(), fileSize);
    switch (section.outcome) {
    case ElfSectionLookup::Outcome::Found: return readSection(fd.get(), section);
    case ElfSectionLookup::Outcome::Malformed: return std::nullopt; // its headers cannot be trusted
    case ElfSectionLookup::Outcome::NotElf:
    case ElfSectionLookup::Outcome::NoSection: break;
    }
    return scanFile(fd.get(), fileSize);
}

} // namespace platform
