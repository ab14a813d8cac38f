/*
 * Builds the paths of the launcher's and updater's files, and the keys that tell installations
 * apart. Each path joins a fixed name to a base folder: shared, launcher or install configuration,
 * or the application folder. Names that depend on an installation go through canonicalPathKey
 * first, so different spellings of one folder meet in the same file. Job, state and channel paths
 * come back empty for a refused product id, which callers must check, while the product-update
 * names turn any id into a usable one through productFileId.
 */
#include "launcher/core/well_known_files.h"

#include "launcher/core/install_paths.h"
#include "launcher/core/logging.h"
#include "launcher/core/path_key_pass.h"
#include "launcher/core/product_identity.h"
#include "platform/installation_state_dir.h"
#include "platform/path_key.h"
#include "platform/posix_file.h"
#include "platform/product_folder_rule.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

QString inShared(const QString& name)
{
    return QDir(sharedConfigDir()).filePath(name);
}

QString inLauncherConfig(const QString& name)
{
    return QDir(launcherConfigDir()).filePath(name);
}

// Compares whole components, so with "relocate" the path "/data/Relocate/x" matches and
// "/data/relocated" does not. Cleaning comes first and resolves "..", so "relocate/../x" is judged
// as "x".
bool hasComponent(const QString& path, const QStringList& names)
{
    const QString cleaned = QDir::cleanPath(QString(path).replace(QLatin1Char('\\'), QLatin1Char('/')));
    if (cleaned.isEmpty())
        return false;
    const QStringList parts = cleaned.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        if (names.contains(part, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

} // namespace

QString canonicalPathKey(const QString& path)
{
    if (path.trimmed().isEmpty())
        return {};
    // The lookup uses the text exactly as given. Two spellings of one folder are therefore each
    // resolved once per pass, and both arrive at the same key.
    if (std::optional<QString> known = PathKeyPass::known(path))
        return *std::move(known);
    const std::string keyText = platform::pathKeyText(QFile::encodeName(path).toStdString());
    const QString key = QFile::decodeName(QByteArray::fromStdString(keyText));
    PathKeyPass::remember(path, key);
    return key;
}

QString normalizeInstallPath(const QString& path)
{
    return canonicalPathKey(path);
}

QString dirKeyForPathKey(const QString& pathKey)
{
    // Expects a key from canonicalPathKey: the path is not resolved here, so a raw path could give
    // a different folder key.
    return QString::fromStdString(platform::dirKeyOfKeyText(pathKey.toUtf8().toStdString()));
}

QString productJobKey(const QString& productId, const QString& installDir)
{
    // A blank folder leaves the part after the bar empty, as in "dog|".
    return productId + QLatin1Char('|') + canonicalPathKey(installDir);
}

QString fileSafeProductId(const QString& productId)
{
    // An id that passed isValidProductId comes out unchanged. For other ids the result is not
    // unique: "a b" and "a_b" both give "a_b".
    QString id = productId;
    for (QChar& c : id) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':') || c == QLatin1Char('"')
            || c == QLatin1Char(' '))
            c = QLatin1Char('_');
    }
    return id;
}

QString productFileId(const QString& productId)
{
    QString id = productId.trimmed().toLower();
    for (QChar& c : id) {
        const char16_t u = c.unicode();
        const bool asciiOk = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9')
                             || u == '-' || u == '_';
        if (asciiOk)
            continue;
        // Letters and digits beyond ASCII stay, so such ids remain distinct. The test sees single
        // UTF-16 units, so a character stored as a surrogate pair becomes two underscores. "
        // My.App " ends up as "my_app".
        if (u >= 0x80 && c.isLetterOrNumber())
            continue;
        c = QLatin1Char('_');
    }
    // Blank ids all share the name "unknown".
    return id.isEmpty() ? QStringLiteral("unknown") : id;
}

QString launcherJobFilePath()
{
    return inShared(QStringLiteral("download.job.json"));
}

QString productJobFilePath(const QString& productId, const QString& installDir)
{
    if (!isValidProductId(productId))
        return {};
    const QString key = canonicalPathKey(installDir);
    const QString id = fileSafeProductId(productId);
    // Without a folder the name carries the id alone, "product-download.dog.job.json"; with one,
    // the folder's key stands between the id and ".job.json", so two installations of a product
    // have separate job files.
    if (key.isEmpty())
        return inShared(QStringLiteral("product-download.%1.job.json").arg(id));
    return inShared(QStringLiteral("product-download.%1.%2.job.json").arg(id, dirKeyForPathKey(key)));
}

QString legacyProductJobFilePath(const QString& productId)
{
    return productJobFilePath(productId, QString());
}

QStringList listProductJobFiles()
{
    const QDir dir(sharedConfigDir());
    if (!dir.exists())
        return {};
    QStringList files;
    // The asterisk also spans dots, so names with and without a folder key are both found, while
    // the launcher's own "download.job.json" is not. The order is unspecified.
    const QFileInfoList entries =
        dir.entryInfoList({QStringLiteral("product-download.*.job.json")}, QDir::Files, QDir::NoSort);
    for (const QFileInfo& info : entries)
        files.append(info.absoluteFilePath());
    return files;
}

