#include "updater/app/log.h"

#include "platform/posix_file.h"
#include "updater/manifest/safe_relative_path.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <string>
#include <unistd.h>

namespace updater {

namespace {

std::mutex& logMutex()
{
    static std::mutex m;
    return m;
}

std::filesystem::path& logPathStorage()
{
    static std::filesystem::path p;
    return p;
}

const char* levelTag(LogLevel level)
{
    switch (level) {
    case LogLevel::Warn: return "[WARN] ";
    case LogLevel::Error: return "[ERROR] ";
    case LogLevel::Info: break;
    }
    return "[INFO] ";
}

} // namespace

void setLogFilePath(const std::filesystem::path& path)
{
    std::lock_guard<std::mutex> lock(logMutex());
    logPathStorage() = path;
}

std::filesystem::path logFilePath()
{
    std::lock_guard<std::mutex> lock(logMutex());
    return logPathStorage();
}

std::string formatLogLine(LogLevel level, std::string_view text, std::time_t when)
{
    std::tm local{};
    localtime_r(&when, &local);
    // Written out by hand: strftime looks the time zone file up again for every line.
    char stamp[32];
    if (std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
                      local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec)
        < 0)
        stamp[0] = '\0';
    std::string line;
    line.reserve(text.size() + 40);
    line += stamp;
    line += ' ';
    line += levelTag(level);
    // Texts carry values from outside (command-line values, server paths): a line break in one must
    // not start a forged line.
    line += escapeForLog(text);
    line += '\n';
    return line;
}

void writeLogLine(LogLevel level, std::string_view text)
{
    const std::string line = formatLogLine(level, text, std::time(nullptr));
    std::lock_guard<std::mutex> lock(logMutex());
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
    const std::filesystem::path& path = logPathStorage();
    if (path.empty())
        return;
    // Without waiting and without following a link: only a regular file of the updater's own is
    // written (a FIFO under the name would otherwise hold every run).
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW, 0644);
    if (fd < 0)
        return;
    const platform::UniqueFd owned(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return;
    // One write(2) per line on an O_APPEND descriptor, so that lines of a background updater and
    // of a foreground one that share the file never interleave either.
    platform::writeAll(fd, line.data(), line.size());
}

void logOwnFileRefusal(const platform::OwnFileRefused& refused)
{
    logError("Refusing " + refused.file().string() + ": " + refused.reason()
             + ". The updater did not write it as it stands; the run stops and changes nothing.");
}

std::string logFileRefusal(const std::filesystem::path& path)
{
    struct stat st {};
    if (path.empty() || ::lstat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode))
        return {};
    return S_ISLNK(st.st_mode) ? "a link, not a file" : "not a regular file";
}

void logInfo(std::string_view text) { writeLogLine(LogLevel::Info, text); }
void logWarn(std::string_view text) { writeLogLine(LogLevel::Warn, text); }
void logError(std::string_view text) { writeLogLine(LogLevel::Error, text); }

} // namespace updater
