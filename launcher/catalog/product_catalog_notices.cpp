// What the service tells the user and the product application about product updates (found,
// installed, under way), and the silent pre-download that queues the updates of installed products
// without asking.
#include "launcher/catalog/product_catalog_service.h"

#include "launcher/catalog/product_update_notices.h"
#include "launcher/catalog/restored_copies.h"
#include "launcher/core/install_paths.h"
#include "launcher/core/json_file.h"
#include "launcher/core/logging.h"
#include "launcher/core/product_identity.h"
#include "launcher/core/settings_file.h"
#include "launcher/core/well_known_files.h"
#include "launcher/installs/install_product_origin.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <algorithm>

namespace {

// Failures in a row for the same release after which it is no longer queued silently: a count of 2
// still allows a try, a count of 3 does not.
constexpr int kSilentRetryLimit = 3;

// Settings object that maps an installation's key, or the product id if the row has none, to the
// release last announced for it.
const QString kNotifiedFound = QStringLiteral("notifiedProductVersions");
// Here the map goes by product id alone, so all folders of a product share one entry.
const QString kNotifiedInstalled = QStringLiteral("notifiedInstalledProductVersions");

} // namespace

void ProductCatalogService::setSilentProductDownload(bool on)
{
    if (on == silentProductDownload_)
        return;
    // Takes effect before it is saved. If the settings cannot be written, that is logged and the
    // choice still holds for this run.
    silentProductDownload_ = on;
    QString error;
    if (!writeSettingsValues({{QStringLiteral("silentProductDownload"), on}}, &error))
        logWarn(QStringLiteral("Cannot save silentProductDownload: %1").arg(error));
    emit silentProductDownloadChanged();
    if (on)
        startSilentPreDownload();
    else
        withdrawSilentQueueEntries();
}

// Takes back only what was queued silently and still waits in installQueue_. Entries without a
// silent mark stay, and neither job files nor job rows are touched.
void ProductCatalogService::withdrawSilentQueueEntries()
{
    bool removed = false;
    for (qsizetype i = installQueue_.size() - 1; i >= 0; --i) {
        const QString key = productJobKey(installQueue_.at(i).productId, installQueue_.at(i).installPath);
        if (silentJobKeys_.contains(key)) {
            installQueue_.removeAt(i);
            silentJobKeys_.remove(key);
            removed = true;
        }
    }
    if (removed) {
        ++jobRevision_;
        rebuildProductRows();
        emit stateChanged();
    }
}

