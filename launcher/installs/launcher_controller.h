#pragma once
// The launcher's service for product installations: it owns the install list (kept in
// installed.json), keeps it current (merges, background rediscovery, presence checks), starts and
// closes the product application and follows the catalogue service's job state.
//
// Everything runs on the GUI thread; background discovery and presence checks run on the global
// thread pool; their results are taken back on the GUI thread.
#include "launcher/installs/app_catalog_model.h"
#include "launcher/installs/install_list_model.h"
#include "launcher/installs/install_record.h"
#include "launcher/installs/product_process_control.h"

#include <QFuture>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariantList>

class ProductCatalogService;

// The controller's waits; tests shorten them.
struct LauncherControllerTimings {
    int pollIntervalMs = 2000;   // exited processes, update requests, presence checks
    int closeWaitMs = 15000;     // polite close -> forced-close question
    int forcedClosePollMs = 100; // poll once this long after a forced close
    int installFollowUpFirstMs = 750;   // re-read installs after a product job ended ...
    int installFollowUpSecondMs = 2500; // ... and once more
    int handoffRelaunchMs = 3000;       // restart the product after the update it asked for
    int handoffObsoleteMs = 25000;      // drop an update request with nothing to install
};

class LauncherController : public QObject {
    Q_OBJECT
    Q_PROPERTY(InstallListModel* installs READ installs CONSTANT)
    Q_PROPERTY(AppCatalogModel* appCatalog READ appCatalog CONSTANT)
    Q_PROPERTY(QString currentPage READ currentPage WRITE setCurrentPage NOTIFY currentPageChanged)
    Q_PROPERTY(QString selectedProductId READ selectedProductId NOTIFY selectedProductIdChanged)
    Q_PROPERTY(QString basePath READ basePath NOTIFY stateChanged)
    // The status line as a translation key, with the values of its %1, %2, ... in statusArguments.
    Q_PROPERTY(QString statusMessage READ statusMessage NOTIFY stateChanged)
    Q_PROPERTY(QStringList statusArguments READ statusArguments NOTIFY stateChanged)
    Q_PROPERTY(QString version READ version CONSTANT)
    Q_PROPERTY(bool selectedAppRunning READ selectedAppRunning NOTIFY stateChanged)
    Q_PROPERTY(QStringList runningProductIds READ runningProductIds NOTIFY stateChanged)
    Q_PROPERTY(int installsRevision READ installsRevision NOTIFY stateChanged)

public:
    explicit LauncherController(QObject* parent = nullptr);
    ~LauncherController() override;

    void setCatalogService(ProductCatalogService* service);
    void setTimings(const LauncherControllerTimings& timings);

    QString currentPage() const { return currentPage_; }
    // Only the pages of the main window ("applications", "updates", "news", "settings", "about").
    void setCurrentPage(const QString& page);
    InstallListModel* installs() { return &installsModel_; }
    AppCatalogModel* appCatalog() { return &appCatalogModel_; }
    QString selectedProductId() const;
    QString basePath() const;
    QString statusMessage() const { return statusMessage_; }
    QStringList statusArguments() const { return statusArguments_; }
    QString version() const;
    bool selectedAppRunning() const;
    QStringList runningProductIds() const;
    int installsRevision() const { return installsRevision_; }
    const InstallRecordList& installList() const { return installList_; }

    Q_INVOKABLE void navigateTo(const QString& page);
    Q_INVOKABLE void selectApp(int index);
    Q_INVOKABLE bool isComingSoonProduct(const QString& productId) const;
    Q_INVOKABLE QVariantList installsForProduct(const QString& productId) const;
    Q_INVOKABLE QVariantList installsWithoutProduct() const;
    // Writes the manual to the launcher config folder and opens it with the desktop's handler.
    Q_INVOKABLE void openUserManual(const QString& language = QString());

    // Addresses of assets for QML: "qrc:..." or "file://...", empty when the asset is missing.
    Q_INVOKABLE QString productBannerUrl(const QString& productId) const;
    Q_INVOKABLE QString productPortraitUrl(const QString& productId) const;
    Q_INVOKABLE QString brandLogoUrl() const;
    Q_INVOKABLE QString applicationIconUrl() const;
    Q_INVOKABLE QString iconUrl(const QString& iconKey) const;
    Q_INVOKABLE QString flagUrl(const QString& languageCode) const;
    Q_INVOKABLE QString assetUrl(const QString& relativeDocsPath) const;
    Q_INVOKABLE QString launcherAssetUrl(const QString& relativeAssetPath) const;

    // Application cards: one per installation and one per product without one, sorted.
    Q_INVOKABLE QVariantList applicationCards() const;

    // Install entry points. Results are "" (handed to the catalogue service) or a translation key.
    Q_INVOKABLE QString beginProductInstall(const QString& productId, const QString& installPath);
    Q_INVOKABLE QVariantList installableProducts() const;
    Q_INVOKABLE QString suggestInstallFolderName(const QString& productId) const;
    Q_INVOKABLE QString addProductInstance(const QString& productId, const QString& folderName);
    Q_INVOKABLE void refresh();
    void mergeDiscoveredInstalls(const InstallRecordList& discovered);
    void startInstallRediscovery();
    void pollRunningProcesses();

    // Shared look-ups.
    static QString productIdOfInstall(const InstallRecord& record);
    InstallRecord findInstallForProduct(const QString& productId) const;

