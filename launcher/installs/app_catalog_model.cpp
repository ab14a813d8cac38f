/*
 * Serves the application rows to views by role and keeps one selected row beside them. The
 * selection is a plain row number, so it belongs to a position and not to a product. setEntries
 * replaces the list under a model reset, while setSelectedRow leaves the rows alone and announces
 * the change through dataChanged and selectionChanged.
 */
#include "launcher/installs/app_catalog_model.h"

AppCatalogModel::AppCatalogModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

int AppCatalogModel::rowCount(const QModelIndex& parent) const
{
    // The list is flat: a valid parent is one of the rows, and rows have no children.
    return parent.isValid() ? 0 : static_cast<int>(entries_.size());
}

QVariant AppCatalogModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= entries_.size())
        return {};
    const AppCardEntry& e = entries_.at(index.row());
    switch (role) {
    case ProductIdRole:
        return e.productId;
    case Qt::DisplayRole:
    case NameRole:
        return e.name;
    case DescriptionRole:
        return e.description;
    case AccentRole:
        return e.accent;
    case VersionRole:
        return e.version;
    case InstallPathRole:
        return e.installPath;
    case InstalledRole:
        return e.installed;
    case UpdateAvailableRole:
        return e.updateAvailable;
    case SelectedRole:
        // Worked out from selectedRow_ on each read, not stored in the entry, so views learn of a
        // change only through dataChanged.
        return index.row() == selectedRow_;
    default:
        return {};
    }
}

QHash<int, QByteArray> AppCatalogModel::roleNames() const
{
    return {
        {ProductIdRole, "productId"},     {NameRole, "name"},
        {DescriptionRole, "description"}, {AccentRole, "accent"},
        {VersionRole, "version"},         {InstallPathRole, "installPath"},
        {InstalledRole, "installed"},     {UpdateAvailableRole, "updateAvailable"},
        {SelectedRole, "selected"},
    };
}

void AppCatalogModel::setEntries(const QList<AppCardEntry>& entries)
{
    beginResetModel();
    QList<AppCardEntry> copy = entries;
    entries_.swap(copy);
    // With row 2 selected, a list of two rows drops the selection, while a list of three keeps row
    // 2 whatever product is there now.
    if (selectedRow_ >= entries_.size())
        selectedRow_ = -1;
    endResetModel();
}

QString AppCatalogModel::productIdAt(int row) const
{
    return row >= 0 && row < entries_.size() ? entries_.at(row).productId : QString();
}

void AppCatalogModel::setSelectedRow(int row)
{
    if (row < -1 || row == selectedRow_ || row >= entries_.size())
        return;
    selectedRow_ = row;
    // Both the old and the new row change, and the full range covers them; naming the one role
    // tells views that the others kept their values.
    if (!entries_.isEmpty())
        emit dataChanged(index(0), index(static_cast<int>(entries_.size()) - 1), {SelectedRole});
    emit selectionChanged();
}

bool AppCatalogModel::canLaunch() const
{
    if (selectedRow_ < 0 || selectedRow_ >= entries_.size())
        return false;
    const AppCardEntry& e = entries_.at(selectedRow_);
    return e.installed && !e.installPath.isEmpty();
}

QVariantMap AppCatalogModel::entryAt(int row) const
{
    if (row < 0 || row >= entries_.size())
        return {};
    const AppCardEntry& e = entries_.at(row);
    // The keys are spelled as in roleNames, so QML reads the same names from this map and from a
    // delegate.
    return {
        {QStringLiteral("productId"), e.productId}, {QStringLiteral("name"), e.name},
        {QStringLiteral("description"), e.description}, {QStringLiteral("accent"), e.accent},
        {QStringLiteral("installed"), e.installed},     {QStringLiteral("version"), e.version},
        {QStringLiteral("installPath"), e.installPath},
    };
}