// Queues the offered updates that may be installed without asking. It first drops silent marks of
// jobs that are over, then filters the offers, queues what is left and records the release each
// run is for, so that countSilentFailure can charge a failure to the right one.
void ProductCatalogService::startSilentPreDownload()
{
    if (!silentProductDownload_)
        return;
    updaterAvailable_ = QFile::exists(updaterExePath());
    if (!updaterAvailable_)
        return;

    for (auto it = silentJobKeys_.begin(); it != silentJobKeys_.end();) {
        const QString status = jobStates_.value(it.key()).status;
        const bool ended = status.isEmpty() || status == QLatin1String("idle") || status == QLatin1String("completed")
                           || status == QLatin1String("cancelled");
        // A start in its grace keeps its mark, since its row may still show how the job before it
        // ended.
        if (ended && !isLaunchGracePending(it.key()))
            it = silentJobKeys_.erase(it);
        else
            ++it;
    }

    // Only what the user installed or updated through this launcher is changed without asking: a
    // copy a search found elsewhere on the machine waits for the user's own click.
    const QHash<QString, QString> jobProducts = productsNamedByJobFiles();
    // Remembers the release seen when the offer was chosen, under the same key that is used for
    // silentJobKeys_ below.
    QHash<QString, QString> offered;
    const QList<ProductInstallRequest> candidates = offeredUpdates([&](const QString& key, const ProductUpdateRow& row) {
        if (!row.installed || !isLauncherManagedInstall(row.productId, row.installPath, jobProducts))
            return false;
        // A copy the user restored stays on that release (its card still offers the update).
        if (staysOnRestoredRelease(key, row.remoteVersion))
            return false;
        const auto failure = silentFailures_.find(key);
        // A new release wipes the streak: after three failures for "2.1" nothing more is tried for
        // "2.1", but "2.2" is queued again.
        if (failure != silentFailures_.end() && failure->version != row.remoteVersion) {
            silentFailures_.erase(failure);
        } else if (failure != silentFailures_.end() && failure->count >= kSilentRetryLimit) {
            logWarn(QStringLiteral("Silent pre-download: %1 (%2) failed %3x for %4 \u2014 no more auto-retries "
                                   "(retry from the card)")
                        .arg(row.productId, row.installPath)
                        .arg(failure->count)
                        .arg(row.remoteVersion));
            return false;
        }
        offered.insert(productJobKey(row.productId, row.installPath), row.remoteVersion);
        return true;
    });
    if (candidates.isEmpty())
        return;

    logInfo(QStringLiteral("Silent pre-download: starting %1 product update(s) (sequential)").arg(candidates.size()));
    // With two or more updates the installed notices are held back by this flag, so that
    // showInstalledUpdateNotices can name them together.
    if (candidates.size() > 1)
        noticeBatchActive_ = true;
    for (const ProductInstallRequest& c : candidates) {
        enqueueInstall(c.productId, c.installPath);
        const QString key = productJobKey(c.productId, c.installPath);
        // Marked only if the install really is in the queue; a mark without an entry could charge
        // a later failure to a silent run that never took place.
        if (isQueuedForInstall(c.productId, c.installPath))
            silentJobKeys_.insert(key, offered.value(key));
    }
    pumpDownloadQueue();
}

// Announces each release once per installation, remembering in the settings what was told. Rows of
// copies that stay on a restored release are skipped without being recorded, so they can still be
// announced later.
void ProductCatalogService::announceFoundUpdates()
{
    QJsonObject notified = readSettings().value(kNotifiedFound).toObject();
    QStringList names;
    QStringList versions;
    QSet<QString> announced;
    // Products and folders in install order, so that the notice names them the same way each time.
    QList<ProductUpdateRow> rows = jobStates_.values();
    std::stable_sort(rows.begin(), rows.end(), [](const ProductUpdateRow& a, const ProductUpdateRow& b) {
        return productOrderLess({a.productId, a.installPath}, {b.productId, b.installPath});
    });
    for (const ProductUpdateRow& row : std::as_const(rows)) {
        const QString version = row.remoteVersion.trimmed();
        if (!row.updateAvailable || version.isEmpty())
            continue;
        if (!row.instanceKey.isEmpty() && staysOnRestoredRelease(row.instanceKey, version))
            continue;
        const QString key = row.instanceKey.isEmpty() ? row.productId : row.instanceKey;
        // Read through QVariant so that a version stored as a JSON number still compares as text;
        // QJsonValue::toString() would give an empty string for it.
        if (notified.value(key).toVariant().toString() == row.remoteVersion)
            continue;
        notified.insert(key, row.remoteVersion);
        // Two folders of one product offered the same release are both recorded as told, but the
        // product is named once.
        const QString pair = row.productId + QLatin1Char('|') + row.remoteVersion;
        if (announced.contains(pair))
            continue;
        announced.insert(pair);
        names << (row.displayName.isEmpty() ? row.productId : row.displayName);
        versions << row.remoteVersion;
    }
    if (names.isEmpty())
        return;
    QString error;
    // A failed save does not hold back the notice; the signal below is sent all the same.
    if (!updateSettings([&](QJsonObject& settings) { settings.insert(kNotifiedFound, notified); }, &error)
        && !error.isEmpty())
        logWarn(QStringLiteral("Failed to persist product update notices: %1").arg(error));
    logInfo(QStringLiteral("Product updates available: %1").arg(names.join(QStringLiteral(", "))));
    emit productUpdatesFound(names, versions);
}

