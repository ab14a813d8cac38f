#pragma once
// Small POSIX file helpers that never follow a final symbolic link. writeAll uses only write(2),
// so it is safe in a signal handler too.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

namespace platform {

// True when something (a file, folder or link) exists at the path itself.
bool entryExists(const std::filesystem::path& path);
// True when the path itself is a regular file (a link to one does not count).
bool isRegularFileNoFollow(const std::filesystem::path& path);
// Writes all bytes, retrying on EINTR and short writes; false on any other error.
bool writeAll(int fd, const char* data, std::size_t size);
// A read-only descriptor of the regular file at the path (a link to one is followed), with its size
// then in `size` when given; -1 when the path is not a regular file or cannot be opened. Anything
// else under the name (a FIFO included) is refused at once, without waiting.
int openRegularFile(const std::filesystem::path& path, std::uint64_t* size = nullptr);
// The whole content of a regular file (a link to one is followed). Nothing when the path is not a
// regular file or cannot be opened or read to its end.
std::optional<std::string> readRegularFile(const std::filesystem::path& path);

// Bounds of the files the programs keep for themselves beside the products (their release data,
// the manifests, is not among them). A record (installed.json, a job file, a claim, a bundle's
// info.txt, the configuration) is a few kilobytes; a list of a release's file names (an in-place
// change's record, a bundle's list of added files) holds about 70 bytes per file, 3.5 MB for
// 50,000 files.
inline constexpr std::uint64_t kRecordFileMaxBytes = std::uint64_t(1) << 20;
inline constexpr std::uint64_t kFileListMaxBytes = std::uint64_t(64) << 20;

// Something other than what such a file may be stands under its name.
class OwnFileRefused : public std::runtime_error {
public:
    OwnFileRefused(const std::filesystem::path& file, const std::string& reason);
    const std::filesystem::path& file() const { return file_; }
    const std::string& reason() const { return reason_; }

private:
    std::filesystem::path file_;
    std::string reason_;
};

// The content of a file the programs keep for themselves, opened without waiting and without
// following a link. Nothing when no file is at the path (a folder in its place reads as none: it
// can neither block nor lie, and a write of the file fails on it). Throws OwnFileRefused when
// anything else stands there (a link, a FIFO, a device), when it holds more than `maxBytes`, or
// when it cannot be read: such a file was not written by the programs, and nothing may be decided
// on it.
std::optional<std::string> readOwnFile(const std::filesystem::path& path, std::uint64_t maxBytes);
// The same checks for a file that is read in parts: a read-only descriptor and its size, -1 when
// no file is at the path; throws OwnFileRefused as readOwnFile does.
int openOwnFile(const std::filesystem::path& path, std::uint64_t& size);

// Throws OwnFileRefused when an entry stands at the path and is not a folder itself (a link to
// one included): a state folder reached through a link would be written through.
void requireOwnFolderIfPresent(const std::filesystem::path& path);

// Owns a file descriptor and closes it when it goes (a negative one is not closed).
class UniqueFd {
public:
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd();
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept
    {
        if (this != &other) {
            UniqueFd gone(fd_);
            fd_ = other.release();
        }
        return *this;
    }
    int get() const { return fd_; }
    // Gives the descriptor up without closing it.
    int release()
    {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

} // namespace platform
