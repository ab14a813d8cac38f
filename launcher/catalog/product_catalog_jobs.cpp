// Following the product jobs through the job files the updater writes, and the job controls
// (pause, resume, cancel) that the launcher writes into them.
#include "launcher/catalog/product_catalog_service.h"

#include "launcher/catalog/product_job_file_reader.h"

#include "launcher/core/job_file_write_lock.h"
#include "launcher/core/json_file.h"
#include "launcher/core/logging.h"
#include "launcher/core/regular_file_read.h"
#include "launcher/core/well_known_files.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QTimer>

#include <algorithm>
#include <limits>
#include <optional>

namespace {

constexpr qint64 kOrphanAfterMs = 180000;

// A version a job can start from: a row without an installation carries "0.0.0.0", and its
// finished job is a first install, not an update.
bool isInstalledVersion(const QString& version)
{
    return !version.isEmpty() && version != QLatin1String("unknown") && version != QLatin1String("0.0.0.0");
}
// Slack for telling an old result from a new one by file time. With a start recorded at 10000, a
// "completed" file modified at 7999 belongs to an earlier job, while one modified at 8000 counts
// for this start.
constexpr qint64 kStaleCompletionMs = 2000;

// A fresh QFileInfo each time: its modification time must not come from a cache.
qint64 modifiedMs(const QString& file)
{
    const QFileInfo info(file);
    // A missing file gives 0, not an error. The age checks rely on that: loadProductJobs tests for
    // a value above 0, and in updateJobPollTimer 0 makes the file look far too old to follow.
    return info.exists() ? info.lastModified().toMSecsSinceEpoch() : 0;
}

// Keeps the path beside the record, so that the second pass of loadProductJobs can date, log or
// remove the file without reading it again.
struct JobFile {
    QString path;
    ProductJobFileRecord job;
};

// The job file's record; empty when the file is missing, unreadable, or being rewritten.
std::optional<ProductJobFileRecord> readJobFileAt(const QString& path)
{
    const RegularFileRead read = readRegularFileBounded(path, kMaxJsonFileBytes);
    if (read.status != RegularFileRead::Status::Ok)
        return std::nullopt;
    return readProductJobFile(read.bytes);
}

} // namespace

ProductUpdateRow ProductCatalogService::jobStateOrIdle(const QString& jobKey) const
{
    // An unknown key gives a default-constructed row and adds nothing to the table. A caller that
    // must tell the two apart asks contains() first, as setJobControl does.
    return jobStates_.value(jobKey);
}

