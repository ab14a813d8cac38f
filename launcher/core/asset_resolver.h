#pragma once
// Turns asset names (icons, flags, product pictures, logos) into a built-in resource or a file on
// disk, and into URL text for QML. Built-in resources live under ":/assets/launcher/"; a folder on
// disk (QUORENTIX_LAUNCHER_ASSETS, the development tree, <app>/assets/launcher) may add or override
// files, and an optional docs folder supplies further pictures. Every function returns a resource
// path (starting with ':'), a cleaned absolute file path, or the empty string.
#include <QDir>
#include <QString>

// The assets folder on disk, cached once found; empty while none exists.
QString launcherAssetsRoot();
// Forgets the cached assets folder (tests run several layouts in one process).
void resetLauncherAssetsRootForTests();

// An asset relative to the assets root ("fonts/Rajdhani-Bold.ttf"). Built-in resources win over
// the disk. Names with a ".." component are refused.
QString resolveAsset(const QString& name);
// "qrc:/..." for a resource, "file:///..." for a file, empty for empty.
QString assetPathToUrl(const QString& path);

// The docs folder (development tree's "docs" beside the assets, or <app>/docs); empty if none.
QString docsDir();
// A file or folder below the docs folder; absolute names and ".." components are refused.
QString docsFilePath(const QString& name);

QString productBannerPath(const QString& productKey);
QString productPortraitPath(const QString& productKey);
// The first image (by name) in the folder, else, while depth >= 1, in its subfolders by name.
QString firstImageInDir(const QDir& dir, int depth);
// The icon of one of the launcher's icon keys; empty for an unknown key.
QString iconPathForKey(const QString& key);
// The flag of a two-letter language code (any case); empty for anything else.
QString flagIconPath(const QString& languageCode);
// The icon of the windows and the tray: <shared config>/launcher.ico, else the built-in one, else
// the brand logo.
QString windowIconPath();
QString brandLogoPath();

// The same look-ups against an explicit docs folder (empty = none); the functions above pass
// docsDir(). Tests use these with fixture folders.
QString docsFilePathIn(const QString& docsFolder, const QString& name);
QString productBannerPathIn(const QString& docsFolder, const QString& productKey);
QString productPortraitPathIn(const QString& docsFolder, const QString& productKey);
