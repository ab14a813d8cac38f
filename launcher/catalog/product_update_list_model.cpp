/*
 * Holds the rows behind a Qt list model and brings them in line with a complete new list through
 * remove, move, insert and dataChanged signals. setStates queues the list; applyRows matches it
 * against rows_ by identity, first taking out the rows that are gone, then walking the wanted
 * positions from the top. data answers from rows_ and computes the derived roles at the time of
 * the read. pending_ and applying_ let a listener call setStates again while a list is still being
 * applied.
 */
#include "launcher/catalog/product_update_list_model.h"

#include <QHash>
#include <QPair>
#include <QSet>
#include <QVariantList>
#include <QVariantMap>

namespace {

// The result serves both as the value of the availableChannels role and as the form in which
// sameShownValues compares channels, so a field added here is shown and compared at once.
QVariantList channelMaps(const QList<ProductChannel>& channels)
{
    QVariantList list;
    for (const ProductChannel& c : channels) {
        list << QVariantMap{{QStringLiteral("id"), c.id},
                            {QStringLiteral("type"), c.type},
                            {QStringLiteral("name"), c.name},
                            {QStringLiteral("description"), c.description},
                            {QStringLiteral("status"), c.status},
                            {QStringLiteral("latestUrl"), c.latestUrl},
                            {QStringLiteral("version"), c.version},
                            {QStringLiteral("runtimeId"), c.runtimeId},
                            {QStringLiteral("availableForNewInstalls"), c.availableForNewInstalls},
                            {QStringLiteral("availableForSwitch"), c.availableForSwitch},
                            {QStringLiteral("supportEndsAt"), c.supportEndsAt},
                            {QStringLiteral("recommendedUpgradeChannelId"), c.recommendedUpgradeChannelId}};
    }
    return list;
}

// Whether a card would show anything different. Channels are compared by everything the role
// carries: a renamed channel or a new target version must reach the selector.
bool sameShownValues(const ProductUpdateRow& a, const ProductUpdateRow& b)
{
    // The flag is compared as well as the id, because a recommendation can be true with an empty
    // id when there is no channel to name.
    bool recommendedA = false;
    bool recommendedB = false;
    const QString upgradeA = recommendedUpgradeChannelId(a, &recommendedA);
    const QString upgradeB = recommendedUpgradeChannelId(b, &recommendedB);
    // status and the byte counts have no role of their own, but jobStatusKey, downloadActive and
    // progress are computed from them. A field that feeds a role must be compared here, or
    // applyRows keeps the old row and sends no dataChanged.
    return a.instanceKey == b.instanceKey && a.productId == b.productId && a.installId == b.installId
           && a.installPath == b.installPath && a.displayName == b.displayName && a.accent == b.accent
           && a.localVersion == b.localVersion && a.remoteVersion == b.remoteVersion
           && a.releaseNotes == b.releaseNotes && a.packageSizeText == b.packageSizeText
           && a.installed == b.installed && a.updateAvailable == b.updateAvailable
           && a.installAvailable == b.installAvailable && a.runtimeMigrationAvailable == b.runtimeMigrationAvailable
           && a.localRuntimeId == b.localRuntimeId && a.remoteRuntimeId == b.remoteRuntimeId
           && a.installedChannelId == b.installedChannelId && a.requestedChannelId == b.requestedChannelId
           && a.installedReleaseSequence == b.installedReleaseSequence
           && a.remoteReleaseSequence == b.remoteReleaseSequence
           && channelMaps(a.availableChannels) == channelMaps(b.availableChannels) && recommendedA == recommendedB
           && upgradeA == upgradeB && a.checking == b.checking && a.status == b.status && a.jobStatus == b.jobStatus
           && a.bytesDownloaded == b.bytesDownloaded && a.bytesTotal == b.bytesTotal && a.speedKbps == b.speedKbps
           && a.queuePosition == b.queuePosition && a.queueTotal == b.queueTotal;
}

} // namespace

ProductUpdateListModel::ProductUpdateListModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

ProductUpdateListModel::~ProductUpdateListModel() = default;

int ProductUpdateListModel::rowCount(const QModelIndex& parent) const
{
    // The list is flat: a valid parent is one of the rows, and rows have no children.
    return parent.isValid() ? 0 : int(rows_.size());
}

