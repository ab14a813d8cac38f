/*
 * Turns .desktop entries into install folders and into labels for those folders. Both public scans
 * start alike: shortcutRoots gathers the folders, findShortcutEntries lists the entries in them,
 * and resolveShortcutTarget reduces an entry to one program path. From there they part:
 * scanShortcutsForInstalls widens the path to nearby installations through candidatesForTarget,
 * while shortcutLabels accepts a program only by its own name or by what lies right beside it.
 * Scan results are not kept between calls, so a repeated call reads the disk again.
 */
#include "launcher/installs/shortcut_scan.h"

#include "launcher/core/desktop_entry.h"
#include "launcher/core/install_paths.h"
#include "launcher/core/logging.h"
#include "launcher/core/well_known_files.h"
#include "launcher/installs/known_folders.h"
#include "launcher/installs/location_scanners.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

const QStringList& desktopFolderNames()
{
    // Built on the first call and shared afterwards. shortcutRoots tries these names under several
    // parents and drops those that are not folders, so a further name costs a few directory tests
    // per scan.
    static const QStringList names = {
        QStringLiteral("Desktop"),  QString::fromUtf8("Рабочий стол"), QStringLiteral("Bureaublad"),
        QStringLiteral("Schreibtisch"), QStringLiteral("Escritorio"), QStringLiteral("Bureau"),
        QStringLiteral("Plocha"),   QStringLiteral("Pulpit"),      QStringLiteral("Scrivania"),
        QStringLiteral("Ambiente de Trabalho"),
    };
    return names;
}

const QString kEntryFilter = QStringLiteral("*.desktop");

bool endsWithExe(const QString& path)
{
    return path.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive);
}

// Candidate vozurevozev.exe paths near what an entry starts.
QStringList candidatesForTarget(const QString& target)
{
    if (target.trimmed().isEmpty())
        return {};
    QString path = QDir::cleanPath(target);
    // An existing path is made absolute, a relative one against the process's current folder. A
    // missing absolute path goes on, because an entry can outlive its program while the
    // installation beside it is still there: with /g/old.exe gone, /g/vozurevozev.exe is still
    // found below.
    const QFileInfo info(path);
    if (info.exists())
        path = QDir::cleanPath(info.absoluteFilePath());
    else if (info.isRelative())
        return {};

    if (isVozurevozevExePath(path))
        return {path};
    const QFileInfo file(path);
    const QDir folder = file.absoluteDir();
    if (endsWithExe(file.fileName()) && QFileInfo::exists(folder.filePath(vozurevozevExeName())))
        return {QDir::cleanPath(folder.filePath(vozurevozevExeName()))};

    // The launcher's and the updater's own programs: installations sit beside them.
    QString base;
    const QString name = file.fileName();
    if (name.compare(QLatin1String("updater.exe"), Qt::CaseInsensitive) == 0
        || name.compare(QLatin1String("QuorentixBootstrap.exe"), Qt::CaseInsensitive) == 0) {
        // These two programs sit directly in the folder that holds the installations, so their own
        // folder is searched.
        base = folder.absolutePath();
    } else if (name.compare(QLatin1String("launcher.exe"), Qt::CaseInsensitive) == 0
               && folder.dirName().compare(QLatin1String("launcher"), Qt::CaseInsensitive) == 0) {
        // launcher.exe counts only inside a folder named "launcher", and the search then starts
        // one level higher: /g/launcher/launcher.exe gives /g, so /g/vozurevozev.exe and
        // /g/<sub>/vozurevozev.exe are tried.
        base = QFileInfo(folder.absolutePath()).absolutePath();
    }
    if (base.isEmpty())
        return {};

    QStringList candidates;
    const QDir baseDir(base);
    const QString own = baseDir.filePath(vozurevozevExeName());
    if (QFileInfo::exists(own))
        candidates.append(QDir::cleanPath(own));
    // Goes one level deep, sorted by name. The base folder's own program was added before, so it
    // stays first in the list, and the first candidate is the one the scan logs.
    const QStringList subs = baseDir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& sub : subs) {
        if (isReservedFolderName(sub))
            continue;
        const QString exe = QDir(baseDir.filePath(sub)).filePath(vozurevozevExeName());
        if (QFileInfo::exists(exe))
            candidates.append(QDir::cleanPath(exe));
    }
    return candidates;
}

} // namespace

