// The download follow-up: the silent download through the updater, the launcher job file it
// writes, retries, cancellation and the notices of a downloaded and of an installed update.
#include "launcher/selfupdate/update_service.h"

#include "launcher/catalog/json_whole_number.h"
#include "launcher/catalog/release_manifest_reader.h"
#include "launcher/catalog/update_server_request.h"
#include "launcher/catalog/version_rules.h"
#include "launcher/core/install_paths.h"
#include "launcher/core/job_file_write_lock.h"
#include "launcher/core/json_file.h"
#include "launcher/core/logging.h"
#include "launcher/core/settings_file.h"
#include "launcher/core/update_endpoints.h"
#include "launcher/core/well_known_files.h"
#include "launcher/core/whole_second_timer.h"
#include "launcher/selfupdate/launcher_download_claim.h"
#include "launcher/selfupdate/launcher_job_status.h"
#include "platform/job_file_stamp.h"
#include "platform/process.h"
#include "platform/version_stamp_cache.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

#include <algorithm>

using namespace launcherjob;

// Maps the job status to a text key. An empty or unknown status, as a job file may hold, falls
// through to the idle key.
QString UpdateService::jobStatusKey() const
{
    if (jobStatus_ == kReady)
        return QStringLiteral("updateStatusReady");
    if (jobStatus_ == kQueued)
        return QStringLiteral("updateStatusQueued");
    if (jobStatus_ == kFailed)
        return QStringLiteral("updateStatusFailed");
    if (jobStatus_ == kCompleted)
        return QStringLiteral("updateStatusCompleted");
    if (jobStatus_ == kInstalling)
        return QStringLiteral("updateStatusInstalling");
    if (jobStatus_ == kDownloading)
        return QStringLiteral("updateStatusDownloading");
    if (jobStatus_ == kCancelled)
        return QStringLiteral("updateStatusCancelled");
    return QStringLiteral("updateStatusIdle");
}

// Covers the gap between the start of the updater and its first record, in which jobStatus_ still
// shows the earlier run. It ends with that record or with the process.
bool UpdateService::startedUpdaterStillToReport() const
{
    return awaitingFreshStatus_ && platform::isRunning(startedUpdater_);
}

// A running status or a silent but living updater settles it. Otherwise a recent start counts for
// a while: with a window of 20000 ms, a start at 100000 is in flight at 119999 and no longer at
// 120000.
bool UpdateService::backgroundDownloadInFlight() const
{
    if (isRunningStatus(jobStatus_) || startedUpdaterStillToReport())
        return true;
    if (lastBackgroundStartMs_ == 0 || timings_.clock() - lastBackgroundStartMs_ >= timings_.inFlightWindowMs)
        return false;
    // Inside the window a finished result still ends the flight early; only a status that says
    // nothing about an end is bridged.
    return !(jobStatus_ == kReady || jobStatus_ == kCompleted || jobStatus_ == kFailed || jobStatus_ == kCancelled);
}

// With the real timer the service is the context object, so a call that is still pending is
// dropped when the service is destroyed.
void UpdateService::scheduleOnce(int delayMs, std::function<void()> run)
{
    if (timings_.scheduleOnce)
        timings_.scheduleOnce(delayMs, std::move(run));
    else
        QTimer::singleShot(delayMs, this, std::move(run));
}

// Every silent download starts here: after a check, on a retry, after a deferral and when the
// network returns. The tests run from "not wanted" through "already running" and "too soon" to
// "product download first", and just the last one marks the start as deferred.
void UpdateService::startBackgroundDownload()
{
    if (!silentUpdateDownload_ || !updaterAvailable_ || !updateAvailable_) {
        silentDownloadDeferred_ = false;
        return;
    }
    // A job under way, or an updater started earlier that has not reported yet.
    if (jobActive() || startedUpdaterStillToReport()) {
        if (!jobPollTimer_.isActive())
            jobPollTimer_.start();
        return;
    }
    const qint64 now = timings_.clock();
    // Zero means that no background start has happened yet. With a spacing of 15000 ms, a start at
    // 100000 blocks one at 110000 and allows one at 115000.
    if (lastBackgroundStartMs_ != 0 && now - lastBackgroundStartMs_ < timings_.backgroundStartSpacingMs) {
        applyPollTimerRule();
        return;
    }
    // An unset check counts as not busy. The log line is written only when the deferral begins,
    // not on each further try.
    if (productBusyCheck_ && productBusyCheck_()) {
        if (!silentDownloadDeferred_)
            logInfo(QStringLiteral("Launcher silent download deferred — a product download is in progress"));
        silentDownloadDeferred_ = true;
        if (!deferredDownloadTimer_.isActive())
            deferredDownloadTimer_.start();
        return;
    }
    silentDownloadDeferred_ = false;
    refreshManifestUrl();
    QStringList arguments{QStringLiteral("--background-update"), QStringLiteral("--download-only")};
    if (!manifestUrl_.isEmpty())
        arguments << QStringLiteral("--manifest-url") << manifestUrl_;
    // lastBackgroundStartMs_ is set only after a successful start, so a failed one does not make
    // the next try wait for the spacing.
    if (!startUpdater(arguments)) {
        logWarn(QStringLiteral("Failed to start silent update download: %1").arg(updaterExePath()));
        return;
    }
    lastBackgroundStartMs_ = now;
    logInfo(QStringLiteral("Silent update download started for launcher %1").arg(remoteVersion_));
    applyPollTimerRule();
    emit stateChanged();
}

