/*
 * Keeps the list of installed products current and starts, closes and hands over for removal the
 * product processes. Install records from the registry and from discovery meet in
 * mergeDiscoveredInstalls, which goes through setInstallRecords, the save of the registry and the
 * rebuild of the catalogue. A repeating timer drives pollRunningProcesses, which notices exited
 * processes, looks for update requests and drops folders whose program stays missing. Closing is a
 * small state machine in the pendingClose fields: a request asks the user, a confirmation sends
 * the signal, and handleProductExit ends it and then starts a waiting uninstall or the next queued
 * close. Only one close is pending at a time. Slow file checks run on the thread pool, and their
 * results change members only on the GUI thread.
 */
#include "launcher/installs/launcher_controller.h"

#include "launcher/catalog/product_catalog_service.h"
#include "launcher/core/install_paths.h"
#include "launcher/core/logging.h"
#include "launcher/core/path_key_pass.h"
#include "launcher/core/product_identity.h"
#include "launcher/core/well_known_files.h"
#include "launcher/core/whole_second_timer.h"
#include "launcher/installs/install_discovery.h"
#include "launcher/installs/install_registry.h"
#include "launcher/installs/install_validation.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>

namespace {

// The reason that goes with productCloseConfirmationRequested. An empty pendingCloseReason_ means
// that none has been chosen yet, and requestCloseForInstall then fills in "user".
const QString kReasonUser = QStringLiteral("user");
const QString kReasonUpdate = QStringLiteral("update");
const QString kReasonUninstall = QStringLiteral("uninstall");
// The catalogue's job status at which a running product is queued for closing;
// onCatalogStateChanged compares it with the key of each installation's job.
const QString kStatusReady = QStringLiteral("updateStatusReady");
// Status line keys.
const QString kStatusInstalls = QStringLiteral("statusInstalls");
const QString kStatusMissingInstallsRemoved = QStringLiteral("statusMissingInstallsRemoved");
const QString kStatusLaunched = QStringLiteral("statusLaunched");
const QString kStatusClosed = QStringLiteral("statusClosed");
// Shown when the closed installation has no product label to put into statusClosed.
const QString kStatusApplicationClosed = QStringLiteral("statusApplicationClosed");

} // namespace

LauncherController::LauncherController(QObject* parent)
    : QObject(parent)
{
    connect(&appCatalogModel_, &AppCatalogModel::selectionChanged, this, [this] {
        emit selectedProductIdChanged();
        emit stateChanged();
    });

    fireOnWholeSeconds(pollTimer_, timings_.pollIntervalMs);
    // The timer type is read at each tick rather than once here, because setTimings sets the timer
    // up again and the type may then differ.
    connect(&pollTimer_, &QTimer::timeout, this, [this] {
        pollRunningProcesses(pollTimer_.timerType() == Qt::VeryCoarseTimer ? PresencePickUp::OnNextWholeSecond
                                                                            : PresencePickUp::WhenDone);
    });
    pollTimer_.start();

    closeWaitTimer_.setSingleShot(true);
    closeWaitTimer_.setInterval(timings_.closeWaitMs);
    connect(&closeWaitTimer_, &QTimer::timeout, this, &LauncherController::onCloseWaitTimeout);

    // Prunes installed.json of folders that lost their program; the list itself comes from the merge.
    loadInstallRegistryPruned();
    // The first merge fills the list without a search, the second adds what the quick search
    // finds. No catalogue service is set yet, so neither of them syncs one.
    mergeDiscoveredInstalls({});
    mergeDiscoveredInstalls(discoverInstalls({}, QStringLiteral("quick-seed"), false));

    // A zero timer fires from the event loop, so both calls run after construction, when the
    // creator has had the chance to connect signals and set the catalogue service.
    QTimer::singleShot(0, this, &LauncherController::startInstallRediscovery);
    QTimer::singleShot(0, this, &LauncherController::scanProductUpdateRequests);
}

// The watchers are children and go with the controller; a task still running finishes on the pool
// and its result is dropped. Product processes keep running.
LauncherController::~LauncherController() = default;

void LauncherController::setTimings(const LauncherControllerTimings& timings)
{
    // Stored first because both timers are set from timings_. Waits without a timer of their own,
    // such as forcedClosePollMs, are read from it at the moment they are needed.
    timings_ = timings;
    fireOnWholeSeconds(pollTimer_, timings_.pollIntervalMs);
    closeWaitTimer_.setInterval(timings_.closeWaitMs);
}

