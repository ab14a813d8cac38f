// The product operations other than install and update that the updater carries out: runtime
// migration, channel switch, rollback and uninstall, plus the batch install of every offered update.
// Each starts the updater detached with its argument vector; all but the rollback are then
// followed through the product's job file like an install, the rollback through its updater run.
#include "launcher/catalog/product_catalog_service.h"
#include "launcher/catalog/release_channels.h"
#include "launcher/catalog/restored_copies.h"

#include "launcher/core/install_paths.h"
#include "launcher/core/job_file_write_lock.h"
#include "launcher/core/json_file.h"
#include "launcher/core/logging.h"
#include "launcher/core/product_identity.h"
#include "launcher/core/regular_file_read.h"
#include "launcher/core/well_known_files.h"
#include "platform/process.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QSet>
#include <QTimer>

#include <algorithm>

namespace {

// Stricter than the existence test in installAvailableUpdates: a folder at that path, or a file
// without execute permission, is refused before a marker is written or a row changes.
bool updaterRunnable(const QString& program)
{
    const QFileInfo info(program);
    return info.isFile() && info.isExecutable();
}

// Both conditions must hold: a channel flagged as available is still refused when its status is
// exactly "disabled".
bool qualifiesForSwitch(const ProductChannel& channel)
{
    return channel.availableForSwitch && channel.status != QLatin1String("disabled");
}

} // namespace

// Refuses folder names with control characters such as a line feed or a tab. The rollback info is
// read back line by line, so a folder name with a line feed in it could not be matched there. The
// empty string passes, as there is no character to object to; callers take it as "no folder given"
// and leave out --product-dir.
bool ProductCatalogService::usableFolder(const QString& folder)
{
    return std::none_of(folder.cbegin(), folder.cend(), [](QChar c) { return c.category() == QChar::Other_Control; });
}

// Encodes each argument on its own and hands over a vector, not a command line, so a folder with
// spaces stays one argument and needs no quoting.
bool ProductCatalogService::spawnUpdater(const QString& program, const QStringList& arguments)
{
    std::vector<std::string> argv;
    argv.reserve(size_t(arguments.size()));
    for (const QString& a : arguments)
        argv.push_back(QFile::encodeName(a).toStdString());
    // The result tells only that the process was started, not how its work ends. The process id is
    // dropped here because these operations are followed through the job file; rollbackProduct
    // needs the id and therefore makes this call itself.
    return platform::spawnDetached(QFile::encodeName(program).toStdString(), argv,
                                   QFile::encodeName(installRoot()).toStdString())
        .has_value();
}

// Call this when no updater came up for the key. The grace is what makes isLaunchGracePending
// count a job as running before it reports; left in place, it would keep the product active until
// the deadline passes. Both maps go together so that no start time stays behind without its
// deadline.
void ProductCatalogService::withdrawLaunchGrace(const QString& jobKey)
{
    launchGraceUntil_.remove(jobKey);
    launchStartedAt_.remove(jobKey);
}

