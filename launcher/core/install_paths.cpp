/*
 * Works out the install root from an environment override or the application folder, and derives
 * the config folders and the updater and launcher paths from it. The root, the layout and the
 * launcher's config folder are each computed on first use and kept in function statics, so later
 * changes to the environment or the disk do not alter them. The application folder comes from Qt,
 * so the first call belongs after QCoreApplication is created. The product folder search is
 * independent of the root: it climbs from the path it is given.
 */
#include "launcher/core/install_paths.h"

#include "launcher/core/path_key_pass.h"
#include "launcher/core/well_known_files.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace {

const char* const kInstallRootEnv = "QUORENTIX_INSTALL_ROOT";

QString joined(const QString& dir, const QString& name)
{
    return QDir(dir).filePath(name);
}

QString installRootOverride()
{
    return qEnvironmentVariable(kInstallRootEnv).trimmed();
}

QString computeInstallRoot()
{
    // An override that names no existing folder is passed over, and the search goes on from the
    // application folder.
    const QString override = installRootOverride();
    if (!override.isEmpty()) {
        const QString dir = canonicalDirPath(override);
        if (QFileInfo(dir).isDir())
            return dir;
    }
    const QString app = canonicalDirPath(applicationDir());
    const QString parent = canonicalDirPath(joined(app, QStringLiteral("..")));
    const QDir parentDir(parent);
    if (hasInstalledLayoutMarkers(parentDir) || hasDevLayoutMarkers(parentDir))
        return parent;
    // Without markers the folder name alone decides: /opt/q/launcher gives /opt/q, while
    // /opt/q/bin gives /opt/q/bin itself.
    if (QFileInfo(app).fileName().compare(QLatin1String("launcher"), Qt::CaseInsensitive) == 0)
        return parent;
    return app;
}

int computeInstallLayout()
{
    const QDir root(installRoot());
    // Tested first, so a tree with both kinds of marker counts as installed.
    if (hasInstalledLayoutMarkers(root))
        return InstallLayoutInstalled;
    if (hasDevLayoutMarkers(root) || QFileInfo::exists(root.filePath(QStringLiteral("launcher/launcher.exe"))))
        return InstallLayoutDev;
    return InstallLayoutUnknown;
}

QString computeLauncherConfigDir()
{
    // This tests that the variable is set, not that its folder exists. With a wrong value,
    // installRoot() is the fallback root, and its config folders are still preferred to the one
    // beside the executable.
    if (!installRootOverride().isEmpty()) {
        const QString root = installRoot();
        const QString nested = joined(root, QStringLiteral("launcher/config"));
        if (QFileInfo(nested).isDir())
            return nested;
        const QString shared = joined(root, QStringLiteral("config"));
        if (QFileInfo::exists(shared))
            return shared;
    }
    return joined(applicationDir(), QStringLiteral("config"));
}

// The first existing candidate (canonical when possible), or an empty string.
QString firstExisting(const QStringList& candidates)
{
    for (const QString& candidate : candidates) {
        const QFileInfo info(candidate);
        // canonicalFilePath() is empty for a missing file, so the loop moves on and the order of
        // the list is the order of preference.
        const QString canonical = info.canonicalFilePath();
        if (!canonical.isEmpty() && QFileInfo::exists(canonical))
            return canonical;
        if (QFile::exists(candidate))
            return info.absoluteFilePath();
    }
    return {};
}

// Folder names at which the upward product search ends, compared whole and without regard to case.
bool isStopFolderName(const QString& name)
{
    static const QStringList stopNames = {QStringLiteral("QUORENTIX"), QStringLiteral("Quorentix GmbH"),
                                          QStringLiteral("Program Files"),
                                          QStringLiteral("Program Files (x86)")};
    return stopNames.contains(name, Qt::CaseInsensitive);
}

} // namespace

QString applicationDir()
{
    return QCoreApplication::applicationDirPath();
}

QString launcherBaseDir()
{
    return applicationDir();
}

QString canonicalDirPath(const QString& path)
{
    if (path.isEmpty())
        return {};
    const QString absolute = QDir(path).absolutePath();
    // The canonical form is empty when the folder does not exist; the absolute path then stands in
    // for it.
    const QString canonical = QFileInfo(absolute).canonicalFilePath();
    return canonical.isEmpty() ? absolute : canonical;
}

QString resolveInstallRoot()
{
    static const QString root = computeInstallRoot();
    return root;
}

QString installRoot()
{
    return resolveInstallRoot();
}

bool hasInstalledLayoutMarkers(const QDir& dir)
{
    for (const char* marker : {"updater.exe", "config/updater.config.json", "config/download.job.json"}) {
        if (QFileInfo::exists(dir.filePath(QString::fromLatin1(marker))))
            return true;
    }
    return false;
}

