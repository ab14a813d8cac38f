// The end of product jobs (record the version, drop an uninstalled installation, shortcuts after a
// fresh install) and the update hand-off with the product application, which asks for its own
// update through request files in the shared config folder.
#include "launcher/installs/launcher_controller.h"

#include "launcher/catalog/product_catalog_service.h"
#include "launcher/core/install_paths.h"
#include "launcher/core/logging.h"
#include "launcher/core/product_identity.h"
#include "launcher/core/regular_file_read.h"
#include "launcher/core/well_known_files.h"
#include "launcher/installs/install_registry.h"
#include "launcher/installs/product_shortcuts.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// The product application writes a few hundred bytes; anything larger is not read.
constexpr qint64 kMaxRequestFileBytes = 64 * 1024;
// A capability file vouches for its product only while it is younger than this: at an age of 299
// seconds it still counts, at 300 it no longer does.
constexpr qint64 kCapabilityFreshSeconds = 300;

// The object of a request file; empty when it is missing, too large, not a regular file (a FIFO
// planted under the name must not hold up the poll), unreadable or not an object.
QJsonObject readRequestFile(const QString& path)
{
    // Every status other than Ok becomes an empty object, so callers read empty strings from it
    // and use their own fallback: the id in the file name, or the product's known installation.
    const RegularFileRead read = readRegularFileBounded(path, kMaxRequestFileBytes);
    if (read.status != RegularFileRead::Status::Ok)
        return {};
    const QJsonDocument doc = QJsonDocument::fromJson(read.bytes);
    return doc.isObject() ? doc.object() : QJsonObject();
}

// Clears both hand-off files once a hand-off has ended. A request file left behind would be picked
// up by the next scanProductUpdateRequests and start the hand-off again. Removing a file that is
// not there does no harm.
void removeHandoffFiles(const QString& productId)
{
    QFile::remove(productUpdateCapablePath(productId));
    QFile::remove(productUpdateRequestPath(productId));
}

} // namespace

// Ends installs, updates and uninstalls alike. A success with an empty version is treated as an
// uninstall and drops the record; a success with a version updates or creates it. Both then run
// discovery, repeat the work after two delays and close a waiting hand-off. A failure ends the
// hand-off without a relaunch and reports only installs that were marked as pending.
void LauncherController::handleProductInstallFinished(const QString& productId, bool success,
                                                      const QString& installedVersion, const QString& installPath)
{
    logInfo(QStringLiteral("handleProductInstallFinished: product=%1 success=%2 version=%3 path=%4")
                .arg(productId, success ? QStringLiteral("true") : QStringLiteral("false"), installedVersion,
                     installPath));
    const QString key = normalizeInstallPath(installPath);
    // Settled before the steps below change installList_; afterwards a new folder would look as if
    // it had been known all along.
    bool wasInstalledBefore = false;
    for (const InstallRecord& r : installList_)
        if (!key.isEmpty() && r.path == key)
            wasInstalledBefore = true;

    if (success) {
        applyInstalledVersion(productId, installedVersion, installPath);
        if (installedVersion.isEmpty() && !installPath.isEmpty())
            removeUninstalledInstall(installPath);
        // The set may hold the entry under the folder's key or under the bare product id, so both
        // are asked. The entry is only looked up here; finalizeFreshProductInstall removes it.
        const bool pending = pendingFreshInstalls_.contains(pendingInstallKey(productId, installPath)) ||
                             pendingFreshInstalls_.contains(productId);
        const bool landed = hasVozurevozevExe(installPath);
        // With the program in place, a pending folder is fresh, and so is an unknown folder that
        // reports version 1.5. A known folder without a pending entry is an update and gets no new
        // shortcuts. If the program did not land, nothing is fresh, not even a pending install.
        const bool fresh = landed && (pending || (!wasInstalledBefore && !installedVersion.isEmpty()));
        logInfo(QStringLiteral("handleProductInstallFinished: freshInstall=%1 (pendingKey=%2 vozurevozevLanded=%3 "
                               "wasInstalledBefore=%4)")
                    .arg(int(fresh))
                    .arg(int(pending))
                    .arg(int(landed))
                    .arg(int(wasInstalledBefore)));
        if (fresh)
            QTimer::singleShot(0, this, [this, productId, installPath] {
                // Runs from the event loop after this handler has returned, so the installation is
                // already recorded by then. The ids are captured by value because the references
                // end with the call.
                finalizeFreshProductInstall(productId, installPath);
            });
        if (landed && !installedVersion.isEmpty())
            recordInstalledProduct(productId, installedVersion, installPath);
    }

    mergeDiscoveredInstalls({});
    startInstallRediscovery();

    if (success) {
        // The first call above skips a record that still carries another product.
        // recordInstalledProduct has corrected the product since, so this call can set the
        // version. If the version already matches, it changes and saves nothing.
        applyInstalledVersion(productId, installedVersion, installPath);
        for (const int delay : {timings_.installFollowUpFirstMs, timings_.installFollowUpSecondMs}) {
            if (!installedVersion.isEmpty()) {
                // The version is applied last, so what the job reported stands over what the merge
                // left in the list.
                QTimer::singleShot(delay, this, [this, productId, installedVersion, installPath] {
                    mergeDiscoveredInstalls({});
                    startInstallRediscovery();
                    applyInstalledVersion(productId, installedVersion, installPath);
                });
            } else if (!installPath.isEmpty()) {
                // Here the removal comes first. If the program file was still present during the
                // earlier call, removeUninstalledInstall did nothing, and these runs drop the
                // record once the file is gone.
                QTimer::singleShot(delay, this, [this, installPath] {
                    removeUninstalledInstall(installPath);
                    mergeDiscoveredInstalls({});
                    startInstallRediscovery();
                });
            }
        }
        completeUpdateHandoff(installPath);
        return;
    }

    // Only a folder with an open hand-off gets here, as remove() returns 0 for the rest. Its
    // request file must go too, or the next scan would ask for the failed update again.
    if (!key.isEmpty() && updateHandoffs_.remove(key) > 0) {
        updateHandoffSeenAt_.remove(key);
        removeHandoffFiles(productId);
        logWarn(QStringLiteral("Update for %1 failed — not reopening the vozurevozev").arg(productId));
    }

    // A fresh install the user started and the updater refused or could not finish: its card goes
    // with the job, so the window says why.
    const bool intoDefaultFolder =
        !key.isEmpty() && key == normalizeInstallPath(ProductCatalogService::defaultProductInstallDir(productId));
    // The bare product id counts only for the default folder, so a failure elsewhere does not use
    // up the entry of an install waiting there. A failed update has no pending entry and raises no
    // error here.
    if (pendingFreshInstalls_.remove(pendingInstallKey(productId, installPath))
        || (intoDefaultFolder && pendingFreshInstalls_.remove(productId))) {
        const QString reason = catalogService_ ? catalogService_->installFailureKeyForProduct(productId, installPath)
                                               : QStringLiteral("productInstallJobFailed");
        logWarn(QStringLiteral("Install of %1 into %2 failed (%3)").arg(productId, installPath, reason));
        emit errorOccurred(reason);
    }
}

