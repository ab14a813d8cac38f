/*
 * Writes, finds and removes the .desktop entries of one program in two folders, the desktop and a
 * QUORENTIX subfolder of the menu. An entry belongs to a program when its program path, made
 * absolute and cleaned, equals the target; the entry's name does not decide it. Creation turns the
 * display name into a file name, lets entryFileFor pick a file in each folder and writes it.
 * Removal applies the same ownership test, so both must build the target path alike. A failure in
 * one folder is logged and the other is still handled.
 */
#include "launcher/installs/product_shortcuts.h"

#include "launcher/core/desktop_entry.h"
#include "launcher/core/logging.h"
#include "launcher/core/product_identity.h"
#include "launcher/installs/known_folders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// Further installations of one product get numbered names; beyond this many the name is taken.
constexpr int kMaxNumberedNames = 100;
// Keeps the file name well below the 255-byte limit of most file systems.
constexpr int kMaxBaseNameChars = 100;

// This is mode 0755; the menu entries below get 0644, without execute bits.
const auto kDesktopMode = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
    | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther;
const auto kMenuMode = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
    | QFileDevice::ReadOther;

// An entry that cannot be read gives false, so its name counts as taken and it is neither
// overwritten nor removed. Only path text is compared: dot segments are resolved, links are not.
// The target must already be absolute and cleaned.
bool startsTarget(const QString& entryFile, const QString& target)
{
    const auto entry = readDesktopEntry(entryFile);
    return entry && QDir::cleanPath(QFileInfo(entry->program).absoluteFilePath()) == target;
}

// The entry file for this program in the folder: the one that already starts it, else the first
// free name. Empty when every name is taken by entries of other programs.
QString entryFileFor(const QString& folder, const QString& baseName, const QString& target, int* number)
{
    QString firstFree;
    int firstFreeNumber = 0;
    // The search goes on past the first free name because a later number may already start the
    // target: with "App" free and "App (2)" starting it, "App (2)" is reused and no second entry
    // appears.
    for (int n = 1; n <= kMaxNumberedNames; ++n) {
        const QString name = n == 1 ? baseName : QStringLiteral("%1 (%2)").arg(baseName).arg(n);
        const QString file = QDir(folder).filePath(name + QStringLiteral(".desktop"));
        // exists() follows links and reports a dangling one as absent; the link test keeps such a
        // name taken.
        if (QFileInfo::exists(file) || QFileInfo(file).isSymLink()) {
            if (startsTarget(file, target)) {
                *number = n;
                return file;
            }
        } else if (firstFree.isEmpty()) {
            firstFree = file;
            firstFreeNumber = n;
        }
    }
    *number = firstFreeNumber;
    return firstFree;
}

} // namespace

// For example, "..Tool: Pro/2" becomes "..Tool  Pro 2", then "..Tool Pro 2" once blanks are
// merged, and "Tool Pro 2" without the dots.
QString shortcutBaseName(const QString& displayName)
{
    QString name = displayName.trimmed();
    for (QChar& c : name)
        if (QStringLiteral("\\/:*?\"<>|").contains(c) || c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = u' ';
    name = name.simplified();
    while (name.startsWith(u'.'))
        name.remove(0, 1);
    // Dropping dots can expose a leading blank and the cut can leave a trailing one, hence the
    // second trim. The result may be empty, which the caller has to handle.
    name = name.left(kMaxBaseNameChars).trimmed();
    return name;
}

QStringList createProductShortcuts(const QString& displayName, const QString& exePath)
{
    const QString label = displayName.trimmed();
    if (label.isEmpty() || !QFileInfo(exePath).isFile()) {
        logWarn(QStringLiteral("Shortcut: skipped (name empty or exe missing): %1").arg(exePath));
        return {};
    }
    const QString target = QDir::cleanPath(QFileInfo(exePath).absoluteFilePath());
    const QString workingDir = QFileInfo(target).absolutePath();
    QString baseName = shortcutBaseName(label);
    if (baseName.isEmpty()) {
        // A name made only of unusable characters: name the entry after the product instead.
        const QString id = productIdForInstall(workingDir);
        baseName = isValidProductId(id) ? id : QStringLiteral("vozurevozev");
    }

    const QString desktop = knownFolderPath(KnownFolder::Desktop);
    const QString programs = knownFolderPath(KnownFolder::Programs);
    logInfo(QStringLiteral("Shortcut: target=%1 desktop=%2 programs=%3").arg(target, desktop, programs));

    struct Place {
        QString folder;
        QFileDevice::Permissions mode;
    };
    QList<Place> places;
    if (!desktop.isEmpty())
        places.append({desktop, kDesktopMode});
    if (!programs.isEmpty())
        places.append({QDir(programs).filePath(QStringLiteral("QUORENTIX")), kMenuMode});

    QStringList written;
    // Each folder is numbered on its own, so the same installation can be "App" on the desktop and
    // "App (2)" in the menu.
    for (const Place& place : places) {
        int number = 0;
        const QString file = entryFileFor(place.folder, baseName, target, &number);
        if (file.isEmpty()) {
            logWarn(QStringLiteral("Shortcut: failed to write %1")
                        .arg(QDir(place.folder).filePath(baseName + QStringLiteral(".desktop"))));
            continue;
        }
        DesktopEntry entry;
        // The visible name carries the file's number so that two installations can be told apart:
        // label "App" with number 2 shows "App (2)" and has "App" as its comment. The label keeps
        // characters that the file name lost, such as a colon.
        entry.name = number > 1 ? QStringLiteral("%1 (%2)").arg(label).arg(number) : label;
        if (entry.name != label)
            entry.comment = label; // a comment equal to the name only repeats it
        entry.program = target;
        entry.workingDir = workingDir;
        QString error;
        if (writeDesktopEntry(file, entry, place.mode, &error)) {
            written.append(file);
            logInfo(QStringLiteral("Shortcut created: %1 -> %2").arg(file, target));
        } else {
            logWarn(QStringLiteral("Shortcut: failed to write %1").arg(file));
            logWarn(QStringLiteral("Shortcut: %1").arg(error));
        }
    }
    return written;
}

QStringList removeProductShortcuts(const QString& exePath)
{
    if (exePath.trimmed().isEmpty())
        return {};
    // This works on the path text alone, so entries are still matched after the program file has
    // been deleted.
    const QString target = QDir::cleanPath(QFileInfo(exePath).absoluteFilePath());
    QStringList folders;
    if (const QString desktop = knownFolderPath(KnownFolder::Desktop); !desktop.isEmpty())
        folders << desktop;
    if (const QString programs = knownFolderPath(KnownFolder::Programs); !programs.isEmpty())
        folders << QDir(programs).filePath(QStringLiteral("QUORENTIX"));

    QStringList removed;
    for (const QString& folder : std::as_const(folders)) {
        // A folder that does not exist gives an empty list. Matching on the suffix alone also
        // finds numbered entries and ones the user renamed.
        const QFileInfoList files = QDir(folder).entryInfoList({QStringLiteral("*.desktop")}, QDir::Files);
        for (const QFileInfo& file : files) {
            // A link is somebody else's entry, wherever it leads.
            if (file.isSymLink() || !startsTarget(file.filePath(), target))
                continue;
            if (QFile::remove(file.filePath())) {
                removed << file.filePath();
                logInfo(QStringLiteral("Shortcut removed: %1 -> %2").arg(file.filePath(), target));
            } else {
                logWarn(QStringLiteral("Shortcut: failed to remove %1").arg(file.filePath()));
            }
        }
    }
    return removed;
}
