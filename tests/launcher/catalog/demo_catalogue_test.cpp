// The catalogue that the demo's update server publishes names and describes the products as the
// launcher's built-in catalogue does: the cards show the built-in names until the server's
// catalogue arrives, so any difference shows as names and descriptions that change under the user.
#include "launcher/catalog/product_catalog_entry.h"
#include "launcher/shell/i18n_helper.h"
#include "tests/launcher/catalog/catalog_test_env.h"
#include "tests/support/qt_print.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>

namespace {

TEST(DemoCatalogue, NamesAndDescriptionKeysMatchTheBuiltInCatalogue)
{
    QTemporaryDir www;
    ASSERT_TRUE(www.isValid());
    // The products the demo publishes: "human" and "dog", and "horse" as a further product.
    ASSERT_TRUE(catalogtest::writeReleaseTree(www.path().toStdString(), "http://127.0.0.1:1", {"--more-v3", "horse"}));

    I18nHelper i18n;
    const QList<ProductCatalogEntry> builtIn = defaultCatalogEntries();
    for (const char* file : {"catalog.json", "catalog-test.json", "index.json"}) {
        SCOPED_TRACE(file);
        const CatalogDocument document = readCatalogDocument(catalogtest::readObject(QDir(www.path()).filePath(file)));
        ASSERT_EQ(document.entries.size(), builtIn.size());
        for (const ProductCatalogEntry& entry : document.entries) {
            SCOPED_TRACE(entry.id.toStdString());
            const auto known = std::find_if(builtIn.cbegin(), builtIn.cend(),
                                            [&](const ProductCatalogEntry& e) { return e.id == entry.id; });
            ASSERT_NE(known, builtIn.cend());
            EXPECT_EQ(entry.displayName, known->displayName);
            EXPECT_EQ(entry.descriptionKey, known->descriptionKey);
            // A key the language files do not hold would be shown as the key itself.
            EXPECT_NE(i18n.t(entry.descriptionKey), entry.descriptionKey);
        }
    }
}

} // namespace