// Checks from cheap to specific, then builds the arguments and starts a followed job. Each refusal
// after the first two sets its own status key and emits stateChanged, so the user sees why nothing
// began. The rows and files are left alone until startFollowedJob.
void ProductCatalogService::migrateProductRuntime(const QString& productId, const QString& installPath)
{
    const QString updater = runnableUpdaterOrReport(QStringLiteral("migrateProductRuntime"));
    if (updater.isEmpty())
        return;
    // An empty id ends the call silently, whereas an id that is present but unusable is reported
    // as a failed migration further down.
    if (productId.isEmpty())
        return;
    if (isComingSoonProduct(productId)) {
        statusMessage_ = QStringLiteral("productComingSoon");
        emit stateChanged();
        return;
    }
    // The folder is normalized once, and the same spelling goes into the check, the job key, the
    // marker and the arguments, so that they all name one installation.
    const QString folder = normalizeInstallPath(installPath);
    if (!isValidProductId(productId) || !usableFolder(folder)) {
        logWarn(QStringLiteral("Runtime migration refused: unusable product id or folder"));
        statusMessage_ = QStringLiteral("productRuntimeMigrationFailed");
        emit stateChanged();
        return;
    }
    // The check result must say the product is available for this very folder; a check that is
    // still open or failed stops the migration here.
    const ProductCheckState check = checkStateOfFolder(productId, folder);
    if (check.availability != ProductAvailability::Available) {
        // Some states have no error text of their own. The "checking" key then fills in, so that a
        // refused click does not leave the status line empty.
        statusMessage_ = availabilityErrorKey(check);
        if (statusMessage_.isEmpty())
            statusMessage_ = QStringLiteral("productCatalogChecking");
        emit stateChanged();
        return;
    }
    // The offer is read from the row that jobStateFor picks. With an empty folder that may be the
    // row of another copy of the product, one with an active job before the others.
    if (!jobStateFor(productId, folder).runtimeMigrationAvailable) {
        statusMessage_ = QStringLiteral("updateCheckFailed");
        emit stateChanged();
        return;
    }

    QStringList args = {QStringLiteral("--background-product"), productId, QStringLiteral("--migrate-runtime"),
                        QStringLiteral("--no-launch")};
    if (!folder.isEmpty())
        args << QStringLiteral("--product-dir") << folder;
    args << productChannelArguments(productId, false, QString(), folder);

    // True means that the updater was started, which is why the status says "Started"; the outcome
    // arrives later through the job file.
    if (startFollowedJob(productId, folder, updater, args, QStringLiteral("migrateProductRuntime"))) {
        statusMessage_ = QStringLiteral("productRuntimeMigrationStarted");
    } else {
        logWarn(QStringLiteral("Failed to start runtime migration: %1 path=%2").arg(productId, folder));
        statusMessage_ = QStringLiteral("productRuntimeMigrationFailed");
    }
    emit stateChanged();
}

// Moves one installed copy to another release channel. The target must be open for switching in
// the copy's own channel list or in the product's list, and must differ from the installed
// channel. The updater is then started as a followed job, with the channel's runtime added when it
// names one.
void ProductCatalogService::switchProductChannel(const QString& productId, const QString& channelId,
                                                 const QString& installPath)
{
    const QString updater = runnableUpdaterOrReport(QStringLiteral("switchProductChannel"));
    if (updater.isEmpty())
        return;
    // Trimmed before all the tests, since the id is compared exactly with the listed ids below: "
    // beta " has to match "beta".
    const QString channel = channelId.trimmed();
    if (productId.isEmpty() || channel.isEmpty())
        return;
    if (isComingSoonProduct(productId)) {
        statusMessage_ = QStringLiteral("productComingSoon");
        emit stateChanged();
        return;
    }
    const QString folder = normalizeInstallPath(installPath);
    // The channel id names server paths and state entries of the updater.
    if (!isValidProductId(productId) || !isUsableChannelId(channel) || !usableFolder(folder)) {
        logWarn(QStringLiteral("Channel switch refused: unusable product id, channel id or folder"));
        statusMessage_ = QStringLiteral("productChannelSwitchFailed");
        emit stateChanged();
        return;
    }
    // A copy of the row, which the target pointer below may point into; it has to live until the
    // runtime id has been read. A folder without a row gives an empty one, which the test for an
    // installation then turns away.
    const ProductUpdateRow row = jobStateFor(productId, folder);
    if (!row.installed) {
        statusMessage_ = QStringLiteral("productChannelSwitchFailed");
        emit stateChanged();
        return;
    }
    // When the installed channel is unknown (an empty id), nothing shows that the choice is the
    // current one, so the switch goes on.
    if (!row.installedChannelId.isEmpty() && row.installedChannelId == channel) {
        statusMessage_ = QStringLiteral("productChannelAlreadySelected");
        emit stateChanged();
        return;
    }
    // The first entry with the id decides: if it does not qualify, the search ends with null and
    // later entries of the same id are not looked at. The pointer returned points into the list
    // passed in, so that list must outlive it.
    auto findQualified = [&channel](const QList<ProductChannel>& channels) -> const ProductChannel* {
        for (const ProductChannel& c : channels) {
            if (c.id == channel)
                return qualifiesForSwitch(c) ? &c : nullptr;
        }
        return nullptr;
    };
    // Kept in a named copy because value() returns a temporary; a pointer into that would dangle
    // once the statement ends.
    const QList<ProductChannel> listed = productChannels_.value(productId);
    const ProductChannel* target = findQualified(row.availableChannels);
    // Null covers both "not listed" and "listed but closed". Either way the product's own list is
    // asked next, so the switch is blocked only when neither list has the channel open.
    if (!target)
        target = findQualified(listed);
    if (!target) {
        statusMessage_ = QStringLiteral("productChannelSwitchBlocked");
        emit stateChanged();
        return;
    }
    const QString targetRuntime = target->runtimeId;

    QStringList args = {QStringLiteral("--background-product"), productId, QStringLiteral("--switch-product-channel"),
                        channel, QStringLiteral("--no-launch"), QStringLiteral("--sync-update")};
    if (!folder.isEmpty())
        args << QStringLiteral("--product-dir") << folder;
    args << productChannelArguments(productId, true, channel, folder);
    if (!targetRuntime.isEmpty())
        args << QStringLiteral("--target-runtime") << targetRuntime;

    if (startFollowedJob(productId, folder, updater, args, QStringLiteral("switchProductChannel"))) {
        statusMessage_ = QStringLiteral("productChannelSwitchStarted");
    } else {
        logWarn(QStringLiteral("Failed to start channel switch: %1 -> %2").arg(productId, channel));
        statusMessage_ = QStringLiteral("productChannelSwitchFailed");
    }
    emit stateChanged();
}

