// The rows of the product update list: built from the catalogue, the known installations, the
// check results and the job states, which they carry from one rebuild to the next.
#include "launcher/catalog/product_catalog_service.h"

#include "launcher/catalog/product_release_offer.h"
#include "launcher/catalog/release_manifest_reader.h"
#include "launcher/core/product_identity.h"
#include "launcher/core/well_known_files.h"

#include <QDateTime>
#include <QSet>

#include <algorithm>

ProductUpdateRow ProductCatalogService::defaultJobState(const ProductCatalogEntry& entry) const
{
    ProductUpdateRow row;
    row.instanceKey = entry.id + QLatin1Char('|');
    row.productId = entry.id;
    row.displayName = entry.displayName;
    row.accent = entry.accent;
    row.localVersion = QStringLiteral("0.0.0.0");
    row.localRuntimeId = runtimeIdByProduct_.value(entry.id);
    return row;
}

void ProductCatalogService::applyCheckState(ProductUpdateRow& row, const ProductCheckState& check) const
{
    applyReleaseOffer(row, check, platformKey(), isComingSoonProduct(row.productId));
}

void ProductCatalogService::buildProductRow(ProductUpdateRow& row, const ProductCheckState& check,
                                            const QHash<QString, ProductUpdateRow>& previous,
                                            QHash<QString, ProductUpdateRow>& next, QList<ProductUpdateRow>& rows) const
{
    auto carry = [&row](const ProductUpdateRow& from) {
        row.status = from.status;
        row.jobStatus = from.jobStatus;
        row.bytesDownloaded = from.bytesDownloaded;
        row.bytesTotal = from.bytesTotal;
        row.speedKbps = from.speedKbps;
    };
    if (const auto same = previous.constFind(row.instanceKey); same != previous.cend()) {
        carry(*same);
    } else {
        // A fresh install's job moves from the product-only row to the row of its new folder.
        const QString folder = normalizeInstallPath(row.installPath);
        for (const ProductUpdateRow& p : previous) {
            if (p.productId == row.productId && isActiveJobStatus(p.status)
                && normalizeInstallPath(p.installPath) == folder) {
                carry(p);
                break;
            }
        }
    }
    if (isLaunchGracePending(row.instanceKey) && !isActiveJobStatus(row.status)
        && row.status != QLatin1String("completed") && row.status != QLatin1String("cancelled"))
        row.status = QStringLiteral("queued");
    fillRowChannels(row);
    applyCheckState(row, checkStateOfRow(row, check));
    next.insert(row.instanceKey, row);
    rows << row;
}

void ProductCatalogService::rebuildProductRows()
{
    QList<ProductCatalogEntry> ordered;
    QSet<QString> taken;
    for (const char* first : {"human", "dog", "horse"}) {
        const ProductCatalogEntry e = catalogEntryFor(QString::fromLatin1(first));
        if (!e.isEmpty()) {
            ordered << e;
            taken.insert(e.id);
        }
    }
    for (const ProductCatalogEntry& e : catalog_) {
        if (!e.isEmpty() && !taken.contains(e.id)) {
            ordered << e;
            taken.insert(e.id);
        }
    }

    const QHash<QString, ProductUpdateRow> previous = jobStates_;
    QHash<QString, ProductUpdateRow> next;
    QList<ProductUpdateRow> rows;
    for (const ProductCatalogEntry& entry : ordered) {
        const ProductCheckState check = checkStates_.value(entry.id);
        bool anyInstall = false;
        for (const LocalProductInstall& install : localInstalls_) {
            if (install.productId != entry.id)
                continue;
            anyInstall = true;
            ProductUpdateRow row;
            row.productId = entry.id;
            row.installId = install.installId;
            row.installPath = install.installPath;
            row.localVersion = install.version;
            row.instanceKey = productJobKey(entry.id, install.installPath);
            row.displayName = entry.displayName;
            row.accent = entry.accent;
            row.localRuntimeId = runtimeIdByProduct_.value(entry.id);
            row.installed = true;
            buildProductRow(row, check, previous, next, rows);
        }
        if (!anyInstall) {
            ProductUpdateRow row = defaultJobState(entry);
            buildProductRow(row, check, previous, next, rows);
        }
    }

    // Jobs whose installation is not (yet, or no longer) known stay visible while they run.
    QList<ProductUpdateRow> extra;
    QList<ProductUpdateRow> kept;
    for (const ProductUpdateRow& p : previous) {
        if (!next.contains(p.instanceKey) && (isActiveJobStatus(p.status) || isLaunchGracePending(p.instanceKey)))
            kept << p;
    }
    std::sort(kept.begin(), kept.end(),
              [](const ProductUpdateRow& a, const ProductUpdateRow& b) { return a.instanceKey < b.instanceKey; });
    for (const ProductUpdateRow& p : kept) {
        next.insert(p.instanceKey, p);
        extra << p;
    }

    for (const QueuedInstall& q : installQueue_) {
        const QString key = productJobKey(q.productId, q.installPath);
        const ProductCatalogEntry entry = catalogEntryFor(q.productId);
        if (next.contains(key) || entry.isEmpty())
            continue;
        // A known installation has its row already: this entry waits to install into a new folder,
        // which offers an install, never an update of a version "0.0.0.0".
        ProductUpdateRow row = defaultJobState(entry);
        row.instanceKey = key;
        row.installPath = q.installPath;
        row.installed = false;
        applyCheckState(row, checkStates_.value(entry.id));
        next.insert(key, row);
        extra << row;
    }
    // A product not installed anywhere offers its install on a row of its own. While a copy of it
    // is being installed (or waits for its turn) that copy's row takes the offer's place: an offer
    // beside it would start nothing but a duplicate request. Other copies being installed stand
    // with their product's other rows, as on the applications page, not below every other product.
    // (The offer's job state stays kept, so the offer comes back if the install ends without a copy.)
    for (const ProductUpdateRow& row : std::as_const(extra)) {
        const QString offerKey = row.productId + QLatin1Char('|');
        const auto offer = std::find_if(rows.begin(), rows.end(), [&](const ProductUpdateRow& r) {
            return r.instanceKey == offerKey && !r.installed && r.installPath.isEmpty();
        });
        if (offer != rows.end() && offer->instanceKey != row.instanceKey
            && row.status != QLatin1String("uninstalling")) {
            *offer = row;
            continue;
        }
        qsizetype at = rows.size();
        for (qsizetype i = rows.size() - 1; i >= 0; --i) {
            if (rows.at(i).productId == row.productId) {
                at = i + 1;
                break;
            }
        }
        rows.insert(at, row);
    }

    jobStates_ = next;
    applyQueuePositions(rows);
    productModel_.setStates(rows);
    writeProductUpdateNotices(rows);
}

void ProductCatalogService::applyQueuePositions(QList<ProductUpdateRow>& rows) const
{
    int total = 0;
    const QHash<QString, int> positions = installQueueOrder(&total);
    if (total < 2)
        return;
    for (ProductUpdateRow& row : rows) {
        if (const int p = positions.value(row.instanceKey); p > 0) {
            row.queuePosition = p;
            row.queueTotal = total;
        }
    }
}
