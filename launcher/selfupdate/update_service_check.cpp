// The update check: the manifest of the channel, the package it offers and a pre-flight of that
// package, then what was found.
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
#include <QSysInfo>
#include <QUrl>

#include <algorithm>

using namespace launcherjob;

namespace {

// A request of the check ends within four of its transfer time-outs, whatever still arrives.
UpdateServerReplyBounds boundsOf(UpdateServerDocument document, int requestTimeoutMs)
{
    // Start from the bounds set for this kind of document, so that everything but the deadline
    // stays as replyBoundsFor gave it.
    UpdateServerReplyBounds bounds = replyBoundsFor(document);
    // With the default time-out of 15000 ms the deadline becomes 60000 ms. A time-out of zero or
    // less leaves the document's own deadline in place.
    if (requestTimeoutMs > 0)
        bounds.deadlineMs = 4 * requestTimeoutMs;
    return bounds;
}

// The system this launcher runs on, for the log: the release platform label is the server's name
// for the package and says nothing about it.
QString runningSystemName()
{
    return QSysInfo::kernelType() + QLatin1Char('-') + QSysInfo::currentCpuArchitecture();
}

} // namespace

// The automatic check gives way to a check that is already running. While a job is under way it
// only makes sure that the job file is polled. A downloaded update (kReady) does not hold the
// check back, so a newer release can still be found.
void UpdateService::maybeAutoCheck()
{
    if (!autoUpdateLauncher_ || !updaterAvailable_ || checking_ || manifestReply_ || probeReply_)
        return;
    if (jobActive() && jobStatus_ != kReady) {
        if (!jobPollTimer_.isActive())
            jobPollTimer_.start();
        return;
    }
    startCheck(false);
}

void UpdateService::checkForUpdates()
{
    // The flag outlives a restart of the check: if another startCheck replaces this one, the newer
    // check's end answers the manual request through completeManualCheck.
    manualCheckPending_ = true;
    startCheck(false);
}

QNetworkRequest UpdateService::makeRequest(const QUrl& url) const
{
    return updateServerRequest(url, timings_.requestTimeoutMs);
}

// The member is cleared before abort(), because abort() emits finished() at once and the handler
// then runs inside this call. It must not find the old reply still registered as the current one.
void UpdateService::dropReply(QNetworkReply*& reply)
{
    if (!reply)
        return;
    QNetworkReply* old = reply;
    reply = nullptr;
    old->abort();
    old->deleteLater();
}

// Starts a check from scratch and replaces the running one. The reply goes to handleManifestReply,
// then to probePackage and handleProbeReply, and ends in finishCheck when the package answers.
// With installWhenFound set, finishCheck goes on to startUpdate.
void UpdateService::startCheck(bool installWhenFound)
{
    // Raised before the old replies are dropped: their finished handlers run during abort() and
    // must already see a generation other than their own, or they would report a failure for the
    // new check.
    const qint64 generation = ++checkGeneration_;
    dropReply(manifestReply_);
    dropReply(probeReply_);
    installAfterCheck_ = installWhenFound;
    // Results of the last check are void from here on. While updateAvailable_ is false a silent
    // retry that falls due does nothing; finishCheck starts the download again if an update is
    // found.
    packageReachable_ = false;
    updateAvailable_ = false;
    remoteVersion_.clear();
    releaseNotes_.clear();
    packageSizeText_.clear();
    refreshManifestUrl();
    // Stays set across both requests. It is cleared in endCheck, in finishCheck and in the failure
    // branch of handleProbeReply.
    checking_ = true;
    statusMessage_.clear();
    emit stateChanged();

    QNetworkReply* reply = getFromUpdateServer(
        network_, makeRequest(QUrl(manifestUrl_)),
        boundsOf(UpdateServerDocument::LauncherManifest, timings_.requestTimeoutMs));
    manifestReply_ = reply;
    // The reply is released here for current and outdated checks alike. deleteLater() waits for
    // the event loop, so handleManifestReply can still read the body.
    connect(reply, &QNetworkReply::finished, this, [this, reply, generation] {
        if (generation == checkGeneration_ && reply == manifestReply_) {
            manifestReply_ = nullptr;
            handleManifestReply(reply, reply->error() == QNetworkReply::NoError);
        }
        reply->deleteLater();
    });
}

