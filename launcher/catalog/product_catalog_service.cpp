/*
 * Holds the product catalogue and answers what each product or installed copy is doing at the
 * moment. At start the catalogue comes from the cache or the built-in entries; a queued refresh
 * then reads installations and job files and asks the server, whose reply replaces the catalogue,
 * rebuilds the rows and starts a product check. The queries read shared state that other methods
 * fill: the rows in jobStates_, the launch graces, the install queue and the check results. Rows,
 * graces and queue positions share one key, the product id, a bar and the normalized folder, so
 * keys must be built the same way everywhere. Job files are read at most once per round or event
 * loop pass.
 */
#include "launcher/catalog/product_catalog_service.h"

#include "launcher/catalog/update_server_request.h"
#include "launcher/core/install_paths.h"
#include "launcher/core/json_file.h"
#include "launcher/core/logging.h"
#include "launcher/core/product_identity.h"
#include "launcher/core/settings_file.h"
#include "launcher/core/update_endpoints.h"
#include "launcher/core/well_known_files.h"
#include "platform/process.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaObject>
#include <QNetworkReply>

#include <algorithm>
#include <limits>

namespace {

constexpr int kCatalogTransferTimeoutMs = 15000;
// An active job file written this recently counts as a running job even without a job state
// (for example after a launcher restart while the updater works).
constexpr qint64 kJobFileFreshMs = 120000;
// What a catalogue load says when the server's catalogue could not be used.
const QString kCatalogueOffline = QStringLiteral("productCatalogOffline");
// These two keys are also compared with statusMessage_ after a successful load, to clear just the
// messages that a failed load left behind.
const QString kCatalogueLoadFailed = QStringLiteral("productCatalogLoadFailed");

bool updaterExists()
{
    return QFile::exists(updaterExePath());
}

// Cuts at the first bar, so "dog|/data/x" gives "dog" and a further bar in the folder does no
// harm. A key without a bar, or with one at the very start, comes back unchanged.
QString productOfKey(const QString& key)
{
    const qsizetype bar = key.indexOf(QLatin1Char('|'));
    return bar > 0 ? key.left(bar) : key;
}

} // namespace

// Leaves the service usable without the network: when it returns, a catalogue is set and the rows
// are built. The server is asked only once the event loop runs.
ProductCatalogService::ProductCatalogService(QObject* parent)
    : QObject(parent)
{
    updaterAvailable_ = updaterExists();
    // A missing setting, or one that is not a boolean, counts as switched on.
    silentProductDownload_ = readSettings().value(QStringLiteral("silentProductDownload")).toBool(true);
    resolveCatalogUrl();
    connect(&jobPollTimer_, &QTimer::timeout, this, &ProductCatalogService::onJobPollTick);
    // Sets only the pace; rollbackProduct starts this timer and followRollbacks stops it when no
    // run is left.
    rollbackWatch_.setInterval(250);
    connect(&rollbackWatch_, &QTimer::timeout, this, &ProductCatalogService::followRollbacks);
    installedNoticeTimer_.setSingleShot(true);
    installedNoticeTimer_.setInterval(2500);
    connect(&installedNoticeTimer_, &QTimer::timeout, this, &ProductCatalogService::showInstalledUpdateNotices);

    QJsonObject cached;
    // A cache that can be read but holds no usable entry makes applyCatalogJson return false, and
    // the built-in entries take its place.
    if (!(readCatalogCache(&cached) && applyCatalogJson(cached)))
        catalog_ = defaultCatalogEntries();
    catalogLoaded_ = true;

    // Must come before the rows, which are built from the installations and the catalogue.
    loadLocalInstalls();
    rebuildProductRows();
    // The service's own refresh, also in a subclass that stands in for the later calls.
    QMetaObject::invokeMethod(
        this, [this] { ProductCatalogService::refresh(); }, Qt::QueuedConnection);
}

ProductCatalogService::~ProductCatalogService() = default;

