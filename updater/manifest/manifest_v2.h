#pragma once
// Release manifest of schema v2: the document with which the update server describes one release
// of the launcher or of a product and its downloadable packages, grouped by runtime.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace updater {

// One accepted package of a release.
struct ManifestPackage {
    std::string url;
    std::string sha256;
    std::string kind;         // "full", "update" or "runtime" (lower-case after parsing)
    std::string format;       // as published; not used by the selection
    std::string distribution; // never "store" in a parsed manifest
    std::string platform;     // always the release platform label in a parsed manifest
    std::string runtimeId;    // the package's own, else its runtime entry's, else "legacy"
    std::string fromVersion;  // lowest installed version an update applies to; empty: any
    std::string toVersion;    // version the installation leaves; updates default to the release
    std::uint64_t size = 0;
    std::vector<std::string> deletePaths; // from "delete": relative paths the install removes

    bool operator==(const ManifestPackage&) const = default;
};

struct ManifestRuntime {
    std::string runtimeId;
    std::vector<ManifestPackage> packages;

    bool operator==(const ManifestRuntime&) const = default;
};

struct Manifest {
    std::string productId;
    std::string folderName;
    std::string version;
    std::string releaseNotes;
    std::vector<std::string> dataPreserve;
    std::vector<ManifestRuntime> runtimes;  // runtimes with at least one accepted package
    std::vector<ManifestPackage> packages;  // every accepted package, runtime after runtime
    ManifestPackage primaryPackage;         // the package chosen last by selectPackageChain
    std::vector<ManifestPackage> packageChain; // packages to install, in order; starts with primaryPackage
};

// Reads a whole schema v2 document. Empty when the document is refused: not a JSON object, a value
// of the wrong type or an unsafe path anywhere in what the updater reads, no "version" string, a
// "schemaVersion" missing or below 2, or no accepted package for the release platform. Makes the
// default package choice (no local installation, full package preferred) and logs it.
std::optional<Manifest> parseManifest(std::string_view text);

// Reads one package object's JSON text. False when "url" or "sha256" is missing or empty, the
// package is a "store" distribution, or the object is malformed; the record is then to be dropped.
// The kind is not lower-cased here.
bool parseManifestPackage(std::string_view objectText, ManifestPackage& package);

// An "update" package without "toVersion" brings the installation to the release version.
void applyDefaultToVersion(ManifestPackage& package, std::string_view manifestVersion);

std::string packageRuntimeId(const ManifestPackage& package);

} // namespace updater