// Makes the registry name the right product for a folder. An existing record is corrected in place
// and keeps its version, which applyInstalledVersion sets; only an unknown folder gets a new
// record.
void LauncherController::recordInstalledProduct(const QString& productId, const QString& version,
                                                const QString& installPath)
{
    const QString key = normalizeInstallPath(installPath);
    if (key.isEmpty() || !isValidProductId(productId))
        return;
    // What was installed here is this product, whatever the folder is called: the registry says
    // so before any discovery looks at the folder's name.
    for (InstallRecord& r : installList_) {
        if (r.path != key)
            continue;
        if (r.productId == productId)
            return;
        logInfo(QStringLiteral("Install record of %1: product %2 -> %3").arg(key, r.productId, productId));
        r.productId = productId;
        // The install id is built from product and path, so it has to change together with the
        // product.
        r.installId = makeInstallId(productId, key);
        saveRegistryOrWarn(QStringLiteral("Cannot save installed.json after install: %1"));
        return;
    }
    InstallRecord r;
    r.path = key;
    r.folder = QDir(key).dirName();
    r.product = r.folder;
    r.productId = productId;
    r.version = version;
    r.lastSeenAt = installSeenTimeNow();
    // Set without a look at the disk: handleProductInstallFinished calls this only after it has
    // found the program in the folder.
    r.hasVozurevozev = true;
    r.installId = makeInstallId(productId, key);
    installList_.append(r);
    saveRegistryOrWarn(QStringLiteral("Cannot save installed.json after install: %1"));
}

void LauncherController::applyInstalledVersion(const QString& productId, const QString& version,
                                               const QString& installPath)
{
    if (productId.isEmpty() || version.isEmpty() || version == QLatin1String("unknown"))
        return;
    const QString key = normalizeInstallPath(installPath);
    if (key.isEmpty())
        return;
    bool changed = false;
    for (InstallRecord& r : installList_) {
        if (productIdOfInstall(r) != productId || r.path != key || r.version == version)
            continue;
        r.version = version;
        changed = true;
    }
    if (!changed)
        return;
    // The model, the registry and the catalogue take the new version before stateChanged goes out,
    // so whoever reacts to the signal reads the new state.
    installsModel_.setInstalls(installList_);
    ++installsRevision_;
    saveRegistryOrWarn(QStringLiteral("Cannot save installed.json after update: %1"));
    if (catalogService_)
        catalogService_->setInstalledVersion(productId, version, key);
    emit stateChanged();
}