// Ends a check that got no usable package. The key is stored first, because both the stateChanged
// listeners and completeManualCheck read statusMessage_.
void UpdateService::endCheck(const QString& key)
{
    statusMessage_ = key;
    installAfterCheck_ = false;
    checking_ = false;
    emit stateChanged();
    completeManualCheck();
}

void UpdateService::handleManifestReply(QNetworkReply* reply, bool ok)
{
    const QString failed = QStringLiteral("updateCheckFailed");
    if (!ok)
        return endCheck(failed);
    // A redirect may not lead from where the manifest may come from to where it may not.
    if (!isAllowedUpdateUrl(reply->url().toString())) {
        logWarn(QStringLiteral("Launcher manifest came from a refused address: %1").arg(loggableUrl(reply->url())));
        return endCheck(failed);
    }
    // A body that is not JSON gives a null document, which is no object, so broken JSON and a JSON
    // array end the same way.
    const QJsonDocument document = QJsonDocument::fromJson(updateServerReplyBody(*reply));
    if (!document.isObject())
        return endCheck(failed);
    const QJsonObject manifest = document.object();
    const QJsonValue version = manifest.value(QLatin1String("version"));
    const QJsonValue notes = manifest.value(QLatin1String("releaseNotes"));
    // A value of another type counts as missing. Without a version the check fails, since there is
    // nothing to compare; missing notes merely stay empty.
    remoteVersion_ = version.isString() ? version.toString() : QString();
    releaseNotes_ = notes.isString() ? notes.toString() : QString();
    if (remoteVersion_.isEmpty())
        return endCheck(failed);

    const QString platform = platformKey();
    ReleasePackage package;
    QString error;
    if (!pickPlatformPackage(manifest, platform, &package, &error)) {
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
        logWarn(QStringLiteral("Launcher manifest has invalid package URL: %1").arg(loggableUrl(package.url)));
        return endCheck(failed);
    }
    probePackage(url, false);
}