// Returns the version that a rollback would bring back, "?" when there is a saved program of
// unknown version, or an empty string when there is nothing to restore. rollbackProduct uses the
// empty answer to refuse, and followRollbacks uses it to recognise that the bundle has been
// consumed, so a change of its meaning affects both.
QString ProductCatalogService::rollbackVersionForProduct(const QString& productId, const QString& installPath)
{
    if (productId.isEmpty())
        return {};
    const QString folder = normalizeInstallPath(installPath);
    // Everything below is of this installation's own bundle: another copy's says nothing of it.
    const CopyStateFiles files = copyStateFiles(productId, folder);
    // The updater writes a few lines; a card asks for them on every redraw.
    const RegularFileRead read = readRegularFileBounded(files.rollbackInfo, 64 * 1024);
    // Any status but Ok counts as "no bundle", including a file over the limit of 64 * 1024 =
    // 65536 bytes.
    if (read.status != RegularFileRead::Status::Ok)
        return {};
    QHash<QString, QString> info;
    for (const QByteArray& raw : read.bytes.split('\n')) {
        const QByteArray line = raw.trimmed();
        const qsizetype eq = line.indexOf('=');
        // Splits at the first '=' only, so "productDir=/data/a=b" keeps the value "/data/a=b".
        // Lines without '=' or with nothing before it are skipped, and of two lines with the same
        // key the later one counts. The trim above also removes the carriage return of a CRLF
        // line.
        if (eq > 0)
            info.insert(QString::fromUtf8(line.left(eq)), QString::fromUtf8(line.mid(eq + 1)));
    }
    if (info.isEmpty())
        return {};
    const QString bundleFolder = normalizeInstallPath(info.value(QStringLiteral("productDir")));
    // The bundle belongs to another installation of the product. (Folder keys keep their case.)
    if (!bundleFolder.isEmpty() && !folder.isEmpty() && bundleFolder != folder)
        return {};
    const QString version = info.value(QStringLiteral("fromVersion")).trimmed();
    if (!version.isEmpty())
        return version;
    // No version before the install: a program without one was replaced (the bundle keeps it),
    // or there was none, and the install was the folder's first; restoring that would only take
    // the copy away again, which is no previous version.
    const QString savedProgram = QDir(files.rollbackFolder).filePath(QStringLiteral("files/") + vozurevozevExeName());
    // "?" is not empty on purpose: the callers test with isEmpty(), so a saved program without a
    // known version still counts as something to restore.
    return QFileInfo(savedProgram).isFile() ? QStringLiteral("?") : QString();
}

