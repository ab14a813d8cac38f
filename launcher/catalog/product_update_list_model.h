#pragma once
// The product update list that QML shows as productCatalogService.products: one row per product
// installation (or catalogue product without one). Rows are replaced as a whole by the catalogue
// service; a replacement that keeps the same rows in the same order only reports changed values,
// so the update cards keep their state and animations.
#include "launcher/catalog/product_update_row.h"

#include <QAbstractListModel>
#include <QList>

class ProductUpdateListModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Roles {
        ProductIdRole = Qt::UserRole + 1,
        InstallIdRole,
        InstallPathRole,
        InstanceKeyRole,
        DisplayNameRole,
        AccentRole,
        LocalVersionRole,
        RemoteVersionRole,
        ReleaseNotesRole,
        PackageSizeTextRole,
        InstalledRole,
        UpdateAvailableRole,
        InstallAvailableRole,
        RuntimeMigrationAvailableRole,
        LocalRuntimeIdRole,
        RemoteRuntimeIdRole,
        InstalledChannelIdRole,
        RequestedChannelIdRole,
        AvailableChannelsRole,
        ChannelUpgradeRecommendedRole,
        RecommendedUpgradeChannelIdRole,
        CheckingRole,
        DownloadActiveRole,
        ProgressRole,
        SpeedKbpsRole,
        JobStatusRole,
        JobStatusKeyRole,
        QueuePositionRole,
        QueueTotalRole,
        UpToDateRole,
    };
    Q_ENUM(Roles)

    explicit ProductUpdateListModel(QObject* parent = nullptr);
    ~ProductUpdateListModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Replaces the rows: the same keys in the same order give one dataChanged per row whose shown
    // values changed; anything else resets the model. statesChanged follows either way.
    void setStates(const QList<ProductUpdateRow>& rows);
    const QList<ProductUpdateRow>& states() const { return rows_; }

signals:
    void statesChanged();

private:
    QList<ProductUpdateRow> rows_;
};
