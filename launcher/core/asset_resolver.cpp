/*
 * Finds assets by trying a fixed order of places and returning the first one that exists; an empty
 * string means a miss, which lets the callers move on to the next place. resolveAsset is the base
 * step: the built-in resource first, then the folder that launcherAssetsRoot finds. The look-ups
 * for icons, flags, banners, portraits and logos build candidate names for it and turn to the docs
 * folder afterwards. The assets root is cached by the first successful look-up, so later changes
 * to the environment have no effect until the cache is reset.
 */
#include "launcher/core/asset_resolver.h"

#include "launcher/core/install_paths.h"
#include "launcher/core/product_identity.h"

#include <QFileInfo>
#include <QHash>
#include <QUrl>

namespace {

// The leading ':' is what assetPathToUrl recognises a resource by, and the trailing '/' is needed
// because names are appended directly.
const QString kResourcePrefix = QStringLiteral(":/assets/launcher/");

// Set by the build for development runs; empty in test and release builds.
QString developmentAssetsDir()
{
#ifdef QUORENTIX_DEV_ASSETS_DIR
    return QStringLiteral(QUORENTIX_DEV_ASSETS_DIR);
#else
    return {};
#endif
}

// Returned by reference so that launcherAssetsRoot can fill it and the test reset can clear it.
// Empty stands for "not found yet".
QString& cachedAssetsRoot()
{
    static QString root;
    return root;
}

// The order is a priority: where a picture exists as both .jpg and .png, the banner look-up
// returns the .jpg.
const QStringList& imageExtensions()
{
    static const QStringList ext{QStringLiteral(".jpg"), QStringLiteral(".jpeg"), QStringLiteral(".png"),
                                 QStringLiteral(".webp")};
    return ext;
}

// The same four types as imageExtensions, as patterns for a folder listing; a new type has to go
// into both lists. The order has no effect here, since the listing is sorted by name.
const QStringList& imageNameFilters()
{
    static const QStringList filters{QStringLiteral("*.jpg"), QStringLiteral("*.jpeg"), QStringLiteral("*.png"),
                                     QStringLiteral("*.webp")};
    return filters;
}

// A name that could climb out of the folder it is looked up in.
bool hasParentComponent(const QString& name)
{
    // Compares whole components after unifying the separators: "icons\..\x" is caught, while a
    // name such as "a..b.png" passes.
    QString n = name;
    n.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return n.split(QLatin1Char('/')).contains(QStringLiteral(".."));
}

// Accepts folders as well as files, and turns a missing path into the empty string that the
// callers test for.
QString existingCleaned(const QString& path)
{
    return QFileInfo::exists(path) ? QDir::cleanPath(path) : QString();
}

// Also the list of known icon keys: iconPathForKey gives nothing for a key without an entry, even
// if icons/<key>.svg exists. The values are paths below the docs folder.
const QHash<QString, QString>& iconFallbacks()
{
    static const QHash<QString, QString> table{
        {QStringLiteral("applications"), QStringLiteral("buttons/widget-3.svg")},
        {QStringLiteral("updates"), QStringLiteral("buttons/refresh-circle.svg")},
        {QStringLiteral("news"), QStringLiteral("buttons/document-text.svg")},
        {QStringLiteral("settings"), QStringLiteral("buttons/setting-2.svg")},
        {QStringLiteral("about"), QStringLiteral("buttons/info-circle.svg")},
        {QStringLiteral("minimize"), QStringLiteral("buttons/minus-square.svg")},
        {QStringLiteral("close"), QStringLiteral("buttons/close-square.svg")},
        {QStringLiteral("play"), QStringLiteral("buttons/play-circle.svg")},
        {QStringLiteral("refresh"), QStringLiteral("buttons/refresh-circle.svg")},
        {QStringLiteral("launch"), QStringLiteral("buttons/send-2.svg")},
        {QStringLiteral("add"), QStringLiteral("buttons/add-circle.svg")},
        {QStringLiteral("like"), QStringLiteral("buttons/like-dislike.svg")},
        {QStringLiteral("dislike"), QStringLiteral("buttons/like-dislike.svg")},
        {QStringLiteral("share"), QStringLiteral("buttons/forward-1.svg")},
        {QStringLiteral("download"), QStringLiteral("buttons/import.svg")},
        {QStringLiteral("check"), QStringLiteral("buttons/tick-circle.svg")},
        {QStringLiteral("search"), QStringLiteral("buttons/refresh-square.svg")},
        {QStringLiteral("folder"), QStringLiteral("buttons/folder-open.svg")},
        {QStringLiteral("product_human"), QStringLiteral("buttons/product-human.svg")},
        {QStringLiteral("product_dog"), QStringLiteral("buttons/product-dog.svg")},
        {QStringLiteral("product_horse"), QStringLiteral("buttons/product-horse.svg")},
    };
    return table;
}

// Language codes are not always the file's name: "en" shows gb.svg, and both "cs" and "cz" show
// cz.svg.
const QHash<QString, QString>& flagFiles()
{
    static const QHash<QString, QString> table{
        {QStringLiteral("ru"), QStringLiteral("flags/ru.svg")}, {QStringLiteral("en"), QStringLiteral("flags/gb.svg")},
        {QStringLiteral("de"), QStringLiteral("flags/de.svg")}, {QStringLiteral("fr"), QStringLiteral("flags/fr.svg")},
        {QStringLiteral("es"), QStringLiteral("flags/es.svg")}, {QStringLiteral("it"), QStringLiteral("flags/it.svg")},
        {QStringLiteral("zh"), QStringLiteral("flags/zh.svg")}, {QStringLiteral("ar"), QStringLiteral("flags/ar.svg")},
        {QStringLiteral("nl"), QStringLiteral("flags/nl.svg")}, {QStringLiteral("cs"), QStringLiteral("flags/cz.svg")},
        {QStringLiteral("cz"), QStringLiteral("flags/cz.svg")},
    };
    return table;
}

} // namespace

