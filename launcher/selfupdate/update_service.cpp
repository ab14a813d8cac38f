/*
 * Finds a newer launcher release, has a separate updater process download or install it, and
 * follows that process through the job file. A check runs from startCheck over the manifest reply
 * and a probe of the package to finishCheck, which announces the update, starts a silent download
 * or queues the install. startUpdater only spawns the process; pollLauncherJob learns what became
 * of it, on a timer that runs while a job is expected. checkGeneration_ shuts out the replies of a
 * replaced check, and awaitingFreshStatus_ keeps an earlier run's record from passing for news of
 * the new one.
 */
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
#include <QSysInfo>
#include <QUrl>

#include <algorithm>

namespace {

// These strings are compared with the "status" value of the job file and written back to it, so a
// changed spelling here no longer matches the records on disk.
const QString kIdle = QStringLiteral("idle");
const QString kQueued = QStringLiteral("queued");
const QString kDownloading = QStringLiteral("downloading");
const QString kReady = QStringLiteral("ready");
const QString kInstalling = QStringLiteral("installing");
const QString kCompleted = QStringLiteral("completed");
const QString kFailed = QStringLiteral("failed");
const QString kCancelled = QStringLiteral("cancelled");

const QString kAlreadyInstalled = QStringLiteral("Update already installed.");
const QString kCancelledMessage = QStringLiteral("Launcher update cancelled.");

// A launcher job that the updater is working on or that waits to be installed.
bool isActiveLauncherJobStatus(const QString& status)
{
    return status == kQueued || status == kDownloading || status == kReady || status == kInstalling;
}

// Unlike the active test above, "ready" does not count: a package that waits to be installed keeps
// no updater busy, so there is nothing to cancel and no progress to show.
bool isRunningLauncherJobStatus(const QString& status)
{
    return status == kQueued || status == kDownloading || status == kInstalling;
}

// A settings value that is there but not a bool counts as on.
bool settingsSwitch(const QJsonObject& settings, const char* key)
{
    const QJsonValue value = settings.value(QLatin1String(key));
    return value.isBool() ? value.toBool() : true;
}

QString settingsString(const QJsonObject& settings, const char* key)
{
    const QJsonValue value = settings.value(QLatin1String(key));
    return value.isString() ? value.toString() : QString();
}

// URLs in log lines and status texts go without user info.
// The system this launcher runs on, for the log: the release platform label is the server's name
// for the package and says nothing about it.
QString runningSystemName()
{
    // Gives for example "linux-x86_64".
    return QSysInfo::kernelType() + QLatin1Char('-') + QSysInfo::currentCpuArchitecture();
}

QString loggable(const QUrl& url)
{
    return url.toString(QUrl::RemoveUserInfo);
}

QString loggable(const QString& url)
{
    return loggable(QUrl(url));
}

QString readUpdaterVersion(platform::VersionStampCache& cache, const QString& path)
{
    // An empty result stands alike for no path, no file and a stamp that could not be read;
    // callers cannot tell these apart.
    if (path.isEmpty() || !QFileInfo::exists(path))
        return {};
    const auto stamp = cache.read(QFile::encodeName(path).toStdString());
    return stamp ? QString::fromStdString(*stamp) : QString();
}

} // namespace

