#pragma once
// The launcher controller as the start-up and the main window use it. This first form knows the
// current page and the updater's quit request; installations, discovery and product processes
// come with the installations work.
#include <QAbstractItemModel>
#include <QObject>
#include <QString>
#include <QStringListModel>

class ProductCatalogService;

class LauncherController : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString currentPage READ currentPage NOTIFY currentPageChanged)
    Q_PROPERTY(QAbstractItemModel* installs READ installs CONSTANT)

public:
    explicit LauncherController(ProductCatalogService* catalog = nullptr, QObject* parent = nullptr);
    ~LauncherController() override;

    void setCatalogService(ProductCatalogService* catalog);
    QString currentPage() const { return currentPage_; }
    QAbstractItemModel* installs() { return &installs_; }

    Q_INVOKABLE void navigateTo(const QString& page);
    Q_INVOKABLE void refresh();
    // True while the updater's quit marker exists: the launcher then quits instead of hiding.
    Q_INVOKABLE bool shouldQuitForUpdate() const;
    void handleProductUpdateRequest(const QString& productId);
    void handleProductInstallFinished(const QString& productId, bool success, const QString& installedVersion,
                                      const QString& installPath);

signals:
    void currentPageChanged();
    void updatesPageRequested();
    void installRediscoveryFinished(int foundCount);

private:
    ProductCatalogService* catalog_;
    QString currentPage_ = QStringLiteral("applications");
    QStringListModel installs_;
};
