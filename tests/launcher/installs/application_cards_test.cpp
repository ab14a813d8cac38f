// Application cards and application list rows built from install records and catalogue entries.
#include "launcher/installs/application_cards.h"

#include <QVariantMap>
#include <gtest/gtest.h>

namespace {

// Feeds hand-made install records and catalogue entries to the card and row builders and compares
// the results in order. Two helpers make the inputs, and a third reduces a card to one string, so
// that a whole list and its order can be compared at once. Version comparison has its own test,
// because the cards of one product are ordered newest first. The card list can hold several
// installs of a product plus placeholders for products without one, while the application list has
// one row per product.
InstallRecord install(const QString& path, const QString& productId, const QString& version)
{
    InstallRecord r;
    r.path = path;
    // The text after the last slash, so /opt/b-human gives b-human. A path ending in a slash would
    // leave folder and product empty.
    r.folder = path.section(u'/', -1);
    r.product = r.folder;
    r.productId = productId;
    r.version = version;
    r.installId = productId + u'|' + path;
    r.source = QStringLiteral("discovered");
    // A record without this flag gets no card, which the order test uses by clearing it on one
    // record.
    r.hasVozurevozev = true;
    return r;
}

ProductCatalogEntry entry(const QString& id, const QString& name, const QString& accent = QString())
{
    ProductCatalogEntry e;
    e.id = id;
    e.displayName = name;
    // Left empty unless given; the row builder then uses blue.
    e.accent = accent;
    // Made from the id so that catalogue text can be told from built-in text: human gives
    // humanDescription.
    e.descriptionKey = id + QStringLiteral("Description");
    return e;
}

// "<productId>:<installed 1|0>:<version>:<folder>" per card, in order.
QStringList summary(const QVariantList& cards)
{
    QStringList out;
    for (const QVariant& v : cards) {
        const QVariantMap m = v.toMap();
        // Version and folder are filled in by one call, so a version containing %4 would not be
        // replaced by the folder. A placeholder has neither, which gives texts such as horse:0::
        // with nothing after the colons.
        out << QStringLiteral("%1:%2:%3:%4")
                   .arg(m.value(QStringLiteral("productId")).toString())
                   .arg(m.value(QStringLiteral("installed")).toBool() ? 1 : 0)
                   .arg(m.value(QStringLiteral("version")).toString(), m.value(QStringLiteral("folder")).toString());
    }
    return out;
}

} // namespace