UpdateService::UpdateService(QObject* parent, UpdateTimings timings)
    : QObject(parent)
    , timings_(std::move(timings))
{
    // With a default put in here, the rest of the class can call timings_.clock() without testing
    // it first.
    if (!timings_.clock)
        timings_.clock = [] { return QDateTime::currentMSecsSinceEpoch(); };
    manifestUrl_ = defaultLauncherManifestUrl();
    jobPollTimer_.setSingleShot(false);
    fireOnWholeSeconds(jobPollTimer_, timings_.jobPollIntervalMs);
    autoCheckTimer_.setInterval(timings_.autoCheckIntervalMs);
    deferredDownloadTimer_.setSingleShot(true);
    deferredDownloadTimer_.setInterval(timings_.deferredDownloadDelayMs);

    localVersion_ = QCoreApplication::applicationVersion();
    // A plain file test is enough at this point: the timer rule below needs to know whether there
    // is an updater, while its version is read later.
    updaterAvailable_ = QFileInfo(updaterExePath()).isFile();
    loadSettings();
    initUpdateChannel();

    connect(&jobPollTimer_, &QTimer::timeout, this, &UpdateService::pollLauncherJob);
    connect(&autoCheckTimer_, &QTimer::timeout, this, &UpdateService::maybeAutoCheck);
    // The flag is tested again when the timer fires, because the deferral may have been dropped or
    // resumed in the meantime while the timer kept running.
    connect(&deferredDownloadTimer_, &QTimer::timeout, this, [this] {
        if (silentDownloadDeferred_)
            startBackgroundDownload();
    });

    // As refresh(), but the updater's version stamp is read on the first turn of the event loop:
    // nothing shows it before the window is up.
    refreshManifestUrl();
    // jobEventsArmed_ is still false, so this poll only takes over the recorded state. Nobody can
    // be connected to the signals yet, and an announcement made now would be remembered as given
    // although no one heard it.
    pollLauncherJob();
    applyAutoCheckTimerRule();
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Availability may have changed since the constructor looked, so the timer rule is
            // applied again, and listeners are told only when there is something new to show.
            const bool wasAvailable = updaterAvailable_;
            refreshUpdater();
            applyAutoCheckTimerRule();
            if (updaterAvailable_ != wasAvailable || !updaterVersion_.isEmpty())
                emit stateChanged();
        },
        Qt::QueuedConnection);

    const QString marker = skipAutoUpdateMarkerPath();
    if (QFileInfo::exists(marker)) {
        // The marker works once: it is removed here, so the next start checks again. Only the
        // check at startup is skipped; the periodic timer set above keeps running.
        QFile::remove(marker);
        logInfo(QStringLiteral("Skipping one-shot launcher auto-update (post-update guard)"));
    } else {
        QMetaObject::invokeMethod(this, &UpdateService::maybeAutoCheck, Qt::QueuedConnection);
    }
    // Queued calls to one object run in the order they were posted, so this comes after the
    // updater refresh and the startup check. The second poll sees the status the first one stored,
    // so a "failed" left by an earlier session is no change and starts no retry, while "ready" and
    // "completed" are announced whatever the status was before.
    QMetaObject::invokeMethod(
        this,
        [this] {
            jobEventsArmed_ = true;
            pollLauncherJob();
        },
        Qt::QueuedConnection);
}

UpdateService::~UpdateService()
{
    // The replies go with the network manager, which is destroyed before this object has finished
    // destroying itself; none of their handlers may run then.
    manifestReply_ = nullptr;
    probeReply_ = nullptr;
    for (QNetworkReply* reply : network_.findChildren<QNetworkReply*>())
        disconnect(reply, nullptr, this, nullptr);
}

double UpdateService::progress() const
{
    // A total that is unknown or zero gives 0 instead of a division by zero. The clamp holds a
    // count beyond the total at 1: 50 of 200 bytes give 0.25, 210 of 200 give 1.
    if (bytesTotal_ <= 0)
        return 0.0;
    return std::clamp(double(bytesDownloaded_) / double(bytesTotal_), 0.0, 1.0);
}

bool UpdateService::downloadActive() const
{
    return isRunningLauncherJobStatus(jobStatus_);
}

bool UpdateService::updateReadyToInstall() const
{
    return jobStatus_ == kReady;
}

bool UpdateService::testUpdateChannel() const
{
    return isTestUpdateChannel(updateChannel_);
}

bool UpdateService::jobActive() const
{
    return isActiveLauncherJobStatus(jobStatus_);
}

void UpdateService::setProductBusyCheck(std::function<bool()> check)
{
    productBusyCheck_ = std::move(check);
}

// ---- settings and channel -------------------------------------------------------------------

void UpdateService::loadSettings()
{
    QJsonObject settings;
    if (!readJsonObject(launcherSettingsPath(), &settings))
        return;
    // A missing key keeps the member's initial value, which is why presence is tested first;
    // settingsSwitch alone would turn a missing switch on.
    if (settings.contains(QLatin1String("autoUpdateLauncher")))
        autoUpdateLauncher_ = settingsSwitch(settings, "autoUpdateLauncher");
    if (settings.contains(QLatin1String("silentUpdateDownload")))
        silentUpdateDownload_ = settingsSwitch(settings, "silentUpdateDownload");
    // These two remember which versions were already announced, so that a restart does not repeat
    // the "ready" and "installed" notices.
    notifiedReadyLauncherVersion_ = settingsString(settings, "notifiedReadyLauncherVersion");
    acknowledgedInstalledVersion_ = settingsString(settings, "acknowledgedInstalledVersion");
}

void UpdateService::saveSwitches()
{
    QString error;
    if (!writeSettingsValues({{QStringLiteral("autoUpdateLauncher"), autoUpdateLauncher_},
                              {QStringLiteral("silentUpdateDownload"), silentUpdateDownload_}},
                             &error))
        logWarn(QStringLiteral("Cannot save launcher update settings: %1").arg(error));
}

void UpdateService::initUpdateChannel()
{
    updateChannel_ = resolveUpdateEndpoints().updateChannel;
    // The updater's configuration is set to "stable" below; a channel that came only from there
    // must be kept in our own settings first, or the next start would read "stable".
    if (readUpdateChannelSetting().isEmpty())
        writeUpdateChannelSetting(updateChannel_);
    syncUpdateChannelToUpdaterConfig(QStringLiteral("stable"));
}

void UpdateService::refreshManifestUrl()
{
    manifestUrl_ = resolveUpdateEndpoints(updateChannel_).manifestUrl;
}

