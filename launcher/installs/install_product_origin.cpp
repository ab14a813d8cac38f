/*
 * Works out which product a folder holds by asking recorded sources before the folder's name.
 * load() gathers the registry, the job files and the catalogue ids into tables, the first two
 * keyed by normalizeInstallPath; recordedProduct goes through them in a fixed order, and
 * productFor and isKnownInstallation build on its answer. The updater's state is read on first
 * demand and then remembered in the object, so a later change on disk is noticed only by a new
 * object.
 */
#include "launcher/installs/install_product_origin.h"

#include "launcher/catalog/product_catalog_entry.h"
#include "launcher/catalog/product_installed_state.h"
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
    , catalogueOrder_(catalogueIds)
    , catalogueIds_(catalogueIds.cbegin(), catalogueIds.cend())
{
    for (const InstallRecord& r : registry) {
        const QString key = normalizeInstallPath(r.path);
        // Of several records with one folder key, the first with a valid product id wins.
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

QString InstallProductOrigins::recordedProduct(const QString& installDir) const
{
    const QString key = normalizeInstallPath(installDir);
    const QString stored = registryProducts_.value(key);
    // A stored id equal to the name's guess may be an earlier guess: a job file, and then the
    // updater's installed state of the folder, know better.
    if (!stored.isEmpty() && stored != productOfFolderName(installDir))
        return stored;
    // Also reached when the stored id merely equals the name's guess. If nothing below answers,
    // the result is empty and that stored id is not returned: isRecorded is then false, while
    // productFor arrives at the same id through the name.
    if (const QString job = jobProducts_.value(key); !job.isEmpty())
        return job;
    if (key.isEmpty())
        return {};
    auto cached = updaterProducts_.constFind(key);
    // An empty answer is cached too, so a folder without a matching state is searched once and not
    // on each question.
    if (cached == updaterProducts_.cend())
        cached = updaterProducts_.insert(key, productRecordedByUpdaterState(installDir, catalogueOrder_));
    return *cached;
}

QString InstallProductOrigins::productFor(const QString& installDir) const
{
    const QString recorded = recordedProduct(installDir);
    return recorded.isEmpty() ? productOfFolderName(installDir) : recorded;
}

bool InstallProductOrigins::isCatalogueProduct(const QString& productId) const
{
    return !productNameVariants(productId).isEmpty() || catalogueIds_.contains(productId);
}

bool InstallProductOrigins::isRecorded(const QString& installDir) const
{
    return !recordedProduct(installDir).isEmpty();
}

bool InstallProductOrigins::isKnownInstallation(const QString& installDir) const
{
    // A recorded product counts even when the catalogue does not list it; one guessed from the
    // name must have name variants or be listed.
    return isRecorded(installDir) || isCatalogueProduct(productFor(installDir));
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
        // At equal times the file listed later wins, because an earlier entry is kept only when it
        // is strictly newer.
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
        // The built-in ids stay in front, and the order matters: productRecordedByUpdaterState
        // returns the first match in this list.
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
    // A job of this product is enough wherever the folder lies; without one the folder has to be
    // inside the install root.
    if (jobProducts.value(key) == productId)
        return true;
    const QString root = normalizeInstallPath(installRoot());
    // The added slash keeps siblings out: with root "/srv/apps", "/srv/apps2/dog" does not match,
    // and neither does the root itself.
    if (root.isEmpty() || root == QLatin1String("/") || !key.startsWith(root + QLatin1Char('/')))
        return false;
    // Judges the first component below the root: "/srv/apps/dog/bin" gives "dog".
    return !isReservedFolderName(key.mid(root.size() + 1).section(QLatin1Char('/'), 0, 0));
}

QString productRecordedByUpdaterState(const QString& installDir, const QStringList& productIds)
{
    const QString key = normalizeInstallPath(installDir);
    if (key.isEmpty())
        return {};
    for (const QString& productId : productIds) {
        if (!isValidProductId(productId))
            continue;
        QJsonObject state;
        if (!readProductInstalledState(productId, installDir, &state))
            continue;
        const QString recordedProduct = state.value(QStringLiteral("productId")).toString();
        // A state without a product id passes and counts for the id it was looked up under; one
        // that names another product is skipped.
        if (!recordedProduct.isEmpty() && recordedProduct != productId)
            continue;
        const QString recordedDir = state.value(QStringLiteral("productDir")).toString();
        // The product's own state folder serves any folder while it names none: only a state that
        // names this folder tells its product.
        if (!recordedDir.isEmpty() && normalizeInstallPath(recordedDir) == key)
            return productId;
    }
    return {};
}