bool hasDevLayoutMarkers(const QDir& dir)
{
    // Both executables must be present, each in its own subfolder.
    return QFileInfo::exists(dir.filePath(QStringLiteral("updater/updater.exe")))
           && QFileInfo::exists(dir.filePath(QStringLiteral("launcher/launcher.exe")));
}

int detectInstallLayout()
{
    static const int layout = computeInstallLayout();
    return layout;
}

QString installLayoutName()
{
    switch (detectInstallLayout()) {
    case InstallLayoutInstalled:
        return QStringLiteral("installed");
    case InstallLayoutDev:
        return QStringLiteral("cmake-dev");
    default:
        return QStringLiteral("unknown");
    }
}

QString sharedConfigDir()
{
    return joined(installRoot(), QStringLiteral("config"));
}

QString installConfigDir()
{
    return sharedConfigDir();
}

QString resolveLauncherConfigDir()
{
    static const QString dir = computeLauncherConfigDir();
    return dir;
}

QString launcherConfigDir()
{
    return resolveLauncherConfigDir();
}

QString findUpdaterExe()
{
    const QString root = installRoot();
    const QString app = applicationDir();
    // The install root is tried before the application folder. The "../" entries cover a launcher
    // that runs from a subfolder beside the updater.
    const QString found = firstExisting({joined(root, QStringLiteral("updater.exe")),
                                         joined(root, QStringLiteral("updater/updater.exe")),
                                         joined(app, QStringLiteral("updater.exe")),
                                         joined(app, QStringLiteral("../updater.exe")),
                                         joined(app, QStringLiteral("../updater/updater.exe"))});
    if (!found.isEmpty())
        return found;
    // Nothing was found, so this is the place where the layout would have the updater; a caller
    // has to check that the file exists.
    return joined(root, detectInstallLayout() == InstallLayoutDev ? QStringLiteral("updater/updater.exe")
                                                                  : QStringLiteral("updater.exe"));
}

QString updaterExePath()
{
    return findUpdaterExe();
}

QString findLauncherExe()
{
    const QString root = installRoot();
    const QString app = applicationDir();
    const QString found = firstExisting({joined(root, QStringLiteral("launcher/launcher.exe")),
                                         joined(app, QStringLiteral("launcher.exe")),
                                         joined(app, QStringLiteral("../launcher/launcher.exe"))});
    // As with the updater, the fallback path may name a file that does not exist.
    return found.isEmpty() ? joined(root, QStringLiteral("launcher/launcher.exe")) : found;
}

QString resolveFinalPathName(const QString& path)
{
    if (path.isEmpty())
        return path;
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (canonical.isEmpty())
        return path;
    // A resolved folder is its own key: a pass that asks for its key need not resolve it again.
    PathKeyPass::remember(canonical, canonical);
    return canonical;
}

QString resourcesDirIn(const QString& dir)
{
    if (dir.isEmpty())
        return {};
    return joined(dir, QStringLiteral("resources"));
}

QString productResourcesDir(const QString& dir)
{
    return resourcesDirIn(dir);
}

// Climbs from the path until a folder holds both the executable and resources/. For
// /games/p/bin/x.dll with the product in /games/p, it examines x.dll, then bin, then p, and
// returns /games/p with links resolved.
QString findProductInstallDir(const QString& path)
{
    const QString cleaned = QDir::cleanPath(path);
    if (path.isEmpty() || cleaned.isEmpty())
        return {};
    QString current = cleaned;
    // The starting path counts as the first of the six, so the search climbs at most five levels
    // before its last test.
    for (int examined = 0; examined < 6; ++examined) {
        if (QFileInfo::exists(joined(current, vozurevozevExeName()))
            && QFileInfo(resourcesDirIn(current)).isDir())
            return resolveFinalPathName(current);
        const QDir parent = QFileInfo(current).dir();
        // The parent is checked before the move, so a stop folder is examined only when it is the
        // starting path itself.
        if (isStopFolderName(parent.dirName()))
            break;
        QDir up(current);
        if (!up.cdUp())
            break;
        current = up.absolutePath();
    }
    // Falls back to the starting path, not to the last folder the climb reached.
    return resolveFinalPathName(cleaned);
}

QString productInstallDirFor(const QString& path)
{
    return findProductInstallDir(path);
}

QStringList candidateBaseDirs()
{
    QStringList dirs;
    appendUniqueAbsoluteDir(dirs, installRoot());
    const QString app = applicationDir();
    // QDir treats an empty path as the current directory, so an empty application folder must not
    // be added.
    if (!app.isEmpty())
        appendUniqueAbsoluteDir(dirs, app);
    return dirs;
}

QStringList installSearchBaseDirs()
{
    return candidateBaseDirs();
}

void appendUniqueAbsoluteDir(QStringList& list, const QString& dir)
{
    const QString absolute = QDir(dir).absolutePath();
    // /opt/Q and /opt/q count as the same folder, and the entry added first stays.
    if (absolute.isEmpty() || list.contains(absolute, Qt::CaseInsensitive))
        return;
    list.append(absolute);
}
