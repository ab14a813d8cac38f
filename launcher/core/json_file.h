#pragma once
// Reading and writing a JSON file that holds one object. Failures come back as false and an
// English text for the caller's log line; nothing here logs or throws.
#include <QJsonObject>
#include <QString>

enum class JsonReadStatus {
    Ok,          // the object was read
    Missing,     // no such file: an empty object
    CannotOpen,  // the file exists but cannot be opened (or is a folder)
    Invalid,     // not JSON, not an object, or larger than kMaxJsonFileBytes
    NoOutput,    // no output object given
};

// A launcher JSON file larger than this is refused unread: a settings or state file never comes
// near it, and parsing a huge one would hold up the start for seconds.
inline constexpr qint64 kMaxJsonFileBytes = 4 * 1024 * 1024;

// Reads the file into *out. A missing file gives true and an empty object. On failure *out is
// left unchanged and *error (when given) gets the reason.
bool readJsonObject(const QString& path, QJsonObject* out, QString* error = nullptr);
// The same, telling the kinds of failure apart.
JsonReadStatus readJsonObjectStatus(const QString& path, QJsonObject* out, QString* error = nullptr);
// Replaces the file with the indented object in one step (temporary file, then rename); the
// containing folders are created. An object too large for readJsonObject is written compact when
// that fits, and refused otherwise. On failure the existing file stays as it was.
bool writeJsonObject(const QString& path, const QJsonObject& object, QString* error = nullptr);
// Renames a damaged file to "<path>.unreadable-<UTC time>" (with a counter when that name is
// taken), so that a new file can be written without losing what the user had. Returns the new
// name, or an empty string (and *error) when the file could not be moved.
QString keepUnreadableFileAside(const QString& path, QString* error = nullptr);
// Makes sure the folder that will contain the file exists.
bool ensureParentDir(const QString& path);
