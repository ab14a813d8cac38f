#pragma once
// settings.json and the other JSON files that several writers edit. Every writer goes through
// updateJsonFileLocked: under one lock (between threads and processes) it reads the whole object,
// lets the writer set its own keys and writes the whole object back atomically, so keys of other
// owners survive. A file that exists but cannot be read is never replaced; a damaged one (not a
// JSON object, or too large) is kept aside as "<file>.unreadable-<time>" before a new one is written.
#include "launcher/core/json_file.h"

#include <QJsonObject>
#include <QString>

#include <functional>

// Edits the object in the file under the lock. The edit gets the object read (empty when the file
// is missing or was damaged and moved aside) and how the read went. Returns false without writing when the
// file exists but cannot be opened, and when the write fails; *error then says why.
bool updateJsonFileLocked(const QString& path,
                          const std::function<void(QJsonObject& object, JsonReadStatus status)>& edit,
                          QString* error = nullptr);

// The settings object; empty when the file is missing or cannot be read (owners use defaults).
QJsonObject readSettings();
// Read-modify-write of settings.json; the edit sets the caller's own keys only.
bool updateSettings(const std::function<void(QJsonObject& settings)>& edit, QString* error = nullptr);
// Sets the given keys in settings.json and keeps all others.
bool writeSettingsValues(const QJsonObject& values, QString* error = nullptr);
