/*
 * Reads release channel data from JSON and builds the server addresses that belong to it. The
 * readers are tolerant: a value of the wrong type is replaced by a default instead of failing the
 * whole document. Ids are trimmed both in the channel list and in the installed state, so the two
 * can be compared directly.
 */
#include "launcher/catalog/release_channels.h"

#include "platform/update_server_origin.h"

#include <QJsonArray>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace {

// The default stands in for a missing or non-string value; an empty string in the document is
// returned as it is.
QString stringOr(const QJsonObject& object, const char* key, const QString& missing = QString())
{
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isString() ? value.toString() : missing;
}

// A string such as "true" is not a JSON boolean and yields the default.
bool boolOr(const QJsonObject& object, const char* key, bool missing)
{
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isBool() ? value.toBool() : missing;
}

} // namespace

ProductChannelList readProductChannels(const QJsonObject& document)
{
    ProductChannelList list;
    list.defaultChannelId = stringOr(document, "defaultChannelId");
    // A missing or non-array value gives an empty array, and so an empty channel list.
    const QJsonArray channels = document.value(QLatin1String("channels")).toArray();
    for (const QJsonValue& element : channels) {
        // An element that is not an object becomes an empty object, has no id and is dropped
        // below.
        const QJsonObject o = element.toObject();
        ProductChannel c;
        c.id = stringOr(o, "id").trimmed();
        if (c.id.isEmpty())
            continue;
        c.type = stringOr(o, "type");
        c.name = stringOr(o, "name", c.id);
        c.description = stringOr(o, "description");
        // A channel without a status counts as active, so recommendedUpgradeChannelId does not
        // advise leaving it.
        c.status = stringOr(o, "status", QStringLiteral("active"));
        c.latestUrl = stringOr(o, "latestUrl");
        c.version = stringOr(o, "version");
        c.runtimeId = stringOr(o, "runtimeId");
        c.availableForNewInstalls = boolOr(o, "availableForNewInstalls", true);
        c.availableForSwitch = boolOr(o, "availableForSwitch", true);
        c.supportEndsAt = stringOr(o, "supportEndsAt");
        c.recommendedUpgradeChannelId = stringOr(o, "recommendedUpgradeChannelId").trimmed();
        list.channels << c;
    }
    return list;
}

QString productChannelsUrlFor(const QString& catalogUrl, const QString& fallbackBase, const QString& productId)
{
    if (productId.isEmpty())
        return {};
    // The updater finds latest.json on the same server by the same rule.
    const std::string origin = platform::serverOrigin(catalogUrl.toStdString());
    // An empty origin means that the catalogue address gave no usable server.
    const QString base = origin.empty() ? fallbackBase : QString::fromStdString(origin);
    return base + QStringLiteral("/v3/products/") + productId + QStringLiteral("/channels.json");
}

QString derivedLatestUrl(const QString& channelsUrl, const QString& channel)
{
    static const QString tail = QStringLiteral("/channels.json");
    if (!channelsUrl.endsWith(tail))
        return {};
    // 13 is the length of "channels.json" without its slash, which stays in place:
    // ".../products/p/channels.json" with "beta" gives ".../products/p/channels/beta/latest.json".
    return channelsUrl.left(channelsUrl.size() - 13) + QStringLiteral("channels/") + channel
           + QStringLiteral("/latest.json");
}

uint64_t releaseSequenceValue(const QJsonValue& value)
{
    if (value.isDouble()) {
        // Truncation comes before the checks: 7.9 gives 7, and -0.5 gives 0. The upper limit lies
        // just below 2 to the power of 64, because converting a double outside the target's range
        // is undefined.
        const double number = std::trunc(value.toDouble());
        // A negative or out-of-range sequence is no sequence.
        if (!std::isfinite(number) || number < 0 || number >= 1.8e19)
            return 0;
        return static_cast<uint64_t>(number);
    }
    // A string can carry all 64 bits exactly, while a double is exact for whole numbers up to 2 to
    // the power of 53. Text that does not parse or overflows gives 0.
    if (value.isString()) {
        bool ok = false;
        const qulonglong number = value.toString().toULongLong(&ok);
        return ok ? number : 0;
    }
    return 0;
}

InstalledChannel readInstalledChannelState(const QJsonObject& state)
{
    InstalledChannel read;
    read.installedChannelId = state.value(QLatin1String("installedChannelId")).toString().trimmed();
    // Trimming comes first, so an id of nothing but spaces also falls back to "channel".
    if (read.installedChannelId.isEmpty())
        read.installedChannelId = state.value(QLatin1String("channel")).toString().trimmed();
    read.requestedChannelId = state.value(QLatin1String("requestedChannelId")).toString().trimmed();
    read.releaseSequence = releaseSequenceValue(state.value(QLatin1String("releaseSequence")));
    return read;
}

bool isUsableChannelId(const QString& channelId)
{
    // The empty check also guards front() below. "lts-1.2" passes, "lts-1..2" does not.
    if (channelId.isEmpty() || channelId.size() > 64 || channelId.contains(QLatin1String("..")))
        return false;
    // Spelled out as ASCII ranges because QChar's own letter test also accepts letters of other
    // scripts.
    auto alnum = [](char16_t u) { return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9'); };
    if (!alnum(channelId.front().unicode()))
        return false;
    // A slash, a space or a percent sign ends in refusal, so an accepted id stays a single path
    // segment.
    return std::all_of(channelId.cbegin(), channelId.cend(), [&](QChar c) {
        const char16_t u = c.unicode();
        return alnum(u) || u == '-' || u == '_' || u == '.';
    });
}
