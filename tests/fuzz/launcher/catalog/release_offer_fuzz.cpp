// Release documents as the launcher evaluates them after a check (schema v3 runtime choice, schema
// v2 package chain) and what a row then offers.
#include "launcher/catalog/product_catalog_service.h"
#include "launcher/catalog/product_release_offer.h"

#include <QJsonDocument>
#include <cstdlib>

namespace {

void evaluate(const QJsonObject& manifest, const QString& localVersion, const QString& runtimeId)
{
    const QString platform = QStringLiteral("windows-x64");
    const ManifestEvaluation e =
        evaluateReleaseManifest(QStringLiteral("human"), ProductCheckState{}, true, manifest, false, platform,
                                localVersion, runtimeId);
    // A package to probe only with an available release.
    if (!e.probeUrl.isEmpty() && e.state.availability != ProductAvailability::Unknown
        && e.state.availability != ProductAvailability::Available)
        std::abort();
    ProductUpdateRow row;
    row.productId = QStringLiteral("human");
    row.installed = !localVersion.isEmpty();
    row.localVersion = localVersion;
    row.localRuntimeId = runtimeId;
    applyReleaseOffer(row, e.state, platform, false);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QJsonDocument doc =
        QJsonDocument::fromJson(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    if (!doc.isObject())
        return 0;
    const QJsonObject manifest = doc.object();
    evaluate(manifest, QString(), QString());
    evaluate(manifest, QStringLiteral("1.0.0.1"), QStringLiteral("qt6-win64"));
    return 0;
}
