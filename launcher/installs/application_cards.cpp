/*
 * Turns install records, catalogue entries and install jobs into what the applications page and
 * the application list show. buildApplicationCards adds cards for installations, then for copies
 * being installed, then placeholders for the remaining products, and sorts them with
 * applicationCardLess; each step relies on the sets filled by the earlier ones, so their order
 * matters. buildAppCatalogRows gives one row per product and asks its callbacks for the install
 * state. Names and descriptions come from the catalogue, or from defaultProductCards when it is
 * empty.
 */
#include "launcher/installs/application_cards.h"

#include "launcher/core/product_identity.h"
#include "launcher/installs/launcher_controller.h"

#include <QHash>

#include <algorithm>
#include <limits>

namespace {

// Expects Latin-1 text. The install path stays empty and both flags stay false, so a built-in card
// starts out as not installed.
AppCardEntry defaultCard(const char* id, const char* name, const char* description, const char* accent)
{
    AppCardEntry e;
    e.productId = QString::fromLatin1(id);
    e.name = QString::fromLatin1(name);
    e.description = QString::fromLatin1(description);
    e.accent = QString::fromLatin1(accent);
    e.version = QStringLiteral("unknown");
    return e;
}

// The product list of both builders: the fixed order, then the catalogue's other ids.
QStringList productList(const QList<ProductCatalogEntry>& catalog)
{
    // Built-in ids come first even when the catalogue lacks them, so a caller that needs the
    // catalogue entry has to check for it: a catalogue of "cat" and "dog" gives human, dog, horse,
    // cat. The contains test also drops repeated ids.
    QStringList ids = productDisplayOrder();
    for (const ProductCatalogEntry& e : catalog)
        if (!ids.contains(e.id))
            ids.append(e.id);
    return ids;
}

} // namespace

QList<AppCardEntry> defaultProductCards()
{
    return {defaultCard("human", "QUORENTIX HUMAN KT", "Medical diagnostics suite", "blue"),
            defaultCard("dog", "QUORENTIX DOG ZEV", "Veterinary diagnostics for dogs", "green"),
            defaultCard("horse", "QUORENTIX HORSE ZEV", "Veterinary diagnostics for horses", "purple")};
}

QStringList productDisplayOrder()
{
    return {QStringLiteral("human"), QStringLiteral("dog"), QStringLiteral("horse")};
}

int productDisplayRank(const QString& productId)
{
    // The rank is the position in the list, so reordering productDisplayOrder reorders the cards
    // too; 100 puts other ids last as long as the list stays shorter than that.
    const qsizetype at = productDisplayOrder().indexOf(productId);
    return at < 0 ? 100 : int(at);
}

QVariantMap installToMap(const InstallRecord& record)
{
    // The product id comes from LauncherController::productIdOfInstall, the same call
    // buildApplicationCards filters by, and not straight from record.productId.
    return {{QStringLiteral("installId"), record.installId},
            {QStringLiteral("path"), record.path},
            {QStringLiteral("folder"), record.folder},
            {QStringLiteral("shortcutName"), record.shortcutName},
            {QStringLiteral("version"), record.version},
            {QStringLiteral("product"), record.product},
            {QStringLiteral("productId"), LauncherController::productIdOfInstall(record)},
            {QStringLiteral("source"), record.source},
            {QStringLiteral("installed"), true}};
}

QList<int> versionNumbers(const QString& version)
{
    QList<int> numbers;
    qsizetype i = 0;
    while (i < version.size()) {
        // Anything but an ASCII digit just separates runs: "v1.10-rc2" gives 1, 10, 2, and
        // "unknown" gives an empty list.
        if (version[i] < u'0' || version[i] > u'9') {
            ++i;
            continue;
        }
        qint64 value = 0;
        bool fits = true;
        // After an overflow the loop still runs to the end of the digits, so the rest does not
        // start a number of its own: "2147483648" gives a single 0. Checking after each digit also
        // keeps value far inside the range of qint64.
        for (; i < version.size() && version[i] >= u'0' && version[i] <= u'9'; ++i) {
            if (fits) {
                value = value * 10 + (version[i].unicode() - u'0');
                if (value > std::numeric_limits<int>::max())
                    fits = false;
            }
        }
        numbers.append(fits ? int(value) : 0);
    }
    return numbers;
}

