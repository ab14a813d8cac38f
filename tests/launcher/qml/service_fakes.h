#pragma once
// C++ stand-ins for the launcher services that QML tests use in place of the real ones. Each
// fake keeps the QML surface of its service (same names, kinds and argument counts; a
// conformance test compares them with the real classes) and records every action call in a log.
// Written in C++ rather than QML so that a binding that forgets to read a revision property is
// not rescued by a hidden dependency of a QML function on its own property.
//
// Tests drive a fake through the members of FakeService: set a property (its notify signal is
// emitted), give a method a canned result, read and clear the call log. These members are not
// part of any service's surface.
#include "launcher/catalog/product_update_list_model.h"
#include "launcher/news/news_list_model.h"

#include <QHash>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

class FakeService : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Calls in order, each as "name(arg, arg)".
    Q_INVOKABLE QStringList calls() const { return calls_; }
    Q_INVOKABLE int callCount(const QString& name) const;
    Q_INVOKABLE void clearCalls() { calls_.clear(); }
    // Sets a property of the fake's surface and emits its notify signal.
    Q_INVOKABLE void setValue(const QString& property, const QVariant& value);
    // The result a method gives from now on (an invalid value restores the default); "name" for
    // every call, "name(arg)" for calls with that argument only.
    Q_INVOKABLE void setResult(const QString& method, const QVariant& value);
    Q_INVOKABLE void clearResults() { results_.clear(); }
    // Replaces the rows of the fake's list model (the product update list, the news feed) with
    // rows built from these maps; keys are the row's field names. Nothing for a fake without one.
    Q_INVOKABLE void setRows(const QVariantList& rows) { applyRows(rows); }
    // What the real service does inside a call, before the call returns: every later call of
    // `method` replaces the rows (a job that starts turns a row into another), or emits `signal`
    // with these arguments (the next request raised while the caller still handles this one).
    Q_INVOKABLE void setRowsOnCall(const QString& method, const QVariantList& rows);
    Q_INVOKABLE void raiseOnCall(const QString& method, const QString& signal, const QVariantList& args = {});
    Q_INVOKABLE void clearOnCall();

protected:
    virtual void applyRows(const QVariantList& rows) { Q_UNUSED(rows); }
    // Actions and queries alike (a query called more often than meant shows in the log).
    void record(const QString& name, const QVariantList& args = {}) const;
    QVariant value(const QString& property) const { return values_.value(property); }
    // Stores a value; true when it changed.
    bool store(const QString& property, const QVariant& value);
    QVariant result(const QString& method, const QVariant& fallback) const;
    QVariant result(const QString& method, const QString& argument, const QVariant& fallback) const;
    // The result for a call with several arguments: "name(a, b)" for exactly those arguments,
    // else "name(a)" for the first one, else "name", else the fallback.
    QVariant resultFor(const QString& method, const QStringList& arguments, const QVariant& fallback) const;

private:
    // Runs what a test set to happen inside a call of `name`.
    void actOnCall(const QString& name);

    mutable QStringList calls_;
    QVariantMap values_;
    QVariantMap results_;
    QHash<QString, QVariantList> rowsOnCall_;
    QHash<QString, QPair<QString, QVariantList>> signalOnCall_;
};

// LauncherController as the window and the shared components use it. The asset URLs come from
// the launcher's real asset look-ups unless a test sets a result.
class FakeLauncherController : public FakeService {
    Q_OBJECT
    Q_PROPERTY(QString currentPage READ currentPage WRITE setCurrentPage NOTIFY currentPageChanged)
    Q_PROPERTY(int installsRevision READ installsRevision NOTIFY stateChanged)
    Q_PROPERTY(QString version READ version CONSTANT)
    Q_PROPERTY(QString basePath READ basePath NOTIFY stateChanged)
    Q_PROPERTY(QString statusMessage READ statusMessage NOTIFY stateChanged)
    Q_PROPERTY(QStringList statusArguments READ statusArguments NOTIFY stateChanged)
    Q_PROPERTY(QStringList runningProductIds READ runningProductIds NOTIFY stateChanged)

public:
    explicit FakeLauncherController(QObject* parent = nullptr);

