#pragma once
// The launcher's service for product installations: it owns the install list (kept in
// installed.json), keeps it current (merges, background rediscovery, presence checks), starts and
// closes the product application and follows the catalogue service's job state.
//
// Everything runs on the GUI thread; background discovery and presence checks run on the global
// thread pool and hand their results back through future watchers.
#include "launcher/installs/app_catalog_model.h"
#include "launcher/installs/install_list_model.h"
#include "launcher/installs/install_record.h"
#include "launcher/installs/product_process_control.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

class ProductCatalogService;

// The controller's waits; tests shorten them.
struct LauncherControllerTimings {
    int pollIntervalMs = 2000;   // exited processes, update requests, presence checks
    int closeWaitMs = 15000;     // polite close -> forced-close question
    int forcedClosePollMs = 100; // poll once this long after a forced close
};

class LauncherController : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString currentPage READ currentPage NOTIFY currentPageChanged)
    Q_PROPERTY(InstallListModel* installs READ installs CONSTANT)
    Q_PROPERTY(AppCatalogModel* appCatalog READ appCatalog CONSTANT)
    Q_PROPERTY(QString statusMessage READ statusMessage NOTIFY stateChanged)
    Q_PROPERTY(int installsRevision READ installsRevision NOTIFY stateChanged)

public:
    explicit LauncherController(QObject* parent = nullptr);
    ~LauncherController() override;

    void setCatalogService(ProductCatalogService* service);
    void setTimings(const LauncherControllerTimings& timings);

    QString currentPage() const { return currentPage_; }
    InstallListModel* installs() { return &installsModel_; }
    AppCatalogModel* appCatalog() { return &appCatalogModel_; }
    QString statusMessage() const { return statusMessage_; }
    int installsRevision() const { return installsRevision_; }
    const InstallRecordList& installList() const { return installList_; }

    Q_INVOKABLE void navigateTo(const QString& page);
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
    void setInstallRecords(const InstallRecordList& records);
    void reapExitedProducts();
    void onCatalogStateChanged();
    void applyPresenceResults(const QHash<QString, bool>& result);
    void handleProductExit(const QString& installId);
    void resetPendingClose();
    void abandonPendingClose();
    void processUpdateCloseQueue();
    void onCloseWaitTimeout();
    void rebuildAppCatalog();
    void scanProductUpdateRequests();
    bool isProductUpdateCapable(const QString& productId) const;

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
    QString currentPage_ = QStringLiteral("applications");
    QString statusMessage_;
    int installsRevision_ = 0;
    LauncherControllerTimings timings_;
};
