// Release manifests as the launcher reads them to choose a package or a chain of packages.
#include "launcher/catalog/release_manifest_reader.h"

#include <QJsonDocument>
#include <cstdlib>

namespace {

void choose(const QJsonObject& manifest, const QString& localVersion, const QString& localRuntime)
{
    QList<ReleasePackage> chain;
    ReleasePackage first;
    qint64 total = -1;
    QString target;
    QString error;
    if (parseReleaseManifest(manifest, platformKey(), localVersion, localRuntime, &chain, &first, &total, &target,
                             &error)) {
        // A chain always has a first package, and its size never goes below zero.
        if (chain.isEmpty() || !(chain.first().url == first.url) || total < 0)
            std::abort();
        for (const ReleasePackage& package : chain)
            releasePackageVersion(package);
    } else if (error.isEmpty()) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QJsonDocument doc =
        QJsonDocument::fromJson(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    if (!doc.isObject())
        return 0;
    const QJsonObject manifest = doc.object();
    choose(manifest, QString(), QString());
    choose(manifest, QStringLiteral("1.0.0.0"), QStringLiteral("qt6-win64"));
    ReleasePackage package;
    QString error;
    if (pickPlatformPackage(manifest, platformKey(), &package, &error))
        releasePackageVersion(package);
    return 0;
}
