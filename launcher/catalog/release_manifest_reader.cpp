/*
 * Flattens a manifest into one package list, keeps the direct downloads that fit the platform and
 * the local runtime, and settles on a sequence to install. Updates that lead on from the local
 * version come first; when none applies, a complete package is taken, followed by updates if it is
 * older than the release. Should the runtime filter leave nothing, a complete package of another
 * runtime is accepted. Results are filled in only once a sequence exists, so a failed call leaves
 * them reset.
 */
#include "launcher/catalog/release_manifest_reader.h"

#include "launcher/catalog/json_whole_number.h"
#include "launcher/catalog/version_rules.h"
#include "platform/release_platform.h"

#include <QJsonArray>
#include <QJsonValue>

#include <algorithm>

namespace {

// A string that is present but empty is returned as it is, without the fallback: a package with an
// empty runtimeId does not inherit its runtime's id and so passes the runtime filter of
// parseReleaseManifest.
QString stringMember(const QJsonObject& object, const char* key, const QString& fallback = QString())
{
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isString() ? value.toString() : fallback;
}

ReleasePackage readPackage(const QJsonObject& object, const QString& defaultRuntimeId, const QString& manifestVersion)
{
    ReleasePackage package;
    package.platform = stringMember(object, "platform");
    package.format = stringMember(object, "format");
    package.kind = stringMember(object, "kind").toLower();
    if (package.kind.isEmpty())
        package.kind = QStringLiteral("full");
    package.url = stringMember(object, "url");
    package.sha256 = stringMember(object, "sha256");
    package.size = jsonWholeNumber(object.value(QLatin1String("size")));
    package.runtimeId = stringMember(object, "runtimeId", defaultRuntimeId);
    package.distribution = stringMember(object, "distribution");
    package.storeUrl = stringMember(object, "storeUrl");
    package.fromVersion = stringMember(object, "fromVersion");
    package.toVersion = stringMember(object, "toVersion");
    // Only updates are filled in. A complete package without toVersion has to stay blank, so that
    // releasePackageVersion goes on to its url, which may name an older version than the manifest.
    if (package.kind == QLatin1String("update") && package.toVersion.isEmpty())
        package.toVersion = manifestVersion;
    return package;
}

void appendPackages(const QJsonArray& array, const QString& defaultRuntimeId, const QString& manifestVersion,
                    QList<ReleasePackage>& out)
{
    for (const QJsonValue& element : array) {
        if (element.isObject())
            out.append(readPackage(element.toObject(), defaultRuntimeId, manifestVersion));
    }
}

bool isCompleteKind(const ReleasePackage& package)
{
    return package.kind == QLatin1String("full") || package.kind == QLatin1String("runtime");
}

// Packages sold through a store are installed from there, never downloaded by us.
bool isDirectDownload(const ReleasePackage& package)
{
    return (package.distribution.isEmpty() || package.distribution == QLatin1String("direct")) && !package.url.isEmpty();
}

QString targetOf(const ReleasePackage& package, const QString& defaultTarget)
{
    return package.toVersion.isEmpty() ? defaultTarget : package.toVersion;
}

// The hops from the start version upwards, each applicable where the previous one ends.
QList<ReleasePackage> buildUpdateChain(QList<ReleasePackage> candidates, const QString& startVersion,
                                       const QString& defaultTarget)
{
    // Ascending targets let a single pass build the chain. Of several candidates with the same
    // target at most one is taken, because the current version then already equals that target.
    std::sort(candidates.begin(), candidates.end(), [&](const ReleasePackage& a, const ReleasePackage& b) {
        return compareVersions(targetOf(a, defaultTarget), targetOf(b, defaultTarget)) < 0;
    });
    QList<ReleasePackage> chain;
    QString current = startVersion;
    for (const ReleasePackage& package : candidates) {
        const QString target = targetOf(package, defaultTarget);
        // From 1.0, with updates 1.0 to 1.1, 1.1 to 1.2 and 1.3 to 1.4, the first two are taken;
        // the third is skipped because 1.2 is below its fromVersion. An empty fromVersion applies
        // to every lower version.
        if (compareVersions(current, target) < 0
            && (package.fromVersion.isEmpty() || compareVersions(current, package.fromVersion) >= 0)) {
            chain.append(package);
            current = target;
        }
    }
    return chain;
}

} // namespace

QString platformKey()
{
    return QString::fromLatin1(platform::kReleasePlatform);
}

