// Product update checks: per product the channel list (in parallel, cached), the latest release
// of its channel, the release manifest it names, and a probe of the package that manifest offers.
// Replies of a superseded check are recognised by their generation and dropped.
#include "launcher/catalog/product_catalog_service.h"

#include "launcher/catalog/product_installed_state.h"
#include "launcher/catalog/product_release_offer.h"
#include "launcher/catalog/release_channels.h"
#include "launcher/catalog/release_manifest_reader.h"
#include "launcher/catalog/update_server_request.h"
#include "launcher/catalog/version_rules.h"
#include "launcher/core/json_file.h"
#include "launcher/core/logging.h"
#include "launcher/core/product_identity.h"
#include "launcher/core/update_endpoints.h"
#include "launcher/core/well_known_files.h"

#include <QJsonDocument>
#include <QNetworkReply>
#include <QSet>
#include <QUrl>

#include <algorithm>
#include <utility>

namespace {

// Given to the requests for latest.json, for manifests and for package probes; the channel list
// request passes 0 in its place.
constexpr int kReleaseTransferTimeoutMs = 15000;
const QString kUpdatePackageMissing = QStringLiteral("updatePackageMissing");

// What a finished request yielded. A status of 0 means that there is no HTTP answer to go by, and
// the object stays empty after an error or when the body is not a JSON object, so callers treat an
// empty object like a failed fetch.
struct ReplyReading {
    bool error = false;
    int status = 0;
    QJsonObject object;
};

// The status is read even when the reply has an error, because Qt reports a 404 as an error too
// and callers must tell "not there" from "could not ask". The body is parsed for error-free
// replies alone.
ReplyReading readReply(QNetworkReply* reply)
{
    ReplyReading r;
    r.error = reply->error() != QNetworkReply::NoError;
    // A reply stopped at its bounds is no answer of the server, whatever status came first.
    r.status = replyPastBounds(*reply) ? 0 : reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (!r.error) {
        const QJsonDocument document = QJsonDocument::fromJson(updateServerReplyBody(*reply));
        if (document.isObject())
            r.object = document.object();
    }
    return r;
}

// The keys the catalogue load and the update check speak in; every other key is the result of an
// operation (an install, update, uninstall, rollback or channel switch that was started or refused).
bool isCheckStatus(const QString& key)
{
    static const QStringList keys = {
        QStringLiteral("productCatalogChecking"),   QStringLiteral("productCatalogOffline"),
        QStringLiteral("productCatalogLoadFailed"), QStringLiteral("updateCheckFailed"),
        kUpdatePackageMissing,                      QStringLiteral("updatePlatformUnavailable"),
        QStringLiteral("updateUpToDate"),           QStringLiteral("updatesUpToDate"),
    };
    return keys.contains(key);
}

// Both codes are the server's word that the thing does not exist. For a package probe they mean a
// missing package, while the other failing codes, and 0, mean that the check itself failed.
bool isNotFound(int status)
{
    return status == 404 || status == 410;
}

// What a release document may send the launcher to: https, or http to this machine only.
bool isFetchableReleaseUrl(const QUrl& url)
{
    const QString scheme = url.scheme();
    return url.isValid() && (scheme == QLatin1String("https") || scheme == QLatin1String("http"))
           && isAllowedUpdateUrl(url.toString());
}

void abortFor(QHash<QString, QNetworkReply*>& replies, const QString& productId)
{
    // Taken out of the map first: an aborted reply reports its end at once.
    QNetworkReply* reply = replies.take(productId);
    // The key may be a product id or a "product|channel" pair, and having no request under it is
    // normal.
    if (!reply)
        return;
    // The finished handler runs inside abort(), no longer finds its reply in the map and gives up.
    // It calls deleteLater() as well, which is harmless: Qt deletes the object once.
    reply->abort();
    reply->deleteLater();
}

} // namespace

// ---- Starting and finishing -----------------------------------------------------------------

void ProductCatalogService::checkForUpdates()
{
    if (catalogLoaded_ && !catalog_.isEmpty()) {
        // Set before the start, because a check whose products need no request ends inside
        // startProductCheck() and looks at this flag there.
        manualCheckPending_ = true;
        startProductCheck({});
        return;
    }
    statusMessage_ = QStringLiteral("productCatalogLoadFailed");
    emit stateChanged();
    emit manualCheckCompleted(false, statusMessage_);
}

void ProductCatalogService::checkForUpdatesForProduct(const QString& productId)
{
    if (productId.isEmpty() || isComingSoonProduct(productId))
        return;
    // Without a catalogue this call ends in the failure branch of checkForUpdates(), which answers
    // with a message and a signal. A product that the catalogue does not know is passed over below
    // with neither.
    if (!catalogLoaded_ || catalog_.isEmpty()) {
        checkForUpdates();
        return;
    }
    if (catalogEntryFor(productId).isEmpty())
        return;
    manualCheckPending_ = true;
    startProductCheck({productId});
}

