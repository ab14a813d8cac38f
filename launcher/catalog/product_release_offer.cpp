/*
 * Works in two stages that share ProductCheckState. evaluateReleaseManifest turns a received
 * manifest into that state and a URL to probe, or into a failed availability; applyReleaseOffer
 * later merges the state into a row and decides on update, install and migration. Both split on
 * isManifestV3: v3 goes through selectV3Runtime, older manifests through parseReleaseManifest. The
 * state carries the manifest along because each row is judged again by its own version and
 * runtime. packageReachable and verifiedPackageUrl are only read here, so they must be settled
 * between the two stages.
 */
#include "launcher/catalog/product_release_offer.h"

#include "launcher/catalog/json_whole_number.h"
#include "launcher/catalog/product_catalog_service.h"
#include "launcher/catalog/release_channels.h"
#include "launcher/catalog/update_server_request.h"
#include "launcher/catalog/version_rules.h"
#include "launcher/core/update_endpoints.h"

#include <QJsonArray>
#include <QSet>
#include <QUrl>

namespace {

QString stringMember(const QJsonObject& object, const char* key)
{
    return object.value(QLatin1String(key)).toString();
}

QString sizeText(int64_t bytes)
{
    return ProductCatalogService::formatByteSize(bytes);
}

// A release document may name it: https, or http to this machine only.
bool isFetchableUrl(const QString& url)
{
    // QUrl lower-cases the scheme while parsing, so an upper-case spelling passes the comparison
    // too. The scheme test comes on top of isAllowedUpdateUrl, and both must agree.
    const QUrl parsed(url);
    const QString scheme = parsed.scheme();
    return parsed.isValid() && (scheme == QLatin1String("https") || scheme == QLatin1String("http"))
           && isAllowedUpdateUrl(url);
}

ReleasePackage readMigrationPackage(const QJsonObject& object, const QString& enclosingRuntimeId)
{
    ReleasePackage p;
    p.platform = stringMember(object, "platform");
    p.format = stringMember(object, "format");
    p.kind = stringMember(object, "kind");
    p.url = stringMember(object, "url");
    p.sha256 = stringMember(object, "sha256");
    p.size = jsonWholeNumber(object.value(QLatin1String("size")));
    p.runtimeId = stringMember(object, "runtimeId");
    // The package's own runtime id wins over that of the enclosing entry. In a flat package list
    // the enclosing id is empty, so a package without one keeps an empty id and
    // isMigrationCandidate turns it down.
    if (p.runtimeId.isEmpty())
        p.runtimeId = enclosingRuntimeId;
    p.distribution = stringMember(object, "distribution");
    p.storeUrl = stringMember(object, "storeUrl");
    return p;
}

// Every v2 package that a migration could use, in document order.
QList<ReleasePackage> migrationPackages(const QJsonObject& manifest)
{
    QList<ReleasePackage> out;
    const QJsonArray runtimes = manifest.value(QLatin1String("runtimes")).toArray();
    // A missing `runtimes` reads as an empty array and selects the flat list; once `runtimes` has
    // entries, top-level packages are ignored.
    if (runtimes.isEmpty()) {
        for (const QJsonValue& p : manifest.value(QLatin1String("packages")).toArray()) {
            if (p.isObject())
                out << readMigrationPackage(p.toObject(), QString());
        }
        return out;
    }
    for (const QJsonValue& r : runtimes) {
        if (!r.isObject())
            continue;
        const QJsonObject runtime = r.toObject();
        const QString runtimeId = stringMember(runtime, "runtimeId");
        for (const QJsonValue& p : runtime.value(QLatin1String("packages")).toArray()) {
            if (p.isObject())
                out << readMigrationPackage(p.toObject(), runtimeId);
        }
    }
    return out;
}

} // namespace

bool isManifestV3(const QJsonObject& manifest)
{
    // The version must be a JSON number: the string "3" yields the default 0 and the manifest is
    // treated as v2. An empty `runtimes` array still counts as v3, and selectV3Runtime then finds
    // nothing.
    return manifest.value(QLatin1String("schemaVersion")).toInt(0) == 3
           && manifest.value(QLatin1String("runtimes")).isArray();
}

