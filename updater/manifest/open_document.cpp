/*
 * Reads an open regular file through its descriptor: whole, as a copy, or character by character.
 * The reads use pread with explicit offsets, so the descriptor's own position is neither used nor
 * moved and several readers can work on one document. Copies of a document share the descriptor,
 * and the last one closes it.
 */
#include "updater/manifest/open_document.h"

#include "platform/posix_file.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace updater {

namespace {

constexpr std::size_t kBlock = 65536;

// pread until `size` bytes or the end; -1 on an error.
ssize_t readAt(int fd, char* data, std::size_t size, std::uint64_t offset)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, data + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        // Zero means the end of the file, so a result shorter than `size` tells the caller that
        // the file ended there.
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

} // namespace

void OpenDocument::Close::operator()(int* fd) const
{
    if (*fd >= 0)
        ::close(*fd);
    delete fd;
}

std::optional<OpenDocument> OpenDocument::open(const std::filesystem::path& path)
{
    const int fd = platform::openRegularFile(path);
    if (fd < 0)
        return std::nullopt;
    OpenDocument document;
    document.fd_ = std::shared_ptr<int>(new int(fd), Close());
    return document;
}

std::filesystem::path OpenDocument::procPath() const
{
    // Valid only in this process and while the descriptor is open; a document that is not open
    // gives a path ending in -1.
    return std::filesystem::path("/proc/self/fd") / std::to_string(fd_ ? *fd_ : -1);
}

std::uint64_t OpenDocument::size() const
{
    struct stat st {};
    if (!fd_ || ::fstat(*fd_, &st) != 0)
        return 0;
    return static_cast<std::uint64_t>(st.st_size);
}

std::optional<std::string> OpenDocument::readAll() const
{
    if (!fd_)
        return std::nullopt;
    struct stat st {};
    if (::fstat(*fd_, &st) != 0)
        return std::nullopt;
    std::string text(static_cast<std::size_t>(st.st_size), '\0');
    const ssize_t n = readAt(*fd_, text.data(), text.size(), 0);
    if (n < 0)
        return std::nullopt;
    // The file may have shrunk since fstat, so the text is cut to what was read.
    text.resize(static_cast<std::size_t>(n));
    // A file that grew meanwhile is read to its end.
    char extra[kBlock];
    for (;;) {
        const ssize_t more = readAt(*fd_, extra, sizeof extra, text.size());
        if (more < 0)
            return std::nullopt;
        if (more == 0)
            break;
        text.append(extra, static_cast<std::size_t>(more));
    }
    return text;
}

bool OpenDocument::copyTo(int fd, std::uint64_t size) const
{
    if (!fd_)
        return false;
    const std::unique_ptr<char[]> block(new char[kBlock]);
    std::uint64_t done = 0;
    // A size of 100000 takes blocks of 65536 and 34464 bytes. On failure, bytes already written
    // stay in `fd`.
    while (done < size) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, size - done));
        const ssize_t n = readAt(*fd_, block.get(), want, done);
        if (n <= 0 || !platform::writeAll(fd, block.get(), static_cast<std::size_t>(n)))
            return false;
        done += static_cast<std::uint64_t>(n);
    }
    return true;
}

// Takes the descriptor's number without a share in it, so the document must outlive the
// characters.
OpenDocument::Characters::Characters(const OpenDocument& document)
    : fd_(document.fd_ ? *document.fd_ : -1), buffer_(new char[kBlock])
{
    if (fd_ < 0)
        finished_ = failed_ = true;
}

void OpenDocument::Characters::fill()
{
    position_ = 0;
    length_ = 0;
    // After the end or an error nothing more is read, and the emptied block keeps atEnd() true.
    if (finished_)
        return;
    const ssize_t n = readAt(fd_, buffer_.get(), kBlock, offset_);
    if (n <= 0) {
        finished_ = true;
        failed_ = n < 0;
        return;
    }
    length_ = static_cast<std::size_t>(n);
    offset_ += length_;
}

bool OpenDocument::Characters::refillEnded()
{
    // Also loads the first block, as length_ starts at 0: an iterator must be compared with the
    // end before it is read.
    fill();
    return position_ >= length_;
}

} // namespace updater