// Starts a check of the named products, or of the whole catalogue when the list is empty. The
// order matters: old requests are cancelled and the answers to come are counted first, then the
// states are set and shown, and the requests go out last, because some of them finish at once and
// count down immediately.
void ProductCatalogService::startProductCheck(const QStringList& productIds, bool fetchChannels)
{
    ++checkGeneration_;
    QStringList ids;
    for (const ProductCatalogEntry& entry : catalog_) {
        // A product still to come has no release to check: its card says so already.
        if (entry.id.isEmpty() || ids.contains(entry.id) || isComingSoonProduct(entry.id))
            continue;
        if (!productIds.isEmpty() && !productIds.contains(entry.id))
            continue;
        ids << entry.id;
    }
    // A check touches only what it checks: the products of a check still under way that this one
    // does not name go on with their requests and keep their states, and the two checks end as
    // one, when the last of their products has an answer.
    QStringList going;
    // While a check of A and B runs, a new one naming B puts B into ids and leaves A here,
    // provided A's own answer is still outstanding.
    if (checking_) {
        for (const QString& id : std::as_const(checkProductIds_))
            if (!ids.contains(id) && checkStates_.value(id).checking)
                going << id;
    }
    for (const QString& id : ids) {
        // latest.json and manifest requests share checkReplies_, so these maps together cover
        // whatever stage the product's earlier check had reached.
        abortFor(checkReplies_, id);
        abortFor(probeReplies_, id);
        abortFor(channelsReplies_, id);
        // keys() returns a copy, so abortFor() may take entries out of the hash during the loop.
        for (const QString& key : copyChannelReplies_.keys())
            if (key.section(QLatin1Char('|'), 0, 0) == id)
                abortFor(copyChannelReplies_, key);
        // Results of copies' channels go as well: a copy may have changed its channel since, and
        // an entry left behind would still be read as that channel's current result.
        for (auto it = copyChannelChecks_.begin(); it != copyChannelChecks_.end();)
            it = it.key().section(QLatin1Char('|'), 0, 0) == id ? copyChannelChecks_.erase(it) : std::next(it);
        // Replies compare the generation they were sent under with this one. The products in
        // `going` keep their old number, so their outstanding replies remain valid.
        productCheckGenerations_.insert(id, checkGeneration_);
    }
    // A product outside both lists keeps its last availability and loses just the checking flag.
    for (auto it = checkStates_.begin(); it != checkStates_.end(); ++it)
        if (!going.contains(it.key()))
            it->checking = false;

    // Rebuilt in catalogue order, which becomes the order of the names in the status line.
    checkProductIds_.clear();
    for (const ProductCatalogEntry& entry : catalog_)
        if ((ids.contains(entry.id) || going.contains(entry.id)) && !checkProductIds_.contains(entry.id))
            checkProductIds_ << entry.id;
    for (const QString& id : std::as_const(going)) // no longer in the catalogue
        if (!checkProductIds_.contains(id))
            checkProductIds_ << id;
    // If A waits for its own answer and for one copy channel, and the new check names B, this
    // comes to 1 + 1 + 1 = 3. Copy channels of B are added later by requestCopyChannelReleases().
    pendingCheckCount_ = int(ids.size() + going.size());
    for (auto it = copyChannelChecks_.cbegin(); it != copyChannelChecks_.cend(); ++it)
        if (it->checking && going.contains(it.key().section(QLatin1Char('|'), 0, 0)))
            ++pendingCheckCount_;
    checking_ = true;
    // Saves the result of an operation while the check uses the status line. If a second check
    // starts while the line already shows a check key, the result saved by the first one stays.
    if (!isCheckStatus(statusMessage_))
        resultBeforeCheck_ = statusMessage_;
    statusMessage_ = QStringLiteral("productCatalogChecking");
    ++jobRevision_;
    for (const QString& id : ids) {
        // The list is asked for before the release requests below, because fetchProductChannels()
        // may apply a cached list at once and so decide their addresses. A check started by an
        // arriving list passes false here; otherwise each check would fetch the list that starts
        // the next.
        if (fetchChannels) {
            channelRechecks_.remove(id);
            fetchProductChannels(id);
        }
        // A fresh state drops the earlier availability, so an old answer cannot pass for a result
        // of this check.
        ProductCheckState state;
        state.checking = true;
        checkStates_.insert(id, state);
    }
    rebuildProductRows();
    emit stateChanged();

    if (pendingCheckCount_ > 0) {
        for (const QString& id : ids) {
            QString channel;
            latestReleaseUrl(id, &channel);
            // Copies' channels come before the product's own request. Some of them finish at once,
            // and the product's own count, still open at that point, keeps the total from reaching
            // zero before the product has been asked.
            requestCopyChannelReleases(id, channel);
            requestLatestRelease(id);
        }
        return;
    }
    // Nothing to ask, for instance when every product in the catalogue is still to come. The saved
    // result returns to the status line, and a waiting manual check is answered from the existing
    // rows with an empty error.
    checking_ = false;
    statusMessage_ = std::exchange(resultBeforeCheck_, QString());
    checkProductIds_.clear();
    emit stateChanged();
    if (manualCheckPending_) {
        manualCheckPending_ = false;
        bool any = false;
        for (const ProductUpdateRow& row : jobStates_)
            any = any || row.updateAvailable;
        emit manualCheckCompleted(any, QString());
    }
}

// Books one product's answer. Callers store the product's state first, because the last answer
// leads straight into finishUpdateCheck(), which reads all the states.
void ProductCatalogService::finishProductCheck(const QString& productId)
{
    auto it = checkStates_.find(productId);
    if (it != checkStates_.end())
        it->checking = false;
    ++jobRevision_;
    const int before = pendingCheckCount_--;
    // A count of 1 before the decrement means that this was the last answer. finishUpdateCheck()
    // rebuilds the rows and emits the change itself, hence the return.
    if (before <= 1) {
        finishUpdateCheck();
        return;
    }
    rebuildProductRows();
    emit stateChanged();
}