void UpdateService::refreshUpdater()
{
    const QString path = updaterExePath();
    updaterAvailable_ = QFileInfo(path).isFile();
    updaterVersion_ = updaterAvailable_ ? readUpdaterVersion(updaterStamp_, path) : QString();
}

void UpdateService::setAutoUpdateLauncher(bool on)
{
    // Setting the same value again must not write the settings file, emit a signal or start
    // another check.
    if (on == autoUpdateLauncher_)
        return;
    autoUpdateLauncher_ = on;
    saveSwitches();
    emit autoUpdateLauncherChanged();
    applyAutoCheckTimerRule();
    if (on)
        maybeAutoCheck();
}

void UpdateService::setSilentUpdateDownload(bool on)
{
    if (on == silentUpdateDownload_)
        return;
    silentUpdateDownload_ = on;
    // Each change of the switch grants a full new set of retries, even if the earlier ones were
    // used up.
    silentRetryCount_ = 0;
    saveSwitches();
    emit silentUpdateDownloadChanged();
    // Switching off drops a start that was put off, but does not touch an updater already running.
    // Switching on uses the result of the last check, and only if its package was found reachable.
    if (!on) {
        silentDownloadDeferred_ = false;
        deferredDownloadTimer_.stop();
    } else if (updateAvailable_ && packageReachable_) {
        startBackgroundDownload();
    }
}

void UpdateService::setUpdateChannel(const QString& channel)
{
    // The comparison uses the normalized name, so another spelling of the current channel changes
    // nothing.
    const QString normalized = normalizeUpdateChannel(channel);
    if (normalized == updateChannel_)
        return;
    updateChannel_ = normalized;
    writeUpdateChannelSetting(updateChannel_);
    syncUpdateChannelToUpdaterConfig(QStringLiteral("stable"));
    // The address depends on updateChannel_, so it is resolved only after the new channel is set.
    refreshManifestUrl();
    statusMessage_ = testUpdateChannel() ? QStringLiteral("updateChannelSwitchedTest")
                                         : QStringLiteral("updateChannelSwitchedStable");
    emit updateChannelChanged();
    // This must come before startCheck, which clears statusMessage_: listeners can read the switch
    // message only during this signal.
    emit stateChanged();
    logInfo(QStringLiteral("Launcher update channel switched to %1 (product channels unchanged)").arg(updateChannel_));
    // The check is asked for directly and not through maybeAutoCheck, so it also runs with
    // automatic checks off and replaces one that is still asking the old channel.
    manualCheckPending_ = true;
    startCheck(false);
}

void UpdateService::refresh()
{
    localVersion_ = QCoreApplication::applicationVersion();
    refreshUpdater();
    refreshManifestUrl();
    pollLauncherJob();
    applyAutoCheckTimerRule();
    emit stateChanged();
}

void UpdateService::applyAutoCheckTimerRule()
{
    if (autoUpdateLauncher_ && updaterAvailable_) {
        // Starting a QTimer that is already active begins its interval anew. Without this test,
        // frequent calls of refresh() would keep pushing the next automatic check away.
        if (!autoCheckTimer_.isActive())
            autoCheckTimer_.start();
    } else {
        autoCheckTimer_.stop();
    }
}

void UpdateService::applyPollTimerRule()
{
    // A freshly started updater has not written its first status yet; follow the job file from
    // the start, so that "ready" is seen without anyone opening the updates page. An updater that
    // already wrote its status and ended before this is followed too: only a poll reads that status.
    if (jobActive() || awaitingFreshStatus_ || backgroundDownloadInFlight()) {
        if (!jobPollTimer_.isActive())
            jobPollTimer_.start();
    } else {
        jobPollTimer_.stop();
    }
}

// ---- update check ---------------------------------------------------------------------------

void UpdateService::maybeAutoCheck()
{
    // An automatic check gives way to one already under way, whereas startCheck called directly
    // would abort it and begin again.
    if (!autoUpdateLauncher_ || !updaterAvailable_ || checking_ || manifestReply_ || probeReply_)
        return;
    // While an updater is queued, downloading or installing, its job is followed instead of
    // checking. A "ready" job does not block the check, so a release newer than the downloaded one
    // can still be found.
    if (jobActive() && jobStatus_ != kReady) {
        if (!jobPollTimer_.isActive())
            jobPollTimer_.start();
        return;
    }
    startCheck(false);
}

void UpdateService::checkForUpdates()
{
    // The flag survives a restarted check: a second request during a running check aborts the
    // first, whose end is never reported, and one manualCheckCompleted answers both.
    manualCheckPending_ = true;
    startCheck(false);
}

QNetworkRequest UpdateService::makeRequest(const QUrl& url) const
{
    return updateServerRequest(url, timings_.requestTimeoutMs);
}

