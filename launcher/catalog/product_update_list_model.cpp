#include "launcher/catalog/product_update_list_model.h"

#include <QVariantList>
#include <QVariantMap>

namespace {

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
    bool recommendedA = false;
    bool recommendedB = false;
    const QString upgradeA = recommendedUpgradeChannelId(a, &recommendedA);
    const QString upgradeB = recommendedUpgradeChannelId(b, &recommendedB);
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
    bool sameKeys = rows.size() == rows_.size();
    for (qsizetype i = 0; sameKeys && i < rows.size(); ++i)
        sameKeys = rows.at(i).instanceKey == rows_.at(i).instanceKey;
    if (!sameKeys) {
        beginResetModel();
        rows_ = rows;
        endResetModel();
        emit statesChanged();
        return;
    }
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (sameShownValues(rows_.at(i), rows.at(i)))
            continue;
        rows_[i] = rows.at(i);
        const QModelIndex changed = index(int(i));
        emit dataChanged(changed, changed, {});
    }
    emit statesChanged();
}