// Runs when the last counted answer is in. It gathers the outcomes of products and copies into
// flags and names, rebuilds the rows, chooses one status message by a fixed rank, and then starts
// the work that follows from the result.
void ProductCatalogService::finishUpdateCheck()
{
    pendingCheckCount_ = 0;
    checking_ = false;
    // A copy is taken because the member is cleared below, while the names, counts and messages
    // still need the list.
    QStringList checked = checkProductIds_;
    QSet<QString> catalogueIds;
    for (const ProductCatalogEntry& entry : catalog_) {
        if (entry.id.isEmpty() || isComingSoonProduct(entry.id))
            continue;
        // With no recorded product ids, the whole catalogue counts as checked, apart from products
        // still to come.
        if (checkProductIds_.isEmpty() && !catalogueIds.contains(entry.id))
            checked << entry.id;
        catalogueIds.insert(entry.id);
    }
    checkProductIds_.clear();

    // The status line names the products it speaks of.
    auto nameOf = [this](const QString& id) {
        const QString name = catalogEntryFor(id).displayName;
        return name.isEmpty() ? id : name;
    };
    // `resolved` records a definite answer about some product itself, a missing package included.
    // It keeps a partly failed check from being reported to a manual caller as failed.
    bool failed = false, missing = false, platform = false, resolved = false;
    QStringList failedNames, missingNames, platformNames;
    for (const QString& id : checked) {
        switch (checkStates_.value(id).availability) {
        case ProductAvailability::CheckFailed: failed = true; failedNames << nameOf(id); break;
        case ProductAvailability::PackageMissing: missing = resolved = true; missingNames << nameOf(id); break;
        case ProductAvailability::PlatformUnavailable: platform = resolved = true; platformNames << nameOf(id); break;
        case ProductAvailability::Available: resolved = true; break;
        case ProductAvailability::Unknown: break;
        }
    }
    // A copy checked on its own channel is told as its product: its failure is never hidden behind
    // the result of the product's channel.
    for (auto it = copyChannelChecks_.cbegin(); it != copyChannelChecks_.cend(); ++it) {
        const QString id = it.key().section(QLatin1Char('|'), 0, 0);
        if (!checked.contains(id))
            continue;
        const QString name = nameOf(id);
        switch (it->availability) {
        case ProductAvailability::CheckFailed:
            failed = true;
            // The product and one or more of its copies can fail together; the name is listed
            // once.
            if (!failedNames.contains(name))
                failedNames << name;
            break;
        case ProductAvailability::PackageMissing:
            missing = true;
            if (!missingNames.contains(name))
                missingNames << name;
            break;
        default: break;
        }
    }
    ++jobRevision_;
    // The rows must be rebuilt before the count below, which reads updateAvailable from them.
    rebuildProductRows();
    int found = 0;
    QStringList installedNames;
    for (const ProductUpdateRow& row : productModel_.states()) {
        // Counts rows, not products: two rows of one product with an update add two.
        if (row.updateAvailable && checked.contains(row.productId))
            ++found;
        // Up to date is said only of what a check answered (not of a copy whose channel is gone).
        const bool answered =
            checkStateOfRow(row, checkStates_.value(row.productId)).availability != ProductAvailability::Unknown;
        if (row.installed && answered && checked.contains(row.productId)
            && !installedNames.contains(nameOf(row.productId)))
            installedNames << nameOf(row.productId);
    }

    // A product the server could not be asked about is a failed check, never a missing package.
    QStringList named;
    // The first matching group supplies both the message and the names. If A's package is missing
    // and B's check failed, the line names A alone.
    if (missing) {
        statusMessage_ = kUpdatePackageMissing;
        named = missingNames;
    } else if (failed) {
        statusMessage_ = QStringLiteral("updateCheckFailed");
        named = failedNames;
    } else if (platform) {
        statusMessage_ = QStringLiteral("updatePlatformUnavailable");
        named = platformNames;
    } else if (found > 0 || installedNames.isEmpty()) {
        // Nothing installed among the checked products is up to date or not: their cards offer
        // the install. With nothing to say, the check leaves the latest result of an operation
        // standing (one given during the check, else the one before it).
        if (isCheckStatus(statusMessage_))
            statusMessage_ = resultBeforeCheck_;
    } else if (checked.size() < catalogueIds.size()) {
        // With three products in the catalogue and one checked, the message names that one. With
        // all three checked, the general message below goes without names.
        statusMessage_ = QStringLiteral("updateUpToDate");
        named = installedNames;
    } else {
        statusMessage_ = QStringLiteral("updatesUpToDate");
    }
    resultBeforeCheck_.clear();
    statusProductsKey_ = statusMessage_;
    statusProducts_ = named.join(QStringLiteral(", "));
    emit stateChanged();

    startSilentPreDownload();
    announceFoundUpdates();

    if (manualCheckPending_) {
        // Cleared before the signal, so that a receiver which starts another manual check does not
        // have its new flag wiped.
        manualCheckPending_ = false;
        // One failed product beside one available product gives an empty error; the error key is
        // sent when checks failed and no product had a definite answer.
        emit manualCheckCompleted(found > 0, failed && !resolved ? QStringLiteral("updateCheckFailed") : QString());
    }
}

// ---- Channels -------------------------------------------------------------------------------

QString ProductCatalogService::productChannelsUrl(const QString& productId) const
{
    const QString catalogue = catalogUrl_.isEmpty() ? defaultCatalogUrl() : catalogUrl_;
    return productChannelsUrlFor(catalogue, updateServerBaseUrl(), productId);
}