    QString currentPage() const { return value("currentPage").toString(); }
    void setCurrentPage(const QString& page);
    int installsRevision() const { return value("installsRevision").toInt(); }
    QString version() const { return QStringLiteral("1.0.1.95"); }
    QString basePath() const { return value("basePath").toString(); }
    QString statusMessage() const { return value("statusMessage").toString(); }
    QStringList statusArguments() const { return value("statusArguments").toStringList(); }
    QStringList runningProductIds() const { return value("runningProductIds").toStringList(); }

    Q_INVOKABLE void navigateTo(const QString& page);
    Q_INVOKABLE void refresh();
    Q_INVOKABLE void launchSelectedApp();
    Q_INVOKABLE bool shouldQuitForUpdate() const;
    Q_INVOKABLE void openUserManual(const QString& language);
    Q_INVOKABLE void confirmProductClose();
    Q_INVOKABLE void cancelProductClose();
    Q_INVOKABLE void confirmForceProductClose();
    Q_INVOKABLE void cancelForceProductClose();
    Q_INVOKABLE QString iconUrl(const QString& iconKey) const;
    Q_INVOKABLE QString brandLogoUrl() const;
    Q_INVOKABLE QString applicationIconUrl() const;
    Q_INVOKABLE QString launcherAssetUrl(const QString& relativeAssetPath) const;
    Q_INVOKABLE QString productPortraitUrl(const QString& productId) const;
    Q_INVOKABLE QString flagUrl(const QString& languageCode) const;
    // Updates page: the launcher's own list of coming-soon products unless a test sets a result.
    Q_INVOKABLE bool isComingSoonProduct(const QString& productId) const;

    // Applications page, product cards and installation dialogs.
    Q_INVOKABLE QVariantList applicationCards() const;
    Q_INVOKABLE QString versionForInstall(const QString& installId, const QString& installPath) const;
    Q_INVOKABLE bool isInstallRunningById(const QString& installId) const;
    Q_INVOKABLE bool isProductRunning(const QString& productId) const;
    Q_INVOKABLE bool canLaunchInstall(const QString& installId) const;
    Q_INVOKABLE bool canLaunchProduct(const QString& productId) const;
    Q_INVOKABLE void launchById(const QString& installId);
    Q_INVOKABLE void launchForProduct(const QString& productId);
    Q_INVOKABLE void requestUninstallProduct(const QString& productId, const QString& installPath,
                                             const QString& installId);
    Q_INVOKABLE QString beginProductInstall(const QString& productId, const QString& installPath);
    Q_INVOKABLE QVariantList installableProducts() const;
    Q_INVOKABLE QString suggestInstallFolderName(const QString& productId) const;
    Q_INVOKABLE QString addProductInstance(const QString& productId, const QString& folderName);

signals:
    void stateChanged();
    void currentPageChanged();
    void errorOccurred(const QString& message);
    void productCloseConfirmationRequested(const QString& productName, const QString& reason);
    void forceProductCloseConfirmationRequested(const QString& productName);
    void productCloseCompleted();
};

class FakeProductCatalogService : public FakeService {
    Q_OBJECT
    Q_PROPERTY(int jobRevision READ jobRevision NOTIFY stateChanged)
    Q_PROPERTY(QStringList activeDownloadProductIds READ activeDownloadProductIds NOTIFY stateChanged)
    Q_PROPERTY(int availableUpdateCount READ availableUpdateCount NOTIFY stateChanged)
    Q_PROPERTY(bool checking READ checking NOTIFY stateChanged)
    Q_PROPERTY(bool updaterAvailable READ updaterAvailable NOTIFY stateChanged)
    Q_PROPERTY(bool silentProductDownload READ silentProductDownload WRITE setSilentProductDownload NOTIFY
                   silentProductDownloadChanged)
    // Updates page
    Q_PROPERTY(ProductUpdateListModel* products READ products CONSTANT)
    Q_PROPERTY(QString statusMessage READ statusMessage NOTIFY stateChanged)
    Q_PROPERTY(QString statusProducts READ statusProducts NOTIFY stateChanged)

public:
    explicit FakeProductCatalogService(QObject* parent = nullptr);

