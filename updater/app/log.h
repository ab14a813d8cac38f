#pragma once
// The updater's log: one line per event, "YYYY-MM-DD HH:MM:SS [LEVEL] text", written to standard
// output and appended to updater.log once main has named the file. Safe to call from any thread.
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>

namespace platform {
class OwnFileRefused;
}

namespace updater {

enum class LogLevel { Info = 0, Warn = 1, Error = 2 };

// Names the log file. Until then (and whenever the file cannot be opened) lines reach stdout only.
void setLogFilePath(const std::filesystem::path& path);
std::filesystem::path logFilePath();
// The line that ends a run on a file of the updater's own that it did not write as it stands.
void logOwnFileRefusal(const platform::OwnFileRefused& refused);

// Why the entry at `path` cannot be the log (a FIFO, a link, a folder); empty when nothing or a
// regular file stands there.
std::string logFileRefusal(const std::filesystem::path& path);

// Writes one whole line; never fails towards the caller.
void writeLogLine(LogLevel level, std::string_view text);

void logInfo(std::string_view text);
void logWarn(std::string_view text);
void logError(std::string_view text);

// The line for a given time, line feed included; writeLogLine passes the current time. Control
// bytes of the text are written as \xNN (escapeForLog), so one call is always one line.
std::string formatLogLine(LogLevel level, std::string_view text, std::time_t when);

} // namespace updater