// Forgets an installation whose program is gone, along with its shortcuts and the state kept under
// its id or path. It may be called several times for one job; once the record is gone, later calls
// stop at the empty dropped list.
void LauncherController::removeUninstalledInstall(const QString& installPath)
{
    const QString key = normalizeInstallPath(installPath);
    if (key.isEmpty())
        return;
    // A job that reported no version while the program is still there did not uninstall it.
    if (hasVozurevozevExe(key))
        return;
    InstallRecordList kept;
    QStringList dropped;
    for (const InstallRecord& r : installList_) {
        // A tracked installation keeps its record even though its program is missing; a later
        // follow-up can still drop it.
        if (r.path == key && !isTracked(r.installId))
            dropped.append(r.installId);
        else
            kept.append(r);
    }
    if (dropped.isEmpty())
        return;
    for (const QString& id : dropped) {
        // These containers refer to installations by id, so the ids must leave with the record.
        readyUpdateInstallIds_.remove(id);
        updateCloseQueue_.removeAll(id);
    }
    // Misses are counted per path; a later install into the same folder must not inherit the old
    // count.
    vozurevozevMissCounts_.remove(key);
    // Its desktop and menu entries would lead to a folder that is gone.
    removeProductShortcuts(QDir(key).filePath(vozurevozevExeName()));
    setInstallRecords(kept);
    saveRegistryOrWarn(QStringLiteral("Cannot save installed.json after uninstall: %1"));
    if (catalogService_)
        catalogService_->syncInstallState();
    emit stateChanged();
    startInstallRediscovery();
}

void LauncherController::completeUpdateHandoff(const QString& installPath)
{
    const QString key = normalizeInstallPath(installPath);
    if (key.isEmpty() || !updateHandoffs_.contains(key))
        return;
    // Taking the entry out before the timer starts means a second completion for this folder finds
    // nothing and schedules no second launch.
    const QString productId = updateHandoffs_.take(key);
    updateHandoffSeenAt_.remove(key);
    removeHandoffFiles(productId);
    QTimer::singleShot(timings_.handoffRelaunchMs, this, [this, productId, key] {
        logInfo(QStringLiteral("Reopening %1 after vozurevozev-initiated update").arg(productId));
        // The installation that asked, not merely the product's first one.
        for (const InstallRecord& r : installList_) {
            // The list is searched when the timer fires, since discovery may have changed it in
            // the meantime. If the folder is no longer listed with its program, the product is
            // launched by its id instead.
            if (r.hasVozurevozev && r.path == key) {
                launchById(r.installId);
                return;
            }
        }
        launchForProduct(productId);
    });
}

void LauncherController::finalizeFreshProductInstall(const QString& productId, const QString& installPath)
{
    logInfo(QStringLiteral("finalizeFreshProductInstall: begin product=%1 path=%2").arg(productId, installPath));
    const QString exe = QDir(installPath).filePath(vozurevozevExeName());
    logInfo(QStringLiteral("finalizeFreshProductInstall: creating shortcuts for %1").arg(exe));
    const QStringList written = createProductShortcuts(productDisplayName(productId), exe);
    logInfo(QStringLiteral("finalizeFreshProductInstall: shortcuts done (%1 created)").arg(written.size()));
    // The bare product id is tried only when the folder's own key was not pending. Finding neither
    // is normal for a fresh install that was recognised by its unknown folder.
    if (!pendingFreshInstalls_.remove(pendingInstallKey(productId, installPath)) &&
        !pendingFreshInstalls_.remove(productId))
        logInfo(QStringLiteral("finalizeFreshProductInstall: no pending key, done"));
}

bool LauncherController::shouldQuitForUpdate() const
{
    return QFile::exists(updaterQuitRequestPath());
}

QString LauncherController::versionForInstall(const QString& installId, const QString& installPath) const
{
    // The list holds path keys, and the cards ask with them: a key is resolved only for a path
    // written another way.
    for (const InstallRecord& r : installList_)
        if (!installPath.isEmpty() && r.path == installPath)
            return r.version;
    const QString key = normalizeInstallPath(installPath);
    if (!key.isEmpty())
        for (const InstallRecord& r : installList_)
            if (r.path == key)
                return r.version;
    // The id is the last resort, reached also when a path was given but no record has it.
    if (!installId.isEmpty())
        for (const InstallRecord& r : installList_)
            if (r.installId == installId)
                return r.version;
    return {};
}

