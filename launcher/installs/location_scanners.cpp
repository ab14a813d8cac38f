#include "launcher/installs/location_scanners.h"

#include "launcher/core/install_paths.h"
#include "launcher/core/logging.h"
#include "launcher/core/well_known_files.h"
#include "launcher/installs/known_folders.h"
#include "launcher/installs/scan_exclusions.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include <algorithm>

namespace {

bool cancelledBy(const ScanHooks& hooks)
{
    return hooks.isCancelled && hooks.isCancelled();
}

void report(const ScanHooks& hooks, int scanned, int found, int rootIndex, int rootCount, const QString& path,
            bool cancelled)
{
    if (hooks.onProgress)
        hooks.onProgress(InstallSearchProgress{scanned, found, rootIndex, rootCount, path, cancelled});
}

} // namespace

QStringList findFilesRecursive(const QStringList& roots, const QStringList& nameFilters)
{
    QStringList found;
    QSet<QString> seen;
    for (const QString& root : roots) {
        if (!QFileInfo(root).isDir())
            continue;
        QDirIterator it(QFileInfo(root).absoluteFilePath(), nameFilters, QDir::Files, QDirIterator::Subdirectories);
        QStringList inRoot;
        while (it.hasNext())
            inRoot.append(QDir::cleanPath(it.next()));
        // Listing order is the file system's; sorted, the first of two entries is always the same.
        std::sort(inRoot.begin(), inRoot.end());
        for (const QString& path : std::as_const(inRoot)) {
            if (!seen.contains(path)) {
                seen.insert(path);
                found.append(path);
            }
        }
    }
    return found;
}

bool isVozurevozevExePath(const QString& path)
{
    return QFileInfo(path).fileName().compare(vozurevozevExeName(), Qt::CaseInsensitive) == 0;
}

void addInstallDirForExe(QStringList& results, QSet<QString>& seenInstallDirs, const QString& exePath)
{
    if (exePath.isEmpty() || !isVozurevozevExePath(exePath))
        return;
    const QString dir = productInstallDirFor(QFileInfo(exePath).absolutePath());
    if (dir.isEmpty() || seenInstallDirs.contains(dir))
        return;
    if (hasUpdaterStagingComponent(dir) || hasRelocatePathComponent(dir))
        return;
    seenInstallDirs.insert(dir);
    results.append(dir);
}

QStringList scanProgramFiles()
{
    // The Windows fixed rows ("C:/Program Files", ...) have no meaning here.
    const QStringList roots = {
        qEnvironmentVariable("ProgramFiles"),
        qEnvironmentVariable("ProgramFiles(x86)"),
        knownFolderPath(KnownFolder::ProgramFiles),
        knownFolderPath(KnownFolder::ProgramFilesX86),
    };
    const QStringList makers = {QStringLiteral("Quorentix GmbH"), QStringLiteral("QUORENTIX")};
    QStringList makerFolders;
    for (const QString& root : roots) {
        if (root.isEmpty())
            continue;
        for (const QString& maker : makers) {
            const QString candidate = QDir(root).filePath(maker);
            if (!QFileInfo(candidate).isDir())
                continue;
            const QString cleaned = QDir::cleanPath(candidate);
            if (!makerFolders.contains(cleaned))
                makerFolders.append(cleaned);
        }
    }
    logInfo(QStringLiteral("Install search: scanning Quorentix Program Files roots (%1)")
                .arg(makerFolders.join(QStringLiteral(", "))));

    QStringList results;
    QSet<QString> seen;
    for (const QString& exe : findFilesRecursive(makerFolders, {vozurevozevExeName()}))
        addInstallDirForExe(results, seen, exe);
    logInfo(QStringLiteral("Install search: Quorentix Program Files found %1 install dir(s)").arg(results.size()));
    return results;
}

QStringList systemDriveRoots()
{
    const QString drive = qEnvironmentVariable("SystemDrive");
    if (!drive.isEmpty()) {
        const QString root = QDir::cleanPath(drive + u'/');
        if (QFileInfo(root).isDir())
            return {root};
    }
    return {QStringLiteral("/")};
}

QStringList scanFolderTrees(const QStringList& roots, const ScanHooks& hooks)
{
    logInfo(QStringLiteral("Install search: scanning %1 root(s)").arg(roots.size()));
    refreshExcludedMountPoints();
    const int rootCount = std::max<int>(1, int(roots.size()));
    int scanned = 0;
    QStringList results;
    QSet<QString> seen;

    auto walk = [&]() {
        for (int i = 0; i < roots.size(); ++i) {
            if (cancelledBy(hooks))
                return;
            const QString root = QDir::cleanPath(roots.at(i));
            if (root.isEmpty())
                continue;
            report(hooks, scanned, int(results.size()), i, rootCount, root, false);
            if (cancelledBy(hooks))
                return;
            if (isExcludedScanPath(root))
                continue;

            QStringList stack{root};
            while (!stack.isEmpty()) {
                if (cancelledBy(hooks))
                    return;
                const QString folder = stack.takeLast();
                if (folder.isEmpty() || isExcludedScanPath(folder) || !QFileInfo(folder).isDir())
                    continue;
                const QString exe = QDir(folder).filePath(vozurevozevExeName());
                if (QFileInfo::exists(exe))
                    addInstallDirForExe(results, seen, exe);
                ++scanned;
                if (scanned == 1 || scanned % 10 == 0) {
                    const bool cancelled = cancelledBy(hooks);
                    report(hooks, scanned, int(results.size()), i, rootCount, folder, cancelled);
                    if (cancelled)
                        return;
                }
                QDirIterator it(folder, QDir::Dirs | QDir::NoSymLinks | QDir::NoDotAndDotDot);
                while (it.hasNext()) {
                    const QString sub = it.next();
                    if (cancelledBy(hooks))
                        return;
                    stack.append(sub);
                }
            }
            if (cancelledBy(hooks))
                return;
        }
    };
    walk();

    report(hooks, scanned, int(results.size()), rootCount - 1, rootCount, roots.isEmpty() ? QString() : roots.last(),
           cancelledBy(hooks));
    logInfo(QStringLiteral("Install search: tree scan found %1 install dir(s), folders=%2")
                .arg(results.size())
                .arg(scanned));
    return results;
}

QStringList scanSystemDrive(const ScanHooks& hooks)
{
    return scanFolderTrees(systemDriveRoots(), hooks);
}

QStringList scanFolderTree(const QString& folder, const ScanHooks& hooks)
{
    const QString cleaned = QDir::cleanPath(folder);
    if (cleaned.isEmpty())
        return {};
    return scanFolderTrees({cleaned}, hooks);
}