QString releasePackageVersion(const ReleasePackage& package)
{
    if (!package.toVersion.isEmpty())
        return package.toVersion;
    const QString& url = package.url;
    // For "app-1.4.2-windows-x64.zip" the dash before the marker is the one after "app", which
    // leaves "1.4.2". With "app-1.4.2-beta-windows-x64.zip" the piece is "beta", and its letters
    // make the result empty.
    const qsizetype marker = url.lastIndexOf(QLatin1String("-windows-"));
    // Besides a missing marker this excludes one at position 0, where marker - 1 would be -1,
    // which lastIndexOf takes as the last character.
    if (marker <= 0)
        return QString();
    const qsizetype dash = url.lastIndexOf(QLatin1Char('-'), marker - 1);
    if (dash < 0)
        return QString();
    const QString version = url.mid(dash + 1, marker - dash - 1);
    if (version.isEmpty())
        return QString();
    for (const QChar c : version) {
        const bool ok = c == QLatin1Char('.') || (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            || (c.unicode() > 0x7f && c.category() == QChar::Number_DecimalDigit);
        if (!ok)
            return QString();
    }
    return version;
}

bool parseReleaseManifest(const QJsonObject& manifest, const QString& platform, const QString& localVersion,
                          const QString& localRuntimeId, QList<ReleasePackage>* chainOut, ReleasePackage* packageOut,
                          qint64* totalSizeOut, QString* targetVersionOut, QString* errorOut)
{
    if (chainOut)
        chainOut->clear();
    if (packageOut)
        *packageOut = ReleasePackage{};
    if (totalSizeOut)
        *totalSizeOut = 0;
    if (targetVersionOut)
        targetVersionOut->clear();
    const auto fail = [&](const char* text) {
        if (errorOut)
            *errorOut = QString::fromLatin1(text);
        return false;
    };

    // A missing schemaVersion, or one that is a string such as "2", reads as 0 and is refused.
    if (manifest.value(QLatin1String("schemaVersion")).toInt(0) < 2)
        return fail(kManifestErrorSchema);
    const QString manifestVersion = stringMember(manifest, "version");

    QList<ReleasePackage> packages;
    const QJsonValue runtimes = manifest.value(QLatin1String("runtimes"));
    // A non-empty "runtimes" array decides alone: top-level "packages" are not read then, even if
    // the runtimes contribute none.
    if (runtimes.isArray() && !runtimes.toArray().isEmpty()) {
        for (const QJsonValue& runtime : runtimes.toArray()) {
            if (!runtime.isObject())
                continue;
            const QJsonObject runtimeObject = runtime.toObject();
            appendPackages(runtimeObject.value(QLatin1String("packages")).toArray(),
                           stringMember(runtimeObject, "runtimeId"), manifestVersion, packages);
        }
    } else {
        appendPackages(manifest.value(QLatin1String("packages")).toArray(), QString(), manifestVersion, packages);
    }
    if (packages.isEmpty())
        return fail(kManifestErrorNoPackages);

    const bool haveLocal = !localVersion.isEmpty();
    bool haveFull = false;
    ReleasePackage fullCandidate;
    QList<ReleasePackage> updateCandidates;
    for (const ReleasePackage& package : packages) {
        if (package.platform.compare(platform, Qt::CaseInsensitive) != 0 || !isDirectDownload(package))
            continue;
        // The filter needs both ids; a package or an installation without one matches any runtime.
        if (!localRuntimeId.isEmpty() && !package.runtimeId.isEmpty() && package.runtimeId != localRuntimeId)
            continue;
        if (isCompleteKind(package)) {
            fullCandidate = package;
            haveFull = true;
        } else if (package.kind == QLatin1String("update") && haveLocal
                   && compareVersions(localVersion, targetOf(package, manifestVersion)) < 0) {
            updateCandidates.append(package);
        }
    }

    QList<ReleasePackage> chain;
    if (haveLocal && !updateCandidates.isEmpty())
        chain = buildUpdateChain(updateCandidates, localVersion, manifestVersion);
    // Reached without an installation, and also when the local version is already current: success
    // therefore does not mean that something newer exists.
    if (chain.isEmpty() && haveFull) {
        chain.append(fullCandidate);
        // The full package may be older than the release: bridge the rest with updates.
        if (haveLocal && !updateCandidates.isEmpty() && compareVersions(localVersion, manifestVersion) < 0) {
            // With local 1.0, release 1.3, a full package 1.2 and an update from 1.2 to 1.3, no
            // update applies to 1.0, so the chain is the full package and then the update. If the
            // full package's version is unknown there is no start for the hops, and it stays
            // alone.
            const QString baseline = releasePackageVersion(fullCandidate);
            if (!baseline.isEmpty() && compareVersions(baseline, manifestVersion) < 0)
                chain.append(buildUpdateChain(updateCandidates, baseline, manifestVersion));
        }
    }
    if (chain.isEmpty()) {
        // Last resort: any complete package of the platform, whatever its runtime.
        for (const ReleasePackage& package : packages) {
            // Takes the first match, whereas the selection above keeps the last.
            if (package.platform.compare(platform, Qt::CaseInsensitive) == 0 && isDirectDownload(package)
                && isCompleteKind(package)) {
                chain.append(package);
                break;
            }
        }
    }
    if (chain.isEmpty())
        return fail(kManifestErrorNoPlatformPackage);

    if (chainOut)
        *chainOut = chain;
    if (packageOut)
        *packageOut = chain.first();
    if (totalSizeOut) {
        qint64 total = 0;
        for (const ReleasePackage& package : chain) {
            if (package.size > 0)
                total = saturatingSum(total, package.size);
        }
        *totalSizeOut = total;
    }
    if (targetVersionOut) {
        const ReleasePackage& last = chain.last();
        QString target;
        // A chain of two or more ends in an update, whose target is the result. A lone complete
        // package reports its own version, which may be below the manifest's: 1.2 in a 1.3
        // manifest gives 1.2.
        if (last.kind == QLatin1String("update") || chain.size() >= 2) {
            target = targetOf(last, manifestVersion);
        } else {
            target = releasePackageVersion(last);
            if (target.isEmpty())
                target = manifestVersion;
        }
        *targetVersionOut = target;
    }
    return true;
}

bool pickPlatformPackage(const QJsonObject& manifest, const QString& platform, ReleasePackage* package, QString* error)
{
    // The empty local version rules out updates and the empty runtime id switches off the runtime
    // filter, so the chain is one complete package.
    return parseReleaseManifest(manifest, platform, QString(), QString(), nullptr, package, nullptr, nullptr, error);
}
