/*
 * Serves its own copy of the install records to Qt views, read only, and gives the roles names
 * that QML can use. Rows change only through setInstalls, whose reset makes the views query
 * everything again.
 */
#include "launcher/installs/install_list_model.h"

InstallListModel::InstallListModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

int InstallListModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent is a row, and the rows of a flat list have no children.
    return parent.isValid() ? 0 : static_cast<int>(installs_.size());
}

QVariant InstallListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= installs_.size())
        return {};
    const InstallRecord& r = installs_.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return QStringLiteral("%1 | v%2").arg(r.product, r.version);
    case IdRole:
        return r.installId;
    case ProductRole:
        return r.product;
    case VersionRole:
        return r.version;
    case PathRole:
        return r.path;
    case FolderRole:
        return r.folder;
    default:
        return {};
    }
}

QHash<int, QByteArray> InstallListModel::roleNames() const
{
    return {{IdRole, "installId"}, {ProductRole, "product"}, {VersionRole, "version"},
            {PathRole, "path"},    {FolderRole, "folder"}};
}

void InstallListModel::setInstalls(const InstallRecordList& installs)
{
    beginResetModel();
    InstallRecordList copy = installs;
    // The copy is made before the swap, so passing the model's own installs() works too; the old
    // rows are let go after the reset has ended.
    installs_.swap(copy);
    endResetModel();
}

QString InstallListModel::installIdAt(int row) const
{
    return row >= 0 && row < installs_.size() ? installs_.at(row).installId : QString();
}