// Unlike the other operations, this one writes no job marker and starts no launch grace. It keeps
// the process id instead, and followRollbacks decides the outcome from the disk once that process
// is gone.
void ProductCatalogService::rollbackProduct(const QString& productId, const QString& installPath)
{
    const QString updater = updaterExePath();
    const QString folder = normalizeInstallPath(installPath);
    // The id and the folder are checked before rollbackVersionForProduct, which finds the state
    // files by them.
    if (updater.isEmpty() || !updaterRunnable(updater) || productId.isEmpty() || !isValidProductId(productId)
        || !usableFolder(folder)) {
        statusMessage_ = QStringLiteral("productRollbackFailed");
        emit stateChanged();
        return;
    }
    // More than a courtesy: followRollbacks reads success from the absence of the bundle, so a run
    // started without one could be reported as restored.
    if (rollbackVersionForProduct(productId, folder).isEmpty()) {
        statusMessage_ = QStringLiteral("productRollbackUnavailable");
        emit stateChanged();
        return;
    }
    QStringList args = {QStringLiteral("--rollback-product"), productId, QStringLiteral("--no-launch")};
    if (!folder.isEmpty())
        args << QStringLiteral("--product-dir") << folder;
    // The release in the folder, read before the updater starts: afterwards it may be the restored one.
    QString leftVersion = diskVersionOfInstall(folder);
    // A folder whose version cannot be read from disk falls back to what its row last knew.
    if (leftVersion.isEmpty())
        leftVersion = jobStateFor(productId, folder).localVersion;
    logInfo(QStringLiteral("rollbackProduct: spawning %1 %2").arg(updater, args.join(QLatin1Char(' '))));
    std::vector<std::string> argv;
    for (const QString& a : args)
        argv.push_back(QFile::encodeName(a).toStdString());
    const std::optional<pid_t> pid = platform::spawnDetached(QFile::encodeName(updater).toStdString(), argv,
                                                             QFile::encodeName(installRoot()).toStdString());
    // Leaves before anything is remembered or added to the watch list, so a failed start has
    // nothing to undo.
    if (!pid) {
        logWarn(QStringLiteral("Failed to start rollback for %1").arg(productId));
        statusMessage_ = QStringLiteral("productRollbackFailed");
        emit stateChanged();
        return;
    }
    // The user chose the earlier release: it is not updated away again without asking, also when
    // the launcher is closed before the run ends (a run seen failing takes this back).
    rememberRestoredCopy(productJobKey(productId, folder), leftVersion);
    // A run that has ended already has no start time: the next watch tick tells its end.
    rollbackRuns_ << RollbackRun{productId, folder, qint64(*pid), platform::processStartTime(*pid).value_or(0)};
    statusMessage_ = QStringLiteral("productRollbackStarted");
    emit stateChanged();
    // The watch runs while rollbackRuns_ has entries; followRollbacks stops it with the last one.
    // Starting it while another rollback is being followed merely restarts the current interval.
    rollbackWatch_.start();
}

// Runs on each tick of rollbackWatch_. Runs still alive stay in the list; the ended ones are taken
// out first and judged afterwards, so that the installations and rows are reloaded once, however
// many ended together.
void ProductCatalogService::followRollbacks()
{
    QList<RollbackRun> ended;
    for (auto it = rollbackRuns_.begin(); it != rollbackRuns_.end();) {
        // A process id can be given to a new process after the old one ends. Paired with the start
        // time it still names the updater that was started; a start time of 0 means none could be
        // read, and the run counts as ended.
        const platform::ProcessIdentity run{pid_t(it->pid), it->startTime};
        if (it->startTime != 0 && platform::isRunning(run)) {
            ++it;
            continue;
        }
        ended << *it;
        // erase() already returns the next entry, so the iterator is advanced by hand only in the
        // branch that keeps a run.
        it = rollbackRuns_.erase(it);
    }
    if (rollbackRuns_.isEmpty())
        rollbackWatch_.stop();
    if (ended.isEmpty())
        return;
    // The rollback changed what lies in the folder, so the known installations are read again
    // before the rows are built from them.
    loadLocalInstalls();
    rebuildProductRows();
    ++jobRevision_;
    for (const RollbackRun& run : ended) {
        // The updater removes the bundle once it has been restored; one that is still there was not.
        // Nor was a run that left no program in the folder: that took the copy away.
        const bool restored = rollbackVersionForProduct(run.productId, run.folder).isEmpty()
                              && (run.folder.isEmpty()
                                  || QFileInfo(QDir(run.folder).filePath(vozurevozevExeName())).isFile());
        logInfo(QStringLiteral("Rollback of %1 (%2) ended: %3")
                    .arg(run.productId, run.folder, restored ? QStringLiteral("restored") : QStringLiteral("failed")));
        statusMessage_ = restored ? QStringLiteral("productRollbackCompleted") : QStringLiteral("productRollbackFailed");
        // Takes back what rollbackProduct remembered ahead of the outcome. After a restored run
        // the note stays, which keeps the earlier release from being updated away unasked.
        if (!restored)
            forgetRestoredCopy(productJobKey(run.productId, run.folder));
    }
    emit stateChanged();
}

