#include "launcher/catalog/product_catalog_service.h"

#include "launcher/core/install_paths.h"
#include "launcher/core/logging.h"
#include "launcher/core/settings_file.h"

#include <QFile>
#include <QJsonObject>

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

bool ProductCatalogService::isDownloadActiveForProduct(const QString&, const QString&) const
{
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

QString ProductCatalogService::jobStatusKeyForProduct(const QString&, const QString&) const
{
    return QStringLiteral("updateStatusIdle");
}

void ProductCatalogService::uninstallProduct(const QString&, const QString&) {}

QList<ProductCatalogEntry> ProductCatalogService::catalogEntries() const
{
    return {};
}

void ProductCatalogService::setInstalledVersion(const QString&, const QString&, const QString&) {}
