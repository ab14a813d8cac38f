#include "launcher/shell/auto_start_manager.h"

#include "launcher/core/desktop_entry.h"
#include "launcher/core/json_file.h"
#include "launcher/core/logging.h"
#include "launcher/core/settings_file.h"
#include "launcher/core/well_known_files.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QStandardPaths>

namespace {

const QString kSettingsKey = QStringLiteral("startWithWindows");
const QString kEntryName = QStringLiteral("Quorentix Launcher");
const QString kAutostartArgument = QStringLiteral("--autostart");

DesktopEntry autostartEntry(const QString& executablePath)
{
    DesktopEntry entry;
    entry.name = kEntryName;
    entry.program = executablePath;
    entry.arguments = {kAutostartArgument};
    return entry;
}

QString readText(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.read(64 * 1024));
}

} // namespace

AutoStartManager::AutoStartManager(QObject* parent)
    : QObject(parent)
{
    QJsonObject settings;
    const JsonReadStatus status = readJsonObjectStatus(settingsFilePath(), &settings);
    if (status == JsonReadStatus::Ok && settings.contains(kSettingsKey)) {
        const QJsonValue value = settings.value(kSettingsKey);
        enabled_ = value.isBool() ? value.toBool() : true;
        return;
    }
    // First start (or a damaged file): store the default. A file that exists but cannot be read
    // is left alone by the settings writer.
    persistPreference();
}

QString AutoStartManager::autostartEntryPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
           + QStringLiteral("/autostart/quorentix-launcher.desktop");
}

void AutoStartManager::setEnabled(bool enabled)
{
    if (enabled == enabled_)
        return;
    enabled_ = enabled;
    persistPreference();
    syncToSystem();
    Q_EMIT enabledChanged();
}

void AutoStartManager::persistPreference()
{
    QString error;
    const bool enabled = enabled_;
    if (!updateSettings([enabled](QJsonObject& settings) { settings.insert(kSettingsKey, enabled); }, &error)
        && !error.isEmpty())
        logWarn(QStringLiteral("Failed to persist autostart preference: %1").arg(error));
}

void AutoStartManager::syncToSystem()
{
    const QString path = autostartEntryPath();
    const QString executable = QCoreApplication::applicationFilePath();
    const DesktopEntry entry = autostartEntry(executable);
    const QString wanted = desktopEntryText(entry);
    const bool present = QFileInfo::exists(path);

    if (enabled_) {
        if (present && readText(path) == wanted)
            return;
        const QString command = desktopEntryCommandLine(entry.program, entry.arguments);
        QString error;
        if (wanted.isEmpty()) {
            logWarn(QStringLiteral("Cannot register launcher in autostart: unusable executable path %1")
                        .arg(executable));
            return;
        }
        if (!writeDesktopEntry(path, entry,
                               QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                   | QFileDevice::ReadOther,
                               &error)) {
            logWarn(QStringLiteral("Cannot register launcher in autostart (%1): %2").arg(path, error));
            return;
        }
        logInfo(QStringLiteral("Registered launcher in Windows autostart: %1").arg(command));
        return;
    }

    if (!present)
        return;
    if (!QFile::remove(path)) {
        logWarn(QStringLiteral("Cannot remove the autostart entry %1").arg(path));
        return;
    }
    logInfo(QStringLiteral("Removed launcher from Windows autostart"));
}