// Asks for the product's channel list, with at most one request per product under way. When no
// list is known yet, the cached one is applied at once, so the check that follows already uses its
// addresses; the server's reply then replaces it.
void ProductCatalogService::fetchProductChannels(const QString& productId)
{
    if (productId.isEmpty() || channelsReplies_.contains(productId))
        return;
    const QString url = productChannelsUrl(productId);
    if (url.isEmpty())
        return;
    if (!productChannels_.contains(productId)) {
        QJsonObject cached;
        // An empty cached object is not applied, because that would record an empty list as the
        // product's known one.
        if (readJsonObject(productChannelsCachePath(productId), &cached) && !cached.isEmpty())
            applyProductChannels(productId, cached);
    }
    QNetworkRequest request = updateServerRequest(QUrl(url), 0);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    QNetworkReply* reply =
        getFromUpdateServer(networkManager_, request, replyBoundsFor(UpdateServerDocument::ChannelList));
    channelsReplies_.insert(productId, reply);
    connect(reply, &QNetworkReply::finished, this, [this, reply, productId] {
        // After abortFor() the map no longer holds this reply and may already hold a newer one,
        // which must stay.
        if (channelsReplies_.value(productId) == reply)
            channelsReplies_.remove(productId);
        reply->deleteLater();
        // A list known from before stays in force. Without one, release addresses are derived from
        // the address of the channel list.
        if (reply->error() != QNetworkReply::NoError) {
            logInfo(QStringLiteral("channels.json unavailable for %1: %2").arg(productId, replyErrorForLog(*reply)));
            return;
        }
        const QJsonDocument document = QJsonDocument::fromJson(updateServerReplyBody(*reply));
        if (!document.isObject())
            return;
        applyProductChannels(productId, document.object());
        rebuildProductRows();
        emit stateChanged();
        // Comes after the list has been applied, because the comparison with the addresses already
        // asked needs the new ones.
        recheckWithChannelList(productId);
    });
}

// True when the list now leads to another latest.json than the one the last check asked, for the
// product's channel or for a copy's. An address recorded as empty stands for a channel that was
// not listed, so one that appears in the list or leaves it counts as a change too.
bool ProductCatalogService::checkAskedAnotherAddress(const QString& productId) const
{
    QString channel;
    latestReleaseUrl(productId, &channel);
    if (latestUrlAsked_.value(productId) != listedChannelLatestUrl(productId, channel))
        return true;
    // The checks of copies on other channels asked their channels' addresses of the same list.
    for (auto it = copyChannelChecks_.cbegin(); it != copyChannelChecks_.cend(); ++it) {
        // The second section of the key is everything after the first bar, which is the channel
        // id.
        if (it.key().section(QLatin1Char('|'), 0, 0) == productId
            && latestUrlAsked_.value(it.key())
                   != listedChannelLatestUrl(productId, it.key().section(QLatin1Char('|'), 1)))
            return true;
    }
    return false;
}

// Called when a channel list arrives. Checks start without waiting for that list, so their
// requests may have gone to cached or derived addresses, and this decides whether they must be
// repeated.
void ProductCatalogService::recheckWithChannelList(const QString& productId)
{
    if (!latestUrlAsked_.contains(productId))
        return; // no check has asked yet: the one to come asks the list's addresses
    if (!checkAskedAnotherAddress(productId))
        return;
    if (checkStates_.value(productId).checking || anyCopyChannelChecking(productId)) {
        // Still waiting for answers of addresses the list no longer names (of the product's channel
        // or of a copy's): the whole check is asked anew, the copies' channels with it.
        logInfo(QStringLiteral("Channel list of %1 names another latest.json: asking it").arg(productId));
        startProductCheck({productId}, false);
        return;
    }
    // Its answers (or failures) were of addresses the list no longer names.
    if (channelRechecks_.contains(productId))
        return;
    // The mark stays until the next check that also fetches the list, so finished answers are
    // asked for again at most once between two such checks.
    channelRechecks_.insert(productId);
    logInfo(QStringLiteral("Checking %1 again with the address of its channel list").arg(productId));
    startProductCheck({productId}, false);
}

// Needed beside the product's own flag: the product's answer can be in while a copy's channel is
// still waiting.
bool ProductCatalogService::anyCopyChannelChecking(const QString& productId) const
{
    for (auto it = copyChannelChecks_.cbegin(); it != copyChannelChecks_.cend(); ++it)
        if (it->checking && it.key().section(QLatin1Char('|'), 0, 0) == productId)
            return true;
    return false;
}

// Puts a channel list into use, whether it comes from the cache or from the server, and writes the
// document to the cache as a whole, including parts that are not read here.
void ProductCatalogService::applyProductChannels(const QString& productId, const QJsonObject& document)
{
    if (productId.isEmpty())
        return;
    const ProductChannelList read = readProductChannels(document);
    productChannels_.insert(productId, read.channels);
    // A list that names no default leaves the earlier default in force.
    if (!read.defaultChannelId.isEmpty())
        defaultChannelIds_.insert(productId, read.defaultChannelId);
    const QString cache = productChannelsCachePath(productId);
    if (!cache.isEmpty())
        writeJsonObject(cache, document);
}

// Writes to the outputs only when an installed state could be read; otherwise they keep what the
// caller put there, and callers rely on their empty string to fall back to the default channel. A
// null output pointer is skipped.
void ProductCatalogService::readInstalledChannel(const QString& productId, QString* installedChannelId,
                                                 QString* requestedChannelId, uint64_t* releaseSequence,
                                                 const QString& installDir) const
{
    QJsonObject state;
    if (!readProductInstalledState(productId, installDir, &state))
        return;
    const InstalledChannel read = readInstalledChannelState(state);
    if (installedChannelId)
        *installedChannelId = read.installedChannelId;
    if (requestedChannelId)
        *requestedChannelId = read.requestedChannelId;
    if (releaseSequence)
        *releaseSequence = read.releaseSequence;
}

