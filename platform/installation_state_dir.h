#pragma once
// Where the updater keeps the state of one installation of a product (installed.json, the
// installed manifest, the rollback bundles and the records of unfinished runs).
//
// The product's state folder (<config>/products/<productId>) serves the installation its
// installed.json records ("productDir"). A file written before installations were told apart
// records none: it serves the folder its rollback bundle was made for, and when nothing names a
// folder, any folder, as it always did (the next write names the folder). Every other installation
// of the product has a state folder of its own, <config>/products/<productId>/folders/<dirKey>,
// and keeps it once it exists. A run about to change a folder that the product's state folder may
// serve claims it first ("installation", naming the folder, created only where none stands), so
// that two first installs into two folders never share it. So two copies of a product are judged, rolled back and recorded each
// on its own, while the single copy most users have keeps the files where they always were.
#include <filesystem>
#include <optional>

namespace platform {

inline constexpr const char* kInstallationStatesDirName = "folders";
inline constexpr const char* kInstallationClaimFileName = "installation";

// The state folder of the installation in `productDir`, given the product's state folder. An empty
// `productDir` names the product's state folder itself.
std::filesystem::path installationStateDir(const std::filesystem::path& productStateDir,
                                           const std::filesystem::path& productDir);

// The folder that the product's state folder records as its installation: productDir of its
// installed.json (the pending one while a release exchange is under way), else of its rollback
// bundle (current, then the one being built), else of its claim. Nothing when none names a folder.
std::optional<std::filesystem::path> recordedInstallationFolder(const std::filesystem::path& productStateDir);

// Before a run changes the installation in `productDir`: when the product's state folder serves it
// without naming any folder yet, records `productDir` as its installation (one claim wins, a later
// one finds it taken). Answers the installation's state folder as it is from then on.
std::filesystem::path claimInstallationStateDir(const std::filesystem::path& productStateDir,
                                                const std::filesystem::path& productDir);

// After such a run: a claim of `productDir` that nothing came of (no installed state, no bundle,
// no record of an unfinished change) is given up, so that a first install that failed does not
// keep the product's state folder from the next installation.
void releaseInstallationStateClaim(const std::filesystem::path& productStateDir,
                                   const std::filesystem::path& productDir);

} // namespace platform