// ---- Catalogue ------------------------------------------------------------------------------

void ProductCatalogService::resolveCatalogUrl()
{
    catalogUrl_ = resolveUpdateEndpoints(QStringLiteral("stable")).catalogUrl;
}

// Starts an asynchronous request and returns; handleCatalogReply does the rest. The address is
// resolved anew for each request.
void ProductCatalogService::fetchCatalog()
{
    // One request at a time: a second call while a reply is outstanding does nothing, and the
    // running request serves both.
    if (catalogReply_)
        return;
    resolveCatalogUrl();
    loading_ = true;
    // The status line keeps what it says (the result of an operation, a check's outcome) until
    // something newer replaces it: a request that has not answered yet tells nothing.
    emit stateChanged();

    QNetworkReply* reply =
        getFromUpdateServer(networkManager_, updateServerRequest(QUrl(catalogUrl_), kCatalogTransferTimeoutMs),
                            replyBoundsFor(UpdateServerDocument::Catalogue));
    catalogReply_ = reply;
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        // catalogReply_ is still set while the reply is handled, so a slot that reacts to
        // stateChanged by refreshing again does not start a second request from within this one.
        // The reply is released with deleteLater() because it is the sender of the signal being
        // served.
        handleCatalogReply(reply);
        reply->deleteLater();
        if (catalogReply_ == reply)
            catalogReply_ = nullptr;
    });
}

// Tries the server's document, then the cache, then the built-in entries. Whichever is used, the
// rows are rebuilt, a product check starts and stateChanged is emitted, so installations are
// checked even when the catalogue server cannot be reached.
void ProductCatalogService::handleCatalogReply(QNetworkReply* reply)
{
    loading_ = false;
    const bool ok = reply->error() == QNetworkReply::NoError;
    if (ok) {
        const QJsonDocument document = QJsonDocument::fromJson(updateServerReplyBody(*reply));
        // The document reaches the cache only after it has been accepted, so a reply without
        // usable products cannot replace a good cached catalogue.
        if (document.isObject() && applyCatalogJson(document.object())) {
            writeCatalogCache(document.object());
            catalogLoaded_ = true;
            // Only what an earlier load said of the catalogue is no longer so.
            if (statusMessage_ == kCatalogueOffline || statusMessage_ == kCatalogueLoadFailed)
                statusMessage_.clear();
            rebuildProductRows();
            startProductCheck({});
            emit stateChanged();
            return;
        }
        logWarn(QStringLiteral("Product catalogue from %1 holds no usable product").arg(urlForLog(catalogUrl_)));
    } else {
        logWarn(QStringLiteral("Product catalogue unavailable from %1: %2")
                    .arg(urlForLog(catalogUrl_), replyErrorForLog(*reply)));
    }

    QJsonObject cached;
    if (readCatalogCache(&cached) && applyCatalogJson(cached)) {
        // Tells apart a server that answered with something unusable and one that gave no proper
        // answer. The built-in entries below are reported as offline in both cases.
        statusMessage_ = ok ? kCatalogueLoadFailed : kCatalogueOffline;
    } else {
        catalog_ = defaultCatalogEntries();
        statusMessage_ = kCatalogueOffline;
    }
    catalogLoaded_ = true;
    rebuildProductRows();
    startProductCheck({});
    emit stateChanged();
}

// Sets the caller's object only on success. An empty object counts as no cache.
bool ProductCatalogService::readCatalogCache(QJsonObject* document) const
{
    QJsonObject object;
    if (!readJsonObject(productCatalogCachePath(), &object) || object.isEmpty())
        return false;
    *document = object;
    return true;
}

// The result is ignored: a failed write costs no more than an older cache, or none, at the next
// start.
void ProductCatalogService::writeCatalogCache(const QJsonObject& document) const
{
    writeJsonObject(productCatalogCachePath(), document);
}

