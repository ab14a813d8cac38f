#pragma once
// The launcher's one service for the products the update server offers: the product catalogue
// (server, cache, built-in), the installations it knows and the updater's state files kept in step
// with them, the rows of the product update list, and the job queries that QML and the launcher
// controller ask. Update checks, product operations, job tracking, the install queue and the
// update notices work on the same members.
#include "launcher/catalog/active_job_files.h"
#include "launcher/catalog/product_catalog_entry.h"
#include "launcher/catalog/product_update_list_model.h"
#include "launcher/catalog/product_update_row.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>

#include <cstdint>
#include <functional>
#include <optional>

class QNetworkReply;
class QUrl;

// One installation of a product as the service knows it.
struct LocalProductInstall {
    QString productId;
    QString installId;
    QString installPath; // normalised
    QString version;     // found on disk, else the registry's, else "unknown"
};

// One waiting entry of the install queue.
struct QueuedInstall {
    QString productId;
    QString installPath; // normalised
    // The pump asked for a check of the product because it had none that ended with an answer:
    // at its next turn the entry is started or answered, not checked again.
    bool recheckAsked = false;
};

// Failed silent pre-downloads in a row for one target version.
struct SilentFailure {
    QString version;
    int count = 0;
};

class ProductCatalogService : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool loading READ loading NOTIFY stateChanged)
    Q_PROPERTY(bool catalogLoaded READ catalogLoaded NOTIFY stateChanged)
    Q_PROPERTY(bool checking READ checking NOTIFY stateChanged)
    Q_PROPERTY(bool updaterAvailable READ updaterAvailable NOTIFY stateChanged)
    Q_PROPERTY(QString statusMessage READ statusMessage NOTIFY stateChanged)
    Q_PROPERTY(QString statusProducts READ statusProducts NOTIFY stateChanged)
    Q_PROPERTY(int jobRevision READ jobRevision NOTIFY stateChanged)
    Q_PROPERTY(int availableUpdateCount READ availableUpdateCount NOTIFY stateChanged)
    Q_PROPERTY(QStringList activeDownloadProductIds READ activeDownloadProductIds NOTIFY stateChanged)
    Q_PROPERTY(bool silentProductDownload READ silentProductDownload WRITE setSilentProductDownload NOTIFY
                   silentProductDownloadChanged)
    Q_PROPERTY(ProductUpdateListModel* products READ products CONSTANT)

