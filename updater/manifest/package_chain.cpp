/*
 * Narrows a release's package list down to what one installation needs and stores the result in
 * the manifest. selectPackageChain takes the first choice that works: a requested runtime
 * migration, a chain of updates, a full package with update hops where they are needed, a full
 * package of another runtime, then whatever fits the local runtime. Kinds are compared through
 * kindOf, and a package's target version is read through effectiveTarget. choose sets
 * primaryPackage and packageChain together, so the two agree after a successful selection.
 */
#include "updater/manifest/package_chain.h"

#include <algorithm>
#include <optional>

#include "updater/app/log.h"
#include "updater/manifest/version_compare.h"

namespace updater {
namespace {

// Lower-cases ASCII letters only, so the result does not depend on the locale: "Update" gives
// "update". A package without a kind counts as "full".
std::string kindOf(const ManifestPackage& package)
{
    std::string kind = package.kind;
    for (char& c : kind) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return kind.empty() ? std::string("full") : kind;
}

bool isFullKind(const std::string& kind)
{
    return kind == "full" || kind == "runtime";
}

// The result is a view into the package or into releaseVersion, so it must not outlive either of
// them.
std::string_view effectiveTarget(const ManifestPackage& package, std::string_view releaseVersion)
{
    return package.toVersion.empty() ? std::string_view(releaseVersion) : std::string_view(package.toVersion);
}

// An empty runtime on either side matches everything.
bool fitsLocalRuntime(const ManifestPackage& package, const LocalInstallState& local)
{
    return local.runtimeId.empty() || package.runtimeId.empty() || package.runtimeId == local.runtimeId;
}

// Not the opposite of fitsLocalRuntime: a package without a runtime is never "other", and when the
// local runtime is empty a package that names one passes both tests.
bool belongsToOtherRuntime(const ManifestPackage& package, const LocalInstallState& local)
{
    return !package.runtimeId.empty() && package.runtimeId != local.runtimeId;
}

// The last full or runtime package of a runtime other than the installed one.
std::optional<ManifestPackage> lastOtherRuntimeFull(const Manifest& manifest, const LocalInstallState& local)
{
    std::optional<ManifestPackage> found;
    for (const ManifestPackage& package : manifest.packages) {
        if (isFullKind(kindOf(package)) && belongsToOtherRuntime(package, local))
            found = package;
    }
    return found;
}

// The chain must not be empty, because front() is taken unchecked. The primary package is copied
// out before the chain is moved away.
void choose(Manifest& manifest, std::vector<ManifestPackage> chain)
{
    manifest.primaryPackage = chain.front();
    manifest.packageChain = std::move(chain);
}

bool selectForMigration(Manifest& manifest, const LocalInstallState& local)
{
    std::optional<ManifestPackage> target = lastOtherRuntimeFull(manifest, local);
    if (!target) {
        logError("No full/runtime package available for runtime migration.");
        return false;
    }
    logInfo("Selected package kind=" + kindOf(*target) + " for runtime migration to " + target->runtimeId);
    choose(manifest, {*target});
    return true;
}

} // namespace

// Walks the candidates once, in ascending order of target version, and takes each hop that moves
// the version forward. It does not look for the shortest path: from 1.0, the hops 1.0->1.1,
// 1.1->1.2 and 1.0->1.3 are all taken. The result may stop short of target, or be empty.
std::vector<ManifestPackage> buildUpdateChain(const std::vector<ManifestPackage>& candidates,
                                              std::string_view start, std::string_view target)
{
    std::vector<ManifestPackage> sorted = candidates;
    // Stable, so that hops with the same target keep the manifest's order.
    std::stable_sort(sorted.begin(), sorted.end(), [&](const ManifestPackage& a, const ManifestPackage& b) {
        return compareVersions(effectiveTarget(a, target), effectiveTarget(b, target)) < 0;
    });
    std::vector<ManifestPackage> chain;
    std::string current(start);
    for (const ManifestPackage& package : sorted) {
        const std::string_view to = effectiveTarget(package, target);
        // The strict comparison drops a second hop to a version already reached. An empty
        // fromVersion lets a hop start from any version.
        if (compareVersions(current, to) < 0
            && (package.fromVersion.empty() || compareVersions(current, package.fromVersion) >= 0)) {
            chain.push_back(package);
            current = std::string(to);
        }
    }
    return chain;
}

std::string fullPackageBaselineVersion(const ManifestPackage& package)
{
    if (!package.toVersion.empty())
        return package.toVersion;
    const std::string& url = package.url;
    const std::size_t marker = url.rfind("-windows-");
    if (marker == std::string::npos || marker == 0)
        return {};
    const std::size_t dash = url.rfind('-', marker - 1);
    if (dash == std::string::npos)
        return {};
    std::string candidate = url.substr(dash + 1, marker - dash - 1);
    // A file name ending in "1.0.3-beta-windows-x64.zip" yields "beta" here, which is no version
    // and gives an empty result.
    if (candidate.empty() || candidate.find_first_not_of("0123456789.") != std::string::npos)
        return {};
    return candidate;
}

bool selectPackageChain(Manifest& manifest, const LocalInstallState& local, bool preferFull, bool migrate)
{
    if (manifest.packages.empty())
        return false;
    // Cleared before any choice is made, so that a failed selection leaves no chain from an
    // earlier call.
    manifest.packageChain.clear();
    if (migrate)
        return selectForMigration(manifest, local);

    const bool mayUseUpdates = !preferFull && local.installed;
    std::vector<ManifestPackage> updates;
    std::optional<ManifestPackage> full;
    for (const ManifestPackage& package : manifest.packages) {
        if (!fitsLocalRuntime(package, local))
            continue;
        const std::string kind = kindOf(package);
        if (kind == "update") {
            // Updates that would not raise the installed version are left out, so a non-empty list
            // means there is something newer to step to.
            if (mayUseUpdates && compareVersions(local.version, effectiveTarget(package, manifest.version)) < 0)
                updates.push_back(package);
        } else if (isFullKind(kind)) {
            full = package; // the last one wins
        }
    }

    if (mayUseUpdates && !updates.empty()) {
        std::vector<ManifestPackage> chain = buildUpdateChain(updates, local.version, manifest.version);
        if (!chain.empty()) {
            // The log values are copied first because the chain is moved from on the way into the
            // manifest.
            const std::string count = std::to_string(chain.size());
            const std::string from = chain.front().fromVersion;
            const std::string to = chain.back().toVersion;
            choose(manifest, std::move(chain));
            logInfo("Selected update chain count=" + count + " from=" + from + " to=" + to);
            return true;
        }
    }

    if (full) {
        choose(manifest, {*full});
        // In these cases the full package is enough by itself and no hops are looked for.
        if (preferFull || !local.installed || updates.empty()
            || compareVersions(local.version, manifest.version) >= 0) {
            logInfo("Selected package kind=" + kindOf(*full));
            return true;
        }
        // Installed, updates exist, but none starts at the installed version: install the full
        // package and let the updates carry on from the version it brings.
        const std::string baseline = fullPackageBaselineVersion(*full);
        // Example: 1.0 is installed, the release is 1.3, the full package brings 1.2 and the only
        // update goes 1.2->1.3. No chain starts at 1.0, but one starts at the baseline 1.2, so the
        // result is the full package followed by that update.
        if (!baseline.empty() && compareVersions(baseline, manifest.version) < 0) {
            std::vector<ManifestPackage> hops = buildUpdateChain(updates, baseline, manifest.version);
            if (!hops.empty()) {
                logInfo("Gap bridge: full baseline=" + baseline + " + " + std::to_string(hops.size())
                        + " update hop(s) -> " + hops.back().toVersion);
                // Appended after the full package, which choose has already put first; the hops
                // need its version in place.
                manifest.packageChain.insert(manifest.packageChain.end(), hops.begin(), hops.end());
                return true;
            }
        }
        logInfo("No matching updates; falling back to full package for same runtime.");
        return true;
    }

    // Reached only when no full or runtime package fits the local runtime. An existing
    // installation then changes runtime even though migrate was not asked for.
    if (local.installed) {
        if (std::optional<ManifestPackage> other = lastOtherRuntimeFull(manifest, local)) {
            logInfo("Auto runtime migration: selected kind=" + kindOf(*other) + " runtimeId=" + other->runtimeId
                    + " (no package for local runtime " + (local.runtimeId.empty() ? "<empty>" : local.runtimeId)
                    + ")");
            choose(manifest, {*other});
            return true;
        }
    }

    // Takes the first fitting package in manifest order, whatever its kind, so this can be an
    // update or a kind not handled above.
    for (const ManifestPackage& package : manifest.packages) {
        if (fitsLocalRuntime(package, local)) {
            logWarn("Selected fallback package kind=" + kindOf(package));
            choose(manifest, {package});
            return true;
        }
    }
    return false;
}

} // namespace updater