void LauncherController::setCatalogService(ProductCatalogService* service)
{
    // Setting the same service again must not connect the signal twice, or each state change would
    // be handled twice.
    if (service == catalogService_)
        return;
    if (catalogService_)
        disconnect(catalogService_, &ProductCatalogService::stateChanged, this,
                   &LauncherController::onCatalogStateChanged);
    catalogService_ = service;
    if (!service) {
        // Both sets come from the job states of the service. Without one they would go stale, and
        // an old entry in readyUpdateInstallIds_ would keep a later update from being queued.
        readyUpdateInstallIds_.clear();
        updateCloseQueue_.clear();
        return;
    }
    connect(service, &ProductCatalogService::stateChanged, this, &LauncherController::onCatalogStateChanged);
    // The new service may already have jobs ready, and its signal tells only of later changes, so
    // its state is taken over at once.
    onCatalogStateChanged();
}

// The empty merge updates the list at once; the full search follows in the background and merges
// again when it ends.
void LauncherController::refresh()
{
    mergeDiscoveredInstalls({});
    startInstallRediscovery();
}

void LauncherController::mergeDiscoveredInstalls(const InstallRecordList& discovered)
{
    // The registry, the list and the catalogue's view of it are brought together in one pass.
    const PathKeyPass pass;
    const InstallRecordList merged = mergeWithInstallRegistry(discovered);
    // Taken before setInstallRecords replaces the list, for the comparison at the status line
    // below. Example: after a launch with 3 installations, a merge that again gives 3 leaves
    // "launched" standing, while one that gives 4 replaces it with the new count.
    const qsizetype countBefore = installList_.size();
    InstallRecordList present;
    for (const InstallRecord& r : merged)
        if (r.hasVozurevozev)
            present.append(r);
    setInstallRecords(present);
    saveRegistryOrWarn(QStringLiteral("Cannot save installed.json: %1"));
    if (catalogService_)
        catalogService_->syncInstallState();
    rebuildAppCatalog();
    logInfo(QStringLiteral("mergeDiscoveredInstalls: catalog rebuilt"));
    // A launch, a close or a removal stays on the status line until something newer replaces it:
    // a merge that leaves the number of installations as it was has nothing new to tell.
    if (statusMessage_.isEmpty() || statusMessage_ == kStatusInstalls || installList_.size() != countBefore)
        setStatus(kStatusInstalls, {launcherBaseDir(), QString::number(installList_.size())});
    emit stateChanged();
}

void LauncherController::setStatus(const QString& key, const QStringList& arguments)
{
    statusMessage_ = key;
    statusArguments_ = arguments;
}

void LauncherController::saveRegistryOrWarn(const QString& warning)
{
    // A failed save is only logged: the list in memory stays in use, and the next merge tries to
    // save again.
    QString error;
    if (!saveInstallRegistry(installList_, &error))
        logWarn(warning.arg(error));
}

// Replaces the whole list and sets up the rules the other methods rely on: each record has its
// program, a non-empty normalized path and a path no other record has. Of several records for the
// same folder the first wins, so the order of the input matters. Afterwards the miss counts, the
// list model and the revision are brought in line.
void LauncherController::setInstallRecords(const InstallRecordList& records)
{
    installList_.clear();
    QSet<QString> seen;
    for (const InstallRecord& record : records) {
        if (!record.hasVozurevozev)
            continue;
        const QString key = normalizeInstallPath(record.path);
        if (key.isEmpty() || seen.contains(key))
            continue;
        seen.insert(key);
        InstallRecord copy = record;
        // Stored as its key, so the lookups (the 2 s poll among them) compare paths without
        // touching the file system again.
        copy.path = key;
        // With a known product the id is derived from product and folder, so it stays the same
        // from one merge to the next and trackedProcesses_ still finds its installation. A job key
        // that ends in '|' is not used, and the record keeps the id it came with.
        if (!copy.productId.isEmpty()) {
            const QString jobKey = productJobKey(copy.productId, copy.path);
            if (!jobKey.endsWith(u'|'))
                copy.installId = jobKey;
        }
        installList_.append(copy);
    }
    // Counts of folders no longer listed are dropped, so a folder that comes back later starts
    // again with no misses. erase() returns the next valid iterator, hence no step in that branch.
    for (auto it = vozurevozevMissCounts_.begin(); it != vozurevozevMissCounts_.end();) {
        if (seen.contains(it.key()))
            ++it;
        else
            it = vozurevozevMissCounts_.erase(it);
    }
    installsModel_.setInstalls(installList_);
    ++installsRevision_;
}