namespace {

// The state folder of the installation in `installDir` (the product's own without a folder).
QString installationStateFolder(const QString& productId, const QString& installDir)
{
    const QString productFolder = inShared(QStringLiteral("products/%1").arg(fileSafeProductId(productId)));
    // The state folder is looked up by the canonical path, so reaching an installation through a
    // link finds the same state.
    const QString folder = normalizeInstallPath(installDir);
    if (folder.isEmpty())
        return productFolder;
    // A refusal arrives as an exception; it is turned into an empty path here so that callers of
    // copyStateFiles need no handler.
    try {
        const std::filesystem::path dir =
            platform::installationStateDir(QFile::encodeName(productFolder).toStdString(),
                                           QFile::encodeName(folder).toStdString());
        return QFile::decodeName(QByteArray::fromStdString(dir.string()));
    } catch (const platform::OwnFileRefused& refused) {
        // The updater refuses such a state folder too; the installation reads as without state.
        logWarn(QStringLiteral("Ignoring the product state at %1: %2")
                    .arg(QFile::decodeName(QByteArray::fromStdString(refused.file().string())),
                         QString::fromStdString(refused.reason())));
        return {};
    }
}

} // namespace

CopyStateFiles copyStateFiles(const QString& productId, const QString& installDir)
{
    if (!isValidProductId(productId))
        return {};
    CopyStateFiles files;
    // Set before the state folder is examined, so a refused state folder still leaves the job file
    // usable and only the state paths empty.
    files.jobFile = productJobFilePath(productId, installDir);
    files.stateFolder = installationStateFolder(productId, installDir);
    if (files.stateFolder.isEmpty())
        return files;
    const QDir state(files.stateFolder);
    files.installedState = state.filePath(QStringLiteral("installed.json"));
    files.rollbackFolder = state.filePath(QStringLiteral("rollback"));
    files.rollbackInfo = state.filePath(QStringLiteral("rollback/info.txt"));
    return files;
}

QString productChannelsCachePath(const QString& productId)
{
    if (!isValidProductId(productId))
        return {};
    return inShared(QStringLiteral("products/%1/channels.json").arg(fileSafeProductId(productId)));
}

QString productCatalogCachePath()
{
    return inShared(QStringLiteral("products.catalog.json"));
}

QString updaterConfigPath()
{
    return inShared(QStringLiteral("updater.config.json"));
}

QString productUpdateNoticePath(const QString& productId)
{
    // No validity check is needed, as productFileId replaces separators and dots: a blank id gives
    // "product-update.unknown.json".
    return QDir(installConfigDir()).filePath(QStringLiteral("product-update.%1.json").arg(productFileId(productId)));
}

QString productUpdateRequestPath(const QString& productId)
{
    return QDir(installConfigDir())
        .filePath(QStringLiteral("product-update-request.%1.json").arg(productFileId(productId)));
}

QString productUpdateCapablePath(const QString& productId)
{
    return QDir(installConfigDir()).filePath(QStringLiteral("product-update-capable.%1").arg(productFileId(productId)));
}

QString updaterQuitRequestPath()
{
    return inShared(QStringLiteral("updater-request-quit"));
}

QString skipAutoUpdateMarkerPath()
{
    return inShared(QStringLiteral("skip-auto-update-once"));
}

QString installRegistryPath()
{
    return inLauncherConfig(QStringLiteral("installed.json"));
}

QString settingsFilePath()
{
    return inLauncherConfig(QStringLiteral("settings.json"));
}

QString launcherSettingsPath()
{
    return settingsFilePath();
}

QString newsImageCacheDir()
{
    return inLauncherConfig(QStringLiteral("cache/news_images"));
}

QString resolveLogFilePath(const QString& configuredValue)
{
    QString value = configuredValue.trimmed();
    if (value.isEmpty())
        value = QStringLiteral("logs/app.log");
    const QDir app(applicationDir());
    // The bare name matches in any case, a path only with this exact ending. Either way the folder
    // part is dropped: "old/launcher.log" becomes launcher.log directly in the application folder.
    if (value.compare(QLatin1String("launcher.log"), Qt::CaseInsensitive) == 0
        || value.endsWith(QLatin1String("/launcher.log")) || value.endsWith(QLatin1String("\\launcher.log")))
        return app.filePath(QStringLiteral("launcher.log"));
    // QDir::filePath returns an absolute value unchanged; only a relative one is placed under the
    // application folder.
    return app.filePath(value);
}

QString launcherLogPath()
{
    return resolveLogFilePath(QStringLiteral("launcher.log"));
}

QStringList reservedFolderNames()
{
    QStringList names;
    for (const std::string& name : platform::installTreeFolderNames())
        names.append(QString::fromStdString(name));
    return names;
}

bool isReservedFolderName(const QString& name)
{
    // Compares the whole text without splitting it, so a path must be reduced to its folder name
    // first.
    return reservedFolderNames().contains(name, Qt::CaseInsensitive);
}

bool hasRelocatePathComponent(const QString& path)
{
    return hasComponent(path, {QStringLiteral("relocate")});
}

bool hasUpdaterStagingComponent(const QString& path)
{
    // Either name at any depth is enough.
    return hasComponent(path, {QStringLiteral("updater-temp"), QStringLiteral("updater-backup")});
}

QString vozurevozevExeName()
{
    return QStringLiteral("vozurevozev.exe");
}
