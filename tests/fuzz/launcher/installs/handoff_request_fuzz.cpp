// Update hand-off request files that a product application writes into the shared config folder:
// the product id they name picks the files the launcher reads and deletes next.
#include "launcher/core/product_identity.h"
#include "launcher/core/well_known_files.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QJsonDocument doc =
        QJsonDocument::fromJson(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    if (!doc.isObject())
        return 0;
    const QString productId = doc.object().value(QStringLiteral("productId")).toString();
    if (!isValidProductId(productId))
        return 0;
    // A valid id gives a file name part without separators or dots.
    const QString fileId = productFileId(productId);
    if (fileId.isEmpty() || fileId.contains(u'/') || fileId.contains(u'.'))
        std::abort();
    return 0;
}