    // Updates page: the real list model, filled by setRows() with ProductUpdateRow fields
    // ("status" is the job file's status; "channels" a list of channel maps).
    ProductUpdateListModel* products() { return &products_; }
    QString statusMessage() const { return value("statusMessage").toString(); }
    QString statusProducts() const { return value("statusProducts").toString(); }
    Q_INVOKABLE void syncInstallState();
    Q_INVOKABLE void checkForUpdates();
    Q_INVOKABLE void installProduct(const QString& productId, const QString& installPath = QString());
    Q_INVOKABLE void migrateProductRuntime(const QString& productId, const QString& installPath = QString());
    Q_INVOKABLE void switchProductChannel(const QString& productId, const QString& channelId,
                                          const QString& installPath = QString());
    Q_INVOKABLE QString rollbackVersionForProduct(const QString& productId, const QString& installPath = QString());
    Q_INVOKABLE void rollbackProduct(const QString& productId, const QString& installPath = QString());
    Q_INVOKABLE void pauseProductDownload(const QString& productId, const QString& installPath = QString());
    Q_INVOKABLE void resumeProductDownload(const QString& productId, const QString& installPath = QString());
    Q_INVOKABLE void cancelProductDownload(const QString& productId, const QString& installPath = QString());

    int jobRevision() const { return value("jobRevision").toInt(); }
    QStringList activeDownloadProductIds() const { return value("activeDownloadProductIds").toStringList(); }
    int availableUpdateCount() const { return value("availableUpdateCount").toInt(); }
    bool checking() const { return value("checking").toBool(); }
    bool updaterAvailable() const { return value("updaterAvailable").toBool(); }
    bool silentProductDownload() const { return value("silentProductDownload").toBool(); }
    void setSilentProductDownload(bool on);

    Q_INVOKABLE void pollDownloadJobs();
    Q_INVOKABLE void installAvailableUpdates();
    Q_INVOKABLE void cancelAllActiveDownloads();
    Q_INVOKABLE void checkForUpdatesForProduct(const QString& productId);

    // Product cards: job, update and check state of one product and folder (the job actions are
    // the updates page's above).
    Q_INVOKABLE bool isDownloadActiveForProduct(const QString& productId, const QString& installPath) const;
    Q_INVOKABLE QString jobStatusKeyForProduct(const QString& productId, const QString& installPath) const;
    Q_INVOKABLE bool isUpdateAvailable(const QString& productId, const QString& installPath) const;
    Q_INVOKABLE bool isCheckingForProduct(const QString& productId) const;
    Q_INVOKABLE double downloadProgressForProduct(const QString& productId, const QString& installPath) const;
    Q_INVOKABLE int downloadSpeedKbpsForProduct(const QString& productId, const QString& installPath) const;
    Q_INVOKABLE QVariantMap downloadDetailForProduct(const QString& productId, const QString& installPath) const;
    Q_INVOKABLE int installQueueTotal() const;
    Q_INVOKABLE int installQueuePositionForProduct(const QString& productId, const QString& installPath) const;
    Q_INVOKABLE QString remoteVersionForProduct(const QString& productId) const;
    Q_INVOKABLE QString packageSizeTextForProduct(const QString& productId) const;
    Q_INVOKABLE bool hasInstallablePackage(const QString& productId) const;

signals:
    void stateChanged();
    void silentProductDownloadChanged();
    void productUpdatesFound(const QStringList& names, const QStringList& versions);
    void productUpdatesInstalled(const QStringList& names, const QStringList& versions);
    void manualCheckCompleted(bool updatesAvailable, const QString& errorKey);

protected:
    void applyRows(const QVariantList& rows) override;

private:
    ProductUpdateListModel products_;
};

