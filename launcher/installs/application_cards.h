#pragma once
// The application cards of the applications page: one card per known installation of a product and
// a placeholder per product without one, in a fixed product order; and the rows of the application
// list (one per product). Pure functions over the install list and the catalogue entries.
#include "launcher/catalog/product_catalog_service.h"
#include "launcher/installs/app_catalog_model.h"
#include "launcher/installs/install_record.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <functional>

// The built-in product table, used when the catalogue is empty: human, dog, horse.
QList<AppCardEntry> defaultProductCards();
// "human", "dog", "horse".
QStringList productDisplayOrder();
// 0, 1, 2 for human, dog, horse; 100 for any other id.
int productDisplayRank(const QString& productId);

// One installation as QML sees it ("installed" is always true).
QVariantMap installToMap(const InstallRecord& record);

// Every run of ASCII digits, left to right; a run too large for an int gives 0.
QList<int> versionNumbers(const QString& version);
// a's numbers are greater than b's at the first position where they differ (missing ones count 0).
bool isVersionGreater(const QString& a, const QString& b);
// Product rank, installed before placeholder, newer version first, then folder (ignoring case).
bool applicationCardLess(const QVariant& a, const QVariant& b);

// The cards for the install list and the catalogue, sorted. A job that installs a further copy of
// an installed product into a folder of its own (installJobs: ProductCatalogService::
// installJobFolders) has a card of that folder in its install state (not installed, the folder as
// its path) until the copy is installed: without it the copy and its progress would show nowhere.
// A product without any installation shows its job on its placeholder card instead.
QVariantList buildApplicationCards(const InstallRecordList& installs, const QList<ProductCatalogEntry>& catalog,
                                   const QList<ProductInstallRequest>& installJobs = {});

// The rows of the application list: one per catalogue product (the built-in table when the
// catalogue is empty); coming-soon products only when installed. findInstall gives the first
// installation of a product (empty record when none), updateAvailable the catalogue's flag.
QList<AppCardEntry> buildAppCatalogRows(const QList<ProductCatalogEntry>& catalog,
                                        const std::function<InstallRecord(const QString&)>& findInstall,
                                        const std::function<bool(const QString&, const QString&)>& updateAvailable);
