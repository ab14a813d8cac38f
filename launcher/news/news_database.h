#pragma once
// The news database connection of the calling thread. A Qt SQL connection belongs to the thread
// that opened it, so every pool thread has its own registration, named after its kernel thread id.
// An operation opens it, runs its statements and closes it again on the same thread.
#include <QString>

class QSqlDatabase;

// "launcher_system_<tid>" with the kernel id of the calling thread (gettid()).
QString systemConnectionName();
// True when the calling thread's connection is open afterwards; on false *errorText (when not
// null) says why: "News database is not configured", "MySQL driver is not available", a CA file
// that cannot be used, a connection without TLS although a CA file is set, or the driver's error.
// A failed open leaves no registration behind.
bool openSystemDatabase(QString* errorText = nullptr);
// Closes and unregisters the calling thread's connection; nothing when it has none.
void closeSystemDatabase();
// Applies the settings from settings.json to a newly added connection.
void configureSystemDatabase(QSqlDatabase& db);
// The connect options: time-outs, and the CA file (TLS with server verification) when configured.
// False, with nothing set, when the CA file's path cannot be written into the options.
bool applySystemConnectOptions(QSqlDatabase& db, const QString& caFile);