// Merges the job files into jobStates_ in two passes: the first reads the files and notes which
// products have a job filed by folder, the second works out the row for each file and collects the
// jobs that ended. The signals go out after the loop, when the rows are stored; then the queue is
// pumped and the poll timer is set for the new state.
void ProductCatalogService::loadProductJobs()
{
    // A poll reads the job files anew, and the questions asked after it must see what it saw.
    forgetActiveJobFiles();
    // The rows as they were before this poll. jobStates_ changes inside the loop, while the key
    // searches below need a table that stays put during their iteration.
    const QHash<QString, ProductUpdateRow> snapshot = jobStates_;
    bool changed = false;
    QList<FinishedJob> finished;
    // Two files can lead to the same key. This remembers the active status an earlier one gave, so
    // that an ended job in a later one does not replace it.
    QHash<QString, QString> activeStatusInPoll;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();

    // Each job file is read once per poll; one that is being rewritten is passed over this time.
    QList<JobFile> files;
    // Has to be complete before any file is judged: a legacy file may be listed ahead of the
    // folder-keyed file that supersedes it.
    QSet<QString> dirKeyedProducts;
    for (const QString& path : listProductJobFiles()) {
        std::optional<ProductJobFileRecord> job = readJobFileAt(path);
        if (!job)
            continue;
        if (!job->product.isEmpty() && job->dirKeyed())
            dirKeyedProducts.insert(job->product);
        files << JobFile{path, std::move(*job)};
    }

    for (const JobFile& f : files) {
        const ProductJobFileRecord& job = f.job;
        const QString& product = job.product;
        if (product.isEmpty())
            continue;
        const QString& rawDir = job.productDir;
        const bool dirKeyed = job.dirKeyed();

        // A file without a folder gives way once the product has a job filed by folder. If it
        // still claims to be active it is only logged and left on disk; if it has ended it is
        // deleted, so it does not come up again at the next poll.
        if (!dirKeyed && dirKeyedProducts.contains(product)) {
            const QString& status = job.status;
            if (isActiveJobStatus(status)) {
                logWarn(QStringLiteral("loadProductJobs: ignoring active legacy job file %1 (status='%2') \u2014 "
                                       "product=%3 has a dir-keyed job")
                            .arg(f.path, status, product));
            } else if (QFile::remove(f.path)) {
                forgetActiveJobFiles();
                logInfo(QStringLiteral("loadProductJobs: removed stale legacy job file %1 (status='%2', product=%3 "
                                       "has a dir-keyed job)")
                            .arg(f.path, status, product));
            }
            continue;
        }

        QString key;
        if (dirKeyed) {
            key = productJobKey(product, rawDir);
            // The key built from the file may differ from the one the row was stored under. A row
            // with the same product and the same normalized folder is then reused, or the
            // installation would appear twice.
            if (!jobStates_.contains(key) && !snapshot.contains(key)) {
                const QString folder = normalizeInstallPath(rawDir);
                for (auto it = snapshot.cbegin(); it != snapshot.cend(); ++it) {
                    if (it->productId == product && normalizeInstallPath(it->installPath) == folder) {
                        key = it.key();
                        break;
                    }
                }
            }
        } else {
            // A legacy file names no folder, so it is matched by product alone. With exactly one
            // row of the product it belongs to that row; with none, or with two or more, it gets
            // the key "product|", so that no installation is picked at random.
            QStringList keys;
            for (auto it = snapshot.cbegin(); it != snapshot.cend(); ++it) {
                if (it->productId == product)
                    keys << it.key();
            }
            key = keys.size() == 1 ? keys.first() : product + QLatin1Char('|');
        }

        ProductUpdateRow state;
        // The current row comes before the snapshot, because an earlier file of this poll may
        // already have updated it.
        if (const auto it = jobStates_.constFind(key); it != jobStates_.cend() && !it->productId.isEmpty())
            state = *it;
        else
            state = snapshot.value(key);
        // No row yet: one is built from the catalog, and a product the catalog does not know is
        // passed over without touching its file.
        if (state.productId.isEmpty()) {
            const ProductCatalogEntry entry = catalogEntryFor(product);
            if (entry.isEmpty())
                continue;
            state = defaultJobState(entry);
            state.instanceKey = key;
            if (dirKeyed) {
                state.installPath = normalizeInstallPath(rawDir);
                state.installed = isKnownInstallFolder(product, state.installPath);
            }
        }

        // The old values are kept before the row is overwritten: the reports below depend on the
        // change from one status to another, not on the status alone.
        const QString previousStatus = state.status;
        const qint64 previousBytes = state.bytesDownloaded;
        const int previousSpeed = state.speedKbps;
        // A file without a status leaves the row's status as it was, instead of turning it into an
        // empty one.
        const QString fileStatus = job.hasStatus ? job.status : previousStatus;
        // Asked once, up here, because the branches below remove the grace entry and the answer
        // for this file must not change halfway.
        const bool inGrace = isLaunchGracePending(key);

        if (isActiveJobStatus(fileStatus) && fileStatus != previousStatus)
            logInfo(QStringLiteral("loadProductJobs: %1 disk='%2' (was '%3') key=%4 dir='%5' pending=%6")
                        .arg(product, fileStatus, previousStatus, key, rawDir,
                             inGrace ? QStringLiteral("yes") : QStringLiteral("no")));

        QString status = fileStatus;
        const bool previousActive = isActiveJobStatus(previousStatus);
        // Right after a start the file may still hold the result of the run before. Unless the row
        // was already active, a "failed" or "cancelled" is therefore not believed during the
        // grace, and the row keeps its status, or shows "queued" if it had none.
        if ((fileStatus == QLatin1String("failed") || fileStatus == QLatin1String("cancelled")) && inGrace
            && !previousActive) {
            status = previousStatus.isEmpty() ? QStringLiteral("queued") : previousStatus;
        } else if (fileStatus == QLatin1String("completed") && inGrace && !previousActive
                   && previousStatus != QLatin1String("completed")) {
            // A "completed" left from an earlier job, written before this start, does not end it.
            const qint64 started = launchStartedAt_.value(key, 0);
            const qint64 modified = modifiedMs(f.path);
            if (started > 0 && modified > 0 && modified < started - kStaleCompletionMs)
                status = previousStatus.isEmpty() ? QStringLiteral("queued") : previousStatus;
        }
        if ((status == QLatin1String("completed") || status == QLatin1String("cancelled")
             || status == QLatin1String("failed"))
            && activeStatusInPoll.contains(key))
            status = activeStatusInPoll.value(key);

        // An active status in a file nobody has written for over three minutes means the updater
        // is gone: at an age of 240000 ms the file is logged as 4 min old and removed. A start
        // still in its grace is exempt, since the file may date from before it.
        if (isActiveJobStatus(status) && !inGrace) {
            const qint64 modified = modifiedMs(f.path);
            if (modified > 0 && now - modified > kOrphanAfterMs) {
                logWarn(QStringLiteral("Discarding orphaned product job (%1, %2 min old): %3")
                            .arg(status)
                            .arg((now - modified) / 60000)
                            .arg(f.path));
                QFile::remove(f.path);
                forgetActiveJobFiles();
                // silentJobKeys_ is left alone here, because countSilentFailure below still needs
                // the entry to recognise a silent run.
                launchGraceUntil_.remove(key);
                launchStartedAt_.remove(key);
                jobStartVersions_.remove(key);
                // Only a job this service had been following is reported as failed. A leftover
                // file met for the first time is dropped without a row or a signal.
                if (previousActive) {
                    // The updater stopped writing: the job ended without a result, which is a
                    // failure for whoever waits for it.
                    state.status = QStringLiteral("failed");
                    state.jobStatus.clear();
                    jobStates_.insert(key, state);
                    changed = true;
                    finished << FinishedJob{product, false, QString(), state.installPath};
                    failureMessages_.insert(key, QString());
                    // An updater that dies on a release each time is a failure like a refusal.
                    countSilentFailure(key, state);
                }
                // Skips the common store at the end of the loop: the failed row is already in the
                // table, and the file's own active status must not replace it.
                continue;
            }
        }

        state.status = status;
        // The names differ from the file's: jobStatus holds the message text shown to the user,
        // while status holds the state word the code branches on.
        state.jobStatus = job.message;
        state.bytesDownloaded = job.bytesDownloaded;
        state.bytesTotal = job.bytesTotal;
        state.speedKbps = job.speedKbps;
        if (dirKeyed)
            state.installPath = normalizeInstallPath(rawDir);
        const QString& fileVersion = job.version;
        // A file that names no version leaves the known release in place, instead of blanking it.
        if (!fileVersion.isEmpty())
            state.remoteVersion = fileVersion;

        const bool active = isActiveJobStatus(status);
        if (active && !previousActive) {
            const QString start = state.localVersion.trimmed();
            if (!isInstalledVersion(start))
                jobStartVersions_.remove(key);
            else
                jobStartVersions_.insert(key, start);
        }
        // An active job counts as changed at every poll, even with equal bytes and speed, so a new
        // message or total size still reaches the cards. An inactive row counts only when its
        // status, bytes or speed differ.
        if (!(status == previousStatus && state.bytesDownloaded == previousBytes && state.speedKbps == previousSpeed
              && !active))
            changed = true;

        // Acts on the change to "completed" only. The file may stay on disk, and each later poll
        // would otherwise report the same installation again.
        if (status == QLatin1String("completed") && previousStatus != QLatin1String("completed")) {
            silentFailures_.remove(key);
            silentJobKeys_.remove(key);
            // A completion is reported only if the job was started here a moment ago or was seen
            // running. A file found already completed just updates the row.
            const bool notifies = inGrace || previousActive;
            // The version found in the folder wins over the one the job file claims; the file's is
            // used only when nothing can be detected.
            const QString detected = diskVersionOfInstall(state.installPath.isEmpty() ? rawDir : state.installPath);
            const QString installedVersion = detected.isEmpty() ? fileVersion : detected;
            if (notifies) {
                finished << FinishedJob{product, true, installedVersion, state.installPath};
                QString startVersion = jobStartVersions_.value(key);
                if (startVersion.isEmpty())
                    startVersion = state.localVersion.trimmed();
                if (isInstalledVersion(startVersion) && !installedVersion.isEmpty() && installedVersion != startVersion)
                    queueInstalledUpdateNotice(product, state.displayName.isEmpty() ? product : state.displayName,
                                               installedVersion);
            }
            jobStartVersions_.remove(key);
            launchGraceUntil_.remove(key);
            launchStartedAt_.remove(key);
            loadLocalInstalls();
            if (notifies && !installedVersion.isEmpty() && !state.installPath.isEmpty()) {
                // Done after the reload, so that the version just established replaces whatever
                // the reload put in for this folder.
                for (LocalProductInstall& install : localInstalls_) {
                    if (install.productId == product && install.installPath == normalizeInstallPath(state.installPath))
                        install.version = installedVersion;
                }
                state.localVersion = installedVersion;
            } else if (!notifies && !detected.isEmpty()) {
                // For a completion that is not reported, only a version read from the disk is
                // taken over; the claim of a possibly old file is not.
                state.localVersion = detected;
            }
        } else if (status == QLatin1String("cancelled")) {
            // A cancel adds nothing to the finished list and drops the silent mark without
            // counting, so it never adds to a failure streak.
            jobStartVersions_.remove(key);
            launchGraceUntil_.remove(key);
            launchStartedAt_.remove(key);
            silentJobKeys_.remove(key);
        } else if (status == QLatin1String("failed") && previousStatus != QLatin1String("failed")) {
            // Reported once: the failure ends the start's grace, or the row would show the job as
            // waiting again and the next poll would report the same failure anew.
            finished << FinishedJob{product, false, QString(), state.installPath};
            failureMessages_.insert(key, state.jobStatus);
            jobStartVersions_.remove(key);
            launchGraceUntil_.remove(key);
            launchStartedAt_.remove(key);
            // Has to find the key still in silentJobKeys_, and removes it there itself.
            countSilentFailure(key, state);
        } else if (active
                   && (fileStatus == QLatin1String("downloading") || fileStatus == QLatin1String("installing")
                       || fileStatus == QLatin1String("uninstalling") || fileStatus == QLatin1String("ready"))) {
            // The grace has served its purpose once the file itself shows the updater at work. The
            // test is on fileStatus because status may have been carried over by the rules above,
            // which proves nothing about the updater.
            launchGraceUntil_.remove(key);
            launchStartedAt_.remove(key);
        }

        if (active)
            activeStatusInPoll.insert(key, status);
        jobStates_.insert(key, state);
    }

    // The redraw of the cards and the launcher controller ask about the job of every
    // installation now: the job files are read once for all of them.
    const JobQuestionRound round(this);
    if (changed) {
        ++jobRevision_;
        rebuildProductRows();
        emit stateChanged();
    }
    // Every job that ended is reported, in listing order: the controller records each
    // installation and its shortcuts.
    for (const FinishedJob& done : finished) {
        emit installFinished(done.productId, done.success, done.installedVersion, done.installPath);
        const QString productId = done.productId;
        // The id is copied into the lambda, since the list is gone when the timer fires. With this
        // as the context object, the call is dropped if the service is destroyed first. Whether a
        // check is already running is asked after the 1.5 seconds, not now.
        QTimer::singleShot(1500, this, [this, productId] {
            if (!checking_)
                startProductCheck({productId});
        });
    }
    pumpDownloadQueue();
    updateJobPollTimer();
}