// Runs the full search on the pool, one at a time. A call during a running search is dropped, not
// queued, and gets no installRediscoveryFinished of its own beyond that of the running one.
void LauncherController::startInstallRediscovery()
{
    if (rediscoveryRunning_)
        return;
    rediscoveryRunning_ = true;
    auto* watcher = new QFutureWatcher<InstallRecordList>(this);
    // Connected before setFuture, so that even a task that ends at once is not missed.
    connect(watcher, &QFutureWatcher<InstallRecordList>::finished, this, [this, watcher] {
        const InstallRecordList found = watcher->result();
        watcher->deleteLater();
        // Cleared before the merge, because the merge emits stateChanged and a slot may ask for a
        // new search.
        rediscoveryRunning_ = false;
        mergeDiscoveredInstalls(found);
        QStringList entries;
        for (const InstallRecord& r : installList_)
            entries.append(QStringLiteral("%1@%2").arg(r.productId.isEmpty() ? QStringLiteral("?") : r.productId,
                                                       r.path));
        logInfo(QStringLiteral("Install registry after rediscovery: %1 install(s)%2")
                    .arg(installList_.size())
                    .arg(entries.isEmpty() ? QString() : QStringLiteral(" \u2014 ") + entries.join(QStringLiteral("; "))));
        emit installRediscoveryFinished(static_cast<int>(installList_.size()));
    });
    // The lambda captures nothing, so the pool thread touches no member of the controller and can
    // outlast it.
    watcher->setFuture(QtConcurrent::run([] {
        // The merge on the GUI thread then finds the stored programs' stamps already read.
        QStringList stored;
        for (const InstallRecord& r : loadInstallRegistry())
            stored.append(r.path);
        warmExeFileVersions(stored);
        return discoverInstalls({}, QStringLiteral("extended-scan"), true);
    }));
}

bool LauncherController::isJobActive(const QString& productId, const QString& path) const
{
    // A decision of the controller's own reads the job files as they are now (or as its tick
    // read them), never a reading left from the cards' last redraw.
    const ProductCatalogService::JobQuestionRound round(catalogService_);
    // Without a service or a product id there is no job to ask about: the answer is false, and
    // launches and presence checks go ahead.
    return catalogService_ && !productId.isEmpty() && catalogService_->isDownloadActiveForProduct(productId, path);
}

void LauncherController::pollRunningProcesses()
{
    // Used outside the regular tick, for example after a forced close, when there is no coming
    // whole-second wake-up to share.
    pollRunningProcesses(PresencePickUp::WhenDone);
}

void LauncherController::pollRunningProcesses(PresencePickUp pickUp)
{
    // The tick asks about the job of every installation: the job files are read once for all.
    const ProductCatalogService::JobQuestionRound round(catalogService_);
    // Exits and update requests are handled before the early return, so they are noticed at each
    // tick even while a presence check hangs on a slow drive. Reaping first also lets a product
    // that has just exited be probed in the same tick.
    reapExitedProducts();
    scanProductUpdateRequests();
    if (presencePollRunning_ || installList_.isEmpty())
        return;

    QHash<QString, QString> probe;
    for (const InstallRecord& r : installList_) {
        const QString key = r.path;
        if (key.isEmpty())
            continue;
        // A running job may be replacing the program file, and a tracked installation is looked
        // after by reapExitedProducts. Neither is probed, and an earlier miss is forgotten, so a
        // later removal needs two fresh misses.
        if (isJobActive(productIdOfInstall(r), r.path) || isTracked(r.installId)) {
            vozurevozevMissCounts_.remove(key);
            continue;
        }
        probe.insert(key, QDir(key).filePath(vozurevozevExeName()));
    }
    if (probe.isEmpty())
        return;

    // Stays set until applyPresenceResults clears it, and both ways of taking the result end
    // there. Example with the default 2 s poll: a check that starts at second 10 and takes 5 s
    // makes the ticks at 12 and 14 skip their probe.
    presencePollRunning_ = true;
    // Folders may sit on slow or vanished drives: the checks never run on the GUI thread.
    const QFuture<PresenceResult> task = QtConcurrent::run([probe] {
        PresenceResult result;
        for (auto it = probe.cbegin(); it != probe.cend(); ++it)
            result.insert(it.key(), QFileInfo::exists(it.value()));
        return result;
    });
    // Otherwise the result waits for one second. With the default poll, a check started at second
    // 10 is taken at second 11, before the next tick at 12, so that tick can probe again.
    if (pickUp == PresencePickUp::WhenDone) {
        watchPresenceTask(task);
        return;
    }
    // A tick on whole seconds: the GUI thread wakes on the next whole second anyway (the heartbeat,
    // this poll), so the result is taken then rather than waking it once more when the task ends.
    QTimer::singleShot(1000, Qt::VeryCoarseTimer, this, [this, task] {
        // result() blocks until the task has ended, so the GUI thread asks for it here only when
        // it is finished.
        if (task.isFinished())
            applyPresenceResults(task.result());
        else
            watchPresenceTask(task); // a slow drive: applied as soon as it ends
    });
}

