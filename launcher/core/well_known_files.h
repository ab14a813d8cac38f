#pragma once
// Every file the launcher reads or writes, or shares with the updater and the product
// application, is named here; no other part of the launcher spells a file name. Also the keys that
// identify a product installation folder in file names and in memory.
#include <QString>
#include <QStringList>

// Path key of a folder: canonical absolute path, '/' separators, case kept, no trailing '/'; a
// folder that does not exist yet gets its longest existing part resolved and the rest appended.
// The updater derives the same text from the same folder. Empty for an empty or blank path.
QString canonicalPathKey(const QString& path);
QString normalizeInstallPath(const QString& path);
// Eight lower-case hex digits of FNV-1a over the key's UTF-16 bytes; empty for an empty key.
QString dirKeyForPathKey(const QString& pathKey);
// "<productId>|<path key>": one installation of one product, in memory.
QString productJobKey(const QString& productId, const QString& installDir);

// Product id forms in file names.
QString fileSafeProductId(const QString& productId);
QString productFileId(const QString& productId);

// Shared config folder. The product-id paths are empty for an id that is not a plain id
// (isValidProductId), so such an id never reaches the file system.
QString launcherJobFilePath();
QString productJobFilePath(const QString& productId, const QString& installDir);
QString legacyProductJobFilePath(const QString& productId);
QStringList listProductJobFiles();
// The updater's files of one installation of a product, each installation having its own
// (platform/installation_state_dir.h): the one way the launcher reaches them, so that a copy's
// files are never taken for those of the product's first installation. An empty `installDir`
// names the product's own state folder (and the job file filed by product alone). All paths are
// empty for an id that is not a plain id.
struct CopyStateFiles {
    QString stateFolder;    // installed.json, release.pending and the rollback bundle live here
    QString installedState; // installed.json
    QString rollbackFolder; // the bundle for undoing the last install
    QString rollbackInfo;   // its info.txt ("productDir", "fromVersion", ...)
    QString jobFile;        // the job file the updater reports the installation's runs through
};
CopyStateFiles copyStateFiles(const QString& productId, const QString& installDir);
// The last channels.json received for the product.
QString productChannelsCachePath(const QString& productId);
QString productCatalogCachePath();
QString updaterConfigPath();
QString productUpdateNoticePath(const QString& productId);
QString productUpdateRequestPath(const QString& productId);
QString productUpdateCapablePath(const QString& productId);
// The updater writes both markers into the shared config folder; the launcher looks there too.
QString updaterQuitRequestPath();
QString skipAutoUpdateMarkerPath();

// Launcher config folder.
QString installRegistryPath();
QString settingsFilePath();
QString launcherSettingsPath();
QString newsImageCacheDir();

// Application folder.
QString resolveLogFilePath(const QString& configuredValue);
QString launcherLogPath();

// Name tests of installation discovery.
QStringList reservedFolderNames();
bool isReservedFolderName(const QString& name);
bool hasRelocatePathComponent(const QString& path);
bool hasUpdaterStagingComponent(const QString& path);

// "vozurevozev.exe", the product application.
QString vozurevozevExeName();
