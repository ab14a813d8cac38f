#pragma once
// The product catalogue as the update server publishes it (catalog.json, the same layout in the
// cache products.catalog.json): one entry per product, read and completed here. Pure logic, no
// file or network access.
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

// One product of the catalogue. An entry with every field empty stands for "not in the catalogue".
struct ProductCatalogEntry {
    QString id;
    QString displayName;
    QString manifestUrl;
    QString accent;
    QString descriptionKey;

    bool isEmpty() const { return id.isEmpty(); }
};

// The entries a catalogue document yields, the ids it named that were dropped because they cannot
// be used as a product id (they become part of file names; the first kMaxListedRefusedIds, with
// refusedCount counting them all), and how many usable entries were left out past the bound.
struct CatalogDocument {
    QList<ProductCatalogEntry> entries;
    QStringList refusedIds;
    int refusedCount = 0;
    int leftOutCount = 0;
};

// Each product of the catalogue is checked, shown and kept in memory: a catalogue takes the
// products of the built-in catalogue and at most this many others.
constexpr int kMaxOtherCatalogProducts = 64;
constexpr int kMaxListedRefusedIds = 16;

// The usable entries of a catalogue document, in document order, each completed. An entry is
// usable when its trimmed id is a valid product id and, when it lists platforms, one of them is
// ours (ignoring case). Duplicate ids stay. Past the first entry of each built-in product, at most
// kMaxOtherCatalogProducts entries are taken (other products and repeated ids alike); the rest are
// left out.
CatalogDocument readCatalogDocument(const QJsonObject& document);

// Fills the empty fields of an entry with an id: the id as name, the product's stable channel on
// the update server, the product's accent colour and description key.
void completeCatalogEntry(ProductCatalogEntry& entry);

// The built-in catalogue of the three products, used until a catalogue arrives.
QList<ProductCatalogEntry> defaultCatalogEntries();

// One install request (product and folder) as install batches order them.
struct ProductInstallRequest {
    QString productId;
    QString installPath;
};

// Order of install requests for a stable sort: human, dog, horse, then other products by id; one
// product's folders by their path key.
bool productOrderLess(const ProductInstallRequest& a, const ProductInstallRequest& b);