// Applies the result when the task ends. The watcher goes through deleteLater because the slot
// runs inside the watcher's own signal.
void LauncherController::watchPresenceTask(const QFuture<PresenceResult>& task)
{
    auto* watcher = new QFutureWatcher<PresenceResult>(this);
    connect(watcher, &QFutureWatcher<PresenceResult>::finished, this, [this, watcher] {
        const PresenceResult result = watcher->result();
        applyPresenceResults(result);
        watcher->deleteLater();
    });
    watcher->setFuture(task);
}

// Counts misses per folder and removes an installation at the second one in a row, so a single
// failed look at a drive costs nothing. Example: missing, present, missing gives the counts 1,
// none, 1 and keeps it; missing, missing gives 1, 2 and removes it.
void LauncherController::applyPresenceResults(const PresenceResult& result)
{
    presencePollRunning_ = false;
    QSet<QString> toRemove;
    for (const InstallRecord& r : installList_) {
        const QString key = r.path;
        // The list may have changed while the check ran: a folder added since then has no result
        // and must not count as missing.
        if (key.isEmpty() || !result.contains(key))
            continue;
        // The product may have been launched after the probe was put together; what was seen
        // before that no longer counts.
        if (isTracked(r.installId)) {
            vozurevozevMissCounts_.remove(key);
            continue;
        }
        if (result.value(key)) {
            // remove() tells whether there was a count, so the recovery is logged only after a
            // miss and not at each successful poll.
            if (vozurevozevMissCounts_.remove(key) > 0)
                logInfo(QStringLiteral("Install path recovered after transient miss: %1").arg(key));
            continue;
        }
        const int misses = vozurevozevMissCounts_.value(key, 0) + 1;
        vozurevozevMissCounts_.insert(key, misses);
        if (misses == 1)
            logWarn(QStringLiteral("Known install vozurevozev missing (1/2): %1").arg(key));
        else
            toRemove.insert(key);
    }
    if (toRemove.isEmpty())
        return;

    InstallRecordList kept;
    QStringList removedIds;
    for (const InstallRecord& r : installList_) {
        const QString key = r.path;
        if (toRemove.contains(key) && !isTracked(r.installId)) {
            removedIds.append(r.installId);
            logInfo(QStringLiteral("Removed vanished local install after two misses: %1").arg(key));
        } else {
            kept.append(r);
        }
    }
    if (removedIds.isEmpty())
        return;
    // The ids leave the update bookkeeping too, or the queue would hold a close for an
    // installation that is no longer listed.
    for (const QString& id : removedIds) {
        readyUpdateInstallIds_.remove(id);
        updateCloseQueue_.removeAll(id);
    }
    setInstallRecords(kept);
    saveRegistryOrWarn(QStringLiteral("Cannot save installed.json after removing vanished install: %1"));
    if (catalogService_)
        catalogService_->syncInstallState();
    rebuildAppCatalog();
    setStatus(kStatusMissingInstallsRemoved, {QString::number(removedIds.size())});
    emit stateChanged();
}

void LauncherController::reapExitedProducts()
{
    // The ids are collected first: handleProductExit removes from trackedProcesses_ and emits
    // signals, either of which could invalidate an iterator over it.
    QStringList exited;
    for (auto it = trackedProcesses_.cbegin(); it != trackedProcesses_.cend(); ++it)
        if (!isProcessAlive(it.value()))
            exited.append(it.key());
    for (const QString& id : exited)
        handleProductExit(id);
}