// Changes the copy's job file by reading it, replacing the fields below and writing it back, so
// other fields in it survive. The byte count and the speed go to 0 so that figures of a previous
// job do not show under the new one. With queuedAt the marker also gets the current UTC time.
void ProductCatalogService::writeJobMarker(const QString& productId, const QString& installPath, const QString& status,
                                           const QString& message, bool queuedAt)
{
    if (productId.isEmpty())
        return;
    const QString folder = normalizeInstallPath(installPath);
    const QString path = copyStateFiles(productId, folder).jobFile;
    if (path.isEmpty())
        return;
    // Held until the function returns: the read, the change and the write must be one step, or an
    // update by another holder of this lock could fall between them and be lost.
    const auto lock = lockJobFileForWrite(path);
    QJsonObject job;
    // The result is not looked at: when there is no file yet, the marker starts from the empty
    // object.
    readJsonObject(path, &job);
    job.insert(QStringLiteral("product"), productId);
    job.insert(QStringLiteral("status"), status);
    job.insert(QStringLiteral("message"), message);
    job.insert(QStringLiteral("bytesDownloaded"), 0);
    job.insert(QStringLiteral("speedKbps"), 0);
    if (!folder.isEmpty())
        job.insert(QStringLiteral("productDir"), folder);
    if (queuedAt)
        job.insert(QStringLiteral("launcherQueuedAt"), QDateTime::currentDateTimeUtc().toString(Qt::ISODate));
    QString error;
    const bool written = writeJsonObject(path, job, &error);
    // The job questions asked next see the marker at once.
    forgetActiveJobFiles();
    // A marker that cannot be written is logged and no more; as nothing is returned, callers go on
    // to start the updater all the same.
    if (!written)
        logWarn(QStringLiteral("Cannot write %1 job marker for %2: %3")
                    .arg(queuedAt ? QStringLiteral("queued") : QStringLiteral("uninstall"), productId, error));
}

// The common start of jobs followed through the job file. Marker, grace and queued row come before
// the process on purpose: a marker written afterwards could overwrite the first report of an
// updater that is already at work. Returns false only when the process could not be started.
bool ProductCatalogService::startFollowedJob(const QString& productId, const QString& installPath,
                                             const QString& program, const QStringList& arguments,
                                             const QString& operation)
{
    writeQueuedJobMarker(productId, installPath);
    beginLaunchGrace(productId, installPath);
    markJobQueued(productId, installPath);
    logInfo(QStringLiteral("%1: spawning %2 %3").arg(operation, program, arguments.join(QLatin1Char(' '))));
    if (!spawnUpdater(program, arguments)) {
        withdrawLaunchGrace(productJobKey(productId, installPath));
        return false;
    }
    updateJobPollTimer();
    // One early look at the job files, in addition to the poll timer. With this object as context,
    // the call is dropped if the service is destroyed within the 200 ms.
    QTimer::singleShot(200, this, [this] { loadProductJobs(); });
    return true;
}

// Collects the installations with an update that nothing is working on yet: no active job, no
// pending launch grace, no place in the queue. Products missing from the catalogue or marked as
// coming soon are left out. accept is asked last, so it sees only rows that passed the other
// tests.
QList<ProductInstallRequest> ProductCatalogService::offeredUpdates(
    const std::function<bool(const QString& jobKey, const ProductUpdateRow& row)>& accept) const
{
    QList<ProductInstallRequest> candidates;
    QSet<QString> taken;
    for (const ProductCatalogEntry& entry : catalog_) {
        if (isComingSoonProduct(entry.id))
            continue;
        for (auto it = jobStates_.cbegin(); it != jobStates_.cend(); ++it) {
            if (it->productId != entry.id || !it->updateAvailable || isActiveJobStatus(it->status)
                || isLaunchGracePending(it.key()) || isQueuedForInstall(it->productId, it->installPath)
                || taken.contains(it.key()) || !accept(it.key(), *it))
                continue;
            // If the catalogue named an id twice, the inner loop would visit the same rows again;
            // the set keeps each job key to one request.
            taken.insert(it.key());
            candidates << ProductInstallRequest{it->productId, it->installPath};
        }
    }
    // jobStates_ is a hash with no dependable order, so the order of the requests comes from this
    // sort.
    std::stable_sort(candidates.begin(), candidates.end(), productOrderLess);
    return candidates;
}