bool isVersionGreater(const QString& a, const QString& b)
{
    const QList<int> na = versionNumbers(a);
    const QList<int> nb = versionNumbers(b);
    // Numbers are compared, not text: "1.10" is greater than "1.9" because 10 > 9, and "1.2"
    // equals "1.2.0" because the missing third number counts as 0.
    const qsizetype n = std::max(na.size(), nb.size());
    for (qsizetype i = 0; i < n; ++i) {
        const int x = i < na.size() ? na[i] : 0;
        const int y = i < nb.size() ? nb[i] : 0;
        if (x != y)
            return x > y;
    }
    return false;
}

bool applicationCardLess(const QVariant& a, const QVariant& b)
{
    const QVariantMap ma = a.toMap();
    const QVariantMap mb = b.toMap();
    const int ra = productDisplayRank(ma.value(QStringLiteral("productId")).toString());
    const int rb = productDisplayRank(mb.value(QStringLiteral("productId")).toString());
    if (ra != rb)
        return ra < rb;
    const bool ia = ma.value(QStringLiteral("installed")).toBool();
    const bool ib = mb.value(QStringLiteral("installed")).toBool();
    if (ia != ib)
        return ia;
    const QString va = ma.value(QStringLiteral("version")).toString();
    const QString vb = mb.value(QStringLiteral("version")).toString();
    // Different texts can hold the same numbers, such as "1.2" and "1.2.0"; then neither is
    // greater and the folder decides.
    if (va != vb) {
        if (isVersionGreater(va, vb))
            return true;
        if (isVersionGreater(vb, va))
            return false;
    }
    return ma.value(QStringLiteral("path")).toString().compare(mb.value(QStringLiteral("path")).toString(),
                                                               Qt::CaseInsensitive) < 0;
}

QVariantList buildApplicationCards(const InstallRecordList& installs, const QList<ProductCatalogEntry>& catalog,
                                   const QList<ProductInstallRequest>& installJobs)
{
    QHash<QString, QString> names;
    QHash<QString, QString> descriptions;
    if (!catalog.isEmpty()) {
        for (const ProductCatalogEntry& e : catalog) {
            names.insert(e.id, e.displayName);
            descriptions.insert(e.id, e.descriptionKey);
        }
    } else {
        for (const AppCardEntry& e : defaultProductCards()) {
            names.insert(e.productId, e.name);
            descriptions.insert(e.productId, e.description);
        }
    }

    QVariantList cards;
    QSet<QString> seen;
    QSet<QString> cardFolders;
    for (const InstallRecord& r : installs) {
        const QString productId = LauncherController::productIdOfInstall(r);
        // A skipped record is not entered in seen either, so it does not keep its product from
        // getting a placeholder below.
        if (!r.hasVozurevozev || productId.isEmpty())
            continue;
        cardFolders.insert(r.path);
        QVariantMap card = installToMap(r);
        card.insert(QStringLiteral("productName"), names.value(productId));
        card.insert(QStringLiteral("descriptionKey"), descriptions.value(productId));
        card.insert(QStringLiteral("updateOnly"), isComingSoonProduct(productId));
        card.insert(QStringLiteral("comingSoon"), isComingSoonProduct(productId));
        cards.append(card);
        seen.insert(productId);
    }

    for (const ProductInstallRequest& job : installJobs) {
        // At this point seen holds the products that have an installation card. The folder test
        // keeps a job that runs on an installed folder, such as an update, from adding a second
        // card for it. It compares exact text, so records and jobs must spell a path alike.
        if (!seen.contains(job.productId) || job.installPath.isEmpty() || cardFolders.contains(job.installPath))
            continue;
        // Entered at once, so two jobs for the same folder give one card.
        cardFolders.insert(job.installPath);
        const QString name = names.value(job.productId);
        // The folder name is the part after the last '/': "D:/Apps/Dog" gives "Dog". The empty
        // installId marks a card without an install record.
        cards.append(QVariantMap{{QStringLiteral("installId"), QString()},
                                 {QStringLiteral("path"), job.installPath},
                                 {QStringLiteral("folder"), job.installPath.section(u'/', -1)},
                                 {QStringLiteral("version"), QString()},
                                 {QStringLiteral("product"), name},
                                 {QStringLiteral("productId"), job.productId},
                                 {QStringLiteral("installed"), false},
                                 {QStringLiteral("productName"), name},
                                 {QStringLiteral("descriptionKey"), descriptions.value(job.productId)},
                                 {QStringLiteral("updateOnly"), isComingSoonProduct(job.productId)},
                                 {QStringLiteral("comingSoon"), isComingSoonProduct(job.productId)}});
    }

    // The job loop adds nothing to seen, and it takes only products already in there, so a product
    // gets either installation and job cards or one placeholder.
    for (const QString& productId : productList(catalog)) {
        if (seen.contains(productId))
            continue;
        const QString name = names.value(productId);
        cards.append(QVariantMap{{QStringLiteral("installId"), QString()},
                                 {QStringLiteral("path"), QString()},
                                 {QStringLiteral("folder"), QString()},
                                 {QStringLiteral("version"), QString()},
                                 {QStringLiteral("product"), name},
                                 {QStringLiteral("productId"), productId},
                                 {QStringLiteral("installed"), false},
                                 {QStringLiteral("productName"), name},
                                 {QStringLiteral("descriptionKey"), descriptions.value(productId)},
                                 {QStringLiteral("updateOnly"), isComingSoonProduct(productId)},
                                 {QStringLiteral("comingSoon"), isComingSoonProduct(productId)}});
    }

    // The sort must be stable: placeholders of two ids outside the fixed order compare equal, with
    // rank 100, no version and no path, and keep the order of productList this way.
    std::stable_sort(cards.begin(), cards.end(), applicationCardLess);
    return cards;
}