// Queues a close for a running installation when its update becomes ready, not for as long as it
// is ready. The ids seen last time are kept in readyUpdateInstallIds_: with A ready in two
// successive state changes, the first queues A and the second skips it. A user who declined is
// therefore not asked again at each progress step.
void LauncherController::onCatalogStateChanged()
{
    if (!catalogService_)
        return;
    const ProductCatalogService::JobQuestionRound round(catalogService_);
    QSet<QString> newReady;
    for (const InstallRecord& r : installList_) {
        const QString productId = productIdOfInstall(r);
        if (productId.isEmpty())
            continue;
        if (catalogService_->jobStatusKeyForProduct(productId, r.path) != kStatusReady)
            continue;
        newReady.insert(r.installId);
        // A product that takes its own updates closes itself once it asked for one.
        if (isProductUpdateCapable(productId) && !updateHandoffs_.contains(r.path))
            continue;
        if (readyUpdateInstallIds_.contains(r.installId))
            continue;
        // A closed product needs no question, and the one whose close is already pending must not
        // be asked about a second time.
        if (!isInstallRunning(r.installId) || r.installId == pendingCloseInstallId_)
            continue;
        if (!updateCloseQueue_.contains(r.installId))
            updateCloseQueue_.append(r.installId);
    }
    // Replaced rather than added to, so an id whose job left the ready status is forgotten and
    // counts as new the next time. This has to come after the loop, which still compares with the
    // old set.
    readyUpdateInstallIds_ = newReady;
    processUpdateCloseQueue();

    // A copy being installed into a folder of its own has a card of its own while its job runs:
    // the cards are built anew when such a job starts or ends, not on each progress step.
    QStringList jobFolders;
    for (const ProductInstallRequest& job : catalogService_->installJobFolders())
        jobFolders << job.productId + u'|' + job.installPath;
    if (jobFolders != installJobFolderKeys_) {
        installJobFolderKeys_ = jobFolders;
        // Raised before the signal: installsRevision notifies through stateChanged, so a reader
        // woken by it gets the new number.
        ++installsRevision_;
        emit stateChanged();
    }
}

// --- shared look-ups -------------------------------------------------------------------------

QString LauncherController::productIdOfInstall(const InstallRecord& record)
{
    // Three sources in falling order: the id stored in the record, the one found for its path, and
    // last the one derived from its folder name. The result can still be empty, and callers have
    // to allow for that.
    if (!record.productId.isEmpty())
        return record.productId;
    const QString fromPath = productIdForInstall(record.path);
    if (!fromPath.isEmpty())
        return fromPath;
    return productIdFromPath(record.folder);
}

// Takes the first match in list order, so with several copies of a product this is not a choice by
// the user. An empty record means none; callers test its path or id.
InstallRecord LauncherController::findInstallForProduct(const QString& productId) const
{
    for (const InstallRecord& r : installList_)
        if (r.hasVozurevozev && productIdOfInstall(r) == productId)
            return r;
    return {};
}

InstallRecord LauncherController::recordOfInstallId(const QString& installId) const
{
    for (const InstallRecord& r : installList_)
        if (r.installId == installId && r.hasVozurevozev)
            return r;
    return {};
}

// Asks whether the process is alive now, while isTracked only says that it was started and not yet
// reaped. Between an exit and the next poll, isTracked is true and this is false.
bool LauncherController::isInstallRunning(const QString& installId) const
{
    const auto it = trackedProcesses_.constFind(installId);
    return it != trackedProcesses_.cend() && it->pid > 0 && isProcessAlive(*it);
}

// --- launching -------------------------------------------------------------------------------

void LauncherController::launchSelectedApp()
{
    launchForProduct(selectedProductId());
}

// Turns a product into one installation and passes it on to launchById. The errors are translation
// keys, and "coming soon" is tested before the look-up so that such a product is not reported as
// merely unavailable.
void LauncherController::launchForProduct(const QString& productId)
{
    if (productId.isEmpty()) {
        emit errorOccurred(QStringLiteral("selectAppHint"));
        return;
    }
    if (isComingSoonProduct(productId)) {
        emit errorOccurred(QStringLiteral("productComingSoon"));
        return;
    }
    const InstallRecord record = findInstallForProduct(productId);
    if (record.path.isEmpty()) {
        emit errorOccurred(QStringLiteral("applicationNotAvailable"));
        return;
    }
    launchById(record.installId);
}

