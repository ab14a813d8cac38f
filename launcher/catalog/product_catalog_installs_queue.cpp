// Product installs and updates through the updater, one at a time, further requests waiting in
// the install queue.
#include "launcher/catalog/product_catalog_service.h"
#include "launcher/catalog/restored_copies.h"

#include "launcher/catalog/product_job_file_reader.h"
#include "launcher/catalog/update_server_request.h"
#include "launcher/core/install_paths.h"
#include "launcher/core/json_file.h"
#include "launcher/core/logging.h"
#include "launcher/core/product_identity.h"
#include "launcher/core/update_endpoints.h"
#include "launcher/core/well_known_files.h"
#include "platform/process.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonObject>
#include <QTimer>
#include <QUrl>

#include <algorithm>

namespace {

constexpr qint64 kLaunchGraceMs = 180000;

} // namespace

QList<ProductInstallRequest> ProductCatalogService::installJobFolders() const
{
    QHash<QString, ProductInstallRequest> byKey;
    auto add = [&byKey](const QString& productId, const QString& folder) {
        if (!productId.isEmpty() && !folder.isEmpty())
            byKey.insert(productJobKey(productId, folder), ProductInstallRequest{productId, folder});
    };
    for (const ProductUpdateRow& row : jobStates_) {
        const bool installing = isActiveJobStatus(row.status) && row.status != QLatin1String("uninstalling");
        // A start whose job file says nothing yet; one that has ended stays ended.
        const bool starting = isLaunchGracePending(row.instanceKey) && row.status != QLatin1String("completed")
                              && row.status != QLatin1String("cancelled") && row.status != QLatin1String("failed");
        if (installing || starting)
            add(row.productId, row.installPath);
    }
    for (const QueuedInstall& q : installQueue_)
        add(q.productId, q.installPath);
    QList<ProductInstallRequest> folders;
    QStringList keys = byKey.keys();
    std::sort(keys.begin(), keys.end());
    for (const QString& key : keys)
        folders << byKey.value(key);
    return folders;
}

QString ProductCatalogService::installFailureKeyForProduct(const QString& productId, const QString& installPath) const
{
    const auto failure = failureMessages_.constFind(installJobKey(productId, installPath));
    return installFailureKey(failure != failureMessages_.cend() ? *failure : jobStateFor(productId, installPath).jobStatus);
}

QString ProductCatalogService::runnableUpdaterOrReport(const QString& operation)
{
    const QString updater = updaterExePath();
    updaterAvailable_ = QFile::exists(updater);
    const QFileInfo info(updater);
    if (info.isFile() && info.isExecutable())
        return updater;
    logWarn(QStringLiteral("%1: updater not found at %2").arg(operation, updater));
    statusMessage_ = QStringLiteral("updateNoUpdater");
    emit stateChanged();
    return {};
}

QStringList ProductCatalogService::productChannelArguments(const QString& productId, bool omitChannel,
                                                           const QString& channelOverride,
                                                           const QString& installDir) const
{
    QString channel = channelOverride.trimmed();
    if (channel.isEmpty())
        readInstalledChannel(productId, &channel, nullptr, nullptr, installDir);
    if (channel.isEmpty())
        channel = defaultChannelIds_.value(productId, QStringLiteral("stable"));
    QStringList args;
    if (!omitChannel && !channel.isEmpty())
        args << QStringLiteral("--product-channel") << channel;
    for (const ProductChannel& c : productChannels_.value(productId)) {
        if (c.id != channel)
            continue;
        const QUrl latest(c.latestUrl);
        // The updater trusts what this address names; any local user can read its command line.
        if (!c.latestUrl.isEmpty() && isAllowedUpdateUrl(c.latestUrl) && latest.userInfo().isEmpty())
            args << QStringLiteral("--latest-url") << c.latestUrl;
        else if (!c.latestUrl.isEmpty())
            logWarn(QStringLiteral("Channel %1 of %2: latest release address not passed on: %3")
                        .arg(channel, productId, urlForLog(latest)));
        break;
    }
    return args;
}