// Keeps, per installation, the number of failures in a row for one release; startSilentPreDownload
// reads it to decide whether to try again. Jobs without an entry in silentJobKeys_ are ignored.
// Two failures for "2.1" give a count of 2, and a failure for "2.2" then starts again at 1.
void ProductCatalogService::countSilentFailure(const QString& key, const ProductUpdateRow& state)
{
    const auto silent = silentJobKeys_.constFind(key);
    if (silent == silentJobKeys_.cend())
        return;
    // Counted against the release the run was queued for: a refused run leaves the version of the
    // job file's last successful run in it, and a count kept against that would never reach the
    // release on offer.
    const QString target = silent->isEmpty() ? state.remoteVersion : *silent;
    // The target was copied above because this ends the entry. Removing it also means that one run
    // is counted once, however often its failure is seen.
    silentJobKeys_.erase(silent);
    SilentFailure& streak = silentFailures_[key];
    if (streak.version == target) {
        ++streak.count;
    } else {
        streak.version = target;
        streak.count = 1;
    }
    // The 3 printed here repeats kSilentRetryLimit of product_catalog_notices.cpp, which is what
    // stops the retries; change the two together.
    logWarn(QStringLiteral("Silent install failed for %1 (%2) \u2014 streak %3/%4 for %5")
                .arg(state.productId, state.installPath)
                .arg(streak.count)
                .arg(3)
                .arg(target));
}