void LauncherController::launch(int index)
{
    launchById(installsModel_.installIdAt(index));
}

void LauncherController::launchById(const QString& installId)
{
    const InstallRecord record = recordOfInstallId(installId);
    if (record.path.isEmpty()) {
        emit errorOccurred(QStringLiteral("selectInstallationFirst"));
        return;
    }
    // The launch button of a running product asks to close it instead of starting a second copy.
    if (isInstallRunning(installId)) {
        requestCloseForInstall(installId);
        return;
    }
    const QString productId = record.productId.isEmpty() ? productIdForInstall(record.path) : record.productId;
    if (!productId.isEmpty() && isComingSoonProduct(productId)) {
        emit errorOccurred(QStringLiteral("productComingSoon"));
        return;
    }
    // Starting now could run the program while a job changes its files. With an unknown product id
    // isJobActive is false, and the launch goes on.
    if (isJobActive(productId, record.path)) {
        emit errorOccurred(QStringLiteral("launchBlockedByUpdate"));
        return;
    }
    ProductProcess process;
    QString error;
    if (!startVozurevozev(record, &process, &error)) {
        // The log keeps the reason; the window shows a sentence in the user's language.
        logError(error);
        emit errorOccurred(QStringLiteral("applicationCannotBeLaunched"));
        return;
    }
    // Without a pid there is nothing to watch or signal: the launch still counts as done, but the
    // installation does not show as running and cannot be closed from here.
    if (process.pid > 0)
        trackedProcesses_.insert(record.installId, process);
    logInfo(QStringLiteral("Launched vozurevozev: %1 (pid %2)").arg(record.path).arg(process.pid));
    setStatus(kStatusLaunched, {record.product});
    emit stateChanged();
}

// --- closing ---------------------------------------------------------------------------------

void LauncherController::requestCloseForProduct(const QString& productId)
{
    const InstallRecord record = findInstallForProduct(productId);
    if (!record.installId.isEmpty())
        requestCloseForInstall(record.installId);
}

// Opens the question only; nothing is sent to the process until sendPendingClose. The call does
// nothing for an untracked installation or while another close is pending, because the
// pendingClose fields hold just one.
void LauncherController::requestCloseForInstall(const QString& installId)
{
    const auto it = trackedProcesses_.constFind(installId);
    if (it == trackedProcesses_.cend() || it->pid <= 0)
        return;
    if (!pendingCloseInstallId_.isEmpty())
        return;
    // A copy, since handleProductExit removes the entry that the iterator points to. Kept as
    // pendingCloseProcess_, it also makes the confirmation act on the very process the user was
    // asked about.
    const ProductProcess process = *it;
    if (!isProcessAlive(process)) {
        handleProductExit(installId);
        return;
    }
    const InstallRecord record = recordOfInstallId(installId);
    pendingCloseInstallId_ = installId;
    pendingCloseProcess_ = process;
    // Named as its card names it: the catalogue's display name of the product; the record's own
    // label (at discovery its folder name) only for a product the catalogue does not know.
    const QString catalogueName = knownProductName(record.productId);
    pendingCloseProductName_ = !catalogueName.isEmpty() ? catalogueName
                               : !record.product.isEmpty() ? record.product
                               : !record.folder.isEmpty() ? record.folder
                                                          : record.productId;
    closeInProgress_ = false;
    // Callers with a reason of their own set it before the call; it is only filled in here when
    // empty.
    if (pendingCloseReason_.isEmpty())
        pendingCloseReason_ = kReasonUser;
    emit productCloseConfirmationRequested(pendingCloseProductName_, pendingCloseReason_);
}

void LauncherController::confirmProductClose()
{
    sendPendingClose(false);
}

void LauncherController::confirmForceProductClose()
{
    sendPendingClose(true);
}