public:
    explicit ProductCatalogService(QObject* parent = nullptr);
    // The operations the launcher controller calls are virtual, so that its tests can stand in
    // for the catalogue and its network checks.
    ~ProductCatalogService() override;

    bool loading() const { return loading_; }
    bool catalogLoaded() const { return catalogLoaded_; }
    bool checking() const { return checking_; }
    bool updaterAvailable() const { return updaterAvailable_; }
    QString statusMessage() const { return statusMessage_; }
    // The products that statusMessage speaks of, by display name and joined by ", "; empty when
    // it speaks of none in particular (or of the whole catalogue).
    QString statusProducts() const { return statusMessage_ == statusProductsKey_ ? statusProducts_ : QString(); }
    int jobRevision() const { return jobRevision_; }
    int availableUpdateCount() const;
    QStringList activeDownloadProductIds() const;
    bool silentProductDownload() const { return silentProductDownload_; }
    void setSilentProductDownload(bool on);
    ProductUpdateListModel* products() { return &productModel_; }
    // The catalogue URL in use.
    QString catalogUrl() const { return catalogUrl_; }

    Q_INVOKABLE virtual void refresh();
    Q_INVOKABLE virtual void syncInstallState();
    Q_INVOKABLE void checkForUpdates();
    Q_INVOKABLE void checkForUpdatesForProduct(const QString& productId);
    Q_INVOKABLE bool isCheckingForProduct(const QString& productId) const;
    Q_INVOKABLE virtual void installProduct(const QString& productId, const QString& installPath = QString());
    Q_INVOKABLE void installAvailableUpdates();
    Q_INVOKABLE void migrateProductRuntime(const QString& productId, const QString& installPath = QString());
    Q_INVOKABLE void switchProductChannel(const QString& productId, const QString& channelId,
                                          const QString& installPath = QString());
    Q_INVOKABLE virtual void uninstallProduct(const QString& productId, const QString& installPath = QString());
    Q_INVOKABLE QString rollbackVersionForProduct(const QString& productId, const QString& installPath = QString());
    Q_INVOKABLE void rollbackProduct(const QString& productId, const QString& installPath = QString());
    Q_INVOKABLE void pauseProductDownload(const QString& productId, const QString& installPath = QString());
    Q_INVOKABLE void resumeProductDownload(const QString& productId, const QString& installPath = QString());
    Q_INVOKABLE void cancelProductDownload(const QString& productId, const QString& installPath = QString());
    Q_INVOKABLE void cancelAllActiveDownloads();
    Q_INVOKABLE void pollDownloadJobs();
    Q_INVOKABLE bool hasRunningDownload() const;
    Q_INVOKABLE int installQueueTotal() const;
    Q_INVOKABLE int installQueuePositionForProduct(const QString& productId, const QString& installPath = QString()) const;
    Q_INVOKABLE void pumpDownloadQueue();
    Q_INVOKABLE virtual bool isUpdateAvailable(const QString& productId, const QString& installPath = QString()) const;
    Q_INVOKABLE bool isInstallAvailable(const QString& productId) const;
    Q_INVOKABLE virtual bool hasInstallablePackage(const QString& productId) const;
    Q_INVOKABLE virtual bool isDownloadActiveForProduct(const QString& productId,
                                                        const QString& installPath = QString()) const;
    Q_INVOKABLE bool isQueuedForInstall(const QString& productId, const QString& installPath = QString()) const;
    Q_INVOKABLE double downloadProgressForProduct(const QString& productId, const QString& installPath = QString()) const;
    Q_INVOKABLE int downloadSpeedKbpsForProduct(const QString& productId, const QString& installPath = QString()) const;
    Q_INVOKABLE QVariantMap downloadDetailForProduct(const QString& productId,
                                                     const QString& installPath = QString()) const;
    Q_INVOKABLE virtual QString jobStatusKeyForProduct(const QString& productId,
                                                       const QString& installPath = QString()) const;
    Q_INVOKABLE QString remoteVersionForProduct(const QString& productId) const;
    Q_INVOKABLE QString packageSizeTextForProduct(const QString& productId) const;
    Q_INVOKABLE ProductCatalogEntry catalogEntryFor(const QString& productId) const;

    // While a round lives, the job questions (isDownloadActiveForProduct, jobStatusKeyForProduct)
    // share one reading of the job files: a poll tick that asks them for every installation lists
    // the folder once. The round starts from a fresh reading, a job file the launcher writes or
    // removes meanwhile is read again, and the round's end drops the reading. Questions outside
    // a round (the cards' bindings) share one reading per pass of the event loop. Rounds nest.
    class JobQuestionRound {
    public:
        explicit JobQuestionRound(const ProductCatalogService* service);
        ~JobQuestionRound();
        JobQuestionRound(const JobQuestionRound&) = delete;
        JobQuestionRound& operator=(const JobQuestionRound&) = delete;

    private:
        const ProductCatalogService* service_;
    };

    // For the launcher controller and the start-up.
    virtual QList<ProductCatalogEntry> catalogEntries() const;
    virtual void setInstalledVersion(const QString& productId, const QString& version, const QString& installPath);
    void setLauncherUpdateBusyCheck(std::function<bool()> check);

    // The folders that an install or update job fills now or is about to fill: jobs that run
    // (uninstalls aside), updater starts in their launch grace and waiting queue entries; each
    // folder once, in the order of its job key. The applications page shows a copy being
    // installed into a folder of its own from these before the copy has a card.
    QList<ProductInstallRequest> installJobFolders() const;
    // Why the job of the product and folder failed, as a translation key (installFailureKey of
    // the job's message).
    QString installFailureKeyForProduct(const QString& productId, const QString& installPath) const;

    // The installations known to the service (for the launcher's own checks and tests).
    const QList<LocalProductInstall>& localInstalls() const { return localInstalls_; }
    // The product's default installation folder under the install root.
    static QString defaultProductInstallDir(const QString& productId);
    // "—" below one byte, else B, KB, MB (rounded) or GB (one decimal).
    static QString formatByteSize(int64_t bytes);

signals:
    void stateChanged();
    void silentProductDownloadChanged();
    void productUpdatesFound(const QStringList& names, const QStringList& versions);
    void productUpdatesInstalled(const QStringList& names, const QStringList& versions);
    void manualCheckCompleted(bool updatesAvailable, const QString& errorKey);
    void installFinished(const QString& productId, bool success, const QString& installedVersion,
                         const QString& installPath);
    void installFinished(const QString& productId, bool success, const QString& installedVersion);