void ProductCatalogService::onJobPollTick()
{
    static qint64 lastTickLog = 0;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // The poll runs every second, but the list is logged only when more than 3000 ms have passed
    // since the last entry.
    if (now - lastTickLog > 3000) {
        lastTickLog = now;
        QStringList entries;
        for (auto it = jobStates_.cbegin(); it != jobStates_.cend(); ++it) {
            if (isActiveJobStatus(it->status) || isLaunchGracePending(it.key()))
                entries << QStringLiteral("%1[%2]=%3").arg(it->productId, it.key(), it->status);
        }
        logInfo(QStringLiteral("jobPoll tick: %1")
                    .arg(entries.isEmpty() ? QStringLiteral("(no active/pending)") : entries.join(QStringLiteral(", "))));
    }
    loadProductJobs();
}

// Decides whether the one-second poll goes on. Expired graces are removed first, so that they do
// not keep it alive; then a pending grace, a queued install or an active row is enough. The job
// files are read only when none of these holds, to pick up a job the rows do not show.
void ProductCatalogService::updateJobPollTimer()
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    for (auto it = launchGraceUntil_.begin(); it != launchGraceUntil_.end();) {
        if (it.value() <= now) {
            launchStartedAt_.remove(it.key());
            // erase() returns the next entry, so the iterator is advanced in the other branch
            // only.
            it = launchGraceUntil_.erase(it);
        } else {
            ++it;
        }
    }
    bool run = !launchGraceUntil_.isEmpty() || !installQueue_.isEmpty();
    for (const ProductUpdateRow& row : jobStates_)
        run = run || isActiveJobStatus(row.status);
    if (!run) {
        for (const QString& path : listProductJobFiles()) {
            const std::optional<ProductJobFileRecord> job = readJobFileAt(path);
            // Uses the age limit of loadProductJobs, so that a file that method would discard as
            // orphaned does not start the timer.
            if (job && isActiveJobStatus(job->status) && now - modifiedMs(path) < kOrphanAfterMs) {
                run = true;
                break;
            }
        }
    }
    // A running timer is left alone, because start() would begin its interval anew.
    if (run && !jobPollTimer_.isActive())
        jobPollTimer_.start(1000);
    else if (!run)
        jobPollTimer_.stop();
}

