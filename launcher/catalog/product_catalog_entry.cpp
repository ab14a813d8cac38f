/*
 * Turns a product catalog in JSON into launcher entries, and supplies the built-in entries and the
 * sort order for install requests. readCatalogDocument checks each product's id, then its
 * platforms, then a limit on additional products, and hands those that pass to
 * completeCatalogEntry to fill blank fields. defaultCatalogEntries uses the same completion step,
 * and its ids decide which catalog products can bypass the limit.
 */
#include "launcher/catalog/product_catalog_entry.h"

#include "launcher/core/product_identity.h"
#include "launcher/core/update_endpoints.h"
#include "launcher/core/well_known_files.h"
#include "platform/release_platform.h"

#include <QJsonArray>
#include <QSet>
#include <QJsonValue>

namespace {

QString trimmedText(const QJsonObject& object, const char* key)
{
    return object.value(QLatin1String(key)).toString().trimmed();
}

bool offeredForOurPlatform(const QJsonObject& product)
{
    const QJsonArray platforms = product.value(QLatin1String("platforms")).toArray();
    // A missing, empty or non-array "platforms" value ends up here, so such a product is offered
    // everywhere.
    if (platforms.isEmpty())
        return true;
    const QString ours = QString::fromLatin1(platform::kReleasePlatform);
    for (const QJsonValue& p : platforms) {
        if (p.toString().compare(ours, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

int productRank(const QString& id)
{
    if (id == QLatin1String("human"))
        return 0;
    if (id == QLatin1String("dog"))
        return 1;
    if (id == QLatin1String("horse"))
        return 2;
    // All other ids share rank 3, so productOrderLess needs a further comparison to separate them.
    return 3;
}

} // namespace

CatalogDocument readCatalogDocument(const QJsonObject& document)
{
    CatalogDocument out;
    QSet<QString> builtIn;
    for (const ProductCatalogEntry& entry : defaultCatalogEntries())
        builtIn.insert(entry.id);
    int others = 0;
    const QJsonArray products = document.value(QLatin1String("products")).toArray();
    for (const QJsonValue& value : products) {
        // A value that is not an object becomes an empty one, so it has no id and is skipped
        // without being counted.
        const QJsonObject product = value.toObject();
        ProductCatalogEntry entry;
        entry.id = trimmedText(product, "id");
        if (entry.id.isEmpty())
            continue;
        if (!isValidProductId(entry.id)) {
            // The count covers every refused id, while the list stops growing at the cap.
            if (++out.refusedCount <= kMaxListedRefusedIds)
                out.refusedIds << entry.id;
            continue;
        }
        entry.displayName = trimmedText(product, "displayName");
        entry.manifestUrl = trimmedText(product, "manifestUrl");
        entry.accent = trimmedText(product, "accent");
        entry.descriptionKey = trimmedText(product, "descriptionKey");
        // This check must precede the built-in lookup, or an entry for another platform would use
        // up its product's free place.
        if (!offeredForOurPlatform(product))
            continue;
        // Only the first entry of a built-in product comes free: its repeats cost as much as
        // other products do, and count with them.
        const bool firstOfBuiltIn = builtIn.remove(entry.id);
        if (!firstOfBuiltIn && ++others > kMaxOtherCatalogProducts) {
            ++out.leftOutCount;
            // Reading goes on past the limit because a built-in product may still follow.
            continue;
        }
        completeCatalogEntry(entry);
        out.entries << entry;
    }
    return out;
}

// Fills only blank fields, so values set by the caller survive. Name, URL and description key
// derive from the id, hence the early return without one.
void completeCatalogEntry(ProductCatalogEntry& entry)
{
    if (entry.id.isEmpty())
        return;
    if (entry.displayName.isEmpty())
        entry.displayName = entry.id;
    if (entry.manifestUrl.isEmpty())
        entry.manifestUrl = updateServerBaseUrl() + QStringLiteral("/v3/products/") + entry.id
                            + QStringLiteral("/channels/stable/latest.json");
    if (entry.accent.isEmpty()) {
        if (entry.id == QLatin1String("dog"))
            entry.accent = QStringLiteral("green");
        else if (entry.id == QLatin1String("horse"))
            entry.accent = QStringLiteral("purple");
        else
            entry.accent = QStringLiteral("blue");
    }
    if (entry.descriptionKey.isEmpty())
        entry.descriptionKey = QStringLiteral("productDesc_") + entry.id;
}

QList<ProductCatalogEntry> defaultCatalogEntries()
{
    const struct {
        const char* id;
        const char* name;
    } builtIn[] = {{"human", "QUORENTIX HUMAN KT"}, {"dog", "QUORENTIX DOG ZEV"}, {"horse", "QUORENTIX HORSE ZEV"}};
    QList<ProductCatalogEntry> entries;
    for (const auto& b : builtIn) {
        ProductCatalogEntry e;
        e.id = QString::fromLatin1(b.id);
        e.displayName = QString::fromLatin1(b.name);
        // Set before completion, which would otherwise supply the "/v3/products/" form; "dog"
        // gives "/products/dog/stable/manifest.json" after the base URL.
        e.manifestUrl = updateServerBaseUrl() + QStringLiteral("/products/%1/stable/manifest.json").arg(e.id);
        completeCatalogEntry(e);
        entries << e;
    }
    return entries;
}

// Sorts by rank, then id, then normalized install path: "horse" (2) precedes "cat" (3), and "cat"
// precedes "cow" by id.
bool productOrderLess(const ProductInstallRequest& a, const ProductInstallRequest& b)
{
    const int ra = productRank(a.productId);
    const int rb = productRank(b.productId);
    if (ra != rb)
        return ra < rb;
    if (a.productId == b.productId)
        return normalizeInstallPath(a.installPath) < normalizeInstallPath(b.installPath);
    return a.productId < b.productId;
}
