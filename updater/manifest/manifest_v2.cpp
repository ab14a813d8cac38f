/*
 * Turns the JSON text of a release manifest into a Manifest with its packages grouped by runtime
 * and a default install choice already made. parseManifest reads the document's own fields first,
 * then passes each runtime entry to collectPackages, which reads, completes and stores the package
 * objects of the release platform. Only if no runtime gained a package is the whole text searched
 * for packages. The grouped packages are then copied into one flat list, from which the default
 * chain is chosen. A package can be dropped on its own, while a malformed one refuses the whole
 * document through refuseManifestV2.
 */
#include "updater/manifest/manifest_v2.h"

#include <algorithm>

#include "platform/release_platform.h"
#include "updater/app/log.h"
#include "updater/manifest/checked_fields.h"
#include "updater/manifest/json_readers.h"
#include "updater/manifest/package_chain.h"
#include "updater/manifest/safe_relative_path.h"

namespace updater {
namespace {

// Skipped drops one package and lets the document stand; Malformed makes collectPackages fail, and
// with it the whole parse.
enum class PackageRead { Accepted, Skipped, Malformed };

// Changes ASCII letters only, so the result does not depend on the locale: "Update" becomes
// "update". An empty kind ends up as "full", the same as a missing one.
void lowerKind(ManifestPackage& package)
{
    for (char& c : package.kind) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    if (package.kind.empty())
        package.kind = "full";
}

// Fills `package` step by step, so after Skipped it may already hold a url, hash and kind; callers
// must use it only after Accepted. `problem` is set only for Malformed.
PackageRead readPackage(std::string_view objectText, ManifestPackage& package, std::string& problem)
{
    CheckedFields fields(objectText);
    std::optional<std::string> url = fields.string("url");
    std::optional<std::string> sha256 = fields.string("sha256");
    std::optional<std::string> kind = fields.string("kind");
    std::optional<std::uint64_t> size = fields.number("size");
    std::optional<std::string> format = fields.string("format");
    std::optional<std::string> platform = fields.string("platform");
    std::optional<std::string> runtimeId = fields.string("runtimeId");
    std::optional<std::string> fromVersion = fields.string("fromVersion");
    std::optional<std::string> toVersion = fields.string("toVersion");
    std::optional<std::string> distribution = fields.string("distribution");
    std::vector<std::string> deletePaths = fields.stringList("delete");
    // Checked once after all the reads and ahead of the skip rules: a package with a malformed
    // field refuses the document even if it also lacks a url or is a "store" package.
    if (fields.malformed()) {
        problem = "package " + fields.problem();
        return PackageRead::Malformed;
    }
    if (!url || url->empty() || !sha256 || sha256->empty())
        return PackageRead::Skipped;
    package.url = *url;
    package.sha256 = *sha256;
    package.kind = kind.value_or("full");
    if (size)
        package.size = *size;
    if (format)
        package.format = *format;
    if (platform)
        package.platform = *platform;
    if (runtimeId)
        package.runtimeId = *runtimeId;
    if (fromVersion)
        package.fromVersion = *fromVersion;
    if (toVersion)
        package.toVersion = *toVersion;
    if (distribution)
        package.distribution = *distribution;
    // Comes before the delete paths are checked, so a store package is dropped without its paths
    // being judged.
    if (package.distribution == "store")
        return PackageRead::Skipped; // installed through a store, never by us
    for (const std::string& path : deletePaths) {
        // The install removes these below the product folder; one that leads out of it would
        // delete the user's files elsewhere.
        if (!isSafeRelativePath(path)) {
            problem = "unsafe delete path " + escapeForLog(path);
            return PackageRead::Malformed;
        }
    }
    package.deletePaths.insert(package.deletePaths.end(), deletePaths.begin(), deletePaths.end());
    return PackageRead::Accepted;
}

// Reads the release platform's package objects of `text` into `out`, completing each one.
// False (with `problem` set) when one of them is malformed.
bool collectPackages(std::string_view text, const std::string& runtimeId, const std::string& version,
                     std::vector<ManifestPackage>& out, std::string& problem)
{
    // An object that is Skipped leaves no trace in `out`. On failure `out` may already hold
    // earlier packages, which is harmless because the callers then give up the whole manifest.
    for (const std::string& objectText : jsonPlatformObjects(text, platform::kReleasePlatform)) {
        ManifestPackage package;
        switch (readPackage(objectText, package, problem)) {
        case PackageRead::Malformed:
            return false;
        case PackageRead::Skipped:
            continue;
        case PackageRead::Accepted:
            break;
        }
        // Loose packages are collected with an empty runtimeId, so theirs can stay empty here;
        // parseManifest fills it in once they are grouped.
        if (package.runtimeId.empty())
            package.runtimeId = runtimeId;
        lowerKind(package);
        applyDefaultToVersion(package, version);
        out.push_back(std::move(package));
    }
    return true;
}

// Logs the reason and returns the empty result, so that each refusal in parseManifest is a single
// return statement. The closing full stop is added here; reasons come without one.
std::optional<Manifest> refuseManifestV2(std::string_view reason)
{
    logWarn("Release manifest refused: " + std::string(reason) + ".");
    return std::nullopt;
}

} // namespace

// Skipped and malformed objects both give false, and the problem text is dropped without being
// logged. The kind stays as published and no default toVersion is filled in; collectPackages does
// both for a whole manifest.
bool parseManifestPackage(std::string_view objectText, ManifestPackage& package)
{
    std::string problem;
    return readPackage(objectText, package, problem) == PackageRead::Accepted;
}

void applyDefaultToVersion(ManifestPackage& package, std::string_view manifestVersion)
{
    if (!package.toVersion.empty())
        return;
    // Compared in a lower-case copy because a package from parseManifestPackage still has its
    // published spelling. With release 2.5.0, an "Update" package without toVersion gets "2.5.0",
    // while a "full" one keeps it empty.
    std::string kind = package.kind;
    for (char& c : kind) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    if (kind == "update")
        package.toVersion = std::string(manifestVersion);
}

std::string packageRuntimeId(const ManifestPackage& package)
{
    return package.runtimeId;
}

std::optional<Manifest> parseManifest(std::string_view text)
{
    CheckedFields document(text);
    Manifest manifest;
    std::optional<std::string> productId = document.string("productId");
    std::optional<std::string> folderName = document.string("folderName");
    std::optional<std::string> version = document.string("version");
    std::optional<std::string> releaseNotes = document.string("releaseNotes");
    manifest.dataPreserve = document.stringList("dataPreserve");
    std::optional<std::uint64_t> schemaVersion = document.number("schemaVersion");
    std::vector<std::string> runtimeEntries = document.objectList("runtimes");
    if (document.malformed())
        return refuseManifestV2(document.problem());
    if (!version)
        return refuseManifestV2("no \"version\"");
    // A lower bound only: 2 and any higher number pass, and a missing number is refused like 1.
    if (!schemaVersion || *schemaVersion < 2)
        return refuseManifestV2("\"schemaVersion\" missing or below 2");
    manifest.productId = productId.value_or("");
    manifest.folderName = folderName.value_or("");
    manifest.version = *version;
    manifest.releaseNotes = releaseNotes.value_or("");
    for (const std::string& path : manifest.dataPreserve) {
        // Kept paths are copied out of and back into the product folder.
        if (!isSafeRelativePath(path))
            return refuseManifestV2("unsafe dataPreserve path " + escapeForLog(path));
    }

    std::string problem;
    for (const std::string& entryText : runtimeEntries) {
        CheckedFields entry(entryText);
        const std::string runtimeId = entry.string("runtimeId").value_or("");
        if (entry.malformed())
            return refuseManifestV2("runtime entry " + entry.problem());
        // An entry without an id gets an empty one; its packages still keep any runtimeId of their
        // own.
        ManifestRuntime runtime{runtimeId, {}};
        if (!collectPackages(entryText, runtimeId, manifest.version, runtime.packages, problem))
            return refuseManifestV2(problem);
        // A runtime whose packages were all skipped, or that has none for this platform, is left
        // out. If that happens to every entry, the search of the whole text below runs as well.
        if (!runtime.packages.empty())
            manifest.runtimes.push_back(std::move(runtime));
    }

    if (manifest.runtimes.empty()) {
        // Older documents list their packages without runtime entries.
        std::vector<ManifestPackage> loose;
        if (!collectPackages(text, "", manifest.version, loose, problem))
            return refuseManifestV2(problem);
        for (ManifestPackage& package : loose) {
            const std::string key = package.runtimeId.empty() ? std::string("legacy") : package.runtimeId;
            // Groups by id in the order the ids first appear. Packages with the ids "a", none, "a"
            // give the runtime "a" with two packages and then "legacy" with one, so the flat list
            // below can differ from the document's order.
            auto runtime = std::find_if(manifest.runtimes.begin(), manifest.runtimes.end(),
                                        [&](const ManifestRuntime& r) { return r.runtimeId == key; });
            // The iterator returned by insert is used because the insertion may move the vector's
            // elements and invalidate the old one.
            if (runtime == manifest.runtimes.end())
                runtime = manifest.runtimes.insert(manifest.runtimes.end(), ManifestRuntime{key, {}});
            runtime->packages.push_back(std::move(package));
        }
    }

    for (ManifestRuntime& runtime : manifest.runtimes) {
        for (ManifestPackage& package : runtime.packages) {
            // Gives loose packages without an id the "legacy" key of their group. It must precede
            // the copy below, so that the grouped and the flat package agree.
            if (package.runtimeId.empty())
                package.runtimeId = runtime.runtimeId;
            manifest.packages.push_back(package);
        }
    }
    if (manifest.packages.empty())
        return refuseManifestV2(std::string("no usable package for ") + platform::kReleasePlatform);

    // If no chain can be chosen, the first package stands alone as the chain, so a parsed manifest
    // has a primary package in either case. front() is valid because an empty list was refused
    // just above.
    if (!selectPackageChain(manifest, LocalInstallState{}, /*preferFull=*/true, /*migrate=*/false)) {
        manifest.primaryPackage = manifest.packages.front();
        manifest.packageChain = {manifest.primaryPackage};
    }
    return manifest;
}

} // namespace updater