// Takes up a download that startBackgroundDownload held back. While the product download still
// runs the mark stays set for the next try; when the download is no longer wanted or a job is
// active, the mark is dropped.
void UpdateService::resumeDeferredSilentDownload()
{
    if (!silentDownloadDeferred_)
        return;
    if (productBusyCheck_ && productBusyCheck_())
        return;
    if (!jobActive() && updateAvailable_ && updaterAvailable_ && silentUpdateDownload_) {
        logInfo(QStringLiteral("Resuming deferred launcher silent download — the product slot is free"));
        startBackgroundDownload();
        return;
    }
    silentDownloadDeferred_ = false;
}

// Changes status and message and keeps the record's other fields, such as the version. The lock is
// held from the read to the return, so reading, writing and stamping form one step for everyone
// who takes that lock. With onlyWhenRead a missing, unreadable or empty record is left alone.
void UpdateService::markJobFile(const QString& status, const QString& message, bool onlyWhenRead)
{
    const QString path = launcherJobFilePath();
    const auto lock = lockJobFileForWrite(path);
    QJsonObject job;
    const bool read = readJsonObject(path, &job);
    if (onlyWhenRead && (!read || job.isEmpty()))
        return;
    // An unreadable record is replaced by one with just the status and the message.
    if (!read)
        job = QJsonObject();
    job.insert(QStringLiteral("status"), status);
    job.insert(QStringLiteral("message"), message);
    QString error;
    if (!writeJsonObject(path, job, &error))
        logWarn(QStringLiteral("Cannot write download job: %1").arg(error));
    // Our own mark is no word of a started updater: only writes after it are.
    if (followingStartedRun_)
        jobStampAtStart_ = platform::jobFileStamp(QFile::encodeName(path).toStdString());
}