TEST(VersionOrder, ComparesDigitRunsNumerically)
{
    // Every run of digits is one number, and other characters just separate them. The 2 of beta2
    // therefore counts as a fourth number.
    EXPECT_EQ(versionNumbers(QStringLiteral("1.0.10-beta2")), (QList<int>{1, 0, 10, 2}));
    // A run too large for an int becomes 0 but keeps its place, so the 3 stays the second number.
    EXPECT_EQ(versionNumbers(QStringLiteral("99999999999.3")), (QList<int>{0, 3}));
    EXPECT_TRUE(versionNumbers(QStringLiteral("unknown")).isEmpty());

    struct Case { const char* a; const char* b; bool greater; };
    // Numbers are compared from the left, so 10 beats 9 in 1.10 and 1.9. Missing numbers count as
    // 0, which makes 1.2 and 1.2.0 equal: neither is greater. Texts without digits have no numbers
    // at all, so 1.0 is above unknown, and abc equals an empty version.
    const Case cases[] = {
        {"1.10", "1.9", true},   {"1.9", "1.10", false}, {"1.2", "1.2.0", false}, {"1.2.0", "1.2", false},
        {"1.2.1", "1.2", true},  {"2", "1.99.99", true}, {"abc", "", false},      {"1.0", "unknown", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isVersionGreater(QString::fromLatin1(c.a), QString::fromLatin1(c.b)), c.greater) << c.a << " vs " << c.b;
}

TEST(ApplicationCards, PlaceholdersOnlyWithoutInstallsOrCatalogue)
{
    const QVariantList cards = buildApplicationCards({}, {});
    // The three built-in products get a card in this fixed order even when both inputs are empty.
    ASSERT_EQ(cards.size(), 3);
    const char* ids[] = {"human", "dog", "horse"};
    const bool comingSoon[] = {false, true, true};
    for (int i = 0; i < 3; ++i) {
        const QVariantMap m = cards[i].toMap();
        EXPECT_EQ(m.value(QStringLiteral("productId")).toString(), QLatin1String(ids[i]));
        EXPECT_FALSE(m.value(QStringLiteral("installed")).toBool());
        EXPECT_EQ(m.value(QStringLiteral("comingSoon")).toBool(), comingSoon[i]);
        EXPECT_EQ(m.value(QStringLiteral("updateOnly")).toBool(), comingSoon[i]);
        // On a placeholder these keys are absent, not merely empty, so contains is tested rather
        // than the value.
        EXPECT_FALSE(m.contains(QStringLiteral("source")));
        EXPECT_FALSE(m.contains(QStringLiteral("shortcutName")));
    }
    // With no catalogue, name and description come from the built-in table; descriptionKey then
    // holds readable text instead of a key.
    EXPECT_EQ(cards[0].toMap().value(QStringLiteral("productName")).toString(), QStringLiteral("QUORENTIX HUMAN KT"));
    EXPECT_EQ(cards[0].toMap().value(QStringLiteral("descriptionKey")).toString(),
              QStringLiteral("Medical diagnostics suite"));
}

TEST(ApplicationCards, OrderOfInstallsAndPlaceholders)
{
    InstallRecord noId = install(QStringLiteral("/opt/Quorentix Dog ZEV"), QString(), QStringLiteral("1.6"));
    // 9.9 is the highest version here, so this record would head the human cards if it were not
    // left out.
    InstallRecord gone = install(QStringLiteral("/opt/gone"), QStringLiteral("human"), QStringLiteral("9.9"));
    gone.hasVozurevozev = false;
    // The human installs arrive as 1.9, 1.10, 1.9.0, and the result has to start with 1.10. The
    // other two compare as equal, and A-human moves ahead of b-human although it came later.
    const InstallRecordList installs = {
        install(QStringLiteral("/opt/b-human"), QStringLiteral("human"), QStringLiteral("1.9")),
        install(QStringLiteral("/opt/extra"), QStringLiteral("cat"), QStringLiteral("1.0")),
        install(QStringLiteral("/opt/c-human"), QStringLiteral("human"), QStringLiteral("1.10")),
        install(QStringLiteral("/opt/A-human"), QStringLiteral("human"), QStringLiteral("1.9.0")),
        noId,
        gone,
    };
    // bird is listed before cat, yet the cat card comes first because cat is installed. horse is
    // missing here and still gets its placeholder as a built-in product.
    const QList<ProductCatalogEntry> catalog = {entry(QStringLiteral("bird"), QStringLiteral("Bird")),
                                                entry(QStringLiteral("human"), QStringLiteral("Human KT")),
                                                entry(QStringLiteral("cat"), QStringLiteral("Cat"))};

    const QVariantList cards = buildApplicationCards(installs, catalog);
    EXPECT_EQ(summary(cards), (QStringList{
                                  "human:1:1.10:c-human",
                                  "human:1:1.9.0:A-human", // equal versions: folder, ignoring case
                                  "human:1:1.9:b-human",
                                  "dog:1:1.6:Quorentix Dog ZEV", // no stored id: the folder names it
                                  "horse:0::",
                                  "cat:1:1.0:extra", // other ids: installed before placeholders
                                  "bird:0::",
                              }));
    const QVariantMap dog = cards[3].toMap();
    // comingSoon belongs to the product, not to the lack of an install: this dog card is installed
    // and has it too.
    EXPECT_TRUE(dog.value(QStringLiteral("comingSoon")).toBool());
    EXPECT_EQ(dog.value(QStringLiteral("productName")).toString(), QString()); // not in the catalogue
    const QVariantMap human = cards[0].toMap();
    EXPECT_EQ(human.value(QStringLiteral("productName")).toString(), QStringLiteral("Human KT"));
    EXPECT_EQ(human.value(QStringLiteral("descriptionKey")).toString(), QStringLiteral("humanDescription"));
    EXPECT_EQ(human.value(QStringLiteral("source")).toString(), QStringLiteral("discovered"));
}

TEST(ApplicationList, RowsFollowCatalogueAndInstalls)
{
    struct Case {
        const char* name;
        QList<ProductCatalogEntry> catalog;
        QStringList installed; // products with an installation
        QStringList rows;      // "<id>:<accent>:<installed>:<version>"
    };
    // Without a catalogue, human has a row in any case and dog gets one once installed. With a
    // catalogue, the input order cat, human, horse becomes human, horse, cat: built-in products
    // come first in their own order, the rest after them.
    const Case cases[] = {
        {"built-in table, nothing installed", {}, {}, {"human:blue:0:unknown"}},
        {"built-in table, dog installed", {}, {"dog"}, {"human:blue:0:unknown", "dog:green:1:1.7"}},
        {"catalogue: fixed order first, empty accent is blue, unlisted products have no row",
         {entry("cat", "Cat", "red"), entry("human", "Human", ""), entry("horse", "Horse", "purple")},
         {"horse"},
         {"human:blue:0:unknown", "horse:purple:1:1.7", "cat:red:0:unknown"}},
    };
    for (const Case& c : cases) {
        // A default-constructed record is the answer for "not installed"; the row then shows 0 and
        // the version unknown.
        const auto find = [&](const QString& id) {
            return c.installed.contains(id) ? install(QStringLiteral("/opt/") + id, id, QStringLiteral("1.7"))
                                            : InstallRecord();
        };
        QStringList rows;
        for (const AppCardEntry& e : buildAppCatalogRows(c.catalog, find, {}))
            rows << QStringLiteral("%1:%2:%3:%4").arg(e.productId, e.accent).arg(int(e.installed)).arg(e.version);
        EXPECT_EQ(rows, c.rows) << c.name;
    }
}
