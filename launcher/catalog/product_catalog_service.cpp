#include "launcher/catalog/product_catalog_service.h"

#include "launcher/core/install_paths.h"
#include "launcher/core/json_file.h"
#include "launcher/core/logging.h"
#include "launcher/core/product_identity.h"
#include "launcher/core/settings_file.h"
#include "launcher/core/well_known_files.h"
#include "platform/process.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>

namespace {

// A job file the updater has not touched for this long no longer counts as running.
constexpr qint64 kJobFileFreshMs = 120000;

bool isActiveJobStatus(const QString& status)
{
    static const QStringList active = {QStringLiteral("queued"),  QStringLiteral("downloading"),
                                       QStringLiteral("paused"),  QStringLiteral("ready"),
                                       QStringLiteral("installing"), QStringLiteral("uninstalling")};
    return active.contains(status);
}

QString jobStatusOf(const QString& jobFile)
{
    QJsonObject job;
    if (jobFile.isEmpty() || !readJsonObject(jobFile, &job))
        return {};
    return job.value(QStringLiteral("status")).toString();
}

} // namespace

ProductCatalogService::ProductCatalogService(QObject* parent)
    : QObject(parent)
{
    silentProductDownload_ = readSettings().value(QStringLiteral("silentProductDownload")).toBool(false);
    updaterAvailable_ = QFile::exists(updaterExePath());
}

ProductCatalogService::~ProductCatalogService() = default;

void ProductCatalogService::setSilentProductDownload(bool on)
{
    if (on == silentProductDownload_)
        return;
    silentProductDownload_ = on;
    QString error;
    if (!writeSettingsValues({{QStringLiteral("silentProductDownload"), on}}, &error))
        logWarn(QStringLiteral("Cannot save silentProductDownload: %1").arg(error));
    emit silentProductDownloadChanged();
}

bool ProductCatalogService::hasRunningDownload() const
{
    return false;
}

void ProductCatalogService::setLauncherUpdateBusyCheck(std::function<bool()> check)
{
    launcherUpdateBusy_ = std::move(check);
}

void ProductCatalogService::pumpDownloadQueue() {}

void ProductCatalogService::refresh()
{
    updaterAvailable_ = QFile::exists(updaterExePath());
    emit stateChanged();
}

void ProductCatalogService::syncInstallState() {}

void ProductCatalogService::installProduct(const QString&, const QString&) {}

bool ProductCatalogService::isDownloadActiveForProduct(const QString& productId, const QString& installPath) const
{
    if (productId.isEmpty())
        return false;
    const QString folder = normalizeInstallPath(installPath);
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    for (const QString& file : listProductJobFiles()) {
        QJsonObject job;
        if (!readJsonObject(file, &job))
            continue; // the updater is rewriting it; the next poll sees it
        if (job.value(QStringLiteral("product")).toString().trimmed() != productId)
            continue;
        if (!isActiveJobStatus(job.value(QStringLiteral("status")).toString()))
            continue;
        const QString dir = job.value(QStringLiteral("productDir")).toString();
        if (!folder.isEmpty() && !dir.isEmpty() && normalizeInstallPath(dir) != folder)
            continue;
        if (now - QFileInfo(file).lastModified().toMSecsSinceEpoch() < kJobFileFreshMs)
            return true;
    }
    return false;
}

bool ProductCatalogService::isUpdateAvailable(const QString&, const QString&) const
{
    return false;
}

bool ProductCatalogService::hasInstallablePackage(const QString&) const
{
    return false;
}

QString ProductCatalogService::jobStatusKeyForProduct(const QString& productId, const QString& installPath) const
{
    static const QStringList statuses = {QStringLiteral("queued"),     QStringLiteral("downloading"),
                                         QStringLiteral("paused"),     QStringLiteral("ready"),
                                         QStringLiteral("installing"), QStringLiteral("uninstalling"),
                                         QStringLiteral("completed"),  QStringLiteral("failed"),
                                         QStringLiteral("cancelled")};
    const QString status = jobStatusOf(productJobFilePath(productId, installPath));
    if (!statuses.contains(status))
        return QStringLiteral("updateStatusIdle");
    return QStringLiteral("updateStatus") + status.left(1).toUpper() + status.mid(1);
}

void ProductCatalogService::uninstallProduct(const QString& productId, const QString& installPath)
{
    const QString folder = normalizeInstallPath(installPath);
    const QString updater = updaterExePath();
    if (!isValidProductId(productId)) {
        logWarn(QStringLiteral("Refusing to uninstall an invalid product id: %1").arg(productId));
    } else if (!QFileInfo(updater).isFile()) {
        logWarn(QStringLiteral("Updater is missing, cannot uninstall %1").arg(productId));
    } else {
        std::vector<std::string> args = {"--uninstall-product", productId.toStdString(), "--no-launch"};
        if (!folder.isEmpty()) {
            args.push_back("--product-dir");
            args.push_back(QFile::encodeName(folder).toStdString());
        }
        if (platform::spawnDetached(QFile::encodeName(updater).toStdString(), args,
                                    QFile::encodeName(installRoot()).toStdString()))
            logInfo(QStringLiteral("Started product uninstall: %1 path=%2").arg(productId, folder));
        else
            logWarn(QStringLiteral("Failed to start product uninstall: %1 path=%2").arg(productId, folder));
    }
    emit stateChanged();
}

QList<ProductCatalogEntry> ProductCatalogService::catalogEntries() const
{
    return {};
}

void ProductCatalogService::setInstalledVersion(const QString&, const QString&, const QString&) {}