// Asks whether the package can be fetched without downloading it. The first try is a HEAD request;
// handleProbeReply calls again with rangedGet when the server does not support that.
void UpdateService::probePackage(const QUrl& url, bool rangedGet)
{
    const qint64 generation = checkGeneration_;
    QNetworkRequest request = makeRequest(url);
    QNetworkReply* reply = nullptr;
    if (rangedGet) {
        // Asks for the first byte only. A server that ignores the range answers 200 instead of
        // 206, and handleProbeReply accepts both.
        request.setRawHeader("Range", "bytes=0-0");
        reply = getFromUpdateServer(network_, request,
                                    boundsOf(UpdateServerDocument::PackageProbe, timings_.requestTimeoutMs));
        // Only the status matters: the transfer stops with the first byte of a good answer or of
        // an error page (which could be without end).
        connect(reply, &QNetworkReply::readyRead, this, [reply] {
            // abort() makes the reply finish with an error, which does no harm here:
            // handleProbeReply judges by the HTTP status, which has arrived before the body. The
            // isRunning test avoids aborting a finished reply.
            if (reply->isRunning())
                reply->abort();
        });
    } else {
        reply = headFromUpdateServer(
            network_, request, boundsOf(UpdateServerDocument::PackageProbe, timings_.requestTimeoutMs).deadlineMs);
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
    // Cleared before the fallback below, because probePackage registers its own reply in this
    // member. The old reply is deleted only later, so its status, address and error can still be
    // read.
    probeReply_ = nullptr;
    reply->deleteLater();
    // A reply stopped at its bounds is no answer of the server, whatever status came first.
    const int status = replyPastBounds(*reply) ? 0 : reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // 405 and 501 say that the method is refused, not that the package is missing. The fallback
    // runs once: a ranged GET with the same status goes on to the failure branch.
    if (!rangedGet && (status == 405 || status == 501)) {
        probePackage(reply->request().url(), true);
        return;
    }
    if (status >= 200 && status <= 299) {
        packageReachable_ = true;
        finishCheck();
        return;
    }
    packageReachable_ = false;
    installAfterCheck_ = false;
    checking_ = false;
    updateAvailable_ = false;
    // 404 and 410 mean that the package itself is gone. Anything else, including status 0 for no
    // answer, counts as a failed check, which handleConnectivityRestored may repeat.
    statusMessage_ = (status == 404 || status == 410) ? QStringLiteral("updatePackageMissing")
                                                     : QStringLiteral("updateCheckFailed");
    logWarn(QStringLiteral("Launcher package preflight failed: url=%1 http=%2 error=%3")
                .arg(loggableUrl(reply->request().url()))
                .arg(status)
                .arg(replyErrorForLog(*reply)));
    emit stateChanged();
    completeManualCheck();
}

// Reached only with a reachable package. Compares the versions, then picks one follow-up: install,
// silent download, ready notice or update notice.
void UpdateService::finishCheck()
{
    checking_ = false;
    // A negative result means the local version is older. An equal or older version on the server
    // counts as up to date.
    updateAvailable_ = compareVersions(localVersion_, remoteVersion_) < 0;
    statusMessage_ = updateAvailable_ ? QStringLiteral("updateAvailable") : QStringLiteral("updateUpToDate");
    // A failed job no longer matters once the launcher is up to date. The file is marked only if
    // it holds a readable record, so none is created for this.
    if (!updateAvailable_ && jobStatus_ == kFailed) {
        jobStatus_ = kCompleted;
        jobMessage_.clear();
        markJobFile(kCompleted, kAlreadyInstalled, true);
    }
    logInfo(QStringLiteral("Update check: release platform=%1 (running on %2) local=%3 remote=%4 available=%5")
                .arg(platformKey(), runningSystemName(), localVersion_, remoteVersion_,
                     updateAvailable_ ? QStringLiteral("yes") : QStringLiteral("no")));
    // Worked out before installAfterCheck_ is reset, so that the wish to install serves this check
    // only and does not leak into a later one.
    const bool installNow = installAfterCheck_ && updateAvailable_ && updaterAvailable_;
    installAfterCheck_ = false;
    emit stateChanged();
    if (!installNow) {
        if (updateAvailable_ && silentUpdateDownload_ && updaterAvailable_) {
            if (jobStatus_ == kReady) {
                announceReadyToInstall();
            } else if (!jobActive()) {
                // A newly confirmed update gets the full number of retries again.
                silentRetryCount_ = 0;
                startBackgroundDownload();
            }
        } else {
            // Also reached when nothing was found; announceUpdateFound then returns without a
            // notice.
            announceUpdateFound();
        }
    } else {
        // Queued, so that this check is completely over, manual result included, before the
        // updater starts. updateAvailable_ and packageReachable_ are both set by then, so
        // startUpdate need not check again.
        QMetaObject::invokeMethod(this, [this] { startUpdate(false); }, Qt::QueuedConnection);
    }
    completeManualCheck();
}

void UpdateService::completeManualCheck()
{
    if (!manualCheckPending_)
        return;
    // Cleared before the signal, so that a slot that asks for another check sets the flag anew and
    // gets its own answer.
    manualCheckPending_ = false;
    const bool clean = statusMessage_ == QLatin1String("updateAvailable")
        || statusMessage_ == QLatin1String("updateUpToDate");
    emit manualCheckCompleted(updateAvailable_, clean ? QString() : statusMessage_);
}

// Gives one notice per version, remembered in the settings across restarts. If the settings cannot
// be written the notice still goes out, and a later check may repeat it.
void UpdateService::announceUpdateFound()
{
    const QString version = remoteVersion_.trimmed();
    if (!updateAvailable_ || version.isEmpty())
        return;
    if (readSettings().value(QLatin1String("notifiedLauncherVersion")).toString() == remoteVersion_)
        return;
    QString error;
    if (!writeSettingsValues({{QStringLiteral("notifiedLauncherVersion"), remoteVersion_}}, &error))
        logWarn(QStringLiteral("Failed to persist launcher update notice: %1").arg(error));
    logInfo(QStringLiteral("Launcher update available: %1").arg(remoteVersion_));
    emit launcherUpdateFound(remoteVersion_);
}

// Units are powers of 1024, and only gigabytes keep a decimal: 5242880 gives "5 MB" and 1610612736
// gives "1.5 GB". Sizes below 1 show a dash, as unknown.
QString UpdateService::formatBytes(qlonglong bytes) const
{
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