// Fills in what a row knows about its channel: the channel ids from the installed state, the
// release sequence if the state fits the row's version, and the choices from the channel list.
void ProductCatalogService::fillRowChannels(ProductUpdateRow& row) const
{
    if (row.productId.isEmpty())
        return;
    QJsonObject state;
    if (readProductInstalledState(row.productId, row.installPath, &state)) {
        const InstalledChannel read = readInstalledChannelState(state);
        row.installedChannelId = read.installedChannelId;
        row.requestedChannelId = read.requestedChannelId;
        // Each installation has its state; one an older updater wrote names no folder and may be
        // another copy's. Its release sequence counts for a row only when the row holds the same
        // version; another copy is judged by its version alone.
        const QString stateVersion = state.value(QStringLiteral("version")).toString();
        const bool versionKnown = !row.localVersion.isEmpty() && row.localVersion != QLatin1String("unknown");
        // A state of version 1.4.0 beside a row of version 1.3.0 belongs to another copy, so its
        // sequence is left out. When either version is empty or the row's is "unknown", nothing
        // speaks against the state and the sequence is taken.
        const bool sameRelease = !row.installed || stateVersion.isEmpty() || !versionKnown
                                 || compareVersions(stateVersion, row.localVersion) == 0;
        if (sameRelease)
            row.installedReleaseSequence = read.releaseSequence;
    }
    // The same fallback as in requestCopyChannelReleases(). checkStateOfRow() builds its key from
    // this id, so a different rule here would make rows miss the results of their channel.
    if (row.installedChannelId.isEmpty())
        row.installedChannelId = defaultChannelIds_.value(row.productId, QStringLiteral("stable"));
    row.availableChannels = productChannels_.value(row.productId);
}

// ---- Latest release and manifest ------------------------------------------------------------

QString ProductCatalogService::latestReleaseUrl(const QString& productId, QString* channelId) const
{
    // The product's own channel is the one in the installed state read without a folder, else the
    // default from the channel list, else "stable". The caller can receive it beside the address.
    QString channel;
    readInstalledChannel(productId, &channel);
    if (channel.isEmpty())
        channel = defaultChannelIds_.value(productId, QStringLiteral("stable"));
    if (channelId)
        *channelId = channel;
    return latestReleaseUrlOfChannel(productId, channel);
}

QString ProductCatalogService::latestReleaseUrlOfChannel(const QString& productId, const QString& channel) const
{
    // A channel that is listed without an address of its own falls through to the derived one, as
    // does a channel that the list does not name.
    for (const ProductChannel& c : productChannels_.value(productId)) {
        if (c.id == channel && !c.latestUrl.isEmpty())
            return c.latestUrl;
    }
    return derivedLatestUrl(productChannelsUrl(productId), channel);
}

// ---- Copies on other channels ---------------------------------------------------------------

QString ProductCatalogService::listedChannelLatestUrl(const QString& productId, const QString& channelId) const
{
    const QList<ProductChannel> listed = productChannels_.value(productId);
    const bool named = std::any_of(listed.cbegin(), listed.cend(),
                                   [&](const ProductChannel& c) { return c.id == channelId; });
    // Empty here means that the server has a list and this channel is not in it. While no list is
    // known, the channel gets its derived address. With stable and beta listed, "nightly" yields
    // nothing.
    if (!listed.isEmpty() && !named)
        return {};
    return latestReleaseUrlOfChannel(productId, channelId);
}

// Starts one release check for each further channel that installed copies follow. With stable as
// the checked channel and copies on stable, beta and beta, a single request for beta goes out.
void ProductCatalogService::requestCopyChannelReleases(const QString& productId, const QString& checkedChannel)
{
    QStringList channels;
    for (const LocalProductInstall& install : localInstalls_) {
        if (install.productId != productId)
            continue;
        QString channel;
        readInstalledChannel(productId, &channel, nullptr, nullptr, install.installPath);
        if (channel.isEmpty())
            channel = defaultChannelIds_.value(productId, QStringLiteral("stable"));
        // The id becomes part of the key and possibly of a derived address, so one that fails the
        // test is left out.
        if (channel != checkedChannel && isUsableChannelId(channel) && !channels.contains(channel))
            channels << channel;
    }
    // The server no longer offers the product's own channel: a new installation comes from the
    // channel its list names instead, whose release is checked with the rest.
    if (!isListedChannel(productId, checkedChannel)) {
        const QString followed = newInstallChannel(productId, QString());
        if (!followed.isEmpty() && followed != checkedChannel && isUsableChannelId(followed)
            && !channels.contains(followed))
            channels << followed;
    }
    for (const QString& channel : std::as_const(channels)) {
        const QString key = productId + QLatin1Char('|') + channel;
        ProductCheckState state;
        state.checking = true;
        copyChannelChecks_.insert(key, state);
        // Counted before anything can end, since finishChannelCheck() takes one off even when the
        // channel is settled without a request.
        ++pendingCheckCount_;
        const QString address = listedChannelLatestUrl(productId, channel);
        // Recorded even when empty, so that checkAskedAnotherAddress() notices when a later list
        // does give the channel an address.
        latestUrlAsked_.insert(key, address);
        if (address.isEmpty()) {
            // The server no longer offers the channel: nothing is missing there, the row says
            // that its channel is gone.
            logInfo(QStringLiteral("Product %1 channel %2 is not in the channel list: not checked")
                        .arg(productId, channel));
            finishChannelCheck(key, ProductCheckState());
            continue;
        }
        const QUrl latest(address);
        if (!isFetchableReleaseUrl(latest)) {
            logWarn(QStringLiteral("Product %1 channel %2 has invalid latestUrl: %3")
                        .arg(productId, channel, urlForLog(latest)));
            state.availability = ProductAvailability::CheckFailed;
            finishChannelCheck(key, state);
            continue;
        }
        requestChannelRelease(productId, channel, latest, 0);
    }
}

