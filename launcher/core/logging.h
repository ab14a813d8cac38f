#pragma once
// The launcher's one process-wide log: an spdlog logger whose writers only queue, with one worker
// writing to the console and to a rotating log file and flushing whenever its queue runs empty
// (so nothing waits on a timer). Every entry point serialises on one mutex; none reports failure.
// Line pattern: "[YYYY-mm-dd HH:MM:SS.mmm] [level] [thread N] message".
#include <QString>

#include <functional>

// Starts (or restarts) logging into the file; a blank path means defaultLogFilePath().
void initLogging(const QString& path);
void initDefaultLogging();
// Flushes and releases the logger and its worker; the next message starts them again.
void shutdownLogging();

void logInfo(const QString& text);
void logWarn(const QString& text);
void logError(const QString& text);
// "DEBUG", "INFO", "WARN"/"WARNING", "ERROR", "CRITICAL" in any case and with blanks around; any
// other word writes at info with the word as a prefix ("qt: ...").
void logAtLevel(const QString& level, const QString& text);
// The common write path; the level name is compared exactly (unknown names write at info).
void logWithLevel(const QString& levelName, const QString& text);

QString currentLogFilePath();
// <application folder>/logs/app.log (the current folder while no application object exists).
QString defaultLogFilePath();
// A predicate that may drop messages (null: none dropped). It runs under the log mutex and must
// not log.
void setLogGate(std::function<bool()> gate);