protected:
    // The status key a request ended with (a stand-in for the service answers through it too).
    void setStatusMessage(const QString& key) { statusMessage_ = key; }
    // Stores what an update check found for a product and shows it in the rows.
    void setProductCheckState(const QString& productId, const ProductCheckState& state);

    // ---- Product operations and update notices (product_catalog_operations.cpp,
    // product_catalog_notices.cpp) ----
    // Run at the end of every update check, in this order.
    void startSilentPreDownload();
    void announceFoundUpdates();
    void showInstalledUpdateNotices();
    // The product application's notice files, from the rows of a rebuild.
    void writeProductUpdateNotices(const QList<ProductUpdateRow>& rows);
    // Sets one row's job state as an update check decided it (until the next rebuild).
    void storeJobState(const ProductUpdateRow& row);
    // Sets a product's channel list as a channels.json reply would.
    void storeProductChannels(const QString& productId, const QList<ProductChannel>& channels);

private:
    // The updater's path when it can be run; otherwise reports "updateNoUpdater" and gives "".
    QString runnableUpdaterOrReport(const QString& operation);
    // A folder handed to the updater and written into log lines: control characters would forge
    // further lines or arguments, so such a folder is refused.
    static bool usableFolder(const QString& folder);
    // Starts the updater detached in the install root; false when it cannot be started.
    static bool spawnUpdater(const QString& program, const QStringList& arguments);
    // The launcher's marker in a job file: its own keys set, the others kept.
    void writeJobMarker(const QString& productId, const QString& installPath, const QString& status,
                        const QString& message, bool queuedAt);
    // Marker, launch grace, queued state and the updater's start of a job followed like an
    // install; false (grace withdrawn) when the updater cannot be started.
    bool startFollowedJob(const QString& productId, const QString& installPath, const QString& program,
                          const QStringList& arguments, const QString& operation);
    // Updates on offer that no job, start or queue entry holds, in install order; `accept` may
    // refuse more.
    QList<ProductInstallRequest> offeredUpdates(
        const std::function<bool(const QString& jobKey, const ProductUpdateRow& row)>& accept) const;
    void withdrawLaunchGrace(const QString& jobKey);
    // A rollback writes no job file: its updater run is followed until it ends, and then the
    // installed states are read again and the end is told (the bundle is gone once restored).
    struct RollbackRun {
        QString productId;
        QString folder;
        qint64 pid = 0;
        unsigned long long startTime = 0;
    };
    void followRollbacks();
    // The waiting entries of the silent pre-download are taken back when the setting turns off.
    void withdrawSilentQueueEntries();
    // ---- end of product operations and update notices ----