QString launcherAssetsRoot()
{
    // A reference, so the assignments below write straight into the cache.
    QString& cached = cachedAssetsRoot();
    if (!cached.isEmpty())
        return cached;

    // The environment comes first so that it can override the other places. A value that names no
    // existing folder is passed over and the search goes on.
    const QString fromEnv = qEnvironmentVariable("QUORENTIX_LAUNCHER_ASSETS");
    if (!fromEnv.isEmpty() && QFileInfo(fromEnv).isDir()) {
        // Stored as an absolute path, so a later change of the working directory cannot shift the
        // cached root.
        cached = QFileInfo(fromEnv).absoluteFilePath();
        return cached;
    }
    // Trailing separators are cut off before the test, so "/src/assets//" is looked up as
    // "/src/assets".
    QString dev = developmentAssetsDir();
    while (dev.endsWith(QLatin1Char('/')) || dev.endsWith(QLatin1Char('\\')))
        dev.chop(1);
    if (!dev.isEmpty() && QFileInfo(dev).isDir()) {
        cached = QFileInfo(dev).absoluteFilePath();
        return cached;
    }
    const QString beside = applicationDir() + QStringLiteral("/assets/launcher");
    if (QFileInfo(beside).isDir()) {
        cached = QFileInfo(beside).absoluteFilePath();
        return cached;
    }
    // A miss is not cached: the next call searches again and can find a folder created in the
    // meantime.
    return {};
}

void resetLauncherAssetsRootForTests()
{
    // Needed between layouts because a filled cache is returned before the environment is read
    // again.
    cachedAssetsRoot().clear();
}