bool ProductCatalogService::isKnownInstallFolder(const QString& productId, const QString& folder) const
{
    // Paths are compared as plain text, so the folder must already have gone through
    // normalizeInstallPath.
    return std::any_of(localInstalls_.cbegin(), localInstalls_.cend(), [&](const LocalProductInstall& install) {
        return install.productId == productId && install.installPath == folder;
    });
}

// Shows a job as queued before any job file tells of it. A row that is already active keeps its
// status and progress, and a product without row or catalog entry is left out. No stateChanged is
// emitted here.
void ProductCatalogService::markJobQueued(const QString& productId, const QString& installPath)
{
    const QString key = productJobKey(productId, installPath);
    ProductUpdateRow state;
    if (const auto it = jobStates_.constFind(key); it != jobStates_.cend() && !it->productId.isEmpty()) {
        state = *it;
    } else {
        const ProductCatalogEntry entry = catalogEntryFor(productId);
        if (entry.isEmpty())
            return;
        state = defaultJobState(entry);
        state.instanceKey = key;
        state.installPath = normalizeInstallPath(installPath);
        state.installed = !state.installPath.isEmpty() && isKnownInstallFolder(productId, state.installPath);
    }
    if (!isActiveJobStatus(state.status)) {
        state.status = QStringLiteral("queued");
        state.jobStatus = QStringLiteral("Product install queued.");
        // The progress of the previous job is cleared. A known total is kept, and a negative one
        // becomes 0.
        state.bytesDownloaded = 0;
        if (state.bytesTotal < 0)
            state.bytesTotal = 0;
    }
    jobStates_.insert(key, state);
    ++jobRevision_;
    rebuildProductRows();
}

