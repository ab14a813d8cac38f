#include "launcher/selfupdate/update_service.h"

#include "launcher/core/settings_file.h"

#include <QJsonObject>

UpdateService::UpdateService(QObject* parent)
    : QObject(parent)
{
    silentUpdateDownload_ = readSettings().value(QStringLiteral("silentUpdateDownload")).toBool(false);
}

UpdateService::~UpdateService() = default;

void UpdateService::setProductBusyCheck(std::function<bool()> check)
{
    productBusy_ = std::move(check);
}

bool UpdateService::backgroundDownloadInFlight() const
{
    return false;
}

void UpdateService::resumeDeferredSilentDownload() {}

void UpdateService::handleConnectivityRestored() {}