// Brings the members in line with the job file and raises the notices that follow. First it
// decides whose record the file holds, the started run's or an earlier one's, because an old
// result must not pass for news of this run. Only then are the fields taken over, corrected where
// they cannot be true, and reported.
void UpdateService::pollLauncherJob()
{
    const QString path = launcherJobFilePath();
    // In this order: whatever the started updater wrote before it ended is in the read below.
    const bool startedRuns = platform::isRunning(startedUpdater_);
    // True just for an updater that ended before any status of its run was taken over. The record
    // may still be there, which is why endWhenSilent also looks at fresh.
    const bool updaterEnded = awaitingFreshStatus_ && !startedRuns;
    const bool writtenSinceStart =
        followingStartedRun_ && platform::jobFileStamp(QFile::encodeName(path).toStdString()) != jobStampAtStart_;
    const bool fresh = awaitingFreshStatus_ && writtenSinceStart;
    // Stops waiting for a run that ended without writing. Returns true if it did so, and the
    // caller then leaves the old record unused.
    const auto endWhenSilent = [&] {
        if (!updaterEnded || fresh)
            return false;
        awaitingFreshStatus_ = false;
        followingStartedRun_ = false;
        logWarn(QStringLiteral("The updater ended without reporting on the launcher job"));
        return true;
    };

    QJsonObject job;
    QString error;
    // A failed read changes nothing, neither the status nor the waiting flags, so the next poll
    // can decide with a readable file.
    if (!readJsonObject(path, &job, &error)) {
        logWarn(QStringLiteral("Cannot read download job: %1").arg(error));
        return;
    }
    if (job.isEmpty()) {
        if (endWhenSilent())
            applyPollTimerRule();
        return;
    }
    const QJsonValue status = job.value(QLatin1String("status"));
    // The started updater writes its result last and then ends: a result that shows up while it
    // still runs was written by someone else, and is not taken for this run's.
    if (writtenSinceStart && startedRuns && status.isString() && isFinalStatus(status.toString())) {
        applyPollTimerRule();
        return;
    }
    // Kept for the comparisons below: the change signal and the retry both depend on a change of
    // status, not on the status alone.
    QString previous = jobStatus_;
    if (fresh) {
        // The first status of the new run: what an earlier run left is no status to change from
        // (a second failure in a row is a change into "failed").
        awaitingFreshStatus_ = false;
        previous.clear();
    }
    // The started updater ended and wrote nothing: what the file holds is an earlier run's record,
    // no news of this run.
    if (endWhenSilent()) {
        applyPollTimerRule();
        return;
    }
    // This read is the started run's own record; once that updater has ended, it was its last word.
    const bool startedRunsRecord = writtenSinceStart;
    if (followingStartedRun_ && !startedRuns)
        followingStartedRun_ = false;

    // A record without a text status keeps the last known one, while the message and the progress
    // are still taken from the record.
    if (status.isString())
        jobStatus_ = status.toString();
    jobMessage_ = job.value(QLatin1String("message")).toString();
    bytesDownloaded_ = jsonWholeNumber(job.value(QLatin1String("bytesDownloaded")));
    bytesTotal_ = jsonWholeNumber(job.value(QLatin1String("bytesTotal")));
    speedKbps_ = job.value(QLatin1String("speedKbps")).toInt(0);
    const QString jobVersion = job.value(QLatin1String("version")).toString();
    // The record names the version the updater works on, which may differ from the last check's.
    // The ready notice uses remoteVersion_ and so names what was really downloaded.
    if (!jobVersion.isEmpty())
        remoteVersion_ = jobVersion;

    // A run that died (killed, power cut) leaves its last running status behind: nothing runs.
    if (isRunningStatus(jobStatus_) && !runningJobBacked(jobStatus_, path)) {
        // The file keeps the dead status, so every poll comes through here again. Remembering the
        // status limits the warning to one for each such status.
        if (unbackedStatusLogged_ != jobStatus_)
            logWarn(QStringLiteral("The launcher job file says \"%1\" but no updater works on it: the run has ended")
                        .arg(jobStatus_));
        unbackedStatusLogged_ = jobStatus_;
        jobStatus_ = kIdle;
        speedKbps_ = 0;
    } else {
        unbackedStatusLogged_.clear();
    }

    // The already-installed rule is for a record an earlier run left; the started run's own
    // failure is a failure, whatever version the record carries.
    if (jobStatus_ == kFailed && !startedRunsRecord && !jobVersion.isEmpty()
        && compareVersions(localVersion_, jobVersion) >= 0) {
        jobStatus_ = kCompleted;
        jobMessage_ = kAlreadyInstalled;
        statusMessage_ = QStringLiteral("updateStatusCompleted");
        markJobFile(kCompleted, kAlreadyInstalled, false);
    } else if (jobStatus_ == kFailed) {
        statusMessage_ = QStringLiteral("updateStatusFailed");
    } else if (jobStatus_ == kCompleted) {
        statusMessage_ = QStringLiteral("updateStatusCompleted");
    }

    // An active job is reported even with an unchanged status, because its byte counts and speed
    // may have moved on.
    if (jobStatus_ != previous || jobActive())
        emit stateChanged();

    // Until the events are armed the poll only mirrors the file and raises no notices. The ready
    // and installed notices may be asked for on each poll, as they filter repeats by version; a
    // failure must be a change, or one failure would use up a retry with every poll.
    if (jobEventsArmed_) {
        if (jobStatus_ == kReady) {
            silentRetryCount_ = 0;
            announceReadyToInstall();
        } else if (jobStatus_ == kCompleted) {
            announceInstalled(jobVersion);
        } else if (jobStatus_ == kFailed && previous != kFailed && silentUpdateDownload_ && updateAvailable_
                   && updaterAvailable_) {
            handleSilentDownloadFailure();
        }
    }
    applyPollTimerRule();
}