// Looks for another installation in three places, because a job passes through all of them: active
// rows, starts still in their grace, and the queue. The comparison is by key, so a second folder
// of the same product counts as another. Uninstalls do not take the slot.
bool ProductCatalogService::installSlotTakenByOther(const QString& productId, const QString& installPath) const
{
    const QString key = productJobKey(productId, installPath);
    for (auto it = jobStates_.cbegin(); it != jobStates_.cend(); ++it) {
        if (it.key() != key && isActiveJobStatus(it->status) && it->status != QLatin1String("uninstalling"))
            return true;
    }
    for (auto it = launchGraceUntil_.cbegin(); it != launchGraceUntil_.cend(); ++it) {
        if (it.key() != key && isLaunchGracePending(it.key()))
            return true;
    }
    for (const QueuedInstall& q : installQueue_) {
        if (productJobKey(q.productId, q.installPath) != key)
            return true;
    }
    return false;
}

// Unlike installSlotTakenByOther, this exempts no key and leaves out the queue: waiting entries do
// not occupy the slot they wait for.
bool ProductCatalogService::installSlotBusy() const
{
    for (const ProductUpdateRow& row : jobStates_) {
        if (isActiveJobStatus(row.status) && row.status != QLatin1String("uninstalling"))
            return true;
    }
    for (auto it = launchGraceUntil_.cbegin(); it != launchGraceUntil_.cend(); ++it) {
        if (isLaunchGracePending(it.key()))
            return true;
    }
    return false;
}

QString ProductCatalogService::controlFolder(const QString& productId, const QString& installPath) const
{
    if (!installPath.trimmed().isEmpty())
        return installPath;
    // A card without a folder (a fresh install) controls the product's one active job: the one
    // filed without a folder when there is one, else the most recently started.
    const ProductUpdateRow* chosen = nullptr;
    for (const ProductUpdateRow& row : jobStates_) {
        if (row.productId != productId || !isActiveJobStatus(row.status))
            continue;
        if (row.installPath.isEmpty())
            return QString();
        // A row without a recorded start counts as 0, so one with a recorded start is preferred to
        // it.
        if (!chosen || launchStartedAt_.value(row.instanceKey) > launchStartedAt_.value(chosen->instanceKey))
            chosen = &row;
    }
    return chosen ? chosen->installPath : QString();
}

void ProductCatalogService::setJobControl(const QString& productId, const QString& installPath, const QString& status,
                                          const QString& message)
{
    // A job whose folder cannot be determined is not controlled: without it the call ends here and
    // nothing is written.
    const QString folder = normalizeInstallPath(controlFolder(productId, installPath));
    if (productId.isEmpty() || folder.isEmpty())
        return;
    const QString path = copyStateFiles(productId, folder).jobFile;
    if (path.isEmpty())
        return;
    {
        // Held across both the read and the write, so that an updater write cannot fall between
        // them and be lost. It is released before the rows are rebuilt and the signal goes out.
        const auto lock = lockJobFileForWrite(path);
        QJsonObject job;
        if (!readJsonObject(path, &job) || job.isEmpty())
            return;
        // Only these two fields are replaced; the rest of the object, such as the progress, goes
        // back as it was read.
        job.insert(QStringLiteral("status"), status);
        job.insert(QStringLiteral("message"), message);
        const bool written = writeJsonObject(path, job);
        forgetActiveJobFiles();
        if (!written)
            return;
    }
    const QString key = productJobKey(productId, folder);
    // The row is changed at once instead of at the next poll, so the card reacts to the click. No
    // row is created for a job that has none.
    if (jobStates_.contains(key)) {
        ProductUpdateRow state = jobStateOrIdle(key);
        state.status = status;
        state.jobStatus = message;
        jobStates_.insert(key, state);
    }
    ++jobRevision_;
    rebuildProductRows();
    emit stateChanged();
}

void ProductCatalogService::pauseProductDownload(const QString& productId, const QString& installPath)
{
    setJobControl(productId, installPath, QStringLiteral("paused"), QStringLiteral("Product download paused."));
}

void ProductCatalogService::resumeProductDownload(const QString& productId, const QString& installPath)
{
    setJobControl(productId, installPath, QStringLiteral("downloading"), QStringLiteral("Resuming product download."));
}

void ProductCatalogService::cancelProductDownload(const QString& productId, const QString& installPath)
{
    if (productId.isEmpty())
        return;
    // The folder may stay empty here, unlike in setJobControl: cancelJob can also withdraw a
    // queued install or a start that has no folder.
    cancelJob(productId, controlFolder(productId, installPath));
}

