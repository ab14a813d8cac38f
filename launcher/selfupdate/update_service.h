#pragma once
// The launcher's self-update service. It reads the launcher manifest of the chosen channel, decides
// whether a newer launcher exists, and hands the download and the installation to the updater,
// whose progress it follows through download.job.json. It never installs anything itself. Every
// state and error reaches QML as a translation key.
#include "launcher/selfupdate/update_timings.h"
#include "platform/job_file_stamp.h"
#include "platform/process.h"
#include "platform/version_stamp_cache.h"

#include <QNetworkAccessManager>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <optional>

class QNetworkReply;
class QNetworkRequest;
class QUrl;

class UpdateService : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool checking READ checking NOTIFY stateChanged)
    Q_PROPERTY(bool updateAvailable READ updateAvailable NOTIFY stateChanged)
    Q_PROPERTY(QString localVersion READ localVersion NOTIFY stateChanged)
    Q_PROPERTY(QString remoteVersion READ remoteVersion NOTIFY stateChanged)
    Q_PROPERTY(QString updaterVersion READ updaterVersion NOTIFY stateChanged)
    Q_PROPERTY(QString packageSizeText READ packageSizeText NOTIFY stateChanged)
    Q_PROPERTY(QString releaseNotes READ releaseNotes NOTIFY stateChanged)
    Q_PROPERTY(QString jobStatus READ jobStatus NOTIFY stateChanged)
    Q_PROPERTY(QString jobMessage READ jobMessage NOTIFY stateChanged)
    Q_PROPERTY(qlonglong bytesDownloaded READ bytesDownloaded NOTIFY stateChanged)
    Q_PROPERTY(qlonglong bytesTotal READ bytesTotal NOTIFY stateChanged)
    Q_PROPERTY(double progress READ progress NOTIFY stateChanged)
    Q_PROPERTY(int speedKbps READ speedKbps NOTIFY stateChanged)
    Q_PROPERTY(bool downloadActive READ downloadActive NOTIFY stateChanged)
    Q_PROPERTY(bool updateReadyToInstall READ updateReadyToInstall NOTIFY stateChanged)
    Q_PROPERTY(bool updaterAvailable READ updaterAvailable NOTIFY stateChanged)
    Q_PROPERTY(bool autoUpdateLauncher READ autoUpdateLauncher WRITE setAutoUpdateLauncher NOTIFY
                   autoUpdateLauncherChanged)
    Q_PROPERTY(bool silentUpdateDownload READ silentUpdateDownload WRITE setSilentUpdateDownload NOTIFY
                   silentUpdateDownloadChanged)
    Q_PROPERTY(QString updateChannel READ updateChannel WRITE setUpdateChannel NOTIFY updateChannelChanged)
    Q_PROPERTY(bool testUpdateChannel READ testUpdateChannel NOTIFY updateChannelChanged)
    Q_PROPERTY(QString statusMessage READ statusMessage NOTIFY stateChanged)

public:
    explicit UpdateService(QObject* parent = nullptr, UpdateTimings timings = UpdateTimings());
    ~UpdateService() override;

    bool checking() const { return checking_; }
    bool updateAvailable() const { return updateAvailable_; }
    QString localVersion() const { return localVersion_; }
    QString remoteVersion() const { return remoteVersion_; }
    QString updaterVersion() const { return updaterVersion_; }
    QString packageSizeText() const { return packageSizeText_; }
    QString releaseNotes() const { return releaseNotes_; }
    QString jobStatus() const { return jobStatus_; }
    QString jobMessage() const { return jobMessage_; }
    qlonglong bytesDownloaded() const { return bytesDownloaded_; }
    qlonglong bytesTotal() const { return bytesTotal_; }
    double progress() const;
    int speedKbps() const { return speedKbps_; }
    bool downloadActive() const;
    bool updateReadyToInstall() const;
    bool updaterAvailable() const { return updaterAvailable_; }
    bool autoUpdateLauncher() const { return autoUpdateLauncher_; }
    bool silentUpdateDownload() const { return silentUpdateDownload_; }
    QString updateChannel() const { return updateChannel_; }
    bool testUpdateChannel() const;
    QString statusMessage() const { return statusMessage_; }
    bool packageReachable() const { return packageReachable_; }
    QString manifestUrl() const { return manifestUrl_; }

    void setAutoUpdateLauncher(bool on);
    void setSilentUpdateDownload(bool on);
    void setUpdateChannel(const QString& channel);

    Q_INVOKABLE void refresh();
    Q_INVOKABLE void checkForUpdates();
    Q_INVOKABLE void startBackgroundDownload();
    Q_INVOKABLE void startUpdate(bool quietUi = false);
    Q_INVOKABLE void cancelUpdate();
    Q_INVOKABLE void maybeAutoCheck();
    Q_INVOKABLE QString formatBytes(qlonglong bytes) const;
    Q_INVOKABLE QString jobStatusKey() const;
    Q_INVOKABLE bool backgroundDownloadInFlight() const;

    // The main function's wiring.
    void setProductBusyCheck(std::function<bool()> check);
    void resumeDeferredSilentDownload();
    void handleConnectivityRestored();

