#pragma once
// Last-resort log output for crash and fatal-error paths. initLogging publishes the log file path
// here once; these functions take no lock, allocate nothing and use only open/write/close, so they
// may run in a signal handler or while another thread holds the logger's lock.
#include <cstddef>

// The published log file path (file-system encoding, NUL-terminated), or nullptr before logging
// was initialised.
const char* emergencyLogFilePath() noexcept;
// Appends the text and a newline to the published log file. False when nothing is published or
// the file cannot be written.
bool appendEmergencyLogLine(const char* text) noexcept;
bool appendEmergencyLogLine(const char* text, std::size_t length) noexcept;
// Stores the path for the functions above (called by initLogging; not signal-safe).
void publishEmergencyLogFilePath(const char* path) noexcept;