// Replaces the catalogue only when the document yields at least one entry; otherwise catalog_
// stays as it was and the caller picks the fallback. The rows are not touched, so callers have to
// rebuild them.
bool ProductCatalogService::applyCatalogJson(const QJsonObject& document)
{
    const CatalogDocument read = readCatalogDocument(document);
    // Product ids become part of file and folder names: one that could not be is never used.
    for (const QString& id : read.refusedIds)
        logWarn(QStringLiteral("Catalogue entry dropped: unusable product id \"%1\"").arg(id));
    // The reader may count more refused ids than it lists. With 50 refused and 10 listed, the ten
    // are logged by name and this line reports 40 more.
    if (read.refusedCount > read.refusedIds.size())
        logWarn(QStringLiteral("Catalogue entries dropped: %1 more unusable product ids")
                    .arg(read.refusedCount - read.refusedIds.size()));
    if (read.leftOutCount > 0)
        logWarn(QStringLiteral("Catalogue entries left out: %1 products past the first %2 other products")
                    .arg(read.leftOutCount)
                    .arg(kMaxOtherCatalogProducts));
    if (read.entries.isEmpty())
        return false;
    catalog_ = read.entries;
    return true;
}

// An unknown id gives an empty entry, not an error; rebuildProductRows tests for it with
// isEmpty().
ProductCatalogEntry ProductCatalogService::catalogEntryFor(const QString& productId) const
{
    for (const ProductCatalogEntry& e : catalog_) {
        if (e.id == productId)
            return e;
    }
    return {};
}

QList<ProductCatalogEntry> ProductCatalogService::catalogEntries() const
{
    return catalog_;
}

// ---- Refresh cycle --------------------------------------------------------------------------

void ProductCatalogService::refresh()
{
    updaterAvailable_ = updaterExists();
    loadLocalInstalls();
    loadProductJobs();
    // Last because it only sends the request: the local state is already current while the answer
    // is awaited.
    fetchCatalog();
}

// The local part of a refresh: picks up changed installations without reading job files or asking
// the server.
void ProductCatalogService::syncInstallState()
{
    loadLocalInstalls();
    rebuildProductRows();
    // The counts QML binds to (the sidebar's update badge) follow the rows.
    emit stateChanged();
}

void ProductCatalogService::pollDownloadJobs()
{
    loadProductJobs();
}

void ProductCatalogService::setProductCheckState(const QString& productId, const ProductCheckState& state)
{
    checkStates_.insert(productId, state);
    // A row's offer is worked out from the check result while the row is built, so storing the
    // result alone would leave the old offer on display.
    rebuildProductRows();
    emit stateChanged();
}

bool ProductCatalogService::isCheckingForProduct(const QString& productId) const
{
    return !productId.isEmpty() && checkStates_.value(productId).checking;
}

// ---- Switches and busy checks ---------------------------------------------------------------

void ProductCatalogService::setLauncherUpdateBusyCheck(std::function<bool()> check)
{
    launcherUpdateBusyCheck_ = std::move(check);
}

bool ProductCatalogService::launcherUpdateBusy() const
{
    // Without a registered check the launcher counts as not busy; calling an empty std::function
    // would throw.
    return launcherUpdateBusyCheck_ && launcherUpdateBusyCheck_();
}

// Counts jobs that download or install, and updaters just launched that have not reported yet.
// Rows that are merely queued or paused do not count.
bool ProductCatalogService::hasRunningDownload() const
{
    for (const ProductUpdateRow& row : jobStates_) {
        if (row.status == QLatin1String("downloading") || row.status == QLatin1String("installing"))
            return true;
    }
    for (auto it = launchGraceUntil_.cbegin(); it != launchGraceUntil_.cend(); ++it) {
        // An entry in the map is not enough: its deadline may have passed, so each is held against
        // the clock.
        if (isLaunchGracePending(it.key()))
            return true;
    }
    return false;
}