private:
    // Catalogue.
    void resolveCatalogUrl();
    void fetchCatalog();
    void handleCatalogReply(QNetworkReply* reply);
    bool readCatalogCache(QJsonObject* document) const;
    void writeCatalogCache(const QJsonObject& document) const;
    bool applyCatalogJson(const QJsonObject& document);

    // Update checks: channel list, latest release, release manifest, package probe.
    // `fetchChannels` false: a check again of products whose channel list has just arrived.
    void startProductCheck(const QStringList& productIds, bool fetchChannels = true);
    QString productChannelsUrl(const QString& productId) const;
    // The latest.json the product's check asks: that of its installed channel as the channel list
    // names it, else the server's default path for the channel.
    QString latestReleaseUrl(const QString& productId, QString* channelId = nullptr) const;
    QString latestReleaseUrlOfChannel(const QString& productId, const QString& channelId) const;
    // A copy on another channel than the product's check is checked on its own channel: the
    // latest release of that channel, its manifest and a probe of its package, in the same check.
    void requestCopyChannelReleases(const QString& productId, const QString& checkedChannel);
    void requestChannelRelease(const QString& productId, const QString& channelId, const QUrl& url, int step);
    void finishChannelCheck(const QString& key, const ProductCheckState& state);
    // The check result a row of an installation shows: that of its own channel.
    ProductCheckState checkStateOfRow(const ProductUpdateRow& row, const ProductCheckState& productCheck) const;
    // The check result an operation on the folder goes by: a known installation's, that of its own
    // channel; a new folder's, that of the channel it is installed from (newInstallChannel).
    ProductCheckState checkStateOfFolder(const QString& productId, const QString& folder) const;
    // The channel an install into a folder that holds no installation of the product comes from:
    // the folder's own, else the product's default; when the channel list no longer names it, the
    // list's default channel. Empty when the list names neither.
    QString newInstallChannel(const QString& productId, const QString& folder) const;
    // An install request that does not start: the status line names the product and the reason.
    void refuseInstall(const QString& productId, const QString& jobKey, const QString& statusKey, bool fromQueue);
    // The product's channel list is unknown, or names the channel.
    bool isListedChannel(const QString& productId, const QString& channelId) const;
    // The latest.json the product or a copy on `channelId` is checked at; empty when the product's
    // channel list is known and no longer names that channel (nothing there to ask).
    QString listedChannelLatestUrl(const QString& productId, const QString& channelId) const;
    // A channel list that arrives during or after a check that asked another latest.json (one of
    // an earlier server, say, that failed) has the product checked again with the list's address.
    void recheckWithChannelList(const QString& productId);
    // The check of the product, or of one of its copies' channels, asked another latest.json than
    // the channel list now names.
    bool checkAskedAnotherAddress(const QString& productId) const;
    bool anyCopyChannelChecking(const QString& productId) const;
    void fetchProductChannels(const QString& productId);
    void applyProductChannels(const QString& productId, const QJsonObject& document);
    // Of the installation in `installDir`; without one, of the product's own state.
    void readInstalledChannel(const QString& productId, QString* installedChannelId,
                              QString* requestedChannelId = nullptr, uint64_t* releaseSequence = nullptr,
                              const QString& installDir = QString()) const;
    void requestLatestRelease(const QString& productId);
    void onLatestReply(QNetworkReply* reply, const QString& productId, uint64_t generation);
    void onManifestReply(QNetworkReply* reply, const QString& productId, uint64_t generation);
    void handleReleaseManifest(const QString& productId, bool haveManifest, const QJsonObject& manifest,
                               bool notFound);
    void probePackage(const QString& productId, const QUrl& url, bool rangedGet);
    void onProbeFinished(QNetworkReply* reply, const QString& productId, bool rangedGet, uint64_t generation);
    void finishProductCheck(const QString& productId);
    void finishUpdateCheck();

    // Installed-state view.
    void loadLocalInstalls();
    void syncInstalledStates();
    void syncInstalledState(const QString& productId);
    // A finished job file of the folder that names another version than the folder holds is
    // brought in line with it.
    void refreshFinishedJobVersion(const QString& productId, const QString& folder, const QString& version);
    QString diskVersionOfInstall(const QString& folder) const;
    void readInstalledRuntimeId(const QString& productId);

    // Rows.
    void rebuildProductRows();
    void buildProductRow(ProductUpdateRow& row, const ProductCheckState& check,
                         const QHash<QString, ProductUpdateRow>& previous, QHash<QString, ProductUpdateRow>& next,
                         QList<ProductUpdateRow>& rows) const;
    void applyCheckState(ProductUpdateRow& row, const ProductCheckState& check) const;
    void fillRowChannels(ProductUpdateRow& row) const;
    void applyQueuePositions(QList<ProductUpdateRow>& rows) const;
    ProductUpdateRow defaultJobState(const ProductCatalogEntry& entry) const;

    // Jobs.
    struct FinishedJob {
        QString productId;
        bool success = false;
        QString installedVersion;
        QString installPath;
    };
    void loadProductJobs();
    // A silent run that ended without installing counts against the release it was queued for.
    void countSilentFailure(const QString& key, const ProductUpdateRow& state);
    void onJobPollTick();
    void updateJobPollTimer();
    ProductUpdateRow jobStateFor(const QString& productId, const QString& installPath) const;
    ProductUpdateRow jobStateOrIdle(const QString& jobKey) const;
    bool isLaunchGracePending(const QString& jobKey) const;
    // The active status of a recently written job file of the product and folder; empty when none.
    QString freshActiveJobFileStatus(const QString& productId, const QString& installPath) const;
    // The active job files: the reading of the current round, else of this pass of the event loop.
    QList<ActiveJobFile> activeJobFiles() const;
    // The launcher wrote or removed a job file: a round's reading no longer holds.
    void forgetActiveJobFiles();
    // normalizeInstallPath of an installation folder, resolved once and kept until the
    // installations change (loadLocalInstalls); the job questions ask it for every installation
    // on every tick.
    QString installPathKey(const QString& path) const;
    // productJobKey through installPathKey.
    QString installJobKey(const QString& productId, const QString& path) const;
    void markJobQueued(const QString& productId, const QString& installPath);
    // The folder holds a known installation of the product. A job into another folder installs a
    // new copy: its row is not installed (no version to show or to update from) until it lands.
    bool isKnownInstallFolder(const QString& productId, const QString& folder) const;
    bool installSlotTakenByOther(const QString& productId, const QString& installPath) const;
    bool installSlotBusy() const;
    // The folder a job control acts on: the given one, or for none the product's one active job.
    QString controlFolder(const QString& productId, const QString& installPath) const;
    void setJobControl(const QString& productId, const QString& installPath, const QString& status,
                       const QString& message);
    void cancelJob(const QString& productId, const QString& installPath);
    void queueInstalledUpdateNotice(const QString& productId, const QString& displayName, const QString& version);

    // Install queue.
    void enqueueInstall(const QString& productId, const QString& installPath);
    void writeQueuedJobMarker(const QString& productId, const QString& installPath);
    void beginLaunchGrace(const QString& productId, const QString& installPath);
    // The channel options for a run on the installation in `installDir`.
    QStringList productChannelArguments(const QString& productId, bool omitChannel, const QString& channelOverride,
                                        const QString& installDir) const;
    QHash<QString, int> installQueueOrder(int* total) const;
    bool launcherUpdateBusy() const;

    QNetworkAccessManager networkManager_;
    QTimer jobPollTimer_;
    QTimer installedNoticeTimer_;
    QTimer rollbackWatch_;
    QList<RollbackRun> rollbackRuns_;
    QHash<QString, QString> pendingInstalledVersions_;
    QHash<QString, QString> pendingInstalledNames_;
    QHash<QString, QString> jobStartVersions_;
    QPointer<QNetworkReply> catalogReply_;
    QHash<QString, QNetworkReply*> checkReplies_;
    QHash<QString, QNetworkReply*> probeReplies_;
    QHash<QString, QNetworkReply*> channelsReplies_;
    bool loading_ = false;
    bool catalogLoaded_ = false;
    bool checking_ = false;
    bool updaterAvailable_ = false;
    QString statusMessage_;
    QString statusProducts_;
    QString statusProductsKey_; // the message the names belong to
    // The result of an operation that stood when the running check started: the check shows its
    // progress meanwhile, and a check with nothing to say leaves that result standing.
    QString resultBeforeCheck_;
    QString catalogUrl_;
    int jobRevision_ = 0;
    QList<ProductCatalogEntry> catalog_;
    QList<LocalProductInstall> localInstalls_;
    QHash<QString, ProductCheckState> checkStates_;
    QHash<QString, ProductUpdateRow> jobStates_;
    QHash<QString, QString> runtimeIdByProduct_;
    QHash<QString, QList<ProductChannel>> productChannels_;
    QHash<QString, QString> defaultChannelIds_;
    // The message of each key's last failed job: its row may be gone once the failure is told.
    QHash<QString, QString> failureMessages_;
    QHash<QString, qint64> launchGraceUntil_;
    QHash<QString, qint64> launchStartedAt_;
    QList<QueuedInstall> installQueue_;
    bool queuePumping_ = false;
    bool insideInstallProduct_ = false;
    bool installFromQueue_ = false;
    // The message of a waiting install that was refused at its turn; the starts of the installs
    // queued behind it do not replace it.
    QString queueRefusal_;
    QHash<QString, SilentFailure> silentFailures_;
    // The installs the silent pre-download queued, each with the release it was queued for: a
    // failure counts against that release, not against the version a job file carries.
    QHash<QString, QString> silentJobKeys_;
    bool noticeBatchActive_ = false;
    ProductUpdateListModel productModel_;
    int pendingCheckCount_ = 0;
    uint64_t checkGeneration_ = 0;
    // The generation of the check each product was last started by: only its replies count.
    QHash<QString, uint64_t> productCheckGenerations_;
    bool manualCheckPending_ = false;
    QStringList checkProductIds_;
    // The latest.json each product's check asked (by "<productId>|<channelId>" for a copy's channel
    // checked beside it); the products checked again after their
    // channel list came (one such check per check the user or the timer started).
    QHash<QString, QString> latestUrlAsked_;
    QSet<QString> channelRechecks_;
    // Results and replies of the checks of copies on other channels, by "<productId>|<channelId>".
    QHash<QString, ProductCheckState> copyChannelChecks_;
    QHash<QString, QNetworkReply*> copyChannelReplies_;
    bool silentProductDownload_ = true;
    QHash<QString, QByteArray> lastNoticeContent_;
    std::function<bool()> launcherUpdateBusyCheck_;
    // Caches of the job questions (see JobQuestionRound and installPathKey).
    mutable int jobQuestionRounds_ = 0;
    mutable bool readingDropPosted_ = false;
    mutable std::optional<QList<ActiveJobFile>> activeJobFiles_;
    mutable QHash<QString, QString> installPathKeys_;
};