signals:
    void stateChanged();
    void autoUpdateLauncherChanged();
    void silentUpdateDownloadChanged();
    void updateChannelChanged();
    void launcherUpdateFound(const QString& version);
    void launcherUpdateReadyToInstall(const QString& version);
    void launcherUpdateInstalled(const QString& version);
    void manualCheckCompleted(bool updatesAvailable, const QString& errorKey);

private:
    void loadSettings();
    void saveSwitches();
    void initUpdateChannel();
    void refreshManifestUrl();
    void refreshUpdater();
    void applyAutoCheckTimerRule();
    void applyPollTimerRule();
    bool jobActive() const;

    QNetworkRequest makeRequest(const QUrl& url) const;
    void startCheck(bool installWhenFound);
    void dropReply(QNetworkReply*& reply);
    void handleManifestReply(QNetworkReply* reply, bool ok);
    void endCheck(const QString& key);
    void probePackage(const QUrl& url, bool rangedGet);
    void handleProbeReply(QNetworkReply* reply, bool rangedGet);
    void finishCheck();
    void completeManualCheck();
    void announceUpdateFound();

    void pollLauncherJob();
    void announceReadyToInstall();
    void announceInstalled(const QString& version);
    void handleSilentDownloadFailure();
    void retrySilentDownload();
    void markJobFile(const QString& status, const QString& message, bool onlyWhenRead);
    bool startUpdater(const QStringList& arguments);
    bool startedUpdaterStillToReport() const;
    // A running status read from the job file is backed by an updater: the one started here still
    // runs, some updater holds the download claim, or a "queued" record is still young.
    bool runningJobBacked(const QString& status, const QString& jobFile) const;
    void scheduleOnce(int delayMs, std::function<void()> run);

    UpdateTimings timings_;
    QNetworkAccessManager network_;
    QTimer jobPollTimer_;
    QTimer autoCheckTimer_;
    QTimer deferredDownloadTimer_;
    std::function<bool()> productBusyCheck_;
    bool silentDownloadDeferred_ = false;
    QNetworkReply* manifestReply_ = nullptr;
    QNetworkReply* probeReply_ = nullptr;
    bool checking_ = false;
    bool updateAvailable_ = false;
    QString localVersion_;
    QString remoteVersion_;
    QString updaterVersion_;
    platform::VersionStampCache updaterStamp_; // Updates page visits read the file only when it changed
    QString packageSizeText_;
    QString releaseNotes_;
    QString jobStatus_ = QStringLiteral("idle");
    QString jobMessage_;
    qint64 bytesDownloaded_ = 0;
    qint64 bytesTotal_ = 0;
    int speedKbps_ = 0;
    bool updaterAvailable_ = false;
    bool packageReachable_ = false;
    bool autoUpdateLauncher_ = true;
    bool silentUpdateDownload_ = true;
    bool jobEventsArmed_ = false;
    bool manualCheckPending_ = false;
    int silentRetryCount_ = 0;
    qint64 lastBackgroundStartMs_ = 0;
    QString notifiedReadyLauncherVersion_;
    QString acknowledgedInstalledVersion_;
    bool installAfterCheck_ = false;
    qint64 checkGeneration_ = 0;
    QString updateChannel_ = QStringLiteral("stable");
    QString statusMessage_;
    QString manifestUrl_;
    // After a start of the updater the job file may still hold a final status of an earlier run;
    // the job is in flight until a status written after the start is read, or the started updater
    // has ended without writing one.
    bool awaitingFreshStatus_ = false;
    std::optional<platform::JobFileStamp> jobStampAtStart_;
    platform::ProcessIdentity startedUpdater_;
    // From the start of an updater until its result is read: a final status ("ready", "completed",
    // "failed", "cancelled") is its result only once it has ended (it writes that status last), so
    // one that another process writes meanwhile is not taken for it; and its failure is shown as
    // a failure, never turned into "already installed" by a version an earlier run left.
    bool followingStartedRun_ = false;
    // A running status that no updater backs was reported once.
    QString unbackedStatusLogged_;
};