// The stored value is a deadline in milliseconds since the epoch. With 5000 stored, the grace
// holds at 4999 and is over at 5000.
bool ProductCatalogService::isLaunchGracePending(const QString& jobKey) const
{
    const auto it = launchGraceUntil_.constFind(jobKey);
    return it != launchGraceUntil_.cend() && QDateTime::currentMSecsSinceEpoch() < it.value();
}

// ---- Read-only queries ----------------------------------------------------------------------

int ProductCatalogService::availableUpdateCount() const
{
    // Counts rows, not products: two copies of one product that can both be updated count as 2.
    int count = 0;
    for (const ProductUpdateRow& row : jobStates_)
        count += row.updateAvailable ? 1 : 0;
    return count;
}

// Gathers ids from three places, since a product may be busy in just one of them: a row with an
// active job, a launch whose updater has not reported, and the install queue. Each id appears
// once, in the order first met.
QStringList ProductCatalogService::activeDownloadProductIds() const
{
    QStringList ids;
    auto add = [&ids](const QString& id) {
        if (!id.isEmpty() && !ids.contains(id))
            ids << id;
    };
    for (const ProductUpdateRow& row : jobStates_) {
        if (isActiveJobStatus(row.status))
            add(row.productId);
    }
    for (auto it = launchGraceUntil_.cbegin(); it != launchGraceUntil_.cend(); ++it) {
        if (isLaunchGracePending(it.key()))
            add(productOfKey(it.key()));
    }
    for (const QueuedInstall& q : installQueue_)
        add(q.productId);
    return ids;
}

bool ProductCatalogService::isUpdateAvailable(const QString& productId, const QString& installPath) const
{
    return jobStateFor(productId, installPath).updateAvailable;
}

bool ProductCatalogService::isInstallAvailable(const QString& productId) const
{
    // Asked without a folder, so jobStateFor chooses the row: an active job of the product first,
    // then its folderless row, then any other.
    return jobStateFor(productId, QString()).installAvailable;
}

bool ProductCatalogService::hasInstallablePackage(const QString& productId) const
{
    return checkStates_.value(productId).packageReachable;
}

QString ProductCatalogService::remoteVersionForProduct(const QString& productId) const
{
    return checkStates_.value(productId).remoteVersion;
}

QString ProductCatalogService::packageSizeTextForProduct(const QString& productId) const
{
    return checkStates_.value(productId).packageSizeText;
}

// ---- Job queries ----------------------------------------------------------------------------

ProductUpdateRow ProductCatalogService::jobStateFor(const QString& productId, const QString& installPath) const
{
    // The exact key is tried first. Without a folder, an active job anywhere in the product wins
    // over an idle exact match: with "dog|" idle and "dog|/data/dog" downloading, a question about
    // "dog" alone gets the downloading row. With a folder, only that folder's row will do.
    const QString key = installJobKey(productId, installPath);
    const bool noFolder = installPath.trimmed().isEmpty();
    // The pointer leads into jobStates_ and is good only until the rows change; the callers below
    // copy the row at once.
    auto firstOfProduct = [&](bool activeOnly) -> const ProductUpdateRow* {
        for (const ProductUpdateRow& row : jobStates_) {
            if (row.productId == productId && (!activeOnly || isActiveJobStatus(row.status)))
                return &row;
        }
        return nullptr;
    };
    const auto it = jobStates_.constFind(key);
    if (it != jobStates_.cend()) {
        if (!noFolder || isActiveJobStatus(it->status))
            return *it;
        if (const ProductUpdateRow* active = firstOfProduct(true))
            return *active;
        return *it;
    }
    // Compares folders instead of whole keys, for a row whose key does not match its path. If no
    // row fits, the answer is an empty row and not the state of another copy.
    if (!noFolder) {
        const QString folder = installPathKey(installPath);
        for (const ProductUpdateRow& row : jobStates_) {
            if (row.productId == productId && installPathKey(row.installPath) == folder)
                return row;
        }
        return {};
    }
    if (const ProductUpdateRow* active = firstOfProduct(true))
        return *active;
    if (const ProductUpdateRow* any = firstOfProduct(false))
        return *any;
    return {};
}

