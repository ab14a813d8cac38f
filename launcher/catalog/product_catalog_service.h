#pragma once
// The product catalogue service as the start-up and the launcher controller use it. This first
// form holds its switches, reads product job states from the job files the updater writes and
// hands uninstalls to the updater; the catalogue, its own jobs and the install queue come with the
// product update work.
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

// One product of the catalogue.
struct ProductCatalogEntry {
    QString id;
    QString displayName;
    QString accent;
    QString descriptionKey;
    QString manifestUrl;
};

class ProductCatalogService : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool silentProductDownload READ silentProductDownload WRITE setSilentProductDownload NOTIFY
                   silentProductDownloadChanged)
    Q_PROPERTY(bool updaterAvailable READ updaterAvailable NOTIFY stateChanged)
    Q_PROPERTY(QStringList activeDownloadProductIds READ activeDownloadProductIds NOTIFY stateChanged)

public:
    explicit ProductCatalogService(QObject* parent = nullptr);
    // The operations the launcher controller calls are virtual, so that its tests can stand in
    // for the catalogue and its network checks.
    ~ProductCatalogService() override;

    bool silentProductDownload() const { return silentProductDownload_; }
    void setSilentProductDownload(bool on);
    bool updaterAvailable() const { return updaterAvailable_; }
    QStringList activeDownloadProductIds() const { return {}; }

    Q_INVOKABLE bool hasRunningDownload() const;
    void setLauncherUpdateBusyCheck(std::function<bool()> check);
    Q_INVOKABLE void pumpDownloadQueue();
    Q_INVOKABLE virtual void refresh();
    virtual void syncInstallState();
    virtual void installProduct(const QString& productId, const QString& installPath = QString());
    virtual bool isDownloadActiveForProduct(const QString& productId, const QString& installPath = QString()) const;
    virtual bool isUpdateAvailable(const QString& productId, const QString& installPath = QString()) const;
    virtual bool hasInstallablePackage(const QString& productId) const;
    virtual QString jobStatusKeyForProduct(const QString& productId, const QString& installPath = QString()) const;
    virtual void uninstallProduct(const QString& productId, const QString& installPath = QString());
    virtual QList<ProductCatalogEntry> catalogEntries() const;
    virtual void setInstalledVersion(const QString& productId, const QString& version, const QString& installPath);

signals:
    void silentProductDownloadChanged();
    void stateChanged();
    void installFinished(const QString& productId, bool success, const QString& installedVersion,
                         const QString& installPath);
    void installFinished(const QString& productId, bool success, const QString& installedVersion);

private:
    bool silentProductDownload_ = false;
    bool updaterAvailable_ = false;
    std::function<bool()> launcherUpdateBusy_;
};