// The confirmed polite close (SIGTERM, then the close wait) or forced close (SIGKILL, then a poll
// soon after) of the pending installation.
void LauncherController::sendPendingClose(bool forced)
{
    // While closeInProgress_ is set, a second confirmation is ignored, so the signal is not sent
    // twice and the close wait is not started anew.
    if (pendingCloseInstallId_.isEmpty() || closeInProgress_)
        return;
    // The product may have exited by itself while the question was open.
    if (!isProcessAlive(pendingCloseProcess_)) {
        handleProductExit(pendingCloseInstallId_);
        return;
    }
    QString error;
    const bool sent = forced ? terminateProcess(pendingCloseProcess_, &error)
                             : requestProcessClose(pendingCloseProcess_, &error);
    if (!sent) {
        logWarn(error);
        emit errorOccurred(QStringLiteral("productCloseFailed"));
        abandonPendingClose();
        return;
    }
    // From here a cancel has no effect until the process exits or the close wait runs out.
    closeInProgress_ = true;
    // This poll reaps the killed process after 100 ms by default instead of at the next 2 s tick.
    // After a polite close the regular tick notices the exit, and the timer is there for a product
    // that does not react.
    if (forced)
        QTimer::singleShot(timings_.forcedClosePollMs, this, [this] { pollRunningProcesses(); });
    else
        closeWaitTimer_.start();
}

void LauncherController::cancelProductClose()
{
    if (closeInProgress_)
        return;
    abandonPendingClose();
}

void LauncherController::cancelForceProductClose()
{
    // When the forced-close question is up, onCloseWaitTimeout has already cleared
    // closeInProgress_, so the ordinary cancel goes through.
    cancelProductClose();
}

// Ends a declined or failed close. The stored uninstall has to go as well: left in place, it would
// be carried out at the end of the next installation's close.
void LauncherController::abandonPendingClose()
{
    pendingUninstallProductId_.clear();
    pendingUninstallPath_.clear();
    resetPendingClose();
    processUpdateCloseQueue();
}

void LauncherController::onCloseWaitTimeout()
{
    if (pendingCloseInstallId_.isEmpty())
        return;
    if (isProcessAlive(pendingCloseProcess_)) {
        // Lets the answer through, since both the forced close and the cancel are refused while
        // this is set. The pending installation stays, so no other close can start in the
        // meantime.
        closeInProgress_ = false;
        emit forceProductCloseConfirmationRequested(pendingCloseProductName_);
    } else {
        handleProductExit(pendingCloseInstallId_);
    }
}

// The common end of a process, whether it was closed from here or exited by itself. The entry goes
// first so that the slots called below no longer see it as tracked; then come the status line, the
// pending close, the waiting uninstall and the next queued close.
void LauncherController::handleProductExit(const QString& installId)
{
    trackedProcesses_.remove(installId);
    const InstallRecord record = recordOfInstallId(installId);
    if (record.product.isEmpty()) {
        setStatus(kStatusApplicationClosed);
        logInfo(QStringLiteral("Application closed"));
    } else {
        setStatus(kStatusClosed, {record.product});
        logInfo(QStringLiteral("Closed: %1").arg(record.product));
    }

    QString uninstallProductId;
    QString uninstallPath;
    // The uninstall belongs to the pending close only: the exit of another product must not start
    // it. It is moved to locals so that it runs once.
    if (pendingCloseInstallId_ == installId && !pendingUninstallProductId_.isEmpty()) {
        uninstallProductId = pendingUninstallProductId_;
        uninstallPath = pendingUninstallPath_;
        pendingUninstallProductId_.clear();
        pendingUninstallPath_.clear();
    }
    if (pendingCloseInstallId_ == installId) {
        // Some callers pass pendingCloseInstallId_ itself by reference, and it is cleared here, so
        // installId must not be read after this point.
        resetPendingClose();
        emit productCloseCompleted();
    }
    emit stateChanged();
    // Started only after the process is gone and the pending fields are cleared, so a state change
    // signalled during the call finds no close under way.
    if (!uninstallProductId.isEmpty() && catalogService_)
        catalogService_->uninstallProduct(uninstallProductId, uninstallPath);
    processUpdateCloseQueue();
}

// Clears the close but not the uninstall fields; those are cleared by handleProductExit and
// abandonPendingClose themselves.
void LauncherController::resetPendingClose()
{
    closeWaitTimer_.stop();
    pendingCloseInstallId_.clear();
    pendingCloseProductName_.clear();
    pendingCloseReason_.clear();
    pendingCloseProcess_ = {};
    closeInProgress_ = false;
}

// Asks for one queued close at a time and is called again whenever a close ends. Ids of products
// that have exited since are passed over; with A exited and B running, A is dropped and B is asked
// about.
void LauncherController::processUpdateCloseQueue()
{
    if (!pendingCloseInstallId_.isEmpty())
        return;
    while (!updateCloseQueue_.isEmpty()) {
        const QString id = updateCloseQueue_.takeFirst();
        if (!isInstallRunning(id))
            continue;
        // Set before the request, which would otherwise fill in "user".
        if (pendingCloseReason_.isEmpty())
            pendingCloseReason_ = kReasonUpdate;
        requestCloseForInstall(id);
        return;
    }
}