// Withdraws the job wherever it stands: first from the queue, then in its job file, then in its
// row and grace entries. A job that is installing or uninstalling is left to finish.
void ProductCatalogService::cancelJob(const QString& productId, const QString& installPath)
{
    const QString folder = normalizeInstallPath(installPath);
    const QString key = productJobKey(productId, folder);
    const QString path = copyStateFiles(productId, folder).jobFile;

    bool removed = false;
    // Runs from the end, so that removing an entry does not shift those still to be looked at.
    for (qsizetype i = installQueue_.size() - 1; i >= 0; --i) {
        if (productJobKey(installQueue_.at(i).productId, installQueue_.at(i).installPath) == key) {
            installQueue_.removeAt(i);
            removed = true;
        }
    }
    // Announced here already, because the checks below may return before the common refresh at the
    // end.
    if (removed) {
        logInfo(QStringLiteral("Install queue: %1 (%2) removed by cancel").arg(productId, folder));
        ++jobRevision_;
        rebuildProductRows();
        emit stateChanged();
        pumpDownloadQueue();
    }
    const QString known = jobStates_.value(key).status;
    if (known == QLatin1String("uninstalling") || known == QLatin1String("installing"))
        return;
    const QString cancelled = QStringLiteral("Product update cancelled.");
    {
        // Under the lock the updater takes for its writes: it reads the file only after this
        // write, and keeps the cancel.
        std::optional<platform::JobFileWriteLock> lock;
        if (!path.isEmpty())
            lock.emplace(lockJobFileForWrite(path));
        QJsonObject job;
        bool usable = !path.isEmpty() && readJsonObject(path, &job) && !job.isEmpty();
        if (!usable && !path.isEmpty() && QFileInfo(path).isFile() && jobStates_.contains(key)) {
            // A followed job whose file cannot be read (damaged): the cancel must still reach
            // the updater, or the job runs on to its end while it shows as cancelled here; its
            // next write reads this marker and stops.
            job = QJsonObject{{QStringLiteral("product"), productId}};
            if (!folder.isEmpty())
                job.insert(QStringLiteral("productDir"), folder);
            usable = true;
        }
        if (usable) {
            // Asked again from the file, under the lock: the updater may have gone from
            // downloading to installing since the last poll, when the row was filled.
            const QString status = job.value(QStringLiteral("status")).toString();
            if (status == QLatin1String("uninstalling") || status == QLatin1String("installing"))
                return;
            job.insert(QStringLiteral("status"), QStringLiteral("cancelled"));
            job.insert(QStringLiteral("message"), cancelled);
            writeJsonObject(path, job);
            forgetActiveJobFiles();
        } else if (!jobStates_.contains(key) && !isLaunchGracePending(key)) {
            // No usable file, no row and no pending start: nothing is left to cancel. A start in
            // its grace goes on, so that its entries are cleared below even before it has a file.
            return;
        }
    }
    if (jobStates_.contains(key)) {
        jobStates_[key].status = QStringLiteral("cancelled");
        jobStates_[key].jobStatus = cancelled;
    }
    // Cleared before the queue is pumped, as a pending grace counts as a busy slot in
    // installSlotBusy.
    launchGraceUntil_.remove(key);
    launchStartedAt_.remove(key);
    ++jobRevision_;
    rebuildProductRows();
    emit stateChanged();
    pumpDownloadQueue();
}

void ProductCatalogService::cancelAllActiveDownloads()
{
    const bool hadQueue = !installQueue_.isEmpty();
    // Emptied before the running jobs are cancelled: cancelJob pumps the queue, which would
    // otherwise start the next waiting install.
    installQueue_.clear();
    noticeBatchActive_ = false;
    silentJobKeys_.clear();
    // Collected first, because cancelJob changes jobStates_ and must not do so while it is being
    // iterated.
    QList<QueuedInstall> running;
    for (auto it = jobStates_.cbegin(); it != jobStates_.cend(); ++it) {
        if (it->status != QLatin1String("uninstalling")
            && (isActiveJobStatus(it->status) || isLaunchGracePending(it.key())))
            running << QueuedInstall{it->productId, it->installPath};
    }
    for (const QueuedInstall& job : running)
        cancelJob(job.productId, job.installPath);
    // cancelJob refreshes the cards for what it changes, so only a queue cleared with nothing
    // running still has to be announced.
    if (hadQueue && running.isEmpty()) {
        ++jobRevision_;
        rebuildProductRows();
        emit stateChanged();
    }
}