    // Launching, closing and uninstalling.
    Q_INVOKABLE void launchSelectedApp();
    Q_INVOKABLE void launchForProduct(const QString& productId);
    Q_INVOKABLE void launchById(const QString& installId);
    Q_INVOKABLE void launch(int index);
    Q_INVOKABLE void requestCloseForProduct(const QString& productId);
    Q_INVOKABLE void requestCloseForInstall(const QString& installId);
    Q_INVOKABLE void requestUninstallProduct(const QString& productId, const QString& installPath = QString(),
                                             const QString& installId = QString());
    Q_INVOKABLE void confirmProductClose();
    Q_INVOKABLE void cancelProductClose();
    Q_INVOKABLE void confirmForceProductClose();
    Q_INVOKABLE void cancelForceProductClose();
    Q_INVOKABLE bool isProductRunning(const QString& productId) const;
    Q_INVOKABLE bool isInstallRunningById(const QString& installId) const;
    Q_INVOKABLE bool canLaunchProduct(const QString& productId) const;
    Q_INVOKABLE bool canLaunchInstall(const QString& installId) const;

    // The process the launcher started for an installation (empty when none is tracked).
    ProductProcess trackedProcess(const QString& installId) const { return trackedProcesses_.value(installId); }
    QString pendingCloseInstallId() const { return pendingCloseInstallId_; }
    QStringList updateCloseQueue() const { return updateCloseQueue_; }

    // Install completion and the update hand-off with the product application.
    Q_INVOKABLE bool shouldQuitForUpdate() const;
    Q_INVOKABLE void handleProductUpdateRequest(const QString& productId);
    Q_INVOKABLE void handleProductInstallFinished(const QString& productId, bool success,
                                                  const QString& installedVersion = QString(),
                                                  const QString& installPath = QString());
    Q_INVOKABLE QString versionForInstall(const QString& installId, const QString& installPath = QString()) const;
    // Install key -> product id of the update requests the product application made.
    QHash<QString, QString> updateHandoffs() const { return updateHandoffs_; }
    QSet<QString> pendingFreshInstalls() const { return pendingFreshInstalls_; }

signals:
    void stateChanged();
    void currentPageChanged();
    void selectedProductIdChanged();
    void errorOccurred(const QString& message);
    // Declared in full: QML and connections always pass the reason.
    void productCloseConfirmationRequested(const QString& productName, const QString& reason);
    void forceProductCloseConfirmationRequested(const QString& productName);
    void productCloseCompleted();
    void installRediscoveryFinished(int foundCount);
    void updatesPageRequested();

private:
    // The status line: a translation key and the values of its placeholders.
    void setStatus(const QString& key, const QStringList& arguments = {});
    void setInstallRecords(const InstallRecordList& records);
    void reapExitedProducts();
    void onCatalogStateChanged();
    // install key -> whether its program file exists
    using PresenceResult = QHash<QString, bool>;
    // How a poll takes its presence result: as soon as the check ends, or on the next whole second
    // (a tick of the whole-second timer, when the GUI thread wakes then anyway).
    enum class PresencePickUp { WhenDone, OnNextWholeSecond };
    void pollRunningProcesses(PresencePickUp pickUp);
    void watchPresenceTask(const QFuture<PresenceResult>& task);
    void applyPresenceResults(const PresenceResult& result);
    void handleProductExit(const QString& installId);
    void resetPendingClose();
    void sendPendingClose(bool forced);
    void abandonPendingClose();
    void processUpdateCloseQueue();
    void onCloseWaitTimeout();
    void rebuildAppCatalog();
    void scanProductUpdateRequests();
    bool isProductUpdateCapable(const QString& productId) const;
    // The launcher's own record of what it installed into a folder (before discovery names it).
    void recordInstalledProduct(const QString& productId, const QString& version, const QString& installPath);
    void applyInstalledVersion(const QString& productId, const QString& version, const QString& installPath);
    void removeUninstalledInstall(const QString& installPath);
    void completeUpdateHandoff(const QString& installPath);
    void finalizeFreshProductInstall(const QString& productId, const QString& installPath);
    void forgetUpdateHandoff(const QString& key, const QString& productId);
    QString productDisplayName(const QString& productId) const;
    // The catalogue's (or the built-in) display name of a product; empty for an unknown id.
    QString knownProductName(const QString& productId) const;
    bool isInstallFolderTaken(const QString& productId, const QString& name) const;

    InstallRecord recordOfInstallId(const QString& installId) const;
    bool isTracked(const QString& installId) const { return trackedProcesses_.contains(installId); }
    bool isInstallRunning(const QString& installId) const;
    bool isJobActive(const QString& productId, const QString& path) const;
    void saveRegistryOrWarn(const QString& warning);

    InstallListModel installsModel_;
    AppCatalogModel appCatalogModel_;
    ProductCatalogService* catalogService_ = nullptr;
    InstallRecordList installList_;
    // install id -> the product process started for it (pid and start time, see ProductProcess)
    QHash<QString, ProductProcess> trackedProcesses_;
    QHash<QString, int> vozurevozevMissCounts_;
    QTimer pollTimer_;
    bool presencePollRunning_ = false;
    bool rediscoveryRunning_ = false;
    QTimer closeWaitTimer_;
    QString pendingCloseInstallId_;
    QString pendingCloseProductName_;
    QString pendingCloseReason_;
    QString pendingUninstallProductId_;
    QString pendingUninstallPath_;
    ProductProcess pendingCloseProcess_;
    bool closeInProgress_ = false;
    QSet<QString> readyUpdateInstallIds_;
    QStringList updateCloseQueue_;
    QHash<QString, QString> updateHandoffs_;
    QHash<QString, qint64> updateHandoffSeenAt_;
    QSet<QString> pendingFreshInstalls_;
    // The folders of the install jobs the cards were last built with (installJobFolders).
    QStringList installJobFolderKeys_;
    QString currentPage_ = QStringLiteral("applications");
    QString statusMessage_;
    QStringList statusArguments_;
    int installsRevision_ = 0;
    LauncherControllerTimings timings_;
};
