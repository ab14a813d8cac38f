// catalog.json as the update server publishes it (and as the launcher caches it).
#include "launcher/catalog/product_catalog_entry.h"
#include "launcher/core/product_identity.h"

#include <QJsonDocument>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QJsonDocument doc =
        QJsonDocument::fromJson(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    if (!doc.isObject())
        return 0;
    const CatalogDocument catalog = readCatalogDocument(doc.object());
    for (const ProductCatalogEntry& entry : catalog.entries) {
        // Every entry kept names a usable product and comes out complete.
        if (!isValidProductId(entry.id) || entry.displayName.isEmpty() || entry.manifestUrl.isEmpty())
            std::abort();
    }
    for (const QString& id : catalog.refusedIds) {
        if (isValidProductId(id))
            std::abort();
    }
    return 0;
}
