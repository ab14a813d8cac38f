/*
 * Keeps the start-at-login preference in the settings and the user's desktop autostart entry in
 * step. The constructor settles the preference and leaves the entry alone; syncToSystem later
 * applies it, while setEnabled stores a new choice and applies it at once. Both end in sync, which
 * writes the entry when its text differs from the wanted one and removes it when the preference is
 * off. An entry switched off in the desktop's own settings survives syncToSystem but gives way to
 * a choice made through setEnabled.
 */
#include "launcher/shell/auto_start_manager.h"

#include "launcher/core/desktop_entry.h"
#include "launcher/core/json_file.h"
#include "launcher/core/logging.h"
#include "launcher/core/regular_file_read.h"
#include "launcher/core/settings_file.h"
#include "launcher/core/well_known_files.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QStandardPaths>

namespace {

const QString kSettingsKey = QStringLiteral("startWithWindows");
// The name and the argument are part of the text that sync compares, so a change to either makes
// it rewrite existing entries.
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

// The entry lies in the user's own folder: anything but a small regular file (a FIFO put in its
// place included) reads as empty, at once.
QString readText(const QString& path)
{
    const RegularFileRead read = readRegularFileBounded(path, 64 * 1024);
    // A failed read looks like an empty file. When start-at-login is on, sync therefore takes such
    // an entry for outdated and tries to replace it.
    return read.status == RegularFileRead::Status::Ok ? QString::fromUtf8(read.bytes) : QString();
}

// The desktop's own switch for an autostart entry (the session settings write these keys into the
// user's copy): such an entry stays as it is until the user changes the launcher's preference.
bool switchedOffByDesktop(const QString& text)
{
    // Stays false until the main group's header, and turns false again at the next header, so
    // equal keys in other groups do not count.
    bool inMainGroup = false;
    for (const QString& raw : text.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            inMainGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inMainGroup)
            continue;
        // Spaces around the sign are dropped: "Hidden = true" gives "Hidden" and "true" and
        // matches. A commented line such as "#Hidden=true" has the key "#Hidden" and does not.
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        const QString key = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1).trimmed();
        if ((key == QLatin1String("Hidden") && value == QLatin1String("true"))
            || (key == QLatin1String("X-GNOME-Autostart-enabled") && value == QLatin1String("false")))
            return true;
    }
    return false;
}

} // namespace

// Settings that can be read but lack the key, or a status other than the two failures below, lead
// to the end, where the default is stored.
AutoStartManager::AutoStartManager(QObject* parent)
    : QObject(parent)
{
    QJsonObject settings;
    QString error;
    const JsonReadStatus status = readJsonObjectStatus(settingsFilePath(), &settings, &error);
    if (status == JsonReadStatus::Ok && settings.contains(kSettingsKey)) {
        const QJsonValue value = settings.value(kSettingsKey);
        // The key exists, so a choice was once stored; a value that is not a boolean is read as
        // on.
        enabled_ = value.isBool() ? value.toBool() : true;
        return;
    }
    if (status == JsonReadStatus::CannotOpen || status == JsonReadStatus::Invalid) {
        // The user's choice is unknown: the default must not switch start-at-login on (or
        // rewrite the entry). The switch shows what the desktop has until the user sets it.
        preferenceKnown_ = false;
        const QString path = autostartEntryPath();
        enabled_ = QFileInfo(path).isFile() && !switchedOffByDesktop(readText(path));
        logWarn(QStringLiteral("Start-at-login preference could not be read (%1); the autostart entry is left as it is")
                    .arg(error));
        return;
    }
    // First start: store the default.
    persistPreference();
}

// Lies in the user's configuration folder, commonly ~/.config/autostart on Linux, so no other
// user's login is affected.
QString AutoStartManager::autostartEntryPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
           + QStringLiteral("/autostart/quorentix-launcher.desktop");
}

// The choice makes the preference known, which sync requires before it touches the entry. The
// signal comes last, when settings and entry have been dealt with. A failed save is only logged,
// and the entry still follows the choice.
void AutoStartManager::setEnabled(bool enabled)
{
    if (enabled == enabled_)
        return;
    enabled_ = enabled;
    preferenceKnown_ = true;
    persistPreference();
    sync(true);
    Q_EMIT enabledChanged();
}

void AutoStartManager::persistPreference()
{
    QString error;
    // Copied into a local so that the callback captures the plain value and not the object.
    const bool enabled = enabled_;
    if (!updateSettings([enabled](QJsonObject& settings) { settings.insert(kSettingsKey, enabled); }, &error)
        && !error.isEmpty())
        logWarn(QStringLiteral("Failed to persist autostart preference: %1").arg(error));
}

void AutoStartManager::syncToSystem()
{
    sync(false);
}

// userChoice tells a fresh decision by the user from a routine alignment; only the former may
// overwrite an entry that the desktop has switched off.
void AutoStartManager::sync(bool userChoice)
{
    if (!preferenceKnown_)
        return;
    const QString path = autostartEntryPath();
    const QString executable = QCoreApplication::applicationFilePath();
    const DesktopEntry entry = autostartEntry(executable);
    // The full text is compared, so a launcher that now runs from another path gets its entry
    // rewritten.
    const QString wanted = desktopEntryText(entry);
    const bool present = QFileInfo::exists(path);

    if (enabled_) {
        const QString current = present ? readText(path) : QString();
        // Nothing to do, so the file is not touched and nothing is logged.
        if (present && current == wanted)
            return;
        if (present && !userChoice && switchedOffByDesktop(current))
            return; // the user switched it off in the desktop's settings
        const QString command = desktopEntryCommandLine(entry.program, entry.arguments);
        QString error;
        // An empty text means that no entry can be made for this path. Stopping here keeps an
        // existing entry from being overwritten.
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
        logInfo(QStringLiteral("Registered launcher in the desktop autostart (%1): %2").arg(path, command));
        return;
    }

    // With the preference off, a missing entry is already the wanted state and no error.
    if (!present)
        return;
    if (!QFile::remove(path)) {
        logWarn(QStringLiteral("Cannot remove the autostart entry %1").arg(path));
        return;
    }
    logInfo(QStringLiteral("Removed launcher from the desktop autostart (%1)").arg(path));
}
