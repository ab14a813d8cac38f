#pragma once
// The product update list that QML shows as productCatalogService.products: one row per product
// installation (or catalogue product without one). The catalogue service hands over the whole row
// list; the model works out which rows (by instance key) came, went or moved and which values
// changed, so the update cards of rows that stay keep their state, open dialogs and animations.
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

    // Takes the rows in this order: rows whose keys are new are inserted, rows whose keys are gone
    // removed, rows out of place moved, and a row whose shown values changed gets one dataChanged;
    // never a reset. statesChanged follows. Called again from a listener of this model's signals,
    // the new list is taken once the one in progress is in.
    void setStates(const QList<ProductUpdateRow>& rows);
    const QList<ProductUpdateRow>& states() const { return rows_; }

signals:
    void statesChanged();

private:
    void applyRows(const QList<ProductUpdateRow>& rows);

    QList<ProductUpdateRow> rows_;
    QList<QList<ProductUpdateRow>> pending_;
    bool applying_ = false;
};
