#pragma once
#include <QString>
#include <QtGlobal>

// Last-resort diagnostics of the launcher process.

// Routes every Qt and QML message into the launcher log ("[qt] ", "[qt-fatal] ", debug as "qt: ").
void qtMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message);

// std::terminate: writes "[CRASH] std::terminate: <reason>" to the log file and aborts.
[[noreturn]] void terminateHandler();

// Installs the terminate handler and handlers for the fatal signals (SIGSEGV, SIGBUS, SIGFPE,
// SIGILL, SIGABRT) on an alternate stack. A fatal signal appends the "[CRASH] ..." line to the
// log file and a report (signal, address, back trace) to reportPath, then re-raises the signal
// with its default action so the process ends with its true status. Call once, after
// initLogging; the path is copied.
void installCrashHandlers(const QString& reportPath);

// Appends one line to the log file without the logger, its lock or the event loop (the crash
// paths, where the logger's thread may be stuck). Not for signal handlers: it allocates.
void writeEmergencyLogLine(const QString& line);