// Step 0: the channel's latest.json; 1: the manifest it names (an older layout); 2: the package.
void ProductCatalogService::requestChannelRelease(const QString& productId, const QString& channelId, const QUrl& url,
                                                  int step)
{
    const QString key = productId + QLatin1Char('|') + channelId;
    QNetworkRequest request = updateServerRequest(url, kReleaseTransferTimeoutMs);
    QNetworkReply* reply =
        step == 2 ? headFromUpdateServer(networkManager_, request,
                                         replyBoundsFor(UpdateServerDocument::PackageProbe).deadlineMs)
                  : getFromUpdateServer(networkManager_, request,
                                        replyBoundsFor(step == 0 ? UpdateServerDocument::LatestRelease
                                                                 : UpdateServerDocument::ReleaseManifest));
    // Each step replaces the entry of the one before, so abortFor() reaches whichever request is
    // under way.
    copyChannelReplies_.insert(key, reply);
    // Taken when the request is sent; reading it in the handler would compare the current number
    // with itself.
    const uint64_t generation = productCheckGenerations_.value(productId);
    connect(reply, &QNetworkReply::finished, this, [this, reply, productId, channelId, key, step, generation] {
        reply->deleteLater();
        if (generation != productCheckGenerations_.value(productId) || copyChannelReplies_.value(key) != reply)
            return;
        copyChannelReplies_.remove(key);
        ProductCheckState state = copyChannelChecks_.value(key);
        if (step == 2) {
            const int status =
                replyPastBounds(*reply) ? 0 : reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            // A server that refuses HEAD (405, 501) still serves the package.
            state.packageReachable = (status >= 200 && status <= 299) || status == 405 || status == 501;
            state.availability = state.packageReachable ? ProductAvailability::Available
                                 : isNotFound(status)   ? ProductAvailability::PackageMissing
                                                        : ProductAvailability::CheckFailed;
            if (state.packageReachable)
                state.verifiedPackageUrl = reply->request().url().toString();
            finishChannelCheck(key, state);
            return;
        }
        const ReplyReading r = readReply(reply);
        const bool have = !r.error && !r.object.isEmpty();
        // A v3 document is itself the manifest and needs no further fetch. The test for step 0
        // keeps a manifest from sending the check on to yet another manifest.
        if (step == 0 && have && !isManifestV3(r.object)) {
            const QUrl manifestUrl(r.object.value(QLatin1String("manifestUrl")).toString().trimmed());
            if (isFetchableReleaseUrl(manifestUrl)) {
                requestChannelRelease(productId, channelId, manifestUrl, 1);
                return;
            }
        }
        QString localVersion;
        for (const LocalProductInstall& install : localInstalls_) {
            if (install.productId != productId)
                continue;
            QString channel;
            readInstalledChannel(productId, &channel, nullptr, nullptr, install.installPath);
            if (channel == channelId && (localVersion.isEmpty() || compareVersions(install.version, localVersion) > 0))
                localVersion = install.version;
        }
        const ManifestEvaluation e =
            evaluateReleaseManifest(productId, state, have, have ? r.object : QJsonObject(), isNotFound(r.status),
                                    platformKey(), localVersion, runtimeIdByProduct_.value(productId));
        if (!e.warning.isEmpty())
            logWarn(e.warning);
        // Without an address to probe, the evaluation is already final.
        if (e.probeUrl.isEmpty()) {
            finishChannelCheck(key, e.state);
            return;
        }
        // Step 2 reads this state back and adds the probe's result to it, so it has to be stored
        // before the request goes out.
        copyChannelChecks_.insert(key, e.state);
        requestChannelRelease(productId, channelId, QUrl(e.probeUrl), 2);
    });
}

// The counterpart of finishProductCheck() for a copy's channel, working on the same count. The
// result is stored before the count drops, because the last answer leads into finishUpdateCheck(),
// which reads these entries.
void ProductCatalogService::finishChannelCheck(const QString& key, const ProductCheckState& state)
{
    ProductCheckState done = state;
    done.checking = false;
    copyChannelChecks_.insert(key, done);
    ++jobRevision_;
    if (pendingCheckCount_-- <= 1) {
        finishUpdateCheck();
        return;
    }
    rebuildProductRows();
    emit stateChanged();
}

// The check result that applies to a row. An installed copy on another channel has an entry such
// as "product|beta"; a copy on the product's own channel has none and gets the product's result
// through the fallback.
ProductCheckState ProductCatalogService::checkStateOfRow(const ProductUpdateRow& row,
                                                         const ProductCheckState& productCheck) const
{
    if (!row.installed)
        return productCheck;
    return copyChannelChecks_.value(row.productId + QLatin1Char('|') + row.installedChannelId, productCheck);
}

