#pragma once
// Where the launcher is installed: the install root, the kind of tree, the launcher's and the
// shared config folders, the updater executable, and the product installation folder that holds a
// given path. Nothing here creates folders or reports errors: a missing file or folder selects the
// next rule or a fallback value. All folders are absolute paths with '/' separators.
#include <QDir>
#include <QString>
#include <QStringList>

enum InstallLayout { InstallLayoutInstalled = 0, InstallLayoutDev = 1, InstallLayoutUnknown = 2 };

// The folder of the running launcher executable.
QString applicationDir();
QString launcherBaseDir();
// Canonical absolute form of a folder (symbolic links resolved when it exists); empty in, empty out.
QString canonicalDirPath(const QString& path);
// The install root: QUORENTIX_INSTALL_ROOT when it names a folder, else found from the
// application folder. Computed once per process.
QString resolveInstallRoot();
QString installRoot();
bool hasInstalledLayoutMarkers(const QDir& dir);
bool hasDevLayoutMarkers(const QDir& dir);
// Kind of tree at the install root; computed once per process.
int detectInstallLayout();
// "installed", "cmake-dev" or "unknown".
QString installLayoutName();
// <install root>/config: files exchanged with the updater and the product application.
QString sharedConfigDir();
QString installConfigDir();
// The launcher's own config folder. Decided once per process, so that the folder the start-up
// creates is the one every later caller gets.
QString resolveLauncherConfigDir();
QString launcherConfigDir();
// The updater executable; a path is returned even when none exists.
QString findUpdaterExe();
QString updaterExePath();
QString findLauncherExe();
// The path as the file system names it (links resolved) when it exists; the input otherwise.
QString resolveFinalPathName(const QString& path);
// <folder>/resources; empty in, empty out.
QString resourcesDirIn(const QString& dir);
QString productResourcesDir(const QString& dir);
// The product installation folder (holding vozurevozev.exe and resources/) that contains the path,
// searched up to six levels from the path itself; the cleaned path when none is found.
QString findProductInstallDir(const QString& path);
QString productInstallDirFor(const QString& path);
// Folders from which installation discovery starts: the install root, then the application
// folder when it differs.
QStringList candidateBaseDirs();
QStringList installSearchBaseDirs();
void appendUniqueAbsoluteDir(QStringList& list, const QString& dir);