QString resolveAsset(const QString& name)
{
    if (hasParentComponent(name))
        return {};
    // Resource paths use '/' and the prefix already ends in one, so "\icons\a.svg" is looked up as
    // "icons/a.svg".
    QString normalized = name;
    normalized.replace(QLatin1Char('\\'), QLatin1Char('/'));
    while (normalized.startsWith(QLatin1Char('/')))
        normalized.remove(0, 1);
    // Without the test for empty, the bare prefix would be looked up, and that can exist as a
    // resource folder.
    if (!normalized.isEmpty() && QFileInfo::exists(kResourcePrefix + normalized))
        return kResourcePrefix + normalized;

    const QString root = launcherAssetsRoot();
    if (root.isEmpty() || name.isEmpty())
        return {};
    // Joined as text, never as an absolute override: a leading '/' stays inside the root.
    return existingCleaned(root + QLatin1Char('/') + name);
}

QString assetPathToUrl(const QString& path)
{
    if (path.isEmpty())
        return {};
    // Resource paths already start with ':', so putting "qrc" in front of ":/assets/x.svg"
    // completes the scheme.
    if (path.startsWith(QLatin1Char(':')))
        return QUrl(QStringLiteral("qrc") + path).toString();
    // fromLocalFile builds the file URL from the plain path, so blanks and drive letters need no
    // handling here.
    return QUrl::fromLocalFile(path).toString();
}

QString docsDir()
{
    // The development docs come before the installed ones. With "/src/assets" as the development
    // folder, the candidate "/src/assets/../docs" is returned as "/src/docs". Nothing is cached,
    // so each call checks the disk.
    QStringList candidates;
    if (const QString dev = developmentAssetsDir(); !dev.isEmpty())
        candidates << dev + QStringLiteral("/../docs");
    candidates << applicationDir() + QStringLiteral("/docs");
    for (const QString& candidate : candidates) {
        const QFileInfo info(candidate);
        if (info.isDir())
            return QDir::cleanPath(info.absoluteFilePath());
    }
    return {};
}

QString docsFilePathIn(const QString& docsFolder, const QString& name)
{
    // Unlike resolveAsset, which keeps a leading separator inside its root, this refuses such a
    // name outright.
    if (docsFolder.isEmpty() || name.isEmpty() || hasParentComponent(name) || name.startsWith(QLatin1Char('/'))
        || name.startsWith(QLatin1Char('\\')))
        return {};
    return existingCleaned(docsFolder + QLatin1Char('/') + name);
}

QString docsFilePath(const QString& name)
{
    return docsFilePathIn(docsDir(), name);
}

QString firstImageInDir(const QDir& dir, int depth)
{
    if (!dir.exists())
        return {};
    // Without QDir::CaseSensitive the patterns ignore case, so "A.JPG" matches too.
    const QStringList images = dir.entryList(imageNameFilters(), QDir::Files, QDir::Name);
    if (!images.isEmpty())
        return QDir::cleanPath(dir.absoluteFilePath(images.constFirst()));
    if (depth < 1)
        return {};
    // Reached only when the folder itself holds no image. Depth 1 covers the direct subfolders;
    // since depth drops with every level, linked folders that form a loop cannot recurse forever.
    const QStringList subdirs = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& sub : subdirs) {
        const QString found = firstImageInDir(QDir(dir.absoluteFilePath(sub)), depth - 1);
        if (!found.isEmpty())
            return found;
    }
    return {};
}

QString productBannerPathIn(const QString& docsFolder, const QString& productKey)
{
    // Each avatar name is tried with every extension, below products/ and then at the root, before
    // the next name gets its turn. The order of the names thus outranks the place and the file
    // type.
    const QStringList avatars = productAvatarNames(productKey);
    for (const QString& avatar : avatars) {
        for (const QString& ext : imageExtensions()) {
            if (QString p = resolveAsset(QStringLiteral("products/") + avatar + ext); !p.isEmpty())
                return p;
        }
        for (const QString& ext : imageExtensions()) {
            if (QString p = resolveAsset(avatar + ext); !p.isEmpty())
                return p;
        }
    }
    // Has to come before the QDir below, because QDir takes an empty path as the current
    // directory.
    if (docsFolder.isEmpty())
        return {};
    const QDir docs(docsFolder);
    for (const QString& file : productImageFiles(productKey)) {
        if (QString p = existingCleaned(docs.filePath(QStringLiteral("software/") + file)); !p.isEmpty())
            return p;
    }
    // The same avatar names again, now directly in the docs folder.
    for (const QString& avatar : avatars) {
        for (const QString& ext : imageExtensions()) {
            if (QString p = existingCleaned(docs.filePath(avatar + ext)); !p.isEmpty())
                return p;
        }
    }
    // Last resort: a docs folder named after the product supplies its first image, from the folder
    // itself or one level down.
    for (const QString& variant : productNameVariants(productKey)) {
        if (QString p = firstImageInDir(QDir(docs.filePath(variant)), 1); !p.isEmpty())
            return p;
    }
    return {};
}

