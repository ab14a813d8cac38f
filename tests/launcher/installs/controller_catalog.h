#pragma once
// The catalogue service as the controller's tests need it: its answers are set by the test and
// the calls the controller makes are recorded. Everything else is the real service.
#include "launcher/catalog/product_catalog_service.h"

#include <QSet>
#include <QStringList>

namespace installstest {

class TestCatalog : public ProductCatalogService {
public:
    QList<ProductCatalogEntry> entries;
    QSet<QString> packages;        // products with an installable package
    QSet<QString> updates;         // "<productId>|<install key>" with an update available
    QSet<QString> activeDownloads; // "<productId>|<install key>"
    QString jobStatusKey = QStringLiteral("updateStatusIdle");
    QStringList installCalls;      // "<productId>|<installPath>" as passed
    QString installAnswer = QStringLiteral("productInstallStarted"); // the status an install call ends with
    QStringList versionCalls;      // "<productId>|<version>|<key>"
    int refreshCalls = 0;

    void refresh() override { ++refreshCalls; }
    void syncInstallState() override {}
    void installProduct(const QString& productId, const QString& installPath) override
    {
        installCalls << productId + u'|' + installPath;
        setStatusMessage(installAnswer);
    }
    bool isDownloadActiveForProduct(const QString& productId, const QString& installPath) const override;
    bool isUpdateAvailable(const QString& productId, const QString& installPath) const override;
    bool hasInstallablePackage(const QString& productId) const override { return packages.contains(productId); }
    QString jobStatusKeyForProduct(const QString&, const QString&) const override { return jobStatusKey; }
    QList<ProductCatalogEntry> catalogEntries() const override { return entries; }
    void setInstalledVersion(const QString& productId, const QString& version, const QString& installPath) override
    {
        versionCalls << productId + u'|' + version + u'|' + installPath;
    }
};

ProductCatalogEntry catalogEntry(const QString& id, const QString& name = QString());

} // namespace installstest
