// A product's installed.json as the launcher reads it for the channel and release sequence.
#include "launcher/catalog/release_channels.h"

#include <QJsonDocument>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QJsonDocument doc =
        QJsonDocument::fromJson(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    if (!doc.isObject())
        return 0;
    const InstalledChannel read = readInstalledChannelState(doc.object());
    if (read.installedChannelId != read.installedChannelId.trimmed()
        || read.requestedChannelId != read.requestedChannelId.trimmed())
        std::abort();
    return 0;
}