void UpdateService::dropReply(QNetworkReply*& reply)
{
    if (!reply)
        return;
    // The member is cleared before abort(), because abort() emits finished at once, within this
    // call. The handlers compare the reply with the member and so do not take the aborted one for
    // a result.
    QNetworkReply* old = reply;
    reply = nullptr;
    old->abort();
    old->deleteLater();
}

void UpdateService::startCheck(bool installWhenFound)
{
    // The number is raised before the old replies are dropped, so their finished handlers already
    // see a foreign generation and leave the new check's state alone.
    const qint64 generation = ++checkGeneration_;
    dropReply(manifestReply_);
    dropReply(probeReply_);
    installAfterCheck_ = installWhenFound;
    // Results are cleared for the length of the check. With updateAvailable_ false, a silent retry
    // that comes due meanwhile does nothing, and finishCheck decides anew whether to download.
    packageReachable_ = false;
    updateAvailable_ = false;
    remoteVersion_.clear();
    releaseNotes_.clear();
    packageSizeText_.clear();
    refreshManifestUrl();
    checking_ = true;
    statusMessage_.clear();
    emit stateChanged();

    QNetworkReply* reply = getFromUpdateServer(network_, makeRequest(QUrl(manifestUrl_)));
    manifestReply_ = reply;
    connect(reply, &QNetworkReply::finished, this, [this, reply, generation] {
        // Both tests must hold: the generation tells a replaced check, the pointer a reply that
        // was dropped. The reply is deleted in either case, after the handler has read it.
        if (generation == checkGeneration_ && reply == manifestReply_) {
            manifestReply_ = nullptr;
            handleManifestReply(reply, reply->error() == QNetworkReply::NoError);
        }
        reply->deleteLater();
    });
}

void UpdateService::endCheck(const QString& key)
{
    // Common end of a check that fails before the package is probed. Clearing installAfterCheck_
    // keeps a wish to install from carrying over to a later check, and updateAvailable_ is still
    // false from startCheck.
    statusMessage_ = key;
    installAfterCheck_ = false;
    checking_ = false;
    emit stateChanged();
    completeManualCheck();
}

// Runs through the manifest step by step; every failure leaves through endCheck, so that checking_
// is cleared and a waiting manual check gets its answer. Only a manifest with a version, a package
// for this platform and an allowed address goes on to the probe.
void UpdateService::handleManifestReply(QNetworkReply* reply, bool ok)
{
    const QString failed = QStringLiteral("updateCheckFailed");
    if (!ok)
        return endCheck(failed);
    // A redirect may not lead from where the manifest may come from to where it may not.
    if (!isAllowedUpdateUrl(reply->url().toString())) {
        logWarn(QStringLiteral("Launcher manifest came from a refused address: %1").arg(loggable(reply->url())));
        return endCheck(failed);
    }
    const QJsonDocument document = QJsonDocument::fromJson(reply->readAll());
    if (!document.isObject())
        return endCheck(failed);
    const QJsonObject manifest = document.object();
    const QJsonValue version = manifest.value(QLatin1String("version"));
    const QJsonValue notes = manifest.value(QLatin1String("releaseNotes"));
    remoteVersion_ = version.isString() ? version.toString() : QString();
    releaseNotes_ = notes.isString() ? notes.toString() : QString();
    // A value of another type was turned into an empty string above, so this one test covers a
    // missing, a mistyped and an empty version.
    if (remoteVersion_.isEmpty())
        return endCheck(failed);

    const QString platform = platformKey();
    ReleasePackage package;
    QString error;
    if (!pickPlatformPackage(manifest, platform, &package, &error)) {
        // The error text also serves as the reason code: the one for a missing platform package
        // gets its own message, any other is a failed check.
        packageSizeText_ = QStringLiteral("—");
        logWarn(QStringLiteral("Launcher manifest: no package for %1 (%2)").arg(platform, error));
        // A store-only package is skipped by the choice, so it ends here too.
        const bool unavailable = error == QLatin1String(kManifestErrorNoPlatformPackage);
        return endCheck(unavailable ? QStringLiteral("updatePlatformUnavailable") : failed);
    }
    packageSizeText_ = package.size < 1 ? QStringLiteral("—") : formatBytes(package.size);
    // The package's digest comes from this manifest: plain http only on this machine.
    const QUrl url(package.url, QUrl::StrictMode);
    if (!url.isValid() || !isAllowedUpdateUrl(package.url)) {
        logWarn(QStringLiteral("Launcher manifest has invalid package URL: %1").arg(loggable(package.url)));
        return endCheck(failed);
    }
    // HEAD comes first, since it asks for no package bytes; handleProbeReply falls back to a
    // ranged GET if the server does not take it.
    probePackage(url, false);
}

