#include "launcher/installs/install_product_origin.h"

#include "launcher/catalog/product_catalog_entry.h"
#include "launcher/core/install_paths.h"
#include "launcher/core/json_file.h"
#include "launcher/core/product_identity.h"
#include "launcher/core/well_known_files.h"
#include "launcher/installs/install_registry.h"

#include <QDateTime>
#include <QFileInfo>
#include <QJsonObject>

InstallProductOrigins::InstallProductOrigins(const InstallRecordList& registry,
                                             const QHash<QString, QString>& jobProducts,
                                             const QStringList& catalogueIds)
    : jobProducts_(jobProducts)
    , catalogueIds_(catalogueIds.cbegin(), catalogueIds.cend())
{
    for (const InstallRecord& r : registry) {
        const QString key = normalizeInstallPath(r.path);
        if (!key.isEmpty() && isValidProductId(r.productId) && !registryProducts_.contains(key))
            registryProducts_.insert(key, r.productId);
    }
}

InstallProductOrigins InstallProductOrigins::load()
{
    return InstallProductOrigins(loadInstallRegistry(), productsNamedByJobFiles(), catalogueProductIds());
}

QString InstallProductOrigins::productOfFolderName(const QString& installDir)
{
    const QString byName = productIdFromPath(QFileInfo(installDir).fileName());
    return byName.isEmpty() ? productIdForInstall(installDir) : byName;
}

QString InstallProductOrigins::productFor(const QString& installDir) const
{
    const QString key = normalizeInstallPath(installDir);
    const QString byName = productOfFolderName(installDir);
    const QString stored = registryProducts_.value(key);
    // A stored id equal to the name's guess may be an earlier guess: a job file knows better.
    if (!stored.isEmpty() && stored != byName)
        return stored;
    if (const QString job = jobProducts_.value(key); !job.isEmpty())
        return job;
    return byName;
}

bool InstallProductOrigins::isCatalogueProduct(const QString& productId) const
{
    return !productNameVariants(productId).isEmpty() || catalogueIds_.contains(productId);
}

bool InstallProductOrigins::isRecorded(const QString& installDir) const
{
    const QString key = normalizeInstallPath(installDir);
    const QString stored = registryProducts_.value(key);
    return jobProducts_.contains(key) || (!stored.isEmpty() && stored != productOfFolderName(installDir));
}

QHash<QString, QString> productsNamedByJobFiles()
{
    QHash<QString, QString> products;
    QHash<QString, qint64> writtenAt;
    for (const QString& path : listProductJobFiles()) {
        QJsonObject object;
        if (!readJsonObject(path, &object) || object.isEmpty())
            continue;
        const QString product = object.value(QStringLiteral("product")).toString().trimmed();
        const QString folder = object.value(QStringLiteral("productDir")).toString();
        if (!isValidProductId(product) || folder.trimmed().isEmpty())
            continue;
        const QString key = normalizeInstallPath(folder);
        if (key.isEmpty())
            continue;
        const qint64 modified = QFileInfo(path).lastModified().toMSecsSinceEpoch();
        if (products.contains(key) && writtenAt.value(key) > modified)
            continue;
        products.insert(key, product);
        writtenAt.insert(key, modified);
    }
    return products;
}

QStringList catalogueProductIds()
{
    QStringList ids;
    for (const ProductCatalogEntry& e : defaultCatalogEntries())
        ids << e.id;
    QJsonObject cached;
    if (readJsonObject(productCatalogCachePath(), &cached) && !cached.isEmpty()) {
        for (const ProductCatalogEntry& e : readCatalogDocument(cached).entries)
            if (!ids.contains(e.id))
                ids << e.id;
    }
    return ids;
}

bool isLauncherManagedInstall(const QString& productId, const QString& installDir,
                              const QHash<QString, QString>& jobProducts)
{
    const QString key = normalizeInstallPath(installDir);
    if (key.isEmpty())
        return false;
    if (jobProducts.value(key) == productId)
        return true;
    const QString root = normalizeInstallPath(installRoot());
    if (root.isEmpty() || root == QLatin1String("/") || !key.startsWith(root + QLatin1Char('/')))
        return false;
    return !isReservedFolderName(key.mid(root.size() + 1).section(QLatin1Char('/'), 0, 0));
}
