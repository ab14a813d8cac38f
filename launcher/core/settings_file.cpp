#include "launcher/core/settings_file.h"

#include "launcher/core/logging.h"
#include "launcher/core/well_known_files.h"
#include "platform/file_lock.h"

#include <QFile>
#include <QMutex>
#include <QMutexLocker>

namespace {

// Threads of this process queue here first; the file lock then orders whole processes.
QMutex g_writeMutex;

} // namespace

bool updateJsonFileLocked(const QString& path,
                          const std::function<void(QJsonObject& object, JsonReadStatus status)>& edit,
                          QString* error)
{
    QMutexLocker guard(&g_writeMutex);
    ensureParentDir(path);
    const platform::FileLock lock(QFile::encodeName(path + QStringLiteral(".lock")).toStdString());
    if (!lock.locked())
        logWarn(QStringLiteral("Cannot lock %1 for writing; writing without the lock").arg(path));

    QJsonObject object;
    QString readError;
    const JsonReadStatus status = readJsonObjectStatus(path, &object, &readError);
    if (status == JsonReadStatus::CannotOpen) {
        // Replacing it now would throw away every other owner's keys.
        logWarn(QStringLiteral("%1 exists but cannot be read (%2); it is left unchanged").arg(path, readError));
        if (error)
            *error = readError;
        return false;
    }
    if (status == JsonReadStatus::Invalid) {
        // The user's other keys are in there: keep the file for them to recover before a new
        // one replaces it.
        const QString aside = keepUnreadableFileAside(path, error);
        if (aside.isEmpty()) {
            logWarn(QStringLiteral("%1 is damaged (%2) and cannot be moved aside; it is left unchanged")
                        .arg(path, readError));
            return false;
        }
        logWarn(QStringLiteral("%1 is damaged (%2); kept as %3 and replaced").arg(path, readError, aside));
    }
    if (status != JsonReadStatus::Ok)
        object = QJsonObject();
    const QJsonObject before = object;
    edit(object, status);
    // Starts set many keys to the values they already hold; such a file is not written (and
    // flushed) again.
    if (status == JsonReadStatus::Ok && object == before)
        return true;
    QString writeError;
    if (!writeJsonObject(path, object, &writeError)) {
        // Some owners do not log a failed write; the file keeps what it held.
        logWarn(QStringLiteral("%1 was not written (%2); it keeps its previous content").arg(path, writeError));
        if (error)
            *error = writeError;
        return false;
    }
    return true;
}

QJsonObject readSettings()
{
    QJsonObject settings;
    if (!readJsonObject(settingsFilePath(), &settings))
        return {};
    return settings;
}

bool updateSettings(const std::function<void(QJsonObject& settings)>& edit, QString* error)
{
    return updateJsonFileLocked(
        settingsFilePath(), [&](QJsonObject& object, JsonReadStatus) { edit(object); }, error);
}

bool writeSettingsValues(const QJsonObject& values, QString* error)
{
    return updateSettings(
        [&](QJsonObject& settings) {
            for (auto it = values.begin(); it != values.end(); ++it)
                settings.insert(it.key(), it.value());
        },
        error);
}