QList<AppCardEntry> buildAppCatalogRows(const QList<ProductCatalogEntry>& catalog,
                                        const std::function<InstallRecord(const QString&)>& findInstall,
                                        const std::function<bool(const QString&, const QString&)>& updateAvailable)
{
    // An installed coming-soon product stays listed, so its installation does not vanish from the
    // application list.
    auto hiddenComingSoon = [&](const QString& productId) {
        return isComingSoonProduct(productId) && findInstall(productId).path.isEmpty();
    };

    QList<AppCardEntry> rows;
    if (!catalog.isEmpty()) {
        // The rows follow productList and not the catalogue's order, hence the lookup by id. When
        // an id occurs twice, the later entry replaces the earlier one.
        QHash<QString, ProductCatalogEntry> byId;
        for (const ProductCatalogEntry& e : catalog)
            byId.insert(e.id, e);
        for (const QString& productId : productList(catalog)) {
            // productList also names built-in products that the catalogue leaves out; without the
            // byId test they would get rows with no id or name.
            if (hiddenComingSoon(productId) || !byId.contains(productId))
                continue;
            const ProductCatalogEntry& e = byId[productId];
            AppCardEntry row;
            row.productId = e.id;
            row.name = e.displayName;
            row.description = e.descriptionKey;
            row.accent = e.accent.isEmpty() ? QStringLiteral("blue") : e.accent;
            row.version = QStringLiteral("unknown");
            rows.append(row);
        }
    } else {
        for (const AppCardEntry& e : defaultProductCards())
            if (!hiddenComingSoon(e.productId))
                rows.append(e);
    }

    // Install state is filled in here for the rows of both branches, replacing the "unknown"
    // version set above where the record has one. findInstall is called without a check and must
    // be set, while updateAvailable may be empty; it also gets products that are not installed,
    // with an empty path.
    for (AppCardEntry& row : rows) {
        const InstallRecord record = findInstall(row.productId);
        row.installed = !record.path.isEmpty();
        row.installPath = record.path;
        row.version = record.version.isEmpty() ? QStringLiteral("unknown") : record.version;
        row.updateAvailable = updateAvailable ? updateAvailable(row.productId, row.installPath) : false;
    }
    return rows;
}