class FakeUpdateService : public FakeService {
    Q_OBJECT
    Q_PROPERTY(bool downloadActive READ downloadActive NOTIFY stateChanged)
    Q_PROPERTY(bool updateReadyToInstall READ updateReadyToInstall NOTIFY stateChanged)
    Q_PROPERTY(bool updateAvailable READ updateAvailable NOTIFY stateChanged)
    Q_PROPERTY(QString remoteVersion READ remoteVersion NOTIFY stateChanged)
    Q_PROPERTY(QString updateChannel READ updateChannel WRITE setUpdateChannel NOTIFY updateChannelChanged)
    Q_PROPERTY(bool testUpdateChannel READ testUpdateChannel NOTIFY updateChannelChanged)
    Q_PROPERTY(bool autoUpdateLauncher READ autoUpdateLauncher WRITE setAutoUpdateLauncher NOTIFY
                   autoUpdateLauncherChanged)
    Q_PROPERTY(bool silentUpdateDownload READ silentUpdateDownload WRITE setSilentUpdateDownload NOTIFY
                   silentUpdateDownloadChanged)
    // Updates page
    Q_PROPERTY(bool checking READ checking NOTIFY stateChanged)
    Q_PROPERTY(QString localVersion READ localVersion NOTIFY stateChanged)
    Q_PROPERTY(QString updaterVersion READ updaterVersion NOTIFY stateChanged)
    Q_PROPERTY(QString packageSizeText READ packageSizeText NOTIFY stateChanged)
    Q_PROPERTY(QString releaseNotes READ releaseNotes NOTIFY stateChanged)
    Q_PROPERTY(double progress READ progress NOTIFY stateChanged)
    Q_PROPERTY(int speedKbps READ speedKbps NOTIFY stateChanged)
    Q_PROPERTY(bool updaterAvailable READ updaterAvailable NOTIFY stateChanged)
    Q_PROPERTY(QString statusMessage READ statusMessage NOTIFY stateChanged)

public:
    explicit FakeUpdateService(QObject* parent = nullptr);

    // Updates page
    bool checking() const { return value("checking").toBool(); }
    QString localVersion() const { return value("localVersion").toString(); }
    QString updaterVersion() const { return value("updaterVersion").toString(); }
    QString packageSizeText() const { return value("packageSizeText").toString(); }
    QString releaseNotes() const { return value("releaseNotes").toString(); }
    double progress() const { return value("progress").toDouble(); }
    int speedKbps() const { return value("speedKbps").toInt(); }
    bool updaterAvailable() const { return value("updaterAvailable").toBool(); }
    QString statusMessage() const { return value("statusMessage").toString(); }
    Q_INVOKABLE void refresh();
    Q_INVOKABLE void checkForUpdates();

    bool downloadActive() const { return value("downloadActive").toBool(); }
    bool updateReadyToInstall() const { return value("updateReadyToInstall").toBool(); }
    bool updateAvailable() const { return value("updateAvailable").toBool(); }
    QString remoteVersion() const { return value("remoteVersion").toString(); }
    QString updateChannel() const { return value("updateChannel").toString(); }
    void setUpdateChannel(const QString& channel);
    bool testUpdateChannel() const { return updateChannel() == QLatin1String("test"); }
    bool autoUpdateLauncher() const { return value("autoUpdateLauncher").toBool(); }
    void setAutoUpdateLauncher(bool on);
    bool silentUpdateDownload() const { return value("silentUpdateDownload").toBool(); }
    void setSilentUpdateDownload(bool on);

    Q_INVOKABLE QString jobStatusKey() const;
    Q_INVOKABLE bool backgroundDownloadInFlight() const;
    Q_INVOKABLE void startUpdate(bool quietUi = false);
    Q_INVOKABLE void cancelUpdate();

signals:
    void stateChanged();
    void updateChannelChanged();
    void autoUpdateLauncherChanged();
    void silentUpdateDownloadChanged();
    void launcherUpdateFound(const QString& version);
    void launcherUpdateReadyToInstall(const QString& version);
    void launcherUpdateInstalled(const QString& version);
    void manualCheckCompleted(bool updatesAvailable, const QString& errorKey);
};

class FakeNetworkStatusMonitor : public FakeService {
    Q_OBJECT
    Q_PROPERTY(bool isChecking READ isChecking NOTIFY connectivityChanged)
    Q_PROPERTY(bool isOnline READ isOnline NOTIFY connectivityChanged)
    Q_PROPERTY(bool databaseReachable READ databaseReachable NOTIFY connectivityChanged)
    Q_PROPERTY(QString statusKey READ statusKey NOTIFY connectivityChanged)
    Q_PROPERTY(QString networkIssueKey READ networkIssueKey NOTIFY connectivityChanged)

public:
    explicit FakeNetworkStatusMonitor(QObject* parent = nullptr);

