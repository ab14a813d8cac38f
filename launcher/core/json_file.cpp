#include "launcher/core/json_file.h"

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
    if (!QFile::exists(path)) {
        *out = QJsonObject();
        return JsonReadStatus::Missing;
    }
    QFile file(path);
    if (QFileInfo(path).isDir() || !file.open(QIODevice::ReadOnly)) {
        setError(error, QStringLiteral("Cannot open file: %1").arg(path));
        return JsonReadStatus::CannotOpen;
    }
    const QByteArray bytes = file.readAll();
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &parseError);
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
    return status == JsonReadStatus::Ok || status == JsonReadStatus::Missing;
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
    QSaveFile file(path);
    if (QFileInfo(path).isDir() || !file.open(QIODevice::WriteOnly)) {
        setError(error, QStringLiteral("Cannot write file: %1").arg(path));
        return false;
    }
    if (file.write(QJsonDocument(object).toJson(QJsonDocument::Indented)) < 0) {
        file.cancelWriting();
        setError(error, QStringLiteral("Write failed: %1").arg(path));
        return false;
    }
    if (!file.commit()) {
        setError(error, QStringLiteral("Commit failed: %1").arg(path));
        return false;
    }
    return true;
}
