#include "platform/posix_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

bool entryExists(const std::filesystem::path& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

bool isRegularFileNoFollow(const std::filesystem::path& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool writeAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

UniqueFd::~UniqueFd()
{
    if (fd_ >= 0)
        ::close(fd_);
}

int openRegularFile(const std::filesystem::path& path, std::uint64_t* size)
{
    // Opened without waiting: a FIFO planted under the name would otherwise wait for a writer
    // before it could be refused. The flag changes nothing for reads of a regular file.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    if (size)
        *size = static_cast<std::uint64_t>(st.st_size);
    return fd;
}

std::optional<std::string> readRegularFile(const std::filesystem::path& path)
{
    std::uint64_t size = 0;
    const int fd = openRegularFile(path, &size);
    if (fd < 0)
        return std::nullopt;
    // One buffer of the file's size, filled in place: a buffer grown while reading copies the
    // bytes again at every step and touches several times the memory (megabyte manifests).
    // The file may change meanwhile; the loop reads to the end whatever its length then.
    std::string bytes(static_cast<std::size_t>(size) + 1, '\0');
    std::size_t got = 0;
    bool ok = true;
    while (true) {
        if (got == bytes.size())
            bytes.resize(bytes.size() * 2);
        const std::size_t want = bytes.size() - got;
        const ssize_t n = ::read(fd, bytes.data() + got, want);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ok = false;
            break;
        }
        got += static_cast<std::size_t>(n);
        // A regular file reads short only at its end: no further read just to be told so.
        if (static_cast<std::size_t>(n) < want)
            break;
    }
    ::close(fd);
    if (!ok)
        return std::nullopt;
    bytes.resize(got);
    return bytes;
}

OwnFileRefused::OwnFileRefused(const std::filesystem::path& file, const std::string& reason)
    : std::runtime_error(file.string() + ": " + reason), file_(file), reason_(reason)
{
}

int openOwnFile(const std::filesystem::path& path, std::uint64_t& size)
{
    // Without waiting: a FIFO under the name would otherwise wait for a writer before it could be
    // refused. Without following a link: these files are only ever replaced by a rename.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    if (fd < 0) {
        const int error = errno;
        if (error == ENOENT)
            return -1;
        if (error == ELOOP)
            throw OwnFileRefused(path, "a link, not a file");
        throw OwnFileRefused(path, std::string("cannot be opened (") + std::strerror(error) + ")");
    }
    UniqueFd owned(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        throw OwnFileRefused(path, "cannot be examined");
    // A folder under the name holds no content: it reads as no file, and a write of the file
    // fails on it with its own message, as it always did.
    if (S_ISDIR(st.st_mode))
        return -1;
    if (!S_ISREG(st.st_mode))
        throw OwnFileRefused(path, "not a regular file");
    size = static_cast<std::uint64_t>(st.st_size);
    return owned.release();
}

std::optional<std::string> readOwnFile(const std::filesystem::path& path, std::uint64_t maxBytes)
{
    std::uint64_t size = 0;
    const int fd = openOwnFile(path, size);
    if (fd < 0)
        return std::nullopt;
    const UniqueFd owned(fd);
    const auto tooLarge = [&] {
        return OwnFileRefused(path, "larger than " + std::to_string(maxBytes) + " bytes");
    };
    if (size > maxBytes)
        throw tooLarge();
    // One byte beyond the size read, so that a file grown meanwhile is seen to exceed the bound.
    std::string bytes(static_cast<std::size_t>(size) + 1, '\0');
    std::size_t got = 0;
    while (true) {
        if (got == bytes.size()) {
            if (got > maxBytes)
                throw tooLarge();
            bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(maxBytes + 1, bytes.size() * 2)));
        }
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw OwnFileRefused(path, std::string("cannot be read (") + std::strerror(errno) + ")");
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    if (got > maxBytes)
        throw tooLarge();
    bytes.resize(got);
    return bytes;
}

void requireOwnFolderIfPresent(const std::filesystem::path& path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return;
        throw OwnFileRefused(path, std::string("cannot be examined (") + std::strerror(errno) + ")");
    }
    if (S_ISLNK(st.st_mode))
        throw OwnFileRefused(path, "a link, not a folder");
    if (!S_ISDIR(st.st_mode))
        throw OwnFileRefused(path, "not a folder");
}

} // namespace platform