// Asks whether the package can be fetched without downloading it. The reply belongs to the check
// now running, so the current generation is captured rather than a new one made.
void UpdateService::probePackage(const QUrl& url, bool rangedGet)
{
    const qint64 generation = checkGeneration_;
    QNetworkRequest request = makeRequest(url);
    QNetworkReply* reply = nullptr;
    if (rangedGet) {
        // Asks for the first byte alone. A server that ignores the header answers 200 and sends
        // the whole package, which is why the transfer is cut off when the first data arrives.
        request.setRawHeader("Range", "bytes=0-0");
        reply = getFromUpdateServer(network_, request);
        // Only the status matters: stop the transfer as soon as it is known to be good.
        connect(reply, &QNetworkReply::readyRead, this, [reply] {
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            // The abort ends the reply with an error, yet the probe still succeeds, because
            // handleProbeReply goes by the HTTP status and not by the reply's error.
            if (status >= 200 && status <= 299 && reply->isRunning())
                reply->abort();
        });
    } else {
        reply = headFromUpdateServer(network_, request);
    }
    probeReply_ = reply;
    connect(reply, &QNetworkReply::finished, this, [this, reply, generation, rangedGet] {
        if (generation == checkGeneration_)
            handleProbeReply(reply, rangedGet);
        else
            reply->deleteLater();
    });
}

void UpdateService::handleProbeReply(QNetworkReply* reply, bool rangedGet)
{
    if (reply != probeReply_) {
        reply->deleteLater();
        return;
    }
    probeReply_ = nullptr;
    // deleteLater acts only once control is back in the event loop, so the reply can still be read
    // below.
    reply->deleteLater();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // 405 and 501 mean that the server does not take HEAD, not that the package is missing.
    // Testing rangedGet limits this to one fallback: the same status on the GET counts as a
    // failure.
    if (!rangedGet && (status == 405 || status == 501)) {
        probePackage(reply->request().url(), true);
        return;
    }
    // A GET whose range was honoured answers 206, other good replies 200; both are accepted.
    if (status >= 200 && status <= 299) {
        packageReachable_ = true;
        finishCheck();
        return;
    }
    packageReachable_ = false;
    installAfterCheck_ = false;
    checking_ = false;
    updateAvailable_ = false;
    // Without any HTTP answer the status reads as 0 and becomes "updateCheckFailed", the one
    // message after which handleConnectivityRestored checks again.
    statusMessage_ = (status == 404 || status == 410) ? QStringLiteral("updatePackageMissing")
                                                     : QStringLiteral("updateCheckFailed");
    logWarn(QStringLiteral("Launcher package preflight failed: url=%1 http=%2 error=%3")
                .arg(loggable(reply->request().url()))
                .arg(status)
                .arg(replyErrorForLog(*reply)));
    emit stateChanged();
    completeManualCheck();
}

void UpdateService::finishCheck()
{
    checking_ = false;
    // A negative result means that the local version is the older one, so an equal or newer local
    // version counts as up to date.
    updateAvailable_ = compareVersions(localVersion_, remoteVersion_) < 0;
    statusMessage_ = updateAvailable_ ? QStringLiteral("updateAvailable") : QStringLiteral("updateUpToDate");
    // A failed job is out of date once nothing newer is offered, so it is closed as completed. The
    // file is changed only if it holds a record, so none is made up where there was none.
    if (!updateAvailable_ && jobStatus_ == kFailed) {
        jobStatus_ = kCompleted;
        jobMessage_.clear();
        markJobFile(kCompleted, kAlreadyInstalled, true);
    }
    logInfo(QStringLiteral("Update check: release platform=%1 (running on %2) local=%3 remote=%4 available=%5")
                .arg(platformKey(), runningSystemName(), localVersion_, remoteVersion_,
                     updateAvailable_ ? QStringLiteral("yes") : QStringLiteral("no")));
    // The wish is read before it is cleared, and cleared before the signal, so that it is used at
    // most once.
    const bool installNow = installAfterCheck_ && updateAvailable_ && updaterAvailable_;
    installAfterCheck_ = false;
    emit stateChanged();
    if (!installNow) {
        if (updateAvailable_ && silentUpdateDownload_ && updaterAvailable_) {
            // A package already downloaded is only announced, and a job still being worked on is
            // left alone; a new download starts when neither holds.
            if (jobStatus_ == kReady) {
                announceReadyToInstall();
            } else if (!jobActive()) {
                silentRetryCount_ = 0;
                startBackgroundDownload();
            }
        } else {
            // Also reached when no update was found; announceUpdateFound then returns without a
            // notice.
            announceUpdateFound();
        }
    } else {
        // Queued, so that this check first reports its end. startUpdate then finds
        // updateAvailable_ and packageReachable_ set and goes on to the install instead of
        // checking once more.
        QMetaObject::invokeMethod(this, [this] { startUpdate(false); }, Qt::QueuedConnection);
    }
    completeManualCheck();
}

