// A product's channels.json as the update server publishes it (and as the launcher caches it).
#include "launcher/catalog/release_channels.h"

#include <QJsonDocument>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QJsonDocument doc =
        QJsonDocument::fromJson(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    if (!doc.isObject())
        return 0;
    const ProductChannelList list = readProductChannels(doc.object());
    const QString channelsUrl = QStringLiteral("https://updates.test/v3/products/human/channels.json");
    for (const ProductChannel& channel : list.channels) {
        // Every channel kept has an id, trimmed, and a latest.json address beside the list.
        if (channel.id.isEmpty() || channel.id != channel.id.trimmed())
            std::abort();
        if (!derivedLatestUrl(channelsUrl, channel.id).endsWith(QStringLiteral("/latest.json")))
            std::abort();
    }
    return 0;
}
