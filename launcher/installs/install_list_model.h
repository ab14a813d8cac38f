#pragma once
// The known installations as a list model, one row per record of the controller's install list.
#include "launcher/installs/install_record.h"

#include <QAbstractListModel>

class InstallListModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum InstallRoles {
        IdRole = Qt::UserRole + 1,
        ProductRole,
        VersionRole,
        PathRole,
        FolderRole,
    };
    Q_ENUM(InstallRoles)

    explicit InstallListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    // The display text is "<product> | v<version>".
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Replaces all rows in one reset.
    void setInstalls(const InstallRecordList& installs);
    const InstallRecordList& installs() const { return installs_; }
    QString installIdAt(int row) const;

private:
    InstallRecordList installs_;
};
