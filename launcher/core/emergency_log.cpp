/*
 * Keeps the log path in static buffers behind an atomic pointer and appends lines to that file
 * with plain system calls. Each append loads the pointer, opens the file, writes and closes it, so
 * no descriptor stays open between calls.
 */
#include "launcher/core/emergency_log.h"

#include "platform/posix_file.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Two buffers, so that publishing a new path never changes the text a reader may be using.
char g_paths[2][PATH_MAX];
std::atomic<int> g_next{0};
std::atomic<const char*> g_published{nullptr};

} // namespace

const char* emergencyLogFilePath() noexcept
{
    return g_published.load(std::memory_order_acquire);
}

bool appendEmergencyLogLine(const char* text, std::size_t length) noexcept
{
    const char* path = emergencyLogFilePath();
    if (!path || !*path)
        return false;
    const int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    bool ok = platform::writeAll(fd, text, length);
    // Empty text still writes a newline, and "&& ok" keeps an earlier failure in the result.
    if (length == 0 || text[length - 1] != '\n')
        ok = platform::writeAll(fd, "\n", 1) && ok;
    ::close(fd);
    return ok;
}

bool appendEmergencyLogLine(const char* text) noexcept
{
    return appendEmergencyLogLine(text ? text : "", text ? std::strlen(text) : 0);
}

void publishEmergencyLogFilePath(const char* path) noexcept
{
    if (!path)
        return;
    const std::size_t length = std::strlen(path);
    if (length >= PATH_MAX)
        return;
    // fetch_xor returns the old value, so the slots alternate 0, 1, 0.
    const int slot = g_next.fetch_xor(1);
    std::memcpy(g_paths[slot], path, length + 1);
    // Stored after the copy: a reader that sees this pointer also sees the text.
    g_published.store(g_paths[slot], std::memory_order_release);
}