void ProductCatalogService::writeQueuedJobMarker(const QString& productId, const QString& installPath)
{
    writeJobMarker(productId, installPath, QStringLiteral("queued"), QStringLiteral("Product install queued."), true);
}

void ProductCatalogService::beginLaunchGrace(const QString& productId, const QString& installPath)
{
    const QString key = productJobKey(productId, installPath);
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    launchGraceUntil_.insert(key, now + kLaunchGraceMs);
    launchStartedAt_.insert(key, now);
    forgetActiveJobFiles();
    if (!jobPollTimer_.isActive())
        jobPollTimer_.start(1000);
}

void ProductCatalogService::enqueueInstall(const QString& productId, const QString& installPath)
{
    if (productId.isEmpty() || isComingSoonProduct(productId))
        return;
    const QString folder = normalizeInstallPath(installPath);
    if (isQueuedForInstall(productId, folder))
        return;
    const QString key = productJobKey(productId, folder);
    if (isActiveJobStatus(jobStates_.value(key).status) || isLaunchGracePending(key))
        return;
    installQueue_ << QueuedInstall{productId, folder};
    logInfo(QStringLiteral("Install queue: %1 (%2) enqueued (position %3)").arg(productId, folder).arg(installQueue_.size()));
    ++jobRevision_;
    rebuildProductRows();
    updateJobPollTimer();
}

// The refusal says which product it is about; one of a waiting install stands while the installs
// behind it start, which their own rows show.
void ProductCatalogService::refuseInstall(const QString& productId, const QString& jobKey, const QString& statusKey,
                                          bool fromQueue)
{
    statusMessage_ = statusKey;
    const QString name = catalogEntryFor(productId).displayName;
    statusProductsKey_ = statusMessage_;
    statusProducts_ = name.isEmpty() ? productId : name;
    queueRefusal_ = fromQueue ? statusMessage_ : QString();
    silentJobKeys_.remove(jobKey);
    emit stateChanged();
}