// Asks the signs of activity in turn, with the job files last because they may have to be read
// from disk.
bool ProductCatalogService::isDownloadActiveForProduct(const QString& productId, const QString& installPath) const
{
    if (productId.isEmpty())
        return false;
    const QString key = installJobKey(productId, installPath);
    const ProductUpdateRow state = jobStateFor(productId, installPath);
    if (isActiveJobStatus(state.status))
        return true;
    // A job that has already ended as completed or cancelled is over, even if its launch grace
    // still has time left.
    if (isLaunchGracePending(key) && state.status != QLatin1String("completed")
        && state.status != QLatin1String("cancelled"))
        return true;
    if (isQueuedForInstall(productId, installPath))
        return true;

    return !freshActiveJobFileStatus(productId, installPath).isEmpty();
}

QString ProductCatalogService::freshActiveJobFileStatus(const QString& productId, const QString& installPath) const
{
    // The window is 120000 ms, two minutes: an active status in a file not written for longer than
    // that does not count as a running job.
    return freshActiveJobStatus(activeJobFiles(), productId, installPathKey(installPath),
                                QDateTime::currentMSecsSinceEpoch(), kJobFileFreshMs);
}

// Reads the job files once and keeps the reading. Within a JobQuestionRound it lasts until the
// round ends or forgetActiveJobFiles drops it; outside one, a queued call drops it after the
// current pass of the event loop.
QList<ActiveJobFile> ProductCatalogService::activeJobFiles() const
{
    if (!activeJobFiles_) {
        activeJobFiles_ = readActiveJobFiles();
        // Outside a round the reading serves the rest of this pass of the event loop: a redraw of
        // the cards asks about every installation at once.
        if (jobQuestionRounds_ == 0 && !readingDropPosted_) {
            // Keeps it to one queued call, even if the reading is dropped and taken again before
            // that call runs.
            readingDropPosted_ = true;
            QMetaObject::invokeMethod(
                const_cast<ProductCatalogService*>(this),
                [this] {
                    readingDropPosted_ = false;
                    // A round that is open by now owns the reading and drops it at its own end.
                    if (jobQuestionRounds_ == 0)
                        activeJobFiles_.reset();
                },
                Qt::QueuedConnection);
        }
    }
    return *activeJobFiles_;
}

// Marks a stretch in which all questions see the same reading of the job files. Rounds may nest:
// the counter makes only the outermost one discard the reading, at its start and at its end. The
// service has to outlive the round; a null service makes it do nothing.
ProductCatalogService::JobQuestionRound::JobQuestionRound(const ProductCatalogService* service)
    : service_(service)
{
    if (!service_)
        return;
    // A round (a tick) starts from the job files as they are now.
    if (service_->jobQuestionRounds_++ == 0)
        service_->activeJobFiles_.reset();
}

ProductCatalogService::JobQuestionRound::~JobQuestionRound()
{
    if (service_ && --service_->jobQuestionRounds_ == 0)
        service_->activeJobFiles_.reset();
}

// To be called after the launcher writes a job file itself, as writeJobMarker does, or later
// questions in the same round would get the state from before the write.
void ProductCatalogService::forgetActiveJobFiles()
{
    activeJobFiles_.reset();
}

// Gives the normalized form of a folder and remembers it, because the queries ask for the same few
// paths over and over. A blank path gives an empty key.
QString ProductCatalogService::installPathKey(const QString& path) const
{
    if (path.trimmed().isEmpty())
        return {};
    // The cache is indexed by the path as passed in, so two spellings of one folder take two
    // entries.
    if (const auto it = installPathKeys_.constFind(path); it != installPathKeys_.cend())
        return *it;
    // Paths asked about are the installations' and a few chosen folders; a caller that asks about
    // ever new ones must not grow the cache without end.
    if (installPathKeys_.size() >= 1024)
        installPathKeys_.clear();
    const QString key = normalizeInstallPath(path);
    installPathKeys_.insert(path, key);
    return key;
}