// The same question for a folder. A folder that holds a known copy is judged by that copy's
// channel; any other is judged by the channel a new installation there would use.
ProductCheckState ProductCatalogService::checkStateOfFolder(const QString& productId, const QString& folder) const
{
    const ProductCheckState productCheck = checkStates_.value(productId);
    // Both paths are normalised, so two spellings of one folder compare as equal.
    const QString key = normalizeInstallPath(folder);
    for (const LocalProductInstall& install : localInstalls_) {
        if (install.productId != productId || normalizeInstallPath(install.installPath) != key)
            continue;
        QString channel;
        readInstalledChannel(productId, &channel, nullptr, nullptr, install.installPath);
        if (channel.isEmpty())
            channel = defaultChannelIds_.value(productId, QStringLiteral("stable"));
        return copyChannelChecks_.value(productId + QLatin1Char('|') + channel, productCheck);
    }
    QString checked;
    latestReleaseUrl(productId, &checked);
    const QString channel = newInstallChannel(productId, folder);
    // An empty channel means that the list offers none to install from; the product's own result
    // stands in then.
    if (channel.isEmpty() || channel == checked)
        return productCheck;
    return copyChannelChecks_.value(productId + QLatin1Char('|') + channel, productCheck);
}

// An unknown or empty list counts as naming every channel, so a list that could not be fetched
// does not make a channel look withdrawn.
bool ProductCatalogService::isListedChannel(const QString& productId, const QString& channelId) const
{
    const QList<ProductChannel> listed = productChannels_.value(productId);
    return listed.isEmpty() || std::any_of(listed.cbegin(), listed.cend(), [&](const ProductChannel& c) {
               return c.id == channelId;
           });
}

// Chooses the channel recorded for the folder if it is still listed, else the default if that is
// listed, else nothing. With stable and beta listed, stable as default and "nightly" recorded, the
// answer is stable.
QString ProductCatalogService::newInstallChannel(const QString& productId, const QString& folder) const
{
    QString channel;
    readInstalledChannel(productId, &channel, nullptr, nullptr, folder);
    const QString listedDefault = defaultChannelIds_.value(productId, QStringLiteral("stable"));
    if (channel.isEmpty())
        channel = listedDefault;
    if (isListedChannel(productId, channel))
        return channel;
    return isListedChannel(productId, listedDefault) ? listedDefault : QString();
}

// Sends the first request of the product's own check, or settles the product at once when there is
// no usable address. Either way the product counts down exactly once for this check, in
// finishProductCheck().
void ProductCatalogService::requestLatestRelease(const QString& productId)
{
    QString channel;
    const QString derived = latestReleaseUrl(productId, &channel);
    const QString url = listedChannelLatestUrl(productId, channel);
    latestUrlAsked_.insert(productId, url);
    // The two addresses together tell the cases apart: a derived address without a listed one
    // means a withdrawn channel, which is no failure, while neither means that there is nowhere to
    // ask.
    if (url.isEmpty() && !derived.isEmpty()) {
        // The server no longer offers the channel: nothing is missing there, the rows say that
        // their channel is gone.
        logInfo(QStringLiteral("Product %1 channel %2 is not in the channel list: not checked").arg(productId, channel));
        checkStates_.insert(productId, ProductCheckState());
        finishProductCheck(productId);
        return;
    }
    if (url.isEmpty()) {
        handleReleaseManifest(productId, false, {}, false);
        return;
    }
    const QUrl latest(url);
    if (!isFetchableReleaseUrl(latest)) {
        logWarn(QStringLiteral("Product %1 channel %2 has invalid latestUrl: %3")
                    .arg(productId, channel, urlForLog(latest)));
        handleReleaseManifest(productId, false, {}, false);
        return;
    }
    QNetworkReply* reply = getFromUpdateServer(networkManager_, updateServerRequest(latest, kReleaseTransferTimeoutMs),
                                               replyBoundsFor(UpdateServerDocument::LatestRelease));
    // Filed under the product id so that a newer check can find and abort it.
    checkReplies_.insert(productId, reply);
    const uint64_t generation = productCheckGenerations_.value(productId);
    connect(reply, &QNetworkReply::finished, this,
            [this, reply, productId, generation] { onLatestReply(reply, productId, generation); });
}

// Decides between the two layouts: a v3 latest.json is passed on as the manifest, and an older one
// leads to a second request for the manifest that it names.
void ProductCatalogService::onLatestReply(QNetworkReply* reply, const QString& productId, uint64_t generation)
{
    reply->deleteLater();
    // The generation shows whether the product has been checked anew since, and the map shows
    // whether this is still its current request. A reply failing either test must not count down,
    // because its check has been replaced.
    if (generation != productCheckGenerations_.value(productId) || checkReplies_.value(productId) != reply)
        return;
    const ReplyReading r = readReply(reply);
    checkReplies_.remove(productId);
    if (r.error || r.object.isEmpty()) {
        handleReleaseManifest(productId, false, {}, isNotFound(r.status));
        return;
    }
    if (isManifestV3(r.object)) {
        handleReleaseManifest(productId, true, r.object, false);
        return;
    }
    const QString text = r.object.value(QLatin1String("manifestUrl")).toString().trimmed();
    const QUrl manifestUrl(text);
    if (!isFetchableReleaseUrl(manifestUrl)) {
        logWarn(QStringLiteral("Product %1 latest.json has invalid manifestUrl: %2").arg(productId, urlForLog(text)));
        handleReleaseManifest(productId, false, {}, false);
        return;
    }
    QNetworkReply* next =
        getFromUpdateServer(networkManager_, updateServerRequest(manifestUrl, kReleaseTransferTimeoutMs),
                            replyBoundsFor(UpdateServerDocument::ReleaseManifest));
    // The same map and key as for latest.json, so a newer check aborts this second request in the
    // same way.
    checkReplies_.insert(productId, next);
    connect(next, &QNetworkReply::finished, this,
            [this, next, productId, generation] { onManifestReply(next, productId, generation); });
}