void ProductCatalogService::installProduct(const QString& productId, const QString& installPath)
{
    if (!usableFolder(installPath) || !usableFolder(productId)) {
        logWarn(QStringLiteral("installProduct: refusing a product id or folder with control characters"));
        statusMessage_ = QStringLiteral("productInstallFailed");
        emit stateChanged();
        return;
    }
    logInfo(QStringLiteral("installProduct: product=%1 path=%2").arg(productId, installPath));
    const bool wasInside = insideInstallProduct_;
    insideInstallProduct_ = true;
    const bool fromQueue = installFromQueue_;
    installFromQueue_ = false;
    struct Restore {
        bool& flag;
        bool value;
        ~Restore() { flag = value; }
    } restore{insideInstallProduct_, wasInside};

    const QString updater = runnableUpdaterOrReport(QStringLiteral("installProduct"));
    if (updater.isEmpty())
        return;
    if (productId.isEmpty())
        return;
    if (isComingSoonProduct(productId)) {
        logWarn(QStringLiteral("installProduct: blocked coming-soon product %1").arg(productId));
        statusMessage_ = QStringLiteral("productComingSoon");
        emit stateChanged();
        return;
    }
    // The id becomes part of the job file's name and of the updater's command line.
    if (!isValidProductId(productId)) {
        logWarn(QStringLiteral("installProduct: refusing product id %1").arg(productId));
        statusMessage_ = QStringLiteral("productInstallFailed");
        emit stateChanged();
        return;
    }

    QString folder = normalizeInstallPath(installPath);
    if (folder.isEmpty())
        folder = normalizeInstallPath(defaultProductInstallDir(productId));
    // An update goes by its copy's own channel; a new install by the product's.
    const ProductCheckState check = checkStateOfFolder(productId, folder);
    const QString key = productJobKey(productId, folder);
    // A job into a known installation of the product is an update, and is told as one.
    const bool update = std::any_of(localInstalls_.cbegin(), localInstalls_.cend(), [&](const LocalProductInstall& i) {
        return i.productId == productId && normalizeInstallPath(i.installPath) == folder;
    });
    const QString started = update ? QStringLiteral("productUpdateStarted") : QStringLiteral("productInstallStarted");
    if (!fromQueue && !silentJobKeys_.contains(key)) {
        silentFailures_.remove(key);
        // The user updates a copy they had restored: it is kept up to date again.
        forgetRestoredCopy(key);
    }

    loadProductJobs();

    const bool runs = isActiveJobStatus(jobStateFor(productId, folder).status) || isLaunchGracePending(key);
    if (runs || isDownloadActiveForProduct(productId, folder)) {
        statusMessage_ = started;
        if (!runs && freshActiveJobFileStatus(productId, folder).isEmpty()) {
            // It only waits in the queue: the pump starts it in its turn.
            logInfo(QStringLiteral("installProduct: %1 (%2) already waits in the install queue").arg(productId, folder));
            emit stateChanged();
            return;
        }
        logWarn(QStringLiteral("installProduct: a job is already active for %1 (%2) \u2014 ignoring duplicate request")
                    .arg(productId, folder));
        markJobQueued(productId, folder);
        loadProductJobs();
        updateJobPollTimer();
        emit stateChanged();
        return;
    }
    if (!fromQueue && installSlotTakenByOther(productId, folder)) {
        logInfo(QStringLiteral("installProduct: %1 (%2) queued behind an active install").arg(productId, folder));
        enqueueInstall(productId, folder);
        statusMessage_ = started;
        updateJobPollTimer();
        emit stateChanged();
        return;
    }
    if (launcherUpdateBusy()) {
        logInfo(QStringLiteral("installProduct: %1 (%2) queued behind the launcher self-update").arg(productId, folder));
        enqueueInstall(productId, folder);
        statusMessage_ = started;
        updateJobPollTimer();
        emit stateChanged();
        return;
    }
    // A new installation comes from its channel; when the server no longer offers that one, from
    // the channel the product's list names.
    QString channelOverride;
    if (!update) {
        QString own;
        readInstalledChannel(productId, &own, nullptr, nullptr, folder);
        if (own.isEmpty())
            own = defaultChannelIds_.value(productId, QStringLiteral("stable"));
        const QString followed = newInstallChannel(productId, folder);
        if (followed.isEmpty()) {
            logWarn(QStringLiteral("installProduct: %1 (%2) not started: the channel list does not offer its channel "
                                   "%3 and names none in its place")
                        .arg(productId, folder, own));
            refuseInstall(productId, key, QStringLiteral("productInstallChannelUnavailable"), fromQueue);
            return;
        }
        if (followed != own) {
            logInfo(QStringLiteral("installProduct: channel %1 of %2 is no longer offered: installing from channel %3")
                        .arg(own, productId, followed));
            channelOverride = followed;
        }
    }
    if (check.availability != ProductAvailability::Available) {
        logWarn(QStringLiteral("installProduct: package not available for %1 (availability=%2)")
                    .arg(productId)
                    .arg(int(check.availability)));
        const QString refusal = availabilityErrorKey(check);
        refuseInstall(productId, key, refusal.isEmpty() ? QStringLiteral("productCatalogChecking") : refusal, fromQueue);
        // "Checking" is said only while a check runs: without one, this request starts it.
        if (statusMessage_ == QLatin1String("productCatalogChecking") && !fromQueue
            && !isCheckingForProduct(productId) && !catalogEntryFor(productId).isEmpty())
            startProductCheck({productId});
        return;
    }

    QStringList args = {QStringLiteral("--background-product"), productId, QStringLiteral("--no-launch")};
    if (!folder.isEmpty())
        args << QStringLiteral("--product-dir") << folder;
    args << productChannelArguments(productId, false, channelOverride, folder);

    writeQueuedJobMarker(productId, folder);
    beginLaunchGrace(productId, folder);
    markJobQueued(productId, folder);

    logInfo(QStringLiteral("installProduct: spawning %1 %2").arg(updater, args.join(QLatin1Char(' '))));
    std::vector<std::string> argv;
    for (const QString& a : args)
        argv.push_back(QFile::encodeName(a).toStdString());
    std::string error;
    if (platform::spawnDetached(QFile::encodeName(updater).toStdString(), argv,
                                QFile::encodeName(installRoot()).toStdString(), &error)) {
        logInfo(QStringLiteral("installProduct: updater started for %1").arg(productId));
        const bool refusalStands = fromQueue && !queueRefusal_.isEmpty() && statusMessage_ == queueRefusal_
                                   && statusProductsKey_ == statusMessage_;
        if (!refusalStands)
            statusMessage_ = started;
        updateJobPollTimer();
        QTimer::singleShot(200, this, [this] { loadProductJobs(); });
    } else {
        logWarn(QStringLiteral("Failed to start product install: %1 path=%2").arg(productId, folder));
        launchGraceUntil_.remove(key);
        launchStartedAt_.remove(key);
        statusMessage_ = QStringLiteral("productInstallFailed");
        silentJobKeys_.remove(key);
    }
    emit stateChanged();
}