QString ProductCatalogService::installJobKey(const QString& productId, const QString& path) const
{
    // Without a folder this is "dog|", the same key that defaultJobState gives to the row of a
    // product that is not installed.
    return productId + QLatin1Char('|') + installPathKey(path);
}

// The row's own status comes first unless it is empty or "idle"; then a place in the queue or a
// pending launch shows as queued; the job file is asked last.
QString ProductCatalogService::jobStatusKeyForProduct(const QString& productId, const QString& installPath) const
{
    const QString status = jobStateFor(productId, installPath).status;
    if (!status.isEmpty() && status != QLatin1String("idle"))
        return statusKeyForJobStatus(status);
    if (isQueuedForInstall(productId, installPath) || isLaunchGracePending(installJobKey(productId, installPath)))
        return QStringLiteral("updateStatusQueued");
    // A job the poll has not seen yet (written since, or by an updater started before this run)
    // is named by its job file, as the job counts as active by it.
    return statusKeyForJobStatus(freshActiveJobFileStatus(productId, installPath));
}

double ProductCatalogService::downloadProgressForProduct(const QString& productId, const QString& installPath) const
{
    return rowProgress(jobStateFor(productId, installPath));
}

int ProductCatalogService::downloadSpeedKbpsForProduct(const QString& productId, const QString& installPath) const
{
    return jobStateFor(productId, installPath).speedKbps;
}

// Gathers the figures of one job for display. For 50 MB of 200 MB at 1024 KB/s, the progress is
// 0.25 and the remaining 150 MB take 150 seconds. Negative byte counts are shown as 0, and an
// unknown total gives no progress and an empty total text.
QVariantMap ProductCatalogService::downloadDetailForProduct(const QString& productId, const QString& installPath) const
{
    const ProductUpdateRow state = jobStateFor(productId, installPath);
    const qint64 done = std::max<qint64>(0, state.bytesDownloaded);
    const qint64 total = std::max<qint64>(0, state.bytesTotal);
    double progress = 0.0;
    if (state.bytesTotal > 0) {
        const double q = double(done) / double(state.bytesTotal);
        // More bytes than the announced total would give a value above 1, so it is capped there.
        if (q > 0)
            progress = std::min(q, 1.0);
    }
    // Stays 0 when nothing remains, when the total is unknown, or when there is no speed to divide
    // by.
    int eta = 0;
    const double bytesPerSecond = double(state.speedKbps) * 1024.0;
    // A large remainder at a low speed is more seconds than an int holds: it stays the largest.
    if (done < total && bytesPerSecond > 1)
        eta = int(std::min(double(total - done) / bytesPerSecond, double(std::numeric_limits<int>::max())));
    return {{QStringLiteral("downloadedBytes"), done},
            {QStringLiteral("totalBytes"), total},
            {QStringLiteral("speedKbps"), state.speedKbps},
            {QStringLiteral("progress"), progress},
            {QStringLiteral("downloadedText"), formatByteSize(done)},
            {QStringLiteral("totalText"), state.bytesTotal > 0 ? formatByteSize(state.bytesTotal) : QString()},
            {QStringLiteral("etaSeconds"), eta}};
}