void UpdateService::completeManualCheck()
{
    if (!manualCheckPending_)
        return;
    // Cleared before the signal, so that a listener which asks for another check from its handler
    // keeps the flag that the new check sets.
    manualCheckPending_ = false;
    const bool clean = statusMessage_ == QLatin1String("updateAvailable")
        || statusMessage_ == QLatin1String("updateUpToDate");
    // The second argument is empty for a check that ran through, and otherwise the message key,
    // such as "updatePackageMissing".
    emit manualCheckCompleted(updateAvailable_, clean ? QString() : statusMessage_);
}

void UpdateService::announceUpdateFound()
{
    const QString version = remoteVersion_.trimmed();
    if (!updateAvailable_ || version.isEmpty())
        return;
    // The version last announced is kept in the settings file, so each release is announced once
    // and not again after a restart. If saving fails, the notice is still given now.
    if (readSettings().value(QLatin1String("notifiedLauncherVersion")).toString() == remoteVersion_)
        return;
    QString error;
    if (!writeSettingsValues({{QStringLiteral("notifiedLauncherVersion"), remoteVersion_}}, &error))
        logWarn(QStringLiteral("Failed to persist launcher update notice: %1").arg(error));
    logInfo(QStringLiteral("Launcher update available: %1").arg(remoteVersion_));
    emit launcherUpdateFound(remoteVersion_);
}

QString UpdateService::formatBytes(qlonglong bytes) const
{
    // Units are powers of 1024 and only GB keeps a decimal: 5000000 bytes give "5 MB", 1610612736
    // give "1.5 GB". Rounding comes after the unit is chosen, so 1048575 bytes read "1024 KB".
    if (bytes < 1)
        return QStringLiteral("—");
    if (bytes < 1024)
        return QStringLiteral("%1 B").arg(bytes);
    if (bytes < 1048576)
        return QStringLiteral("%1 KB").arg(QString::number(double(bytes) / 1024.0, 'f', 0));
    if (bytes < 1073741824)
        return QStringLiteral("%1 MB").arg(QString::number(double(bytes) / 1048576.0, 'f', 0));
    return QStringLiteral("%1 GB").arg(QString::number(double(bytes) / 1073741824.0, 'f', 1));
}

// ---- download, job file, installation -------------------------------------------------------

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
    // A status unknown to this launcher is shown as idle too.
    return QStringLiteral("updateStatusIdle");
}

bool UpdateService::startedUpdaterStillToReport() const
{
    // True from the start of an updater until it writes to the job file or ends, the time in which
    // the file says nothing about it.
    return awaitingFreshStatus_ && platform::isRunning(startedUpdater_);
}

bool UpdateService::backgroundDownloadInFlight() const
{
    if (isRunningLauncherJobStatus(jobStatus_) || startedUpdaterStillToReport())
        return true;
    // For a while after a silent start, a job that still reads "idle" counts as in flight. 0 means
    // that none was started by this object. A final status ends this window early.
    if (lastBackgroundStartMs_ == 0 || timings_.clock() - lastBackgroundStartMs_ >= timings_.inFlightWindowMs)
        return false;
    return !(jobStatus_ == kReady || jobStatus_ == kCompleted || jobStatus_ == kFailed || jobStatus_ == kCancelled);
}

bool UpdateService::startUpdater(const QStringList& arguments)
{
    std::vector<std::string> args;
    for (const QString& argument : arguments)
        args.push_back(argument.toStdString());
    std::string error;
    // Taken before the start, so that every write of the new run differs from it.
    const JobFileStamp before = jobFileStamp(launcherJobFilePath());
    const auto pid = platform::spawnDetached(QFile::encodeName(updaterExePath()).toStdString(), args,
                                             QFile::encodeName(installRoot()).toStdString(), &error);
    if (!pid) {
        logWarn(QStringLiteral("Cannot start the updater: %1").arg(QString::fromStdString(error)));
        return false;
    }
    // Set only after a successful start. From here on, pollLauncherJob takes the file for an
    // earlier run's record until its stamp differs from the one saved next.
    awaitingFreshStatus_ = true;
    jobStampAtStart_ = before;
    // No start time: it has already ended (and been reaped), which isRunning then reports.
    startedUpdater_ = {*pid, platform::processStartTime(*pid).value_or(0)};
    return true;
}

void UpdateService::scheduleOnce(int delayMs, std::function<void()> run)
{
    // Given as context object, this keeps the timer from calling into a service that has been
    // destroyed; a scheduler supplied through the timings takes the timer's place.
    if (timings_.scheduleOnce)
        timings_.scheduleOnce(delayMs, std::move(run));
    else
        QTimer::singleShot(delayMs, this, std::move(run));
}