QVariant ProductUpdateListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= rows_.size())
        return {};
    const ProductUpdateRow& r = rows_.at(index.row());
    switch (role) {
    case ProductIdRole: return r.productId;
    case InstallIdRole: return r.installId;
    case InstallPathRole: return r.installPath;
    case InstanceKeyRole: return r.instanceKey;
    case DisplayNameRole: return r.displayName;
    case AccentRole: return r.accent;
    case LocalVersionRole: return r.localVersion;
    case RemoteVersionRole: return r.remoteVersion;
    case ReleaseNotesRole: return r.releaseNotes;
    case PackageSizeTextRole: return r.packageSizeText;
    case InstalledRole: return r.installed;
    case UpdateAvailableRole: return r.updateAvailable;
    case InstallAvailableRole: return r.installAvailable;
    case RuntimeMigrationAvailableRole: return r.runtimeMigrationAvailable;
    case LocalRuntimeIdRole: return r.localRuntimeId;
    case RemoteRuntimeIdRole: return r.remoteRuntimeId;
    case InstalledChannelIdRole: return r.installedChannelId;
    case RequestedChannelIdRole: return r.requestedChannelId;
    case AvailableChannelsRole: return channelMaps(r.availableChannels);
    // The braces give the flag its own scope; without them the later case labels would jump past
    // its initialisation, which does not compile.
    case ChannelUpgradeRecommendedRole: {
        bool recommended = false;
        recommendedUpgradeChannelId(r, &recommended);
        return recommended;
    }
    case RecommendedUpgradeChannelIdRole: return recommendedUpgradeChannelId(r);
    case CheckingRole: return r.checking;
    case DownloadActiveRole: return rowDownloadActive(r);
    case ProgressRole: return rowProgress(r);
    case SpeedKbpsRole: return r.speedKbps;
    case JobStatusRole: return r.jobStatus;
    case JobStatusKeyRole: return rowJobStatusKey(r);
    case QueuePositionRole: return r.queuePosition;
    case QueueTotalRole: return r.queueTotal;
    case UpToDateRole: return rowUpToDate(r);
    default: return {};
    }
}

QHash<int, QByteArray> ProductUpdateListModel::roleNames() const
{
    // QML delegates reach a role by these names, so a new role needs an entry here as well as a
    // case in data.
    return {{ProductIdRole, "productId"},
            {InstallIdRole, "installId"},
            {InstallPathRole, "installPath"},
            {InstanceKeyRole, "instanceKey"},
            {DisplayNameRole, "displayName"},
            {AccentRole, "accent"},
            {LocalVersionRole, "localVersion"},
            {RemoteVersionRole, "remoteVersion"},
            {ReleaseNotesRole, "releaseNotes"},
            {PackageSizeTextRole, "packageSizeText"},
            {InstalledRole, "installed"},
            {UpdateAvailableRole, "updateAvailable"},
            {InstallAvailableRole, "installAvailable"},
            {RuntimeMigrationAvailableRole, "runtimeMigrationAvailable"},
            {LocalRuntimeIdRole, "localRuntimeId"},
            {RemoteRuntimeIdRole, "remoteRuntimeId"},
            {InstalledChannelIdRole, "installedChannelId"},
            {RequestedChannelIdRole, "requestedChannelId"},
            {AvailableChannelsRole, "availableChannels"},
            {ChannelUpgradeRecommendedRole, "channelUpgradeRecommended"},
            {RecommendedUpgradeChannelIdRole, "recommendedUpgradeChannelId"},
            {CheckingRole, "checking"},
            {DownloadActiveRole, "downloadActive"},
            {ProgressRole, "progress"},
            {SpeedKbpsRole, "speedKbps"},
            {JobStatusRole, "jobStatus"},
            {JobStatusKeyRole, "jobStatusKey"},
            {QueuePositionRole, "queuePosition"},
            {QueueTotalRole, "queueTotal"},
            {UpToDateRole, "upToDate"}};
}

void ProductUpdateListModel::setStates(const QList<ProductUpdateRow>& rows)
{
    // A listener of this model's signals may rebuild the rows again (a card made for a new row
    // asks the service something that rebuilds them): that list is taken once this one is in,
    // never in the middle of its inserts and removes.
    pending_.append(rows);
    // A nested call returns with its list merely queued: states() still gives the rows of the list
    // in progress until the outer loop takes the new one.
    if (applying_)
        return;
    applying_ = true;
    // If listeners hand over B and then C while A is being applied, the next round takes C and
    // drops B.
    while (!pending_.isEmpty()) {
        // Only the latest list counts; those before it were outdated by it.
        const QList<ProductUpdateRow> next = pending_.takeLast();
        // Cleared before applyRows runs, so that a list queued by a listener during the apply is
        // kept for the next round.
        pending_.clear();
        applyRows(next);
        // Sent while applying_ is still true: a listener that calls setStates here queues its
        // list, and the loop condition picks it up. It is sent for each applied list, even when no
        // row changed.
        emit statesChanged();
    }
    applying_ = false;
}

