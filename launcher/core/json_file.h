#pragma once
// Reading and writing a JSON file that holds one object. Failures come back as false and an
// English text for the caller's log line; nothing here logs or throws.
#include <QJsonObject>
#include <QString>

enum class JsonReadStatus {
    Ok,          // the object was read
    Missing,     // no such file: an empty object
    CannotOpen,  // the file exists but cannot be opened (or is a folder)
    Invalid,     // not JSON, or not an object
    NoOutput,    // no output object given
};

// Reads the file into *out. A missing file gives true and an empty object. On failure *out is
// left unchanged and *error (when given) gets the reason.
bool readJsonObject(const QString& path, QJsonObject* out, QString* error = nullptr);
// The same, telling the kinds of failure apart.
JsonReadStatus readJsonObjectStatus(const QString& path, QJsonObject* out, QString* error = nullptr);
// Replaces the file with the indented object in one step (temporary file, then rename); the
// containing folders are created. On failure the existing file stays as it was.
bool writeJsonObject(const QString& path, const QJsonObject& object, QString* error = nullptr);
// Makes sure the folder that will contain the file exists.
bool ensureParentDir(const QString& path);