void ProductCatalogService::queueInstalledUpdateNotice(const QString& productId, const QString& displayName,
                                                       const QString& version)
{
    if (productId.isEmpty() || version.trimmed().isEmpty())
        return;
    if (readSettings().value(kNotifiedInstalled).toObject().value(productId).toVariant().toString() == version)
        return;
    // Keyed by product, so a later version replaces one still waiting to be shown.
    pendingInstalledVersions_.insert(productId, version);
    pendingInstalledNames_.insert(productId, displayName);
    // start() on a running timer begins its interval anew, so installs that finish close together
    // are gathered.
    installedNoticeTimer_.start();
}

void ProductCatalogService::showInstalledUpdateNotices()
{
    // During a batch the pending entries are kept, not dropped, and wait for a later call.
    if (noticeBatchActive_ || pendingInstalledVersions_.isEmpty())
        return;
    QJsonObject notified = readSettings().value(kNotifiedInstalled).toObject();
    // Stable order for the notice: products by id.
    QStringList products = pendingInstalledVersions_.keys();
    products.sort();
    QStringList names;
    QStringList versions;
    for (const QString& productId : products) {
        const QString version = pendingInstalledVersions_.value(productId);
        // Checked again although queueInstalledUpdateNotice did so, as the settings may have
        // changed while the entry waited.
        if (notified.value(productId).toVariant().toString() == version)
            continue;
        notified.insert(productId, version);
        const QString name = pendingInstalledNames_.value(productId);
        names << (name.isEmpty() ? productId : name);
        versions << version;
    }
    pendingInstalledVersions_.clear();
    pendingInstalledNames_.clear();
    if (names.isEmpty())
        return;
    QString error;
    if (!updateSettings([&](QJsonObject& settings) { settings.insert(kNotifiedInstalled, notified); }, &error)
        && !error.isEmpty())
        logWarn(QStringLiteral("Failed to persist installed-update notices: %1").arg(error));
    logInfo(QStringLiteral("Product updates installed: %1").arg(names.join(QStringLiteral(", "))));
    emit productUpdatesInstalled(names, versions);
}

// Brings the notice file of each product in line with its row: removed at rank 0, otherwise
// written when its content has changed. The rows are adjusted in a copy, so the caller's rows keep
// their offer.
void ProductCatalogService::writeProductUpdateNotices(const QList<ProductUpdateRow>& rows)
{
    // A copy the user restored is announced as the launcher announces it: not until a release
    // newer than the one they left (its card still offers the update, which the notice does not).
    QList<ProductUpdateRow> told = rows;
    for (ProductUpdateRow& row : told) {
        if (row.updateAvailable && noticeRank(row) == 1 && !row.instanceKey.isEmpty()
            && staysOnRestoredRelease(row.instanceKey, row.remoteVersion))
            row.updateAvailable = false;
    }
    for (const ProductUpdateRow& row : noticeRowsByProduct(told)) {
        const QString path = productUpdateNoticePath(row.productId);
        if (noticeRank(row) == 0) {
            const bool had = lastNoticeContent_.remove(row.productId) > 0;
            // The file is looked for even if nothing is remembered, because lastNoticeContent_
            // does not know of one left by an earlier run.
            if (had || QFile::exists(path))
                QFile::remove(path);
            continue;
        }
        const QJsonObject notice = productUpdateNotice(row);
        const QByteArray compact = QJsonDocument(notice).toJson(QJsonDocument::Compact);
        // An unchanged notice is not rewritten, but one that has disappeared from the disk is.
        if (lastNoticeContent_.value(row.productId) == compact && QFile::exists(path))
            continue;
        QString error;
        if (writeJsonObject(path, notice, &error) || error.isEmpty())
            lastNoticeContent_.insert(row.productId, compact);
        else
            logWarn(QStringLiteral("Cannot write product update notice %1: %2").arg(path, error));
    }
}

void ProductCatalogService::storeJobState(const ProductUpdateRow& row)
{
    // Replaces the whole row under its own instanceKey, which must be filled in. The revision is
    // not raised and no signal is sent here.
    jobStates_.insert(row.instanceKey, row);
}

void ProductCatalogService::storeProductChannels(const QString& productId, const QList<ProductChannel>& channels)
{
    productChannels_.insert(productId, channels);
}
