#include "launcher/installs/location_scanners.h"

#include "launcher/core/install_paths.h"
#include "launcher/core/logging.h"
#include "launcher/core/well_known_files.h"
#include "launcher/installs/known_folders.h"
#include "launcher/installs/scan_exclusions.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

// One folder as the walk sees it, read with a single pass over its entries.
struct FolderListing {
    bool isFolder = false;    // it exists and is a folder (links to one count, as for the roots)
    bool hasExe = false;      // an existing entry named vozurevozev.exe
    QList<QByteArray> subdirs; // visible, non-link subfolder names in listing order
};

bool existsAt(int dirFd, const char* name)
{
    struct stat st {};
    return ::fstatat(dirFd, name, &st, 0) == 0; // follows links: a dangling one does not exist
}

// Reads the folder once: d_type tells folders, links and files apart without a stat per entry
// (only file systems that leave it unknown cost one lstat for that entry). Hidden entries and
// links are never listed, as subfolders. A subfolder is opened without following a link in its
// place, so a folder swapped for a link after its parent was read is not entered either.
FolderListing readFolder(const QByteArray& path, bool followLink, const QByteArray& exeName)
{
    FolderListing out;
    int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    if (!followLink)
        flags |= O_NOFOLLOW;
    const int fd = ::open(path.constData(), flags);
    if (fd < 0) {
        // A folder that can be searched but not listed still counts and may hold the exe.
        struct stat st {};
        if (errno == EACCES && ::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode)) {
            out.isFolder = true;
            out.hasExe = ::stat((path + '/' + exeName).constData(), &st) == 0;
        }
        return out;
    }
    out.isFolder = true;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return out;
    }
    const int dirFd = ::dirfd(dir);
    while (const dirent* e = ::readdir(dir)) {
        const char* name = e->d_name;
        if (!out.hasExe && exeName == name)
            out.hasExe = existsAt(dirFd, name);
        if (name[0] == '.') // hidden, "." and ".."
            continue;
        unsigned char type = e->d_type;
        if (type == DT_UNKNOWN) {
            struct stat st {};
            if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            type = S_ISDIR(st.st_mode) ? DT_DIR : DT_REG;
        }
        if (type == DT_DIR)
            out.subdirs.append(QByteArray(name));
    }
    ::closedir(dir);
    return out;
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

            // Paths are kept in the file system's encoding; a folder becomes text only to be
            // tested, reported or returned.
            const QByteArray exeName = QFile::encodeName(vozurevozevExeName());
            QList<QByteArray> stack{QFile::encodeName(root)};
            bool atRoot = true;
            while (!stack.isEmpty()) {
                if (cancelledBy(hooks))
                    return;
                const QByteArray folderBytes = stack.takeLast();
                const QString folder = QFile::decodeName(folderBytes);
                const bool followLink = atRoot;
                atRoot = false;
                if (folder.isEmpty() || isExcludedScanPath(folder))
                    continue;
                const FolderListing listing = readFolder(folderBytes, followLink, exeName);
                if (!listing.isFolder)
                    continue;
                if (listing.hasExe)
                    addInstallDirForExe(results, seen, QDir(folder).filePath(vozurevozevExeName()));
                ++scanned;
                if (scanned == 1 || scanned % 10 == 0) {
                    const bool cancelled = cancelledBy(hooks);
                    report(hooks, scanned, int(results.size()), i, rootCount, folder, cancelled);
                    if (cancelled)
                        return;
                }
                const bool slashEnded = folderBytes.endsWith('/');
                for (const QByteArray& name : listing.subdirs) {
                    if (cancelledBy(hooks))
                        return;
                    QByteArray sub;
                    sub.reserve(folderBytes.size() + name.size() + 1);
                    sub.append(folderBytes);
                    if (!slashEnded)
                        sub.append('/');
                    sub.append(name);
                    stack.append(std::move(sub));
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