void UpdateService::startBackgroundDownload()
{
    // Conditions are tested here again because callers arrive from timers and signals, long after
    // the check that found the update.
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
    // A start too close to the last one is not made; the poll rule is applied instead, so an
    // updater still at work stays followed.
    if (lastBackgroundStartMs_ != 0 && now - lastBackgroundStartMs_ < timings_.backgroundStartSpacingMs) {
        applyPollTimerRule();
        return;
    }
    // The launcher's own download waits for product downloads. The single-shot timer comes back
    // here and is started again for as long as the slot is busy, while the log gets one line per
    // deferral.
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
    if (!startUpdater(arguments)) {
        logWarn(QStringLiteral("Failed to start silent update download: %1").arg(updaterExePath()));
        return;
    }
    // Recorded only after a successful start, so a start that failed does not hold up the next
    // attempt.
    lastBackgroundStartMs_ = now;
    logInfo(QStringLiteral("Silent update download started for launcher %1").arg(remoteVersion_));
    applyPollTimerRule();
    emit stateChanged();
}

void UpdateService::resumeDeferredSilentDownload()
{
    if (!silentDownloadDeferred_)
        return;
    // Still busy: the deferral stays in place and its timer goes on asking.
    if (productBusyCheck_ && productBusyCheck_())
        return;
    if (!jobActive() && updateAvailable_ && updaterAvailable_ && silentUpdateDownload_) {
        logInfo(QStringLiteral("Resuming deferred launcher silent download — the product slot is free"));
        startBackgroundDownload();
        return;
    }
    // The reason for the download has gone, for instance because the switch was turned off or
    // another job began, so the deferral is dropped.
    silentDownloadDeferred_ = false;
}

void UpdateService::markJobFile(const QString& status, const QString& message, bool onlyWhenRead)
{
    const QString path = launcherJobFilePath();
    // The lock is held until the function returns, so reading, changing and writing the record are
    // one step for other writers that take it.
    const auto lock = lockJobFileForWrite(path);
    QJsonObject job;
    const bool read = readJsonObject(path, &job);
    // With onlyWhenRead, a missing or unreadable record is left as it is. Without it, such a
    // record is replaced by one that holds only status and message.
    if (onlyWhenRead && (!read || job.isEmpty()))
        return;
    if (!read)
        job = QJsonObject();
    // Only two values are replaced; version, byte counts and the rest of the record stay.
    job.insert(QStringLiteral("status"), status);
    job.insert(QStringLiteral("message"), message);
    QString error;
    if (!writeJsonObject(path, job, &error))
        logWarn(QStringLiteral("Cannot write download job: %1").arg(error));
}

void UpdateService::pollLauncherJob()
{
    // In this order: whatever the started updater wrote before it ended is in the read below.
    const bool updaterEnded = awaitingFreshStatus_ && !platform::isRunning(startedUpdater_);
    // A stamp that differs from the one taken before the start proves a write since then, even if
    // the status in the file has the same name as before.
    const bool fresh = awaitingFreshStatus_ && jobFileStamp(launcherJobFilePath()) != jobStampAtStart_;
    // True only if the started updater is gone and the file is unchanged. It then ends the
    // waiting, so the callers apply the poll timer rule, which may now stop the timer.
    const auto endWhenSilent = [&] {
        if (!updaterEnded || fresh)
            return false;
        awaitingFreshStatus_ = false;
        logWarn(QStringLiteral("The updater ended without reporting on the launcher job"));
        return true;
    };

    QJsonObject job;
    QString error;
    // A failed read keeps the last known state and the waiting flag, so a running timer simply
    // tries again.
    if (!readJsonObject(launcherJobFilePath(), &job, &error)) {
        logWarn(QStringLiteral("Cannot read download job: %1").arg(error));
        return;
    }
    if (job.isEmpty()) {
        if (endWhenSilent())
            applyPollTimerRule();
        return;
    }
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
    // While a started updater is alive but silent, this still reads the earlier record. A "failed"
    // taken over before then equals the previous status and starts no retry.
    const QJsonValue status = job.value(QLatin1String("status"));
    if (status.isString())
        jobStatus_ = status.toString();
    jobMessage_ = job.value(QLatin1String("message")).toString();
    bytesDownloaded_ = jsonWholeNumber(job.value(QLatin1String("bytesDownloaded")));
    bytesTotal_ = jsonWholeNumber(job.value(QLatin1String("bytesTotal")));
    speedKbps_ = job.value(QLatin1String("speedKbps")).toInt(0);
    const QString jobVersion = job.value(QLatin1String("version")).toString();
    // The job names the version it is about, which replaces the one from the last check, so the
    // notices below name the package that was really downloaded.
    if (!jobVersion.isEmpty())
        remoteVersion_ = jobVersion;

    // A job that failed for a version this launcher already has is done: with 1.3.0 running, a
    // failed job for 1.3.0 or 1.2.0 becomes completed. The file is rewritten as well, or the next
    // poll would read "failed" again.
    if (jobStatus_ == kFailed && !jobVersion.isEmpty() && compareVersions(localVersion_, jobVersion) >= 0) {
        jobStatus_ = kCompleted;
        jobMessage_ = kAlreadyInstalled;
        statusMessage_ = QStringLiteral("updateStatusCompleted");
        markJobFile(kCompleted, kAlreadyInstalled, false);
    } else if (jobStatus_ == kFailed) {
        statusMessage_ = QStringLiteral("updateStatusFailed");
    } else if (jobStatus_ == kCompleted) {
        statusMessage_ = QStringLiteral("updateStatusCompleted");
    }

    // An active job is signalled on every poll, because its byte counts and speed move on while
    // the status stays the same.
    if (jobStatus_ != previous || jobActive())
        emit stateChanged();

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
    // Comes last, because the handlers above may have started an updater or changed what is being
    // waited for.
    applyPollTimerRule();
}