// --- uninstalling ----------------------------------------------------------------------------

void LauncherController::requestUninstallProduct(const QString& productId, const QString& installPath,
                                                 const QString& installId)
{
    if (!catalogService_ || productId.isEmpty())
        return;
    const QString path = normalizeInstallPath(installPath);
    const ProductCatalogService::JobQuestionRound round(catalogService_);
    // A running job holds the folder, so the uninstall is refused. If that job is itself the
    // uninstall, the repeated request is ignored without an error.
    if (catalogService_->isDownloadActiveForProduct(productId, path)) {
        if (catalogService_->jobStatusKeyForProduct(productId, path) != QStringLiteral("updateStatusUninstalling"))
            emit errorOccurred(QStringLiteral("uninstallBlockedUpdate"));
        return;
    }

    InstallRecord target;
    // The installation id goes before the folder, and the first copy of the product is taken only
    // when neither leads anywhere and no folder was named.
    if (!installId.isEmpty())
        target = recordOfInstallId(installId);
    if (target.path.isEmpty() && !path.isEmpty()) {
        for (const InstallRecord& r : installList_) {
            if (r.hasVozurevozev && r.path == path) {
                target = r;
                break;
            }
        }
    }
    // A named folder is the one to remove: never another installation of the product in its place.
    if (target.path.isEmpty() && path.isEmpty())
        target = findInstallForProduct(productId);
    const QString folder = path.isEmpty() ? target.path : path;

    // The updater deletes this folder: one opened to other users since discovery may no longer
    // hold what we found there.
    QString untrusted;
    if (QFileInfo::exists(QDir(folder).filePath(vozurevozevExeName())) && !isTrustedInstallLocation(folder, &untrusted)) {
        // The reason and the folder go to the log; the window shows the translated refusal.
        logWarn(QStringLiteral("Refusing to uninstall from an untrusted location: %1").arg(untrusted));
        emit errorOccurred(QStringLiteral("productUninstallFailed"));
        return;
    }

    if (!target.installId.isEmpty() && isInstallRunning(target.installId)) {
        if (!pendingCloseInstallId_.isEmpty()) {
            // Storing it now would hand it to the other installation's close and remove this
            // folder while its product still runs.
            logWarn(QStringLiteral("Uninstall of %1 (%2) refused: the close of another application is pending")
                        .arg(productId, folder));
            return;
        }
        // Stored before the request: an already set reason is kept there, so the question is put
        // with "uninstall", and handleProductExit takes up the product and folder when this close
        // ends.
        pendingUninstallProductId_ = productId;
        pendingUninstallPath_ = folder;
        pendingCloseReason_ = kReasonUninstall;
        requestCloseForInstall(target.installId);
        return;
    }
    catalogService_->uninstallProduct(productId, folder);
}

// --- read-only tests -------------------------------------------------------------------------

bool LauncherController::isProductRunning(const QString& productId) const
{
    // Looks at each copy, so the product counts as running even when only its second installation
    // runs. It compares the id stored in the record, without the further look-ups of
    // productIdOfInstall.
    for (const InstallRecord& r : installList_)
        if (r.hasVozurevozev && r.productId == productId && isInstallRunning(r.installId))
            return true;
    return false;
}

bool LauncherController::isInstallRunningById(const QString& installId) const
{
    return isInstallRunning(installId);
}

bool LauncherController::canLaunchProduct(const QString& productId) const
{
    // The same tests as launchForProduct, but silent. A running product still gives true, because
    // its launch button then asks to close it.
    if (isComingSoonProduct(productId))
        return false;
    const InstallRecord record = findInstallForProduct(productId);
    if (record.path.isEmpty())
        return false;
    return !isJobActive(productId, record.path);
}

bool LauncherController::canLaunchInstall(const QString& installId) const
{
    const InstallRecord record = recordOfInstallId(installId);
    if (record.path.isEmpty())
        return false;
    const QString productId = record.productId.isEmpty() ? productIdForInstall(record.path) : record.productId;
    // An installation whose product stays unknown gives false here.
    if (productId.isEmpty() || isComingSoonProduct(productId))
        return false;
    return !isJobActive(productId, record.path);
}
