#pragma once
// Small POSIX file helpers that never follow a final symbolic link. writeAll uses only write(2),
// so it is safe in a signal handler too.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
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
// The same for a file of at most `maxBytes`: a larger one is nothing, refused by its size unread.
std::optional<std::string> readRegularFile(const std::filesystem::path& path, std::uint64_t maxBytes);

// Owns a file descriptor and closes it when it goes (a negative one is not closed).
class UniqueFd {
public:
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd();
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

} // namespace platform