// Walks the entries in document order, returns at once on the current runtime and otherwise
// remembers the first usable one. With an empty currentRuntimeId nothing can match, since entries
// without an id are skipped, so the first usable entry wins.
V3RuntimeSelection selectV3Runtime(const QJsonObject& manifest, const QString& platform,
                                   const QString& currentRuntimeId)
{
    V3RuntimeSelection fallback;
    bool haveFallback = false;
    for (const QJsonValue& r : manifest.value(QLatin1String("runtimes")).toArray()) {
        const QJsonObject runtime = r.toObject();
        const QString entryPlatform = stringMember(runtime, "platform");
        if (entryPlatform.isEmpty() || entryPlatform.compare(platform, Qt::CaseInsensitive) != 0)
            continue;
        V3RuntimeSelection s;
        s.runtimeId = stringMember(runtime, "runtimeId");
        for (const QJsonValue& id : runtime.value(QLatin1String("replacesRuntimeIds")).toArray()) {
            const QString trimmed = id.toString().trimmed();
            if (!trimmed.isEmpty())
                s.replacesRuntimeIds << trimmed;
        }
        // Files may share an archive, which is downloaded size only once: archive A of 100 bytes
        // listed twice and B of 50 give 150, not 250.
        QSet<QString> counted;
        for (const QJsonValue& f : runtime.value(QLatin1String("files")).toArray()) {
            const QJsonObject archive = f.toObject().value(QLatin1String("archive")).toObject();
            const QString url = stringMember(archive, "url").trimmed();
            if (url.isEmpty())
                continue;
            // The first archive URL in file order stands for the whole runtime when the caller
            // probes it.
            if (s.objectUrl.isEmpty())
                s.objectUrl = url;
            if (!counted.contains(url)) {
                counted.insert(url);
                s.totalSize = saturatingSum(s.totalSize, jsonWholeNumber(archive.value(QLatin1String("size"))));
            }
        }
        s.hasObjectUrl = !s.objectUrl.isEmpty();
        // Must come before the id comparison: an entry without an archive is passed over even if
        // it is the current runtime, and it never becomes the fallback.
        if (s.runtimeId.isEmpty() || !s.hasObjectUrl)
            continue;
        if (s.runtimeId == currentRuntimeId)
            return s;
        if (!haveFallback) {
            fallback = s;
            haveFallback = true;
        }
    }
    return fallback;
}

// An empty distribution counts as direct and an empty kind as complete. Platform and kind ignore
// letter case, while distribution and runtime ids must match exactly.
bool isMigrationCandidate(const QString& platform, const QString& currentRuntimeId, const ReleasePackage& package,
                          const QString& runtimeId)
{
    const QString kind = package.kind.toLower();
    return package.platform.compare(platform, Qt::CaseInsensitive) == 0
           && (package.distribution.isEmpty() || package.distribution == QLatin1String("direct"))
           && !package.url.isEmpty()
           && (kind.isEmpty() || kind == QLatin1String("full") || kind == QLatin1String("runtime"))
           && !runtimeId.isEmpty() && runtimeId != currentRuntimeId;
}