// The end of the older layout. A failed or empty reply is handed on as "no manifest", with the
// not-found flag kept apart from other failures.
void ProductCatalogService::onManifestReply(QNetworkReply* reply, const QString& productId, uint64_t generation)
{
    reply->deleteLater();
    if (generation != productCheckGenerations_.value(productId) || checkReplies_.value(productId) != reply)
        return;
    const ReplyReading r = readReply(reply);
    checkReplies_.remove(productId);
    const bool have = !r.error && !r.object.isEmpty();
    handleReleaseManifest(productId, have, have ? r.object : QJsonObject(), isNotFound(r.status));
}

// The outcomes of the product's own release requests meet here, with or without a manifest. The
// evaluation gives the new state and, if a package has to be confirmed, an address to probe;
// without one the product is finished.
void ProductCatalogService::handleReleaseManifest(const QString& productId, bool haveManifest,
                                                  const QJsonObject& manifest, bool notFound)
{
    QString localVersion;
    bool first = true;
    for (const LocalProductInstall& install : localInstalls_) {
        if (install.productId != productId)
            continue;
        // The highest installed version represents the product: copies at 1.2.0 and 1.4.0 give
        // 1.4.0. The `first` flag makes the first copy's version the starting point whatever it
        // contains.
        if (first || compareVersions(install.version, localVersion) > 0)
            localVersion = install.version;
        first = false;
    }
    const ManifestEvaluation e =
        evaluateReleaseManifest(productId, checkStates_.value(productId), haveManifest, manifest, notFound,
                                platformKey(), localVersion, runtimeIdByProduct_.value(productId));
    // Stored before going on, because onProbeFinished() builds on this state and
    // finishProductCheck() may evaluate it at once.
    checkStates_.insert(productId, e.state);
    if (!e.warning.isEmpty())
        logWarn(e.warning);
    if (!e.info.isEmpty())
        logInfo(e.info);
    if (e.probeUrl.isEmpty())
        finishProductCheck(productId);
    else
        probePackage(productId, QUrl(e.probeUrl), false);
}

// ---- Package probe --------------------------------------------------------------------------

void ProductCatalogService::probePackage(const QString& productId, const QUrl& url, bool rangedGet)
{
    // Finds out whether the package can be had without downloading it. HEAD is tried first; the
    // ranged GET is for servers that refuse HEAD.
    QNetworkRequest request = updateServerRequest(url, kReleaseTransferTimeoutMs);
    QNetworkReply* reply = nullptr;
    if (rangedGet) {
        // Both ends of the range are inclusive, so this asks for one byte. A server that ignores
        // the header starts sending the whole package, which the handler below stops at the first
        // data.
        request.setRawHeader("Range", "bytes=0-0");
        reply = getFromUpdateServer(networkManager_, request, replyBoundsFor(UpdateServerDocument::PackageProbe));
        // The status is all we want to know: no body is read, of a good answer or an error page
        // (which could be without end).
        connect(reply, &QNetworkReply::readyRead, this, [reply] {
            if (reply->isRunning())
                reply->abort();
        });
    } else {
        reply = headFromUpdateServer(networkManager_, request,
                                     replyBoundsFor(UpdateServerDocument::PackageProbe).deadlineMs);
    }
    probeReplies_.insert(productId, reply);
    const uint64_t generation = productCheckGenerations_.value(productId);
    connect(reply, &QNetworkReply::finished, this, [this, reply, productId, rangedGet, generation] {
        onProbeFinished(reply, productId, rangedGet, generation);
    });
}

// Turns the probe's status into the product's availability and finishes the product, unless a
// refused HEAD calls for the second attempt.
void ProductCatalogService::onProbeFinished(QNetworkReply* reply, const QString& productId, bool rangedGet,
                                            uint64_t generation)
{
    reply->deleteLater();
    if (generation != productCheckGenerations_.value(productId) || probeReplies_.value(productId) != reply)
        return;
    // The status decides and not the reply's error, because a ranged GET stopped on purpose ends
    // with an error although its status was good.
    const int status = replyPastBounds(*reply) ? 0 : reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QUrl url = reply->request().url();
    probeReplies_.remove(productId);
    // The test of rangedGet limits this to one retry: a GET answered with 405 is a failed check.
    // The product stays counted as pending, since it has not been finished yet.
    if (!rangedGet && (status == 405 || status == 501)) {
        probePackage(productId, url, true);
        return;
    }
    ProductCheckState state = checkStates_.value(productId);
    if (status >= 200 && status <= 299) {
        state.packageReachable = true;
        state.availability = ProductAvailability::Available;
        // This is the address that was asked for, not one that a redirect led to.
        state.verifiedPackageUrl = url.toString();
    } else {
        state.packageReachable = false;
        // Removes an address confirmed earlier, so that it does not stand beside a failed probe.
        state.verifiedPackageUrl.clear();
        state.availability = isNotFound(status) ? ProductAvailability::PackageMissing : ProductAvailability::CheckFailed;
        logWarn(QStringLiteral("Product package preflight failed: product=%1 url=%2 http=%3 error=%4")
                    .arg(productId, urlForLog(url))
                    .arg(status)
                    .arg(replyErrorForLog(*reply)));
    }
    // The state must be in place before the count drops, as the last product's finish evaluates it
    // immediately.
    checkStates_.insert(productId, state);
    finishProductCheck(productId);
}