// Follows the same order as startFollowedJob, with a marker that says "uninstalling" and carries
// no queue time. The row has to say so as well, because rebuildProductRows treats an uninstalling
// row differently from one that is installing.
void ProductCatalogService::uninstallProduct(const QString& productId, const QString& installPath)
{
    const QString updater = updaterExePath();
    const QString folder = normalizeInstallPath(installPath);
    if (!isValidProductId(productId) || !usableFolder(folder)) {
        logWarn(QStringLiteral("Refusing to uninstall: unusable product id or folder"));
        statusMessage_ = QStringLiteral("productUninstallFailed");
        emit stateChanged();
        return;
    }
    if (updater.isEmpty() || !updaterRunnable(updater)) {
        logWarn(QStringLiteral("Updater is missing, cannot uninstall %1").arg(productId));
        statusMessage_ = QStringLiteral("productUninstallFailed");
        emit stateChanged();
        return;
    }
    QStringList args = {QStringLiteral("--uninstall-product"), productId, QStringLiteral("--no-launch")};
    if (!folder.isEmpty())
        args << QStringLiteral("--product-dir") << folder;

    const QString key = productJobKey(productId, folder);
    writeJobMarker(productId, folder, QStringLiteral("uninstalling"), QStringLiteral("Uninstalling product."), false);
    beginLaunchGrace(productId, folder);
    markJobQueued(productId, folder);
    // Comes after markJobQueued so that "uninstalling" is the status that stays. find() is used
    // instead of operator[], which would add an empty row for an unknown key.
    if (const auto it = jobStates_.find(key); it != jobStates_.end()) {
        it->status = QStringLiteral("uninstalling");
        it->jobStatus = QStringLiteral("Uninstalling product.");
        ++jobRevision_;
        // Replaces jobStates_ as a whole, so the iterator must not be used after this call.
        rebuildProductRows();
    }
    if (spawnUpdater(updater, args)) {
        logInfo(QStringLiteral("Started product uninstall: %1 path=%2").arg(productId, folder));
        statusMessage_ = QStringLiteral("productUninstallStarted");
        updateJobPollTimer();
        QTimer::singleShot(200, this, [this] { loadProductJobs(); });
    } else {
        logWarn(QStringLiteral("Failed to start product uninstall: %1 path=%2").arg(productId, folder));
        withdrawLaunchGrace(key);
        statusMessage_ = QStringLiteral("productUninstallFailed");
    }
    emit stateChanged();
}

// Puts every offered update into the install queue and then sets the queue going; no updater is
// started directly from the loop.
void ProductCatalogService::installAvailableUpdates()
{
    updaterAvailable_ = QFile::exists(updaterExePath());
    if (!updaterAvailable_) {
        statusMessage_ = QStringLiteral("updateNoUpdater");
        emit stateChanged();
        return;
    }
    const QList<ProductInstallRequest> candidates = offeredUpdates([](const QString&, const ProductUpdateRow&) { return true; });
    logInfo(QStringLiteral("Installing %1 available product update(s) from notice (sequential)").arg(candidates.size()));
    // A batch needs at least two updates; a single one is handled as an ordinary install.
    noticeBatchActive_ = candidates.size() >= 2;
    for (const ProductInstallRequest& c : candidates) {
        // Both notes belong to this job key and are dropped before it is queued: an earlier silent
        // failure, and the mark that the copy was restored to an older release, which this request
        // overrides.
        silentFailures_.remove(productJobKey(c.productId, c.installPath));
        forgetRestoredCopy(productJobKey(c.productId, c.installPath));
        enqueueInstall(c.productId, c.installPath);
    }
    // Called once, after the loop, so that the queue is complete before its first entry is taken.
    pumpDownloadQueue();
}