bool LauncherController::isProductUpdateCapable(const QString& productId) const
{
    // The id is checked before it becomes part of a file path.
    if (productId.isEmpty() || !isValidProductId(productId))
        return false;
    const QFileInfo info(productUpdateCapablePath(productId));
    if (!info.exists())
        return false;
    const qint64 age = info.lastModified().secsTo(QDateTime::currentDateTime());
    return age < kCapabilityFreshSeconds;
}

void LauncherController::scanProductUpdateRequests()
{
    const QDir dir(installConfigDir());
    const QStringList names = dir.entryList({QStringLiteral("product-update-request.*.json")}, QDir::Files);
    for (const QString& name : names) {
        const QString file = dir.filePath(name);
        // Takes everything between the first and the last dot: "product-update-request.human.json"
        // gives "human", and an id part such as "a.b" stays whole.
        const QString fromName = name.section(u'.', 1, -2);
        QString productId = readRequestFile(file).value(QStringLiteral("productId")).toString();
        if (productId.isEmpty())
            productId = fromName;
        // The file comes from outside: its product must be a plain id and the one its name says,
        // else handling it would read and delete another product's request.
        if (productId.isEmpty() || !isValidProductId(productId) || productFileId(productId) != fromName) {
            if (!productId.isEmpty())
                logWarn(QStringLiteral("Dropping update request %1: product %2 does not match").arg(name, productId));
            QFile::remove(file);
            continue;
        }
        // An accepted request file stays on disk while its update is under way, so each scan comes
        // back here with the same request.
        handleProductUpdateRequest(productId);
    }
}

// Drops the hand-off and its request but leaves the capability file, unlike removeHandoffFiles, so
// isProductUpdateCapable still answers from that file.
void LauncherController::forgetUpdateHandoff(const QString& key, const QString& productId)
{
    updateHandoffs_.remove(key);
    updateHandoffSeenAt_.remove(key);
    QFile::remove(productUpdateRequestPath(productId));
}

// Moves a request one step further on each call: record it, wait for a running job, start an
// available update, or give up after a time. Repeated calls for one folder are expected and
// announce the hand-off only once.
void LauncherController::handleProductUpdateRequest(const QString& productId)
{
    if (productId.isEmpty())
        return;
    if (!isValidProductId(productId)) {
        logWarn(QStringLiteral("Update hand-off for an invalid product id ignored"));
        return;
    }
    const QString requestFile = productUpdateRequestPath(productId);
    QString installPath = readRequestFile(requestFile).value(QStringLiteral("installPath")).toString();
    if (installPath.isEmpty())
        installPath = findInstallForProduct(productId).path;
    QString key = normalizeInstallPath(installPath);
    // Only an installation the launcher knows, of this product, may be updated on request.
    bool known = false;
    for (const InstallRecord& r : installList_)
        if (!key.isEmpty() && r.path == key && productIdOfInstall(r) == productId)
            known = true;
    if (!known)
        key.clear();
    if (key.isEmpty()) {
        logWarn(QStringLiteral("Update hand-off for %1 has no resolvable install path").arg(productId));
        QFile::remove(requestFile);
        return;
    }

    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Must be read before the insert below, which would make every request look recorded.
    const bool recorded = updateHandoffs_.contains(key);
    updateHandoffs_.insert(key, productId);
    if (!recorded) {
        // Stored only on first sight, so the waiting time runs from the first request and not from
        // the latest scan.
        updateHandoffSeenAt_.insert(key, now);
        logInfo(QStringLiteral("Vozurevozev update hand-off: product=%1 path=%2").arg(productId, key));
        emit updatesPageRequested();
    }
    if (!catalogService_)
        return;

    const ProductCatalogService::JobQuestionRound round(catalogService_);
    const QString status = catalogService_->jobStatusKeyForProduct(productId, key);
    // A job that is active, ready or installing needs no second start. The hand-off stays open
    // until handleProductInstallFinished closes it.
    if (catalogService_->isDownloadActiveForProduct(productId, key) ||
        status == QLatin1String("updateStatusReady") || status == QLatin1String("updateStatusInstalling"))
        return;
    if (catalogService_->isUpdateAvailable(productId, key)) {
        catalogService_->installProduct(productId, key);
        return;
    }
    // Reached only when there is no job and no update. The age is measured from first sight, and a
    // missing time counts as age zero, which never expires the request.
    if (now - updateHandoffSeenAt_.value(key, now) > timings_.handoffObsoleteMs) {
        logInfo(QStringLiteral("Update hand-off for %1 obsolete (nothing to install) — clearing").arg(productId));
        forgetUpdateHandoff(key, productId);
        return;
    }
    // The catalogue is refreshed once per hand-off; later scans see the result through
    // isUpdateAvailable.
    if (!recorded)
        catalogService_->refresh();
}