    bool isChecking() const { return value("isChecking").toBool(); }
    bool isOnline() const { return value("isOnline").toBool(); }
    bool databaseReachable() const { return value("databaseReachable").toBool(); }
    QString statusKey() const { return value("statusKey").toString(); }
    QString networkIssueKey() const { return value("networkIssueKey").toString(); }

    Q_INVOKABLE void probeDatabasePortNow();

signals:
    void connectivityChanged();
};

class FakeNewsService : public FakeService {
    Q_OBJECT
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    // News page
    Q_PROPERTY(NewsListModel* model READ model CONSTANT)
    Q_PROPERTY(bool feedRefreshing READ feedRefreshing NOTIFY loadingChanged)
    Q_PROPERTY(QString statusKey READ statusKey NOTIFY statusChanged)
    Q_PROPERTY(bool canLoadMore READ canLoadMore NOTIFY canLoadMoreChanged)

public:
    explicit FakeNewsService(QObject* parent = nullptr);

    bool loading() const { return value("loading").toBool(); }
    Q_INVOKABLE void refreshFeed();

    // News page: the real list model, filled by setRows() with NewsItem fields. Reactions and
    // share only record the call (copyShareText gives its set result, default true).
    NewsListModel* model() { return &model_; }
    bool feedRefreshing() const { return value("feedRefreshing").toBool(); }
    QString statusKey() const { return value("statusKey").toString(); }
    bool canLoadMore() const { return value("canLoadMore").toBool(); }
    Q_INVOKABLE void loadMore();
    Q_INVOKABLE void setReaction(int productId, int newsId, QString reaction);
    Q_INVOKABLE bool copyShareText(int productId, int newsId);

signals:
    void loadingChanged();
    // News page
    void statusChanged();
    void canLoadMoreChanged();
    void feedReset();
    void shareCopied();
    void reactionFailed(QString message);

protected:
    void applyRows(const QVariantList& rows) override;

private:
    NewsListModel model_;
};

class FakeTrayController : public FakeService {
    Q_OBJECT
public:
    using FakeService::FakeService;

    Q_INVOKABLE void showMessage(const QString& title, const QString& message, bool openUpdatesOnClick = false);
    // A tray host is there unless a test sets the result false.
    Q_INVOKABLE bool trayAvailable() const;

signals:
    void openUpdatesRequested();
};

class FakeAutoStartManager : public FakeService {
    Q_OBJECT
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY enabledChanged)
    Q_PROPERTY(bool supported READ supported CONSTANT)

public:
    using FakeService::FakeService;

    bool enabled() const { return value("enabled").toBool(); }
    void setEnabled(bool on);
    bool supported() const { return true; }

signals:
    void enabledChanged();
};

class FakeInstallSearchService : public FakeService {
    Q_OBJECT
    Q_PROPERTY(bool running READ running NOTIFY runningChanged)
    // Install search strip.
    Q_PROPERTY(double progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(int foundCount READ foundCount NOTIFY progressChanged)
    Q_PROPERTY(QString currentPath READ currentPath NOTIFY progressChanged)
    Q_PROPERTY(QString statusKey READ statusKey NOTIFY statusKeyChanged)
    Q_PROPERTY(QString statusDetail READ statusDetail NOTIFY statusDetailChanged)

public:
    explicit FakeInstallSearchService(QObject* parent = nullptr);

    bool running() const { return value("running").toBool(); }
    double progress() const { return value("progress").toDouble(); }
    int foundCount() const { return value("foundCount").toInt(); }
    QString currentPath() const { return value("currentPath").toString(); }
    QString statusKey() const { return value("statusKey").toString(); }
    QString statusDetail() const { return value("statusDetail").toString(); }
    Q_INVOKABLE void scanAllDrives();
    Q_INVOKABLE void pickFolderAndScan();
    Q_INVOKABLE void cancel();

signals:
    void runningChanged();
    void progressChanged();
    void statusKeyChanged();
    void statusDetailChanged();
};