void ProductCatalogService::pumpDownloadQueue()
{
    if (queuePumping_ || insideInstallProduct_)
        return;
    queuePumping_ = true;
    for (qsizetype i = installQueue_.size() - 1; i >= 0; --i) {
        const QueuedInstall& q = installQueue_.at(i);
        const QString key = productJobKey(q.productId, q.installPath);
        // Entries whose job already runs are dropped, and so are entries whose row offers neither
        // an update nor a fresh install after a check that reached the package. A check that
        // failed, runs, or was set aside by a later one says nothing about what is still to do:
        // its entries wait.
        const auto job = jobStates_.constFind(key);
        const bool runs = (job != jobStates_.cend() && isActiveJobStatus(job->status)) || isLaunchGracePending(key);
        const ProductCheckState check = checkStateOfFolder(q.productId, q.installPath);
        const bool offersNothing = job != jobStates_.cend() && !check.checking
                                   && check.availability == ProductAvailability::Available && !job->updateAvailable
                                   && !(job->installAvailable && !job->installed);
        if (runs || offersNothing)
            installQueue_.removeAt(i);
    }
    if (installSlotBusy()) {
        updateJobPollTimer();
        queuePumping_ = false;
        return;
    }
    if (installQueue_.isEmpty()) {
        queuePumping_ = false;
        if (noticeBatchActive_) {
            // The batch has been worked off: now the updates it installed are announced.
            noticeBatchActive_ = false;
            showInstalledUpdateNotices();
        }
        return;
    }
    if (launcherUpdateBusy()) {
        updateJobPollTimer();
        queuePumping_ = false;
        return;
    }
    // First in, first out: the first entry goes next once its product's check has ended with an
    // answer. An entry whose product has none (its check failed, or has not run) has its product
    // checked once more first, and is started or answered after that check; the entries behind
    // it wait meanwhile, whatever their own checks said.
    QueuedInstall& head = installQueue_.first();
    const ProductAvailability availability = checkStateOfFolder(head.productId, head.installPath).availability;
    const bool answered =
        availability != ProductAvailability::CheckFailed && availability != ProductAvailability::Unknown;
    if (isCheckingForProduct(head.productId) || !(answered || head.recheckAsked)) {
        if (!isCheckingForProduct(head.productId) && !checking_) { // else it waits for the running check's end
            head.recheckAsked = true;
            logInfo(QStringLiteral("Install queue: %1 (%2) waits for a check of its product")
                        .arg(head.productId, head.installPath));
            startProductCheck({head.productId});
        }
        updateJobPollTimer();
        queuePumping_ = false;
        return;
    }
    const QueuedInstall next = installQueue_.takeFirst();
    logInfo(QStringLiteral("Install queue: starting %1 (%2), %3 still waiting")
                .arg(next.productId, next.installPath)
                .arg(installQueue_.size()));
    installFromQueue_ = true;
    installProduct(next.productId, next.installPath);
    installFromQueue_ = false;
    queuePumping_ = false;
}
