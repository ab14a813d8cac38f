/*
 * Reads and writes files that hold one JSON object, under a common size limit, and moves damaged
 * ones aside. Reading turns each outcome of the bounded file read into a status. Writing prepares
 * the folder, picks a form that fits the limit and goes through a temporary file, so the target
 * changes only at the final commit. Reasons for failure go out through an optional error pointer.
 */
#include "launcher/core/json_file.h"

#include "launcher/core/regular_file_read.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QSaveFile>

namespace {

void setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

} // namespace

JsonReadStatus readJsonObjectStatus(const QString& path, QJsonObject* out, QString* error)
{
    if (!out) {
        setError(error, QStringLiteral("Output object is null"));
        return JsonReadStatus::NoOutput;
    }
    const RegularFileRead read = readRegularFileBounded(path, kMaxJsonFileBytes);
    switch (read.status) {
    // The output is cleared so that the caller does not go on with old values; no error text is
    // set.
    case RegularFileRead::Status::Missing:
        *out = QJsonObject();
        return JsonReadStatus::Missing;
    case RegularFileRead::Status::CannotOpen:
        setError(error, QStringLiteral("Cannot open file: %1").arg(path));
        return JsonReadStatus::CannotOpen;
    case RegularFileRead::Status::TooLarge:
        setError(error, QStringLiteral("Invalid JSON in %1: larger than %2 bytes").arg(path).arg(kMaxJsonFileBytes));
        return JsonReadStatus::Invalid;
    case RegularFileRead::Status::Ok:
        break;
    }
    const QByteArray& bytes = read.bytes;
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &parseError);
    // A file holding [1, 2] parses without an error but is an array, so isObject() has to be
    // tested as well.
    if (parseError.error != QJsonParseError::NoError || !doc.isObject()) {
        setError(error, QStringLiteral("Invalid JSON in %1: %2").arg(path, parseError.errorString()));
        return JsonReadStatus::Invalid;
    }
    *out = doc.object();
    return JsonReadStatus::Ok;
}

bool readJsonObject(const QString& path, QJsonObject* out, QString* error)
{
    const JsonReadStatus status = readJsonObjectStatus(path, out, error);
    // A missing file counts as success here; a caller that must tell it from an empty object needs
    // the status version.
    return status == JsonReadStatus::Ok || status == JsonReadStatus::Missing;
}

QString keepUnreadableFileAside(const QString& path, QString* error)
{
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    QString aside = path + QStringLiteral(".unreadable-") + stamp;
    // The stamp has a resolution of one second, so a second file in that second gets "-2", the
    // next "-3", up to "-999".
    for (int n = 2; QFileInfo::exists(aside) && n < 1000; ++n)
        aside = path + QStringLiteral(".unreadable-%1-%2").arg(stamp).arg(n);
    // The name is tested again because the loop also ends when all the counters are taken.
    if (QFileInfo::exists(aside) || !QFile::rename(path, aside)) {
        setError(error, QStringLiteral("Cannot move unreadable %1 aside").arg(path));
        return {};
    }
    return aside;
}

bool ensureParentDir(const QString& path)
{
    const QDir dir = QFileInfo(path).dir();
    if (dir.exists())
        return true;
    return dir.mkpath(QStringLiteral("."));
}

bool writeJsonObject(const QString& path, const QJsonObject& object, QString* error)
{
    if (!ensureParentDir(path)) {
        setError(error, QStringLiteral("Cannot create directory for %1").arg(path));
        return false;
    }
    // A file is never written past the size its own reader refuses: the indented form first, the
    // compact one when only that fits, else nothing and the file stays as it was.
    const QJsonDocument document(object);
    QByteArray bytes = document.toJson(QJsonDocument::Indented);
    // The limit is inclusive: exactly 4194304 bytes stay indented, one more switches to the
    // compact form.
    if (bytes.size() > kMaxJsonFileBytes)
        bytes = document.toJson(QJsonDocument::Compact);
    if (bytes.size() > kMaxJsonFileBytes) {
        setError(error, QStringLiteral("Write refused: %1 would be larger than %2 bytes").arg(path).arg(kMaxJsonFileBytes));
        return false;
    }
    QSaveFile file(path);
    if (QFileInfo(path).isDir() || !file.open(QIODevice::WriteOnly)) {
        setError(error, QStringLiteral("Cannot write file: %1").arg(path));
        return false;
    }
    if (file.write(bytes) < 0) {
        file.cancelWriting();
        setError(error, QStringLiteral("Write failed: %1").arg(path));
        return false;
    }
    // Buffered data is flushed here before the rename, so a full disk may show up only at this
    // point.
    if (!file.commit()) {
        setError(error, QStringLiteral("Commit failed: %1").arg(path));
        return false;
    }
    return true;
}
