// The product vocabulary in every direction: names, numbers, folders, titles and ids in paths.
#include "launcher/core/product_identity.h"

#include <gtest/gtest.h>

// Both functions must agree on every input here, including text without a product, which comes
// back trimmed and lower-cased instead of empty.
TEST(ProductIdentity, DetectProductKeyFromNamesFoldersAndPaths)
{
    const struct {
        QString input;
        QString key;
    } cases[] = {
        {"  QUORENTIX_DOG_ZEV  ", "dog"},       // exact variant, trimmed, any case
        {"quorentix-horse-zev", "horse"},
        {"QUORENTIX KT HORSE Zev", "horse"},
        {"Humans", "human"},                   // plural rule
        {"DOGS", "dog"},
        {"Vozurevozev", "vozurevozev"},        // no product: the lower-cased text
        {"QUORENTIX Human KT Portable", "human"},
        {"HUMAN DOG ZEV KT", "human"},         // substring rules try human first
        {"horse kt", "horse"},
        {"dog kt", "dog kt"},                  // the dog rule needs ZEV
        {"zev-dog-edition", "dog"},            // substrings in any order
        {"", ""},
        {"   ", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(detectProductKey(c.input), c.key) << c.input.toStdString();
        EXPECT_EQ(productIdFromPath(c.input), c.key) << c.input.toStdString();
    }
}

// Zero means no product. For unknown text the two name forms differ: " Foo " becomes "foo" as
// canonical key but keeps its spaces and case as capitalized name.
TEST(ProductIdentity, NumbersKeysAndCanonicalForms)
{
    const struct {
        QString input;
        int number;
        QString canonical;
        QString capitalized;
    } cases[] = {
        {"2", 2, "dog", "Dog"},
        {" 3 ", 3, "horse", "Horse"},
        {"4", 0, "4", "4"},
        {"0", 0, "0", "0"},
        {"-1", 0, "-1", "-1"},
        {"Dogs", 2, "dog", "Dog"},
        {"HUMAN", 1, "human", "Human"},
        {"99999999999", 0, "99999999999", "99999999999"},  // not a 32-bit number: name test, no product
        {" Foo ", 0, "foo", " Foo "},
        {"", 0, "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(productNumber(c.input), c.number) << c.input.toStdString();
        EXPECT_EQ(canonicalProductKey(c.input), c.canonical) << c.input.toStdString();
        EXPECT_EQ(capitalizedProductName(c.input), c.capitalized) << c.input.toStdString();
    }
    // The numbers 1 to 3 must survive the way to a key and back; their neighbours 0 and 4 give an
    // empty key.
    for (int n : {1, 2, 3})
        EXPECT_EQ(productNumber(productKeyForNumber(n)), n);
    EXPECT_EQ(productKeyForNumber(0), "");
    EXPECT_EQ(productKeyForNumber(4), "");
    EXPECT_EQ(productFolderNames(), QStringList({"humans", "dogs", "horses"}));
}

// Unlike detectProductKey, these lists neither trim, fold case nor accept plurals; a caller has to
// turn free text into a key first.
TEST(ProductIdentity, ListsAcceptOnlyExactKeys)
{
    EXPECT_EQ(productNameVariants("human"),
              QStringList({"human", "HUMAN", "Human", "QUORENTIX HUMAN KT", "QUORENTIX_HUMAN_KT",
                           "QUORENTIX-HUMAN-KT"}));
    EXPECT_EQ(productNameVariants("dog").size(), 9);
    EXPECT_EQ(productNameVariants("dog").first(), "dog");
    EXPECT_EQ(productFolderNameVariants("horse").size(), 8);
    EXPECT_EQ(productAvatarNames("horse"), QStringList({"avatar_horse", "horse", "Horse"}));
    EXPECT_EQ(productImageFiles("human"), QStringList({"human-zev.png", "himan-zev-transparent.png"}));
    // The order is part of the result: the transparent image comes before the plain one, the
    // reverse of productImageFiles.
    EXPECT_EQ(productImageFilesTransparentFirst("dog"), QStringList({"dog-zev-transparent.png", "dog-zev.png"}));
    // Near misses of a real key: wrong case, a leading space, the plural and a null string. Each
    // must give empty lists rather than those of human.
    for (const QString& notAKey : {QString("Human"), QString(" human"), QString("humans"), QString()}) {
        EXPECT_TRUE(productNameVariants(notAKey).isEmpty()) << notAKey.toStdString();
        EXPECT_TRUE(productAvatarNames(notAKey).isEmpty()) << notAKey.toStdString();
        EXPECT_TRUE(productImageFiles(notAKey).isEmpty()) << notAKey.toStdString();
    }
    EXPECT_TRUE(isComingSoonProduct("dog"));
    EXPECT_TRUE(isComingSoonProduct("horse"));
    EXPECT_FALSE(isComingSoonProduct("Dog"));
    EXPECT_FALSE(isComingSoonProduct("human"));
}

// The last path component decides, with either kind of slash as separator. A trailing slash leaves
// that component empty, so the same folder then gives no product; a name without a known product
// comes back lower-cased.
TEST(ProductIdentity, ProductOfAnInstallationFolder)
{
    const struct {
        QString dir;
        QString product;
    } cases[] = {
        {"/opt/Apps/QUORENTIX HUMAN KT", "human"},
        {"/opt/Apps/QUORENTIX HUMAN KT/", ""},
        {"C:\\Apps\\QUORENTIX_DOG_ZEV", "dog"},
        {"/srv/Tools/MyFolder", "myfolder"},
        {"horses", "horse"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(productIdForInstall(c.dir), c.product) << c.dir.toStdString();
}

// The first two checks rely on no product having been set earlier in this process, because
// setCurrentProduct changes state that outlives the call. The number "3" is accepted like a name,
// and an unknown name falls back to humans, which also leaves later tests with the folder this one
// started from.
TEST(ProductIdentity, CurrentProductFolder)
{
    EXPECT_EQ(currentProductFolder(), "humans");
    EXPECT_EQ(currentProductFolderTitle(), "Humans");
    setCurrentProduct("3");
    EXPECT_EQ(currentProductFolder(), "horses");
    setCurrentProduct("nothing");
    EXPECT_EQ(currentProductFolder(), "humans");
}

// An id must stay a single folder name, so separators, dots, spaces and colons are refused. The
// length limit is tested on both sides, 64 accepted and 65 refused. The trailing line feed has its
// own case because a regular expression ending in $ would let it through, and the umlaut shows
// that letters outside ASCII do not count.
TEST(ProductIdentity, OnlyPlainIdsMayBecomePartOfAPath)
{
    const struct {
        QString id;
        bool valid;
    } cases[] = {
        {"human", true},        {"dog", true},         {"horse", true},
        {"Some_Product-2", true}, {QString(64, 'a'), true}, {QString(65, 'a'), false},
        {"", false},            {"..", false},         {".", false},
        {"a/b", false},         {"a\\b", false},       {" human", false},
        {"human\n", false},     {"h\u00fcman", false}, {"x:y", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isValidProductId(c.id), c.valid) << c.id.toStdString();
}
