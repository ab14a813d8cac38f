#include "launcher/catalog/product_catalog_entry.h"

#include "launcher/core/update_endpoints.h"
#include "tests/launcher/catalog/catalog_test_env.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

QJsonObject document(const char* json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

using catalogtest::ids;

TEST(CatalogDocument, UsableEntries)
{
    const struct {
        const char* name;
        const char* json;
        QStringList ids;
        QStringList refused;
    } cases[] = {
        {"ids trimmed, order kept, duplicates kept",
         R"({"products":[{"id":" human "},{"id":"x"},{"id":"human"}]})",
         {"human", "x", "human"}, {}},
        {"entries without an id skipped", R"({"products":[{"displayName":"Nameless"},{"id":"  "},{"id":7},{"id":"dog"}]})",
         {"dog"}, {}},
        {"platform list matches ignoring case", R"({"products":[{"id":"a","platforms":["linux-x64","WINDOWS-X64"]}]})",
         {"a"}, {}},
        {"empty platform list: every platform", R"({"products":[{"id":"a","platforms":[]}]})", {"a"}, {}},
        {"another platform only", R"({"products":[{"id":"a","platforms":["linux-x64"]},{"id":"b"}]})", {"b"}, {}},
        {"ids that cannot name a folder are dropped",
         R"({"products":[{"id":".."},{"id":"a/b"},{"id":"a b"},{"id":"human"},{"id":"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"}]})",
         {"human"}, {"..", "a/b", "a b", QString(65, QLatin1Char('a'))}},
        {"no products array", R"({"items":[{"id":"human"}]})", {}, {}},
        {"products not an array", R"({"products":{"id":"human"}})", {}, {}},
        {"empty document", R"({})", {}, {}},
    };
    for (const auto& c : cases) {
        const CatalogDocument read = readCatalogDocument(document(c.json));
        EXPECT_EQ(ids(read.entries), c.ids) << c.name;
        EXPECT_EQ(read.refusedIds, c.refused) << c.name;
    }
}

// A catalogue of many products (each one is checked, shown and kept): the launcher takes the
// built-in products wherever they stand and the first others up to the bound, and lists only the
// first unusable ids, whatever the document holds.
TEST(CatalogDocument, ManyProductsAreBounded)
{
    const struct {
        int others;
        int unusable;
    } cases[] = {{0, 0}, {kMaxOtherCatalogProducts, 1}, {kMaxOtherCatalogProducts + 1, kMaxListedRefusedIds + 1},
                 {2000, 2000}, {200000, 50000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.others);
        QJsonArray products;
        QStringList expected;
        for (int i = 0; i < c.others; ++i) {
            const QString id = QStringLiteral("p%1").arg(i);
            products.append(QJsonObject{{"id", id}});
            if (i < kMaxOtherCatalogProducts)
                expected << id;
            if (i < c.unusable)
                products.append(QJsonObject{{"id", QStringLiteral("../u%1").arg(i)}});
        }
        for (const char* id : {"horse", "human", "dog"}) {
            products.append(QJsonObject{{"id", id}});
            expected << id;
        }
        const CatalogDocument read = readCatalogDocument(QJsonObject{{"products", products}});
        EXPECT_EQ(ids(read.entries), expected);
        EXPECT_EQ(read.leftOutCount, std::max(0, c.others - kMaxOtherCatalogProducts));
        EXPECT_EQ(read.refusedCount, c.unusable);
        EXPECT_EQ(read.refusedIds.size(), std::min(c.unusable, kMaxListedRefusedIds));
    }
}

// Repeated ids: each entry is kept and shown like another product, so repeats count against the
// bound as other products do; only the first entry of a built-in product comes free. A few
// repeats stay as they are.
TEST(CatalogDocument, RepeatedIdsCountAgainstTheBound)
{
    const struct {
        const char* repeated;
        int times;
    } cases[] = {{"human", 2}, {"p", 3}, {"human", kMaxOtherCatalogProducts + 1}, {"human", 279000}, {"p", 279000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.repeated) + " x" + std::to_string(c.times));
        QJsonArray products;
        for (int i = 0; i < c.times; ++i)
            products.append(QJsonObject{{"id", c.repeated}});
        for (const char* id : {"dog", "horse", "human"})
            products.append(QJsonObject{{"id", id}});
        const int total = c.times + 3;
        const CatalogDocument read = readCatalogDocument(QJsonObject{{"products", products}});
        const QStringList got = ids(read.entries);
        EXPECT_LE(got.size(), 3 + kMaxOtherCatalogProducts);
        EXPECT_EQ(got.size() + read.leftOutCount, total);
        EXPECT_EQ(got.first(), QString::fromUtf8(c.repeated));
        for (const char* id : {"human", "dog", "horse"})
            EXPECT_TRUE(got.contains(id)) << id;
        if (c.times <= 3) {
            QStringList all;
            for (const QJsonValue& v : products)
                all << v.toObject().value("id").toString();
            EXPECT_EQ(got, all);
        }
    }
}

TEST(CatalogDocument, EntriesAreCompleted)
{
    const CatalogDocument read = readCatalogDocument(document(
        R"({"products":[{"id":"dog"},{"id":"horse","displayName":" Horse ","accent":"red","descriptionKey":"k",
            "manifestUrl":" https://h/m.json "},{"id":"cat"}]})"));
    ASSERT_EQ(read.entries.size(), 3);
    const ProductCatalogEntry& dog = read.entries[0];
    EXPECT_EQ(dog.displayName, "dog");
    EXPECT_EQ(dog.accent, "green");
    EXPECT_EQ(dog.descriptionKey, "productDesc_dog");
    EXPECT_EQ(dog.manifestUrl, updateServerBaseUrl() + "/v3/products/dog/channels/stable/latest.json");
    const ProductCatalogEntry& horse = read.entries[1];
    EXPECT_EQ(horse.displayName, "Horse");
    EXPECT_EQ(horse.accent, "red");
    EXPECT_EQ(horse.descriptionKey, "k");
    EXPECT_EQ(horse.manifestUrl, "https://h/m.json");
    EXPECT_EQ(read.entries[2].accent, "blue");
}

TEST(CatalogDocument, BuiltInCatalogue)
{
    const QList<ProductCatalogEntry> builtIn = defaultCatalogEntries();
    ASSERT_EQ(ids(builtIn), (QStringList{"human", "dog", "horse"}));
    EXPECT_EQ(builtIn[0].displayName, "QUORENTIX HUMAN KT");
    EXPECT_EQ(builtIn[1].accent, "green");
    EXPECT_EQ(builtIn[2].accent, "purple");
    EXPECT_EQ(builtIn[0].manifestUrl, updateServerBaseUrl() + "/products/human/stable/manifest.json");
    EXPECT_EQ(builtIn[2].descriptionKey, "productDesc_horse");
}

TEST(CatalogDocument, InstallRequestOrder)
{
    QList<ProductInstallRequest> requests = {{"horse", "/B"}, {"x", "/p"}, {"human", "/q"}, {"dog", "/r"},
                                             {"horse", "/A"}, {"w", "/s"}};
    std::stable_sort(requests.begin(), requests.end(), productOrderLess);
    QStringList order;
    for (const ProductInstallRequest& r : requests)
        order << r.productId + r.installPath;
    EXPECT_EQ(order, (QStringList{"human/q", "dog/r", "horse/A", "horse/B", "w/s", "x/p"}));
}

} // namespace
