// Elements of the launcher's installed.json (install registry), which survives launcher versions
// and may be edited by hand.
#include "launcher/installs/install_record.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QJsonDocument doc =
        QJsonDocument::fromJson(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    QJsonArray elements;
    if (doc.isArray())
        elements = doc.array();
    else if (doc.isObject())
        elements = doc.object().value(QStringLiteral("installs")).toArray();
    for (const QJsonValue& value : elements) {
        const InstallRecord record = installRecordFromJson(value.toObject());
        // A record the launcher stores reads back as itself.
        if (!(installRecordFromJson(installRecordToJson(record)) == record))
            std::abort();
    }
    return 0;
}
