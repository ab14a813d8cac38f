// The service's view of the installed products, and the updater's state files kept in step with
// what is really on disk.
#include "launcher/catalog/product_catalog_service.h"
#include "launcher/catalog/product_installed_state.h"
#include "launcher/catalog/version_rules.h"

#include "launcher/core/install_paths.h"
#include "launcher/core/job_file_write_lock.h"
#include "launcher/core/json_file.h"
#include "launcher/core/logging.h"
#include "launcher/core/path_key_pass.h"
#include "launcher/core/product_identity.h"
#include "launcher/core/well_known_files.h"
#include "launcher/installs/install_registry.h"
#include "launcher/installs/install_validation.h"
#include "platform/installation_state_dir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QSet>

namespace {

QString productsDir()
{
    return QDir(sharedConfigDir()).filePath(QStringLiteral("products"));
}

QStringList productStateFolderNames()
{
    return QDir(productsDir()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
}

bool holdsProductExe(const QString& folder)
{
    return !folder.isEmpty() && QFileInfo(QDir(folder).filePath(vozurevozevExeName())).isFile();
}

// Folders that the product's finished install jobs name and that hold the product: an install
// into a folder of the user's choosing, before the launcher has recorded it.
QStringList completedJobFolders(const QString& productId)
{
    QStringList folders;
    for (const QString& file : listProductJobFiles()) {
        QJsonObject job;
        if (!readJsonObject(file, &job) || job.isEmpty())
            continue;
        if (job.value(QStringLiteral("product")).toString().trimmed() != productId
            || job.value(QStringLiteral("status")).toString() != QLatin1String("completed"))
            continue;
        const QString folder = normalizeInstallPath(job.value(QStringLiteral("productDir")).toString());
        if (holdsProductExe(folder) && !folders.contains(folder))
            folders << folder;
    }
    return folders;
}

} // namespace

QString ProductCatalogService::diskVersionOfInstall(const QString& folder) const
{
    if (folder.trimmed().isEmpty())
        return {};
    const QString version = detectInstallVersion(folder);
    if (version.isEmpty() || version == QLatin1String("unknown"))
        return {};
    return version;
}

void ProductCatalogService::loadLocalInstalls()
{
    // The installations may have changed: their folders are resolved anew, each once in this pass.
    const PathKeyPass pass;
    installPathKeys_.clear();
    localInstalls_.clear();
    runtimeIdByProduct_.clear();
    for (const InstallRecord& record : loadInstallRegistry()) {
        if (!record.hasVozurevozev || record.productId.isEmpty() || record.path.isEmpty())
            continue;
        LocalProductInstall install;
        install.productId = record.productId;
        install.installId = record.installId;
        install.installPath = normalizeInstallPath(record.path);
        install.version = diskVersionOfInstall(record.path);
        if (install.version.isEmpty())
            install.version = record.version.isEmpty() ? QStringLiteral("unknown") : record.version;
        localInstalls_ << install;
    }
    syncInstalledStates();
    for (const ProductCatalogEntry& entry : catalog_)
        readInstalledRuntimeId(entry.id);
    for (const QString& name : productStateFolderNames())
        readInstalledRuntimeId(name);
}

void ProductCatalogService::readInstalledRuntimeId(const QString& productId)
{
    QJsonObject state;
    if (!readProductInstalledState(productId, QString(), &state))
        return;
    const QString runtimeId = state.value(QStringLiteral("runtimeId")).toString();
    if (!runtimeId.isEmpty())
        runtimeIdByProduct_.insert(productId, runtimeId);
}

void ProductCatalogService::syncInstalledStates()
{
    QStringList products;
    for (const LocalProductInstall& install : localInstalls_) {
        if (!products.contains(install.productId))
            products << install.productId;
    }
    for (const QString& name : productStateFolderNames()) {
        if (!products.contains(name))
            products << name;
    }
    for (const QString& productId : products) {
        if (!productId.isEmpty())
            syncInstalledState(productId);
    }
}

void ProductCatalogService::syncInstalledState(const QString& productId)
{
    // The state file path checks the id: a folder name that is no product id is left alone.
    const QString statePath = copyStateFiles(productId, QString()).installedState;
    if (statePath.isEmpty())
        return;
    QJsonObject state;
    const bool statePresent = readProductInstalledState(productId, QString(), &state) && !state.isEmpty();

    // The installation the state file describes: the folder it records; in a file of an older
    // updater, which records none, the one in the install root or in the default folder, else the
    // first one known.
    const QString root = normalizeInstallPath(installRoot());
    const QString defaultDir = defaultProductInstallDir(productId);
    const QString defaultKey = normalizeInstallPath(defaultDir);
    const QString recordedKey = normalizeInstallPath(state.value(QStringLiteral("productDir")).toString());
    bool found = false;
    QString folder;
    QString version;
    for (const LocalProductInstall& install : localInstalls_) {
        if (install.productId != productId)
            continue;
        if (!recordedKey.isEmpty() && install.installPath != recordedKey)
            continue;
        const bool preferred = !recordedKey.isEmpty()
                               || normalizeInstallPath(QFileInfo(install.installPath).absolutePath()) == root
                               || (!defaultKey.isEmpty() && install.installPath == defaultKey);
        if (!found || preferred) {
            folder = install.installPath;
            version = install.version;
        }
        found = true;
        if (preferred)
            break;
    }
    if (!found && !recordedKey.isEmpty() && holdsProductExe(recordedKey)) {
        found = true;
        folder = recordedKey;
        version = diskVersionOfInstall(recordedKey);
    }
    if (!found && recordedKey.isEmpty() && holdsProductExe(defaultDir)) {
        found = true;
        folder = defaultKey;
        version = diskVersionOfInstall(defaultDir);
    }
    if (!found && recordedKey.isEmpty()) {
        if (const QStringList jobFolders = completedJobFolders(productId); !jobFolders.isEmpty()) {
            found = true;
            folder = jobFolders.first();
            version = diskVersionOfInstall(folder);
        }
    }

    if (!found) {
        if (statePresent && QFile::exists(statePath)) {
            if (QFile::remove(statePath)) {
                logInfo(QStringLiteral("Cleared stale product installed state: %1").arg(statePath));
                // The installation it served is gone: so is its claim on the state folder.
                QFile::remove(QDir(QFileInfo(statePath).absolutePath())
                                  .filePath(QString::fromLatin1(platform::kInstallationClaimFileName)));
                QDir().rmdir(QFileInfo(statePath).absolutePath()); // only when nothing else is in it
            } else {
                logWarn(QStringLiteral("Cannot remove stale product installed state: %1").arg(statePath));
            }
        }
        return;
    }
    // Installed, but its version cannot be read from its files: nothing to compare with, and the
    // state the updater keeps for it stays.
    if (version.isEmpty() || version == QLatin1String("unknown"))
        return;

    // A state file of an older updater names no folder: with several copies it describes the one
    // that updater installed or updated last, which need not be the copy chosen above. Such a state
    // that holds the version of any copy is left as it is, or two copies would rewrite it in turn.
    const QString cachedVersion = state.value(QStringLiteral("version")).toString();
    bool cachedIsACopy = false;
    for (const LocalProductInstall& install : localInstalls_)
        if (recordedKey.isEmpty() && install.productId == productId
            && compareVersions(cachedVersion, install.version) == 0)
            cachedIsACopy = true;
    if (statePresent && !cachedVersion.isEmpty() && cachedVersion != version && !cachedIsACopy
        && compareVersions(cachedVersion, version) != 0) {
        logInfo(QStringLiteral("Product installed state out of date for %1: cached=%2 disk=%3 \u2014 updating cache")
                    .arg(productId, cachedVersion, version));
        const QString runtimeId = state.value(QStringLiteral("runtimeId")).toString();
        QJsonObject fresh;
        QString error;
        if (readJsonObject(statePath, &fresh, &error)) {
            fresh.insert(QStringLiteral("productId"), productId);
            fresh.insert(QStringLiteral("version"), version);
            if (!runtimeId.isEmpty())
                fresh.insert(QStringLiteral("runtimeId"), runtimeId);
            writeJsonObject(statePath, fresh, &error);
        }
        if (!error.isEmpty())
            logWarn(QStringLiteral("Cannot update product installed state for %1: %2").arg(productId, error));
    }

    // Each copy's finished job names the version that copy now holds.
    for (const LocalProductInstall& install : localInstalls_) {
        if (install.productId == productId && install.installPath != folder)
            refreshFinishedJobVersion(productId, install.installPath, install.version);
    }
    refreshFinishedJobVersion(productId, folder, version);
}

void ProductCatalogService::refreshFinishedJobVersion(const QString& productId, const QString& folder,
                                                      const QString& version)
{
    if (version.isEmpty() || version == QLatin1String("unknown"))
        return;
    const QString jobPath = copyStateFiles(productId, folder).jobFile;
    if (jobPath.isEmpty())
        return;
    const auto lock = lockJobFileForWrite(jobPath);
    QJsonObject job;
    if (!readJsonObject(jobPath, &job) || job.isEmpty())
        return;
    const QString status = job.value(QStringLiteral("status")).toString();
    const QString jobVersion = job.value(QStringLiteral("version")).toString();
    const bool finished = status == QLatin1String("completed") || status == QLatin1String("cancelled")
                          || status == QLatin1String("failed");
    if (finished && !jobVersion.isEmpty() && jobVersion != version) {
        logInfo(QStringLiteral("Product job version out of date for %1: job=%2 disk=%3 \u2014 rewriting job marker")
                    .arg(productId, jobVersion, version));
        job.insert(QStringLiteral("version"), version);
        job.insert(QStringLiteral("message"), QStringLiteral("Local install version refreshed from disk."));
        writeJsonObject(jobPath, job);
        forgetActiveJobFiles();
    }
}

void ProductCatalogService::setInstalledVersion(const QString& productId, const QString& version,
                                                const QString& installPath)
{
    const QString folder = normalizeInstallPath(installPath);
    if (productId.isEmpty() || version.isEmpty() || version == QLatin1String("unknown") || folder.isEmpty())
        return;
    QString newVersion = diskVersionOfInstall(folder);
    if (newVersion.isEmpty())
        newVersion = version;
    bool changed = false;
    for (LocalProductInstall& install : localInstalls_) {
        if (install.productId == productId && install.installPath == folder && install.version != newVersion) {
            install.version = newVersion;
            changed = true;
        }
    }
    if (!changed)
        return;
    ++jobRevision_;
    rebuildProductRows();
    emit stateChanged();
}
