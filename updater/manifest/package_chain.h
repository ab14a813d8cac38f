#pragma once
// Which packages of a schema v2 release the updater installs for a given local installation: a
// chain of updates, a full package (possibly bridged by updates), a package of another runtime,
// or as a last resort any package of a fitting runtime.
#include <string>
#include <string_view>
#include <vector>

#include "updater/manifest/manifest_v2.h"

namespace updater {

// The local installation as the package choice sees it.
struct LocalInstallState {
    bool installed = false;
    std::string version;   // installed version; "0.0.0.0" when nothing is known
    std::string runtimeId; // runtime of the installation; empty when unknown
};

// Chooses the packages to install and writes the choice into manifest.primaryPackage and
// manifest.packageChain (the chain starts with the primary package), logging the choice.
// preferFull: a full or runtime package wins over updates (fresh install, forced update,
// runtime migration). migrate: install the last full or runtime package of another runtime.
// False when the manifest has no packages (nothing changed, nothing logged) or nothing fits
// (packageChain empty, primaryPackage kept).
bool selectPackageChain(Manifest& manifest, const LocalInstallState& local, bool preferFull, bool migrate);

// Update packages that step from `start` towards `target`, ordered by the version they leave
// (an empty toVersion counts as `target`). Each hop needs current >= its fromVersion.
std::vector<ManifestPackage> buildUpdateChain(const std::vector<ManifestPackage>& candidates,
                                              std::string_view start, std::string_view target);

// The version a full package installs: its toVersion, else the version in a file name such as
// "product-1.0.3.7-windows-x64.zip", else empty.
std::string fullPackageBaselineVersion(const ManifestPackage& package);

} // namespace updater
