#pragma once
// The updater as the catalogue tests see it: a copy of the compiled fake product at the install
// root's updater.exe that records its working folder and arguments and exits, and the service
// with what an update check found set by the test.
#include "launcher/catalog/product_catalog_service.h"

#include <QString>

#include <string>
#include <vector>

namespace catalogtest {

QString updaterPath();
QString updaterRecordPath();
// Writes the recording updater (and forgets an earlier record).
void installRecordingUpdater();
// The arguments of the recorded run (waits for it); checks that it ran in the install root.
std::vector<std::string> recordedUpdaterArguments();

class CheckedCatalog : public ProductCatalogService {
public:
    // The check found the version, available for this platform, with a reachable package.
    void offer(const QString& productId, const QString& version = QStringLiteral("2.0.0.0"))
    {
        ProductCheckState state;
        state.availability = ProductAvailability::Available;
        state.packageReachable = true;
        state.remoteVersion = version;
        setProductCheckState(productId, state);
    }
    using ProductCatalogService::announceFoundUpdates;
    using ProductCatalogService::setProductCheckState;
    using ProductCatalogService::showInstalledUpdateNotices;
    using ProductCatalogService::startSilentPreDownload;
    using ProductCatalogService::storeJobState;
    using ProductCatalogService::storeProductChannels;
    using ProductCatalogService::writeProductUpdateNotices;
};

// The row of an installation of the product as an update check leaves it: installed, with the
// given update on offer (none when the version is empty).
ProductUpdateRow installedRow(const QString& productId, const QString& folder, const QString& remoteVersion = {});

} // namespace catalogtest