void ProductUpdateListModel::applyRows(const QList<ProductUpdateRow>& rows)
{
    // Rows are known by their instance key (and, should a key come twice, by which of its rows
    // it is). Rows that stay keep their index in the views, and with it their delegates, open
    // dialogs, focus and scroll place; only rows that come or go are inserted or removed.
    const auto identities = [](const QList<ProductUpdateRow>& list) {
        // Keys A, B, A become (A,0), (B,0), (A,1), so an identity occurs once within a list and a
        // search for it has a single answer.
        QList<QPair<QString, int>> ids;
        // operator[] creates a missing count as 0, which numbers the first row of a key 0.
        QHash<QString, int> seen;
        ids.reserve(list.size());
        for (const ProductUpdateRow& r : list)
            ids.append({r.instanceKey, seen[r.instanceKey]++});
        return ids;
    };
    const QList<QPair<QString, int>> wanted = identities(rows);
    // Mirrors rows_ index by index. Whatever is removed, moved or inserted in one must be done to
    // the other in the same step, or the positions found here would point at the wrong rows.
    QList<QPair<QString, int>> current = identities(rows_);
    const QSet<QPair<QString, int>> wantedSet(wanted.cbegin(), wanted.cend());

    // Rows that go, a run of neighbours at a time, from the end so the indexes ahead stay valid.
    for (qsizetype last = current.size() - 1; last >= 0;) {
        if (wantedSet.contains(current.at(last))) {
            --last;
            continue;
        }
        qsizetype first = last;
        while (first > 0 && !wantedSet.contains(current.at(first - 1)))
            --first;
        // Qt wants the begin call before the data changes, with the old indexes and an inclusive
        // last row; remove takes a count instead, hence the + 1.
        beginRemoveRows(QModelIndex(), int(first), int(last));
        rows_.remove(first, last - first + 1);
        current.remove(first, last - first + 1);
        endRemoveRows();
        last = first - 1;
    }

    // Then, position by position, the row wanted there: moved up from further down, or new.
    for (qsizetype at = 0; at < wanted.size(); ++at) {
        // The search starts at at because the rows before it are settled; -1 means the row is new.
        const qsizetype from = current.indexOf(wanted.at(at), at);
        if (from == at) {
            if (!sameShownValues(rows_.at(at), rows.at(at))) {
                // The row is stored before the signal, so a listener that reads data gets the new
                // values. The empty role list tells views that any role may have changed.
                rows_[at] = rows.at(at);
                const QModelIndex changed = index(int(at));
                emit dataChanged(changed, changed, {});
            }
            continue;
        }
        if (from > at) {
            // The destination is the row to insert before, counted before the move. Qt refuses a
            // destination inside or directly after the moved range, which cannot happen here since
            // from is greater than at.
            beginMoveRows(QModelIndex(), int(from), int(from), QModelIndex(), int(at));
            rows_.move(from, at);
            current.move(from, at);
            endMoveRows();
            // Its values may have changed as well.
            if (!sameShownValues(rows_.at(at), rows.at(at))) {
                rows_[at] = rows.at(at);
                const QModelIndex changed = index(int(at));
                emit dataChanged(changed, changed, {});
            }
            continue;
        }
        // New rows: the run of them that follows goes in at once.
        qsizetype end = at + 1;
        // The run stops at the first identity that is already in the model, since that row has to
        // be kept or moved rather than inserted.
        while (end < wanted.size() && !current.contains(wanted.at(end)))
            ++end;
        beginInsertRows(QModelIndex(), int(at), int(end - 1));
        // Inserting in rising order puts each new row directly behind the previous one and pushes
        // the remaining old rows down. The values come straight from rows, so no dataChanged is
        // needed.
        for (qsizetype i = at; i < end; ++i) {
            rows_.insert(i, rows.at(i));
            current.insert(i, wanted.at(i));
        }
        endInsertRows();
        // The loop's own increment then continues at end, the first position after the run.
        at = end - 1;
    }
}