void UpdateService::announceReadyToInstall()
{
    const QString version = remoteVersion_.trimmed();
    if (version.isEmpty() || version == notifiedReadyLauncherVersion_)
        return;
    // Kept in the member as well as in the settings, since "ready" is seen again on each poll and
    // must be announced once per version.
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
    // A completed job for 1.3.0 while 1.2.0 is still running is not announced, and not remembered
    // either, so the notice can come once the new version runs.
    if (compareVersions(localVersion_, version) != 0)
        return;
    acknowledgedInstalledVersion_ = version;
    writeSettingsValues({{QStringLiteral("acknowledgedInstalledVersion"), version}});
    logInfo(QStringLiteral("Launcher is running freshly installed update %1").arg(version));
    emit launcherUpdateInstalled(version);
}

void UpdateService::handleSilentDownloadFailure()
{
    // The wait grows with each attempt: with a step of 10 seconds and three retries it is 10, 20
    // and 30 seconds, and the fourth failure in a row gives the visible notice. The count stays at
    // the limit until a finished check, a ready package, restored connectivity or the switch
    // resets it.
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

void UpdateService::retrySilentDownload()
{
    // Much can change during the wait, so everything is tested anew; a job that has become active
    // in the meantime needs no retry.
    if (!silentUpdateDownload_ || !updateAvailable_ || !updaterAvailable_ || jobActive())
        return;
    logInfo(QStringLiteral("Retrying interrupted silent update download"));
    startBackgroundDownload();
}

void UpdateService::handleConnectivityRestored()
{
    if (!updaterAvailable_)
        return;
    // With an update known, only its silent download is taken up again, with fresh retries. During
    // a check updateAvailable_ is false, so the running check is left to finish.
    if (updateAvailable_ || checking_ || manifestReply_ || probeReply_) {
        if (silentUpdateDownload_ && updateAvailable_ && !jobActive()) {
            logInfo(QStringLiteral("Connectivity restored — resuming silent update download"));
            silentRetryCount_ = 0;
            startBackgroundDownload();
        }
        return;
    }
    if (statusMessage_ == QLatin1String("updateCheckFailed"))
        maybeAutoCheck();
}

void UpdateService::cancelUpdate()
{
    // A "ready" package is not running and cannot be cancelled this way.
    if (!isRunningLauncherJobStatus(jobStatus_))
        return;
    // File and members get the same status and message, so a poll that reads this record back
    // finds no change to report.
    markJobFile(kCancelled, kCancelledMessage, false);
    jobStatus_ = kCancelled;
    jobMessage_ = kCancelledMessage;
    statusMessage_ = QStringLiteral("updateStatusCancelled");
    emit stateChanged();
}

void UpdateService::startUpdate(bool quietUi)
{
    if (!updaterAvailable_) {
        statusMessage_ = QStringLiteral("updateNoUpdater");
        emit stateChanged();
        return;
    }
    // A downloaded package can be installed without a check. Otherwise the last check must have
    // found a newer version and reached its package; if not, a new check is started that comes
    // back here through finishCheck.
    if (!(jobStatus_ == kReady || (updateAvailable_ && packageReachable_))) {
        startCheck(true);
        return;
    }
    QStringList arguments{QStringLiteral("--force-update"), QStringLiteral("--sync-update")};
    if (quietUi)
        arguments << QStringLiteral("--no-ui");
    refreshManifestUrl();
    if (!manifestUrl_.isEmpty())
        arguments << QStringLiteral("--manifest-url") << manifestUrl_;
    logInfo(QStringLiteral("Starting launcher install (channel=%1, manifest=%2)")
                .arg(updateChannel_, loggable(manifestUrl_)));
    if (startUpdater(arguments)) {
        statusMessage_ = QStringLiteral("updateStarted");
        // awaitingFreshStatus_ is now set, so this starts the polling before the updater has
        // written anything.
        applyPollTimerRule();
    } else {
        logWarn(QStringLiteral("Failed to start updater: %1").arg(updaterExePath()));
        statusMessage_ = QStringLiteral("updateStartFailed");
    }
    emit stateChanged();
}