ManifestEvaluation evaluateReleaseManifest(const QString& productId, ProductCheckState state, bool haveManifest,
                                           const QJsonObject& manifest, bool notFound, const QString& platform,
                                           const QString& localVersion, const QString& installedRuntimeId)
{
    ManifestEvaluation out;
    // `state` is this function's own copy, captured by reference, so the result holds whatever was
    // filled in before the failure. A warning or info line set beforehand survives, and probeUrl
    // stays empty, which ends the check.
    auto fail = [&](ProductAvailability availability) {
        state.availability = availability;
        out.state = state;
        return out;
    };
    if (!haveManifest)
        return fail(notFound ? ProductAvailability::PackageMissing : ProductAvailability::CheckFailed);

    // Stored before the manifest is validated, so a check that fails further down still reports
    // the version and notes it read.
    state.manifest = manifest;
    state.remoteVersion = stringMember(manifest, "version");
    state.releaseNotes = stringMember(manifest, "releaseNotes");
    state.releaseSequence = releaseSequenceValue(manifest.value(QLatin1String("releaseSequence")));
    if (state.remoteVersion.isEmpty())
        return fail(ProductAvailability::CheckFailed);

    if (isManifestV3(manifest)) {
        if (stringMember(manifest, "productId") != productId) {
            out.warning = QStringLiteral("Product v3 manifest identity mismatch for %1").arg(productId);
            return fail(ProductAvailability::CheckFailed);
        }
        const V3RuntimeSelection s = selectV3Runtime(manifest, platform, installedRuntimeId);
        if (!s.hasObjectUrl) {
            state.packageSizeText = sizeText(0);
            return fail(ProductAvailability::PlatformUnavailable);
        }
        if (!isFetchableUrl(s.objectUrl)) {
            out.warning = QStringLiteral("Product %1 v3 manifest has invalid object URL: %2")
                              .arg(productId, urlForLog(s.objectUrl));
            return fail(ProductAvailability::CheckFailed);
        }
        // Success leaves the availability as it was passed in; the probe of probeUrl is still to
        // come.
        state.packageSizeText = sizeText(s.totalSize);
        state.remoteRuntimeId = s.runtimeId;
        out.state = state;
        out.probeUrl = s.objectUrl;
        return out;
    }

    QList<ReleasePackage> chain;
    ReleasePackage package;
    qint64 total = 0;
    QString error;
    // No target is requested here (the nullptr): applyReleaseOffer asks for it per row, with that
    // row's own version.
    if (!parseReleaseManifest(manifest, platform, localVersion, installedRuntimeId, &chain, &package, &total, nullptr,
                              &error)) {
        state.packageSizeText = sizeText(0);
        out.info = QStringLiteral("Product %1: no package for %2 (%3)").arg(productId, platform, error);
        // The error text doubles as a code: only this constant means that the platform is not
        // served, anything else is a failed check.
        return fail(error == QLatin1String(kManifestErrorNoPlatformPackage) ? ProductAvailability::PlatformUnavailable
                                                                            : ProductAvailability::CheckFailed);
    }
    if (!isFetchableUrl(package.url)) {
        out.warning = QStringLiteral("Product %1 manifest has invalid package URL: %2")
                          .arg(productId, urlForLog(package.url));
        return fail(ProductAvailability::CheckFailed);
    }
    // The chain's total is preferred; the single package's size steps in when the total is 0.
    state.packageSizeText = sizeText(total > 0 ? total : package.size);
    state.remoteRuntimeId =
        package.runtimeId.isEmpty() ? stringMember(manifest, "runtimeId") : package.runtimeId;
    out.state = state;
    out.probeUrl = package.url;
    return out;
}