void appendKnownFolder(QStringList& list, KnownFolder id)
{
    // Compared as plain text and added without asking whether the folder exists, so later steps
    // must cope with a root that is missing.
    const QString path = knownFolderPath(id);
    if (!path.isEmpty() && !list.contains(path))
        list.append(path);
}

void appendExistingFolder(QStringList& list, const QString& path)
{
    // Cleaned before the comparison so that "/home/u/Desktop/" and "/home/u/Desktop" count as one
    // root. A symbolic link to a folder already listed has other text and stays a separate root.
    const QString cleaned = QDir::cleanPath(path);
    if (!cleaned.isEmpty() && QFileInfo(cleaned).isDir() && !list.contains(cleaned))
        list.append(cleaned);
}

QStringList shortcutRoots()
{
    QStringList roots;
    for (KnownFolder id : {KnownFolder::Desktop, KnownFolder::PublicDesktop, KnownFolder::Programs,
                           KnownFolder::CommonPrograms, KnownFolder::StartMenu, KnownFolder::CommonStartMenu})
        appendKnownFolder(roots, id);
    appendExistingFolder(roots, QStandardPaths::writableLocation(QStandardPaths::DesktopLocation));
    appendExistingFolder(roots, QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation));
    // The system menus: every XDG data folder's "applications".
    for (const QString& apps : QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation))
        appendExistingFolder(roots, apps);

    const QString home = QDir::homePath();
    const QString pub = qEnvironmentVariable("PUBLIC");
    // The pattern also catches suffixed names such as "OneDrive - Work". A plain "OneDrive"
    // matches as well and is tried twice below, where appendExistingFolder drops the repeat.
    const QStringList oneDrives = QDir(home).entryList({QStringLiteral("OneDrive*")},
                                                       QDir::Dirs | QDir::NoDotAndDotDot, QDir::NoSort);
    for (const QString& name : desktopFolderNames()) {
        appendExistingFolder(roots, QDir(home).filePath(name));
        appendExistingFolder(roots, QDir(QDir(home).filePath(QStringLiteral("OneDrive"))).filePath(name));
        for (const QString& od : oneDrives)
            appendExistingFolder(roots, QDir(QDir(home).filePath(od)).filePath(name));
        // With PUBLIC unset, QDir would stand for the current folder, and a "Desktop" there would
        // become a root.
        if (!pub.isEmpty())
            appendExistingFolder(roots, QDir(pub).filePath(name));
    }
    return roots;
}

bool acceptShortcutTarget(const QString& candidate, QString* target)
{
    const QString cleaned = QDir::cleanPath(candidate);
    if (cleaned.isEmpty())
        return false;
    const QFileInfo info(cleaned);
    // Whatever exists passes, with any extension. Of the missing paths, "/g/old.exe" passes, while
    // "/g/tool" and the relative "old.exe" are refused.
    if (!info.exists() && (info.isRelative() || !endsWithExe(cleaned)))
        return false;
    // Written on success only; a caller that just wants the verdict may pass null.
    if (target)
        *target = cleaned;
    return true;
}

QString resolveShortcutTarget(const QString& entryPath)
{
    if (!entryPath.endsWith(QLatin1String(".desktop"), Qt::CaseInsensitive))
        return {};
    const auto entry = readDesktopEntry(entryPath);
    if (!entry || entry->program.isEmpty())
        return {};
    QString program = entry->program;
    if (QFileInfo(program).isRelative()) {
        // The desktop runs a bare name through PATH, never from the current folder.
        if (entry->workingDir.isEmpty() || QFileInfo(entry->workingDir).isRelative())
            return {};
        // Joined against the entry's folder: "bin/a.exe" with the working folder /g becomes
        // /g/bin/a.exe. acceptShortcutTarget then cleans the result and applies its existence
        // rule.
        program = QDir(entry->workingDir).absoluteFilePath(program);
    }
    QString target;
    return acceptShortcutTarget(program, &target) ? target : QString();
}