// Uses steps of 1024, with one decimal for GB and none below: 1610612736 gives "1.5 GB" and
// 5242880 gives "5 MB". The unit is chosen before rounding, so one byte short of a GB reads "1024
// MB". Zero and negative sizes give a dash.
QString ProductCatalogService::formatByteSize(int64_t bytes)
{
    if (bytes < 1)
        return QStringLiteral("\u2014");
    if (bytes >= 1073741824)
        return QStringLiteral("%1 GB").arg(double(bytes) / 1073741824.0, 0, 'f', 1);
    if (bytes >= 1048576)
        return QStringLiteral("%1 MB").arg(double(bytes) / 1048576.0, 0, 'f', 0);
    if (bytes >= 1024)
        return QStringLiteral("%1 KB").arg(double(bytes) / 1024.0, 0, 'f', 0);
    return QStringLiteral("%1 B").arg(bytes);
}

// ---- Install queue --------------------------------------------------------------------------

bool ProductCatalogService::isQueuedForInstall(const QString& productId, const QString& installPath) const
{
    if (installQueue_.isEmpty())
        return false;
    const QString folder = installPathKey(installPath);
    for (const QueuedInstall& q : installQueue_) {
        // The queued path is compared as stored, without being normalized here, so entries must
        // already hold the normalized folder.
        if (q.productId == productId && q.installPath == folder)
            return true;
    }
    return false;
}

// Numbers the jobs at work first and the waiting installs after them, starting at 1. One download
// with two installs waiting gives a total of 3 and positions 1, 2 and 3. Fewer than two jobs give
// a total of 0 and no positions, as there is no order to show. total must not be null.
QHash<QString, int> ProductCatalogService::installQueueOrder(int* total) const
{
    QStringList running;
    for (auto it = jobStates_.cbegin(); it != jobStates_.cend(); ++it) {
        const QString& s = it->status;
        const bool working = s == QLatin1String("downloading") || s == QLatin1String("paused")
                             || s == QLatin1String("ready") || s == QLatin1String("installing");
        // A "queued" row without a place in the queue has been handed to an updater that has not
        // reported yet, so it counts as running. One that is in the queue is left to the queue's
        // own count, or it would be counted twice.
        const bool markerOnly = s == QLatin1String("queued") && !isQueuedForInstall(it->productId, it->installPath);
        if ((working || markerOnly) && !running.contains(it.key()))
            running << it.key();
    }
    const int count = int(running.size() + installQueue_.size());
    QHash<QString, int> positions;
    *total = count < 2 ? 0 : count;
    if (count < 2)
        return positions;
    int position = 0;
    for (const QString& key : running)
        positions.insert(key, ++position);
    for (const QueuedInstall& q : installQueue_)
        positions.insert(installJobKey(q.productId, q.installPath), ++position);
    return positions;
}

int ProductCatalogService::installQueueTotal() const
{
    int total = 0;
    installQueueOrder(&total);
    return total;
}

// Returns 0 when there is no position to show, be it because fewer than two jobs exist or because
// this one is not among them.
int ProductCatalogService::installQueuePositionForProduct(const QString& productId, const QString& installPath) const
{
    int total = 0;
    const QHash<QString, int> positions = installQueueOrder(&total);
    if (total < 2)
        return 0;
    if (const int p = positions.value(installJobKey(productId, installPath)); p > 0)
        return p;
    // A question without a folder is answered with the product's first waiting install, whatever
    // folder that one goes to.
    if (installPath.trimmed().isEmpty()) {
        for (const QueuedInstall& q : installQueue_) {
            if (q.productId == productId)
                return positions.value(installJobKey(q.productId, q.installPath));
        }
    }
    return 0;
}

// Only works out a path below the install root; nothing is created. Among the folder names known
// for the product, the first with the prefix tested below is taken, in any letter case, and
// otherwise the first of the list. A product without folder names gives an empty string.
QString ProductCatalogService::defaultProductInstallDir(const QString& productId)
{
    const QStringList variants = productFolderNameVariants(productId);
    if (variants.isEmpty())
        return {};
    QString chosen = variants.first();
    for (const QString& v : variants) {
        if (v.startsWith(QLatin1String("QUORENTIX"), Qt::CaseInsensitive)) {
            chosen = v;
            break;
        }
    }
    return QDir(installRoot()).filePath(chosen);
}