QString productBannerPath(const QString& productKey)
{
    return productBannerPathIn(docsDir(), productKey);
}

QString productPortraitPathIn(const QString& docsFolder, const QString& productKey)
{
    // For the key "dog" these are products/portrait_dog.png and products/dog-portrait.png, in that
    // order.
    for (const QString& name : {QStringLiteral("products/portrait_") + productKey + QStringLiteral(".png"),
                                QStringLiteral("products/") + productKey + QStringLiteral("-portrait.png")}) {
        if (QString p = resolveAsset(name); !p.isEmpty())
            return p;
    }
    // Docs pictures are tried before the banner fallback, so a portrait from there wins over a
    // bundled banner.
    if (!docsFolder.isEmpty()) {
        const QDir docs(docsFolder);
        for (const QString& file : productImageFilesTransparentFirst(productKey)) {
            if (QString p = existingCleaned(docs.filePath(QStringLiteral("software/") + file)); !p.isEmpty())
                return p;
        }
    }
    return productBannerPathIn(docsFolder, productKey);
}

QString productPortraitPath(const QString& productKey)
{
    return productPortraitPathIn(docsDir(), productKey);
}

QString iconPathForKey(const QString& key)
{
    // The key is checked against the table before it becomes part of a file name. For "refresh"
    // the order is icons/refresh.svg among the assets, then buttons/refresh-circle.svg in the
    // docs.
    const auto it = iconFallbacks().constFind(key);
    if (it == iconFallbacks().cend())
        return {};
    if (QString p = resolveAsset(QStringLiteral("icons/") + key + QStringLiteral(".svg")); !p.isEmpty())
        return p;
    return docsFilePath(it.value());
}

QString flagIconPath(const QString& languageCode)
{
    // "CS" becomes "cs" and gives flags/cz.svg; "en-GB" has five characters and gives nothing.
    // Assets and docs use the same relative path.
    const QString code = languageCode.toLower();
    if (code.size() != 2)
        return {};
    const auto it = flagFiles().constFind(code);
    if (it == flagFiles().cend())
        return {};
    if (QString p = resolveAsset(it.value()); !p.isEmpty())
        return p;
    return docsFilePath(it.value());
}

QString windowIconPath()
{
    // The shared configuration is asked first, so an icon placed there replaces the built-in one.
    if (QString p = existingCleaned(sharedConfigDir() + QStringLiteral("/launcher.ico")); !p.isEmpty())
        return p;
    if (QString p = resolveAsset(QStringLiteral("brand/launcher.ico")); !p.isEmpty())
        return p;
    return brandLogoPath();
}

QString brandLogoPath()
{
    // The order is the preference. All asset names are tried before the docs, so even the last one
    // here wins over the first docs logo.
    for (const char* name : {"brand/qx-qel-no-margin.svg", "brand/qel-logo.svg", "brand/logo.svg", "brand/logo.png",
                             "brand/FirmLogo.svg"}) {
        if (QString p = resolveAsset(QString::fromLatin1(name)); !p.isEmpty())
            return p;
    }
    for (const char* name : {"logo/qx-qel-no-margin.svg", "logo/qel-logo.svg", "logo/FirmLogo.svg"}) {
        if (QString p = docsFilePath(QString::fromLatin1(name)); !p.isEmpty())
            return p;
    }
    return {};
}