// Tells a live run from a record left behind. A living updater or a held download claim backs any
// status. A queued job may also stand for kQueuedClaimGraceMs without either, since its updater
// may not have taken the claim yet; the other running statuses get no such grace.
bool UpdateService::runningJobBacked(const QString& status, const QString& jobFile) const
{
    if (platform::isRunning(startedUpdater_) || launcherDownloadClaimHeld())
        return true;
    if (status != kQueued)
        return false;
    // A fresh QFileInfo: the modification time must not come from a cache. A time ahead of the
    // clock (a clock set back) counts as young.
    const QFileInfo info(jobFile);
    return info.exists()
           && QDateTime::currentMSecsSinceEpoch() - info.lastModified().toMSecsSinceEpoch() < kQueuedClaimGraceMs;
}

// Called again on polls while the job is ready, so the announced version is remembered in memory
// and in the settings. It is stored before the signal, and a slot that leads back here finds it
// already done.
void UpdateService::announceReadyToInstall()
{
    const QString version = remoteVersion_.trimmed();
    if (version.isEmpty() || version == notifiedReadyLauncherVersion_)
        return;
    notifiedReadyLauncherVersion_ = version;
    writeSettingsValues({{QStringLiteral("notifiedReadyLauncherVersion"), version}});
    logInfo(QStringLiteral("Launcher update %1 downloaded and ready to install").arg(version));
    emit launcherUpdateReadyToInstall(version);
}

void UpdateService::announceInstalled(const QString& jobVersion)
{
    const QString version = jobVersion.trimmed();
    if (version.isEmpty() || version == acknowledgedInstalledVersion_)
        return;
    // A completed record alone proves nothing: only when the running launcher has exactly the
    // recorded version has the update taken effect.
    if (compareVersions(localVersion_, version) != 0)
        return;
    acknowledgedInstalledVersion_ = version;
    writeSettingsValues({{QStringLiteral("acknowledgedInstalledVersion"), version}});
    logInfo(QStringLiteral("Launcher is running freshly installed update %1").arg(version));
    emit launcherUpdateInstalled(version);
}

// The wait grows with each attempt. With the defaults the four retries come after 30, 60, 90 and
// 120 seconds; a fifth failure starts none and shows the ordinary update notice instead.
void UpdateService::handleSilentDownloadFailure()
{
    if (silentRetryCount_ < timings_.maxSilentRetries) {
        const int attempt = ++silentRetryCount_;
        logWarn(QStringLiteral("Silent update download interrupted (attempt %1/%2) — will retry")
                    .arg(attempt)
                    .arg(timings_.maxSilentRetries));
        scheduleOnce(attempt * timings_.silentRetryStepMs, [this] { retrySilentDownload(); });
        return;
    }
    logWarn(QStringLiteral("Silent update download failed %1 times — falling back to a visible update notice")
                .arg(silentRetryCount_));
    announceUpdateFound();
}

// The conditions are tested again because the setting, the check result or the job may have
// changed during the wait. The retry count is kept, so that the limit holds across attempts.
void UpdateService::retrySilentDownload()
{
    if (!silentUpdateDownload_ || !updateAvailable_ || !updaterAvailable_ || jobActive())
        return;
    logInfo(QStringLiteral("Retrying interrupted silent update download"));
    startBackgroundDownload();
}

void UpdateService::handleConnectivityRestored()
{
    if (!updaterAvailable_)
        return;
    // With a known update the silent download resumes with a fresh retry count. A check still
    // under way is left to finish by itself.
    if (updateAvailable_ || checking_ || manifestReply_ || probeReply_) {
        if (silentUpdateDownload_ && updateAvailable_ && !jobActive()) {
            logInfo(QStringLiteral("Connectivity restored — resuming silent update download"));
            silentRetryCount_ = 0;
            startBackgroundDownload();
        }
        return;
    }
    // Only a failed check is worth repeating at once; an earlier good answer is not asked for
    // again.
    if (statusMessage_ == QLatin1String("updateCheckFailed"))
        maybeAutoCheck();
}

// The cancellation goes through the job file, not to the process. The members are then set to the
// same values, so the display changes at once and a poll that reads the mark sees no new status.
void UpdateService::cancelUpdate()
{
    if (!isRunningStatus(jobStatus_))
        return;
    markJobFile(kCancelled, kCancelledMessage, false);
    jobStatus_ = kCancelled;
    jobMessage_ = kCancelledMessage;
    statusMessage_ = QStringLiteral("updateStatusCancelled");
    emit stateChanged();
}