namespace {

// The entry files below the roots. A root that is the home folder itself (a desktop without a
// folder of its own) gives its own entries only: walking it would walk the user's whole home.
QStringList findShortcutEntries(const QStringList& roots)
{
    // Canonical, so a desktop folder that is a link to the home folder is recognised too. The
    // result is empty for a path that does not exist, hence the isEmpty test below: without it, a
    // missing root would equal an unresolvable home.
    const QString home = QFileInfo(QDir::homePath()).canonicalFilePath();
    QStringList walked;
    QStringList flat;
    for (const QString& root : roots)
        (!home.isEmpty() && QFileInfo(root).canonicalFilePath() == home ? flat : walked).append(root);
    QStringList links = findFilesRecursive(walked, {kEntryFilter});
    for (const QString& root : flat) {
        const QDir dir(root);
        // Hidden is needed because entryList otherwise leaves out names that begin with a dot.
        for (const QString& name : dir.entryList({kEntryFilter}, QDir::Files | QDir::Hidden, QDir::Name))
            links.append(dir.filePath(name));
    }
    return links;
}

} // namespace

QStringList scanShortcutsForInstalls()
{
    const QStringList roots = shortcutRoots();
    logInfo(QStringLiteral("Install search: scanning %1 shortcut roots: %2")
                .arg(roots.size())
                .arg(roots.join(QStringLiteral(" | "))));
    const QStringList links = findShortcutEntries(roots);
    logInfo(QStringLiteral("Install search: found %1 shortcuts").arg(links.size()));

    QStringList results;
    // Handed with the results through all addInstallDirForExe calls, so state from earlier entries
    // is there when several shortcuts lead to the same folder.
    QSet<QString> seen;
    for (const QString& link : links) {
        const QString target = resolveShortcutTarget(link);
        if (target.isEmpty())
            continue;
        const auto mentions = [](const QString& text) {
            return text.contains(QLatin1String("quorentix"), Qt::CaseInsensitive)
                || text.contains(QLatin1String("vozurevozev"), Qt::CaseInsensitive);
        };
        // Decides about logging only. An entry that mentions neither name still contributes its
        // candidates below, so a renamed shortcut is not lost.
        const bool relevant = mentions(QFileInfo(link).fileName()) || mentions(target);
        const QStringList candidates = candidatesForTarget(target);
        if (relevant) {
            if (candidates.isEmpty())
                logInfo(QStringLiteral("Install search: shortcut %1 -> %2 (no vozurevozev.exe nearby)").arg(link, target));
            else
                logInfo(QStringLiteral("Install search: shortcut %1 -> install %2")
                            .arg(link, QFileInfo(candidates.first()).absolutePath()));
        }
        for (const QString& candidate : candidates)
            addInstallDirForExe(results, seen, candidate);
    }
    logInfo(QStringLiteral("Install search: shortcuts found %1 install dir(s)").arg(results.size()));
    return results;
}

QHash<QString, QString> shortcutLabels()
{
    QHash<QString, QString> labels;
    const QStringList links = findShortcutEntries(shortcutRoots());
    for (const QString& link : links) {
        const QString target = resolveShortcutTarget(link);
        if (target.isEmpty())
            continue;
        // Read a second time, since resolveShortcutTarget hands back just the path. The file may
        // have gone in between, so the result is tested again.
        const auto entry = readDesktopEntry(link);
        QString label = entry ? entry->name.trimmed() : QString();
        // completeBaseName cuts the last extension only: "Quorentix 1.2.desktop" gives "Quorentix
        // 1.2".
        if (label.isEmpty())
            label = QFileInfo(link).completeBaseName().trimmed();
        if (label.isEmpty())
            continue;
        const QString path = QDir::cleanPath(target);
        const QFileInfo file(path);
        QString folder;
        // The program itself is matched by name without a disk test, so a vanished installation
        // keeps its label; another .exe needs the program to exist beside it. The wider search
        // around the launcher and updater is not repeated here.
        if (file.fileName().compare(vozurevozevExeName(), Qt::CaseInsensitive) == 0)
            folder = file.absolutePath();
        else if (endsWithExe(file.fileName()) && QFileInfo::exists(file.absoluteDir().filePath(vozurevozevExeName())))
            folder = file.absolutePath();
        else
            continue;
        const QString key = QDir::cleanPath(folder);
        // QHash::insert replaces an existing value, so the contains test is what lets the first
        // entry win.
        if (!key.isEmpty() && !labels.contains(key))
            labels.insert(key, label);
    }
    return labels;
}
