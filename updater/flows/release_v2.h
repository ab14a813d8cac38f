#pragma once
// Schema v2 product releases: where the product's manifest lives (the catalogue entry of the
// product, else the update server's default), the manifest itself, the product folder, what is
// installed there, and the packages that lead from the installed state to the release.
#include "updater/app/update_options.h"
#include "updater/manifest/manifest_v2.h"
#include "updater/manifest/runtime_paths.h"
#include "updater/transfer/download_types.h"
#include "updater/transfer/installed_state.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace updater {

// The "manifestUrl" of the entry of "products" whose "id" equals the product id. Empty when the
// text is not a JSON object with such an entry, or the entry's "manifestUrl" is not a string.
std::optional<std::string> manifestUrlFromCatalog(std::string_view catalogText, std::string_view productId);

// <update server>/products/<productId>/stable/manifest.json
std::string defaultProductManifestUrl(std::string_view productId);

// --manifest-url when given; else the product's entry in the catalogue of the configured channel,
// downloaded afresh (to a name of this run in `folder`); else the default URL. Never fails.
std::string resolveProductManifestUrl(const std::filesystem::path& configFile, const std::filesystem::path& folder,
                                      const std::string& productId, const std::string& manifestUrlOption);

// Downloads and parses the release manifest; empty on any failure. The download goes to a name of
// this run in `folder`, removed again afterwards, so concurrent updaters never share it.
std::optional<Manifest> fetchProductManifest(const std::string& url, const std::filesystem::path& folder,
                                             const DownloadSettings& settings);

std::string effectiveProductId(const std::string& first, const std::string& second);

// The manifest's folderName, else its productId.
std::string productFolderName(const Manifest& manifest);

// --product-dir, else the install root joined with the manifest's folder name; lexically normal.
// Empty when the folder name is not one safe relative path (the folder check then refuses it).
std::filesystem::path resolveProductDir(const RuntimePaths& paths, const Manifest& manifest,
                                        const UpdateOptions& options);

// present, version (never empty: "0.0.0.0" when nothing is known) and runtimeId of the product:
// the executable's version stamp first, then installed.json.
ProductInstalledState readLocalProductState(const RuntimePaths& paths, const std::string& productId,
                                            const std::filesystem::path& productExe);

// Chooses the chain into manifest.packageChain / primaryPackage and logs it; false (with the
// reason logged) when nothing fits.
bool choosePackageChain(Manifest& manifest, const ProductInstalledState& local, bool fullOnly, bool migrateRuntime);

// The packages a v2 install downloads and installs, in order: the chain, else the primary package.
std::vector<ManifestPackage> packageListOf(const Manifest& manifest);

// The download size of a job: the chain's sizes, else (none or all 0) the primary package's.
std::uint64_t downloadSizeOf(const Manifest& manifest);

} // namespace updater