// Order matters: the state is copied first, then narrowed to what this installation can reach,
// then checked for its channel, and only then compared by version. The migration part comes last
// and needs a local runtime id.
void applyReleaseOffer(ProductUpdateRow& row, const ProductCheckState& state, const QString& platform,
                       bool comingSoon)
{
    row.remoteVersion = state.remoteVersion;
    row.releaseNotes = state.releaseNotes;
    row.packageSizeText = state.packageSizeText;
    row.packageReachable = state.packageReachable;
    row.checking = state.checking;
    row.remoteRuntimeId = state.remoteRuntimeId;
    row.remoteReleaseSequence = state.releaseSequence;
    // Without a remote version the row keeps the offer flags it came with.
    if (row.remoteVersion.isEmpty())
        return;

    const QJsonObject& manifest = state.manifest;
    const bool v3 = isManifestV3(manifest);
    // A v2 release may reach this installation only through a chain of packages.
    if (!manifest.isEmpty() && row.installed && !v3) {
        // The state was evaluated for the product as a whole, so the manifest is parsed again with
        // this row's version and runtime. A non-empty target replaces remoteVersion, and the
        // comparison below then runs against it. If parsing fails, the values copied from the
        // state stay.
        QList<ReleasePackage> chain;
        ReleasePackage first;
        qint64 total = 0;
        QString target;
        if (parseReleaseManifest(manifest, platform, row.localVersion, row.localRuntimeId, &chain, &first, &total,
                                 &target)) {
            if (total > 0)
                row.packageSizeText = sizeText(total);
            if (!target.isEmpty())
                row.remoteVersion = target;
            if (!first.runtimeId.isEmpty())
                row.remoteRuntimeId = first.runtimeId;
        }
    }

    // A release of another channel is nothing for this installation.
    const QString channel = stringMember(manifest, "channel");
    // Both channels must be known to differ; a manifest or an installation that names none is let
    // through.
    if (!channel.isEmpty() && !row.installedChannelId.isEmpty() && channel != row.installedChannelId) {
        row.remoteVersion.clear();
        row.releaseNotes.clear();
        row.updateAvailable = false;
        row.installAvailable = false;
        return;
    }

    const bool blocked = !row.packageReachable || comingSoon;
    // The release sequence decides only against a recorded one: an installation found on disk has
    // none, and any release would otherwise count as newer than it.
    const bool newer = compareVersions(row.localVersion, row.remoteVersion) < 0
                       || (state.releaseSequence != 0 && row.installedReleaseSequence != 0
                           && state.releaseSequence > row.installedReleaseSequence);
    row.updateAvailable = !blocked && row.installed && newer;

    // An installed row with a runtime id goes on to the migration part even when blocked. There an
    // unreachable package rules a migration out, but comingSoon alone does not.
    if (blocked) {
        row.installAvailable = false;
        if (!row.installed || row.localRuntimeId.isEmpty())
            return;
    } else if (!row.installed) {
        row.installAvailable = true;
        return;
    } else {
        row.installAvailable = false;
        if (row.localRuntimeId.isEmpty())
            return;
    }

    if (v3) {
        // selectV3Runtime prefers the current runtime, so another id here means that the manifest
        // has no usable entry for it. The replacement must then name the local id: with "a"
        // installed, entry "b" is offered only if its replacesRuntimeIds contains "a".
        const V3RuntimeSelection s = selectV3Runtime(manifest, platform, row.localRuntimeId);
        if (!row.packageReachable || !s.hasObjectUrl || s.runtimeId == row.localRuntimeId) {
            row.runtimeMigrationAvailable = false;
            return;
        }
        row.runtimeMigrationAvailable = s.replacesRuntimeIds.contains(row.localRuntimeId);
        if (row.runtimeMigrationAvailable) {
            row.remoteRuntimeId = s.runtimeId;
            if (s.totalSize > 0)
                row.packageSizeText = sizeText(s.totalSize);
        }
        return;
    }
    if (manifest.isEmpty())
        return;
    if (!row.packageReachable) {
        row.runtimeMigrationAvailable = false;
        return;
    }
    // `best` points into `candidates`, which must therefore stay alive and unchanged while it is
    // used. The loop does not stop at a match, so the last candidate in document order is taken.
    const ReleasePackage* best = nullptr;
    const QList<ReleasePackage> candidates = migrationPackages(manifest);
    for (const ReleasePackage& p : candidates) {
        if (isMigrationCandidate(platform, row.localRuntimeId, p, p.runtimeId))
            best = &p;
    }
    if (!best) {
        row.runtimeMigrationAvailable = false;
        return;
    }
    // A suitable candidate is not enough: its URL must equal the verified one. Comparing as QUrl
    // rather than as text ignores differences that parsing evens out, such as the letter case of
    // the scheme.
    row.runtimeMigrationAvailable = QUrl(best->url) == QUrl(state.verifiedPackageUrl);
    if (row.runtimeMigrationAvailable) {
        row.remoteRuntimeId = best->runtimeId;
        if (best->size > 0)
            row.packageSizeText = sizeText(best->size);
    }
}
