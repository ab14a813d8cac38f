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

namespace {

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

QString readUpdaterVersion(platform::VersionStampCache& cache, const QString& path)
{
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
    if (!timings_.clock)
        timings_.clock = [] { return QDateTime::currentMSecsSinceEpoch(); };
    manifestUrl_ = defaultLauncherManifestUrl();
    jobPollTimer_.setSingleShot(false);
    fireOnWholeSeconds(jobPollTimer_, timings_.jobPollIntervalMs);
    autoCheckTimer_.setInterval(timings_.autoCheckIntervalMs);
    deferredDownloadTimer_.setSingleShot(true);
    deferredDownloadTimer_.setInterval(timings_.deferredDownloadDelayMs);

    localVersion_ = QCoreApplication::applicationVersion();
    updaterAvailable_ = QFileInfo(updaterExePath()).isFile();
    loadSettings();
    initUpdateChannel();

    connect(&jobPollTimer_, &QTimer::timeout, this, &UpdateService::pollLauncherJob);
    connect(&autoCheckTimer_, &QTimer::timeout, this, &UpdateService::maybeAutoCheck);
    connect(&deferredDownloadTimer_, &QTimer::timeout, this, [this] {
        if (silentDownloadDeferred_)
            startBackgroundDownload();
    });

    // As refresh(), but the updater's version stamp is read on the first turn of the event loop:
    // nothing shows it before the window is up.
    refreshManifestUrl();
    pollLauncherJob();
    applyAutoCheckTimerRule();
    QMetaObject::invokeMethod(
        this,
        [this] {
            const bool wasAvailable = updaterAvailable_;
            refreshUpdater();
            applyAutoCheckTimerRule();
            if (updaterAvailable_ != wasAvailable || !updaterVersion_.isEmpty())
                emit stateChanged();
        },
        Qt::QueuedConnection);

    const QString marker = skipAutoUpdateMarkerPath();
    if (QFileInfo::exists(marker)) {
        QFile::remove(marker);
        logInfo(QStringLiteral("Skipping one-shot launcher auto-update (post-update guard)"));
    } else {
        QMetaObject::invokeMethod(this, &UpdateService::maybeAutoCheck, Qt::QueuedConnection);
    }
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
    if (bytesTotal_ <= 0)
        return 0.0;
    return std::clamp(double(bytesDownloaded_) / double(bytesTotal_), 0.0, 1.0);
}

bool UpdateService::downloadActive() const
{
    return isRunningStatus(jobStatus_);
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
    return isActiveStatus(jobStatus_);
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
    if (settings.contains(QLatin1String("autoUpdateLauncher")))
        autoUpdateLauncher_ = settingsSwitch(settings, "autoUpdateLauncher");
    if (settings.contains(QLatin1String("silentUpdateDownload")))
        silentUpdateDownload_ = settingsSwitch(settings, "silentUpdateDownload");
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
    silentRetryCount_ = 0;
    saveSwitches();
    emit silentUpdateDownloadChanged();
    if (!on) {
        silentDownloadDeferred_ = false;
        deferredDownloadTimer_.stop();
    } else if (updateAvailable_ && packageReachable_) {
        startBackgroundDownload();
    }
}

void UpdateService::setUpdateChannel(const QString& channel)
{
    const QString normalized = normalizeUpdateChannel(channel);
    if (normalized == updateChannel_)
        return;
    updateChannel_ = normalized;
    writeUpdateChannelSetting(updateChannel_);
    syncUpdateChannelToUpdaterConfig(QStringLiteral("stable"));
    refreshManifestUrl();
    statusMessage_ = testUpdateChannel() ? QStringLiteral("updateChannelSwitchedTest")
                                         : QStringLiteral("updateChannelSwitchedStable");
    emit updateChannelChanged();
    emit stateChanged();
    logInfo(QStringLiteral("Launcher update channel switched to %1 (product channels unchanged)").arg(updateChannel_));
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
