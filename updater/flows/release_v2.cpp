/*
 * Takes a schema v2 release from product id to a list of packages. A manifest URL is settled
 * first, then the manifest is downloaded and parsed, the product folder derived from it, and the
 * installed version and runtime read from that folder. choosePackageChain must run before
 * packageListOf and downloadSizeOf, because it writes its choice into the manifest both read;
 * otherwise they fall back to the primary package. No state is kept between calls: results travel
 * in the Manifest and ProductInstalledState values, and temporary downloads carry the process id
 * in their names.
 */
#include "updater/flows/release_v2.h"

#include "updater/app/log.h"
#include "updater/flows/release_v3.h"
#include "updater/manifest/file_version.h"
#include "updater/manifest/package_chain.h"
#include "updater/manifest/safe_relative_path.h"
#include "updater/manifest/updater_config.h"
#include "updater/transfer/document_limits.h"
#include "updater/transfer/download_settings.h"
#include "updater/transfer/product_package_install.h"
#include "updater/transfer/run_files.h"

#include <nlohmann/json.hpp>
#include <unistd.h>

namespace fs = std::filesystem;

namespace updater {

namespace {

// A name of this process for a temporary download: two updaters never write the same file.
fs::path runFile(const fs::path& folder, const std::string& stem)
{
    return folder / (stem + "." + std::to_string(::getpid()) + ".json");
}

// Errors are dropped on purpose: after a failed or finished transfer, one or both files may not
// exist.
void removeWithPart(const fs::path& file)
{
    std::error_code ec;
    fs::remove(file, ec);
    fs::remove(fs::path(file.string() + ".part"), ec);
}

} // namespace

std::optional<std::string> manifestUrlFromCatalog(std::string_view catalogText, std::string_view productId)
{
    // With exceptions turned off, malformed text gives a discarded value, which fails the
    // is_object() test like any other non-object.
    const nlohmann::json doc = nlohmann::json::parse(catalogText, nullptr, false);
    if (!doc.is_object())
        return std::nullopt;
    const auto products = doc.find("products");
    if (products == doc.end() || !products->is_array())
        return std::nullopt;
    for (const nlohmann::json& entry : *products) {
        if (!entry.is_object())
            continue;
        const auto id = entry.find("id");
        // The type check comes before get<std::string>(), which throws on a non-string. The
        // comparison is exact, letter case included.
        if (id == entry.end() || !id->is_string() || id->get<std::string>() != productId)
            continue;
        const auto url = entry.find("manifestUrl");
        // The first entry with the id decides: without a usable URL the search ends here, even if
        // a later entry repeats the id.
        if (url == entry.end() || !url->is_string())
            return std::nullopt;
        return url->get<std::string>();
    }
    return std::nullopt;
}

std::string defaultProductManifestUrl(std::string_view productId)
{
    return std::string(kUpdateServerBaseUrl) + "/products/" + std::string(productId) + "/stable/manifest.json";
}

std::string resolveProductManifestUrl(const fs::path& configFile, const fs::path& folder, const std::string& productId,
                                      const std::string& manifestUrlOption)
{
    // Returns before the config is read or anything is downloaded.
    if (!manifestUrlOption.empty())
        return manifestUrlOption;
    const UpdaterConfig config = loadUpdaterConfig(configFile);
    const std::string catalogUrl = productsCatalogUrl(config);
    DownloadSettings settings = downloadSettingsFrom(config);
    settings.speedProbeBytes = 1048576;
    removeLeftoverRunFiles(folder, "catalog.", ".json");
    const fs::path catalog = runFile(folder, "catalog");
    const std::optional<std::string> text = fetchFreshText(settings, catalogUrl, catalog, kMaxCatalogBytes);
    // The text is already in memory, so the files go before the result is looked at, on success
    // and failure alike.
    removeWithPart(catalog);
    if (!text) {
        logWarn("Cannot download products catalog. Using default manifest URL.");
        return defaultProductManifestUrl(productId);
    }
    if (const auto url = manifestUrlFromCatalog(*text, productId)) {
        logInfo("Resolved product manifest from catalog: " + escapeForLog(*url));
        return *url;
    }
    // Also reached when the catalogue is not valid JSON or the entry has no string URL, since
    // manifestUrlFromCatalog returns empty for all of these.
    logWarn("Product id not found in catalog.json: " + escapeForLog(productId));
    return defaultProductManifestUrl(productId);
}

std::optional<Manifest> fetchProductManifest(const std::string& url, const fs::path& folder,
                                             const DownloadSettings& settings)
{
    removeLeftoverRunFiles(folder, "product-manifest.", ".json");
    const fs::path target = runFile(folder, "product-manifest");
    // Empty also when the document exceeds the size limit, not only when the transfer fails.
    const std::optional<std::string> text = fetchFreshText(settings, url, target, kMaxManifestV2Bytes);
    removeWithPart(target);
    if (!text)
        return std::nullopt;
    return parseManifest(*text);
}

std::string effectiveProductId(const std::string& first, const std::string& second)
{
    return first.empty() ? second : first;
}

std::string productFolderName(const Manifest& manifest)
{
    return manifest.folderName.empty() ? manifest.productId : manifest.folderName;
}

fs::path resolveProductDir(const RuntimePaths& paths, const Manifest& manifest, const UpdateOptions& options)
{
    // The option may name a folder outside the install root; it is only normalised, so
    // "/opt/a/../b" becomes "/opt/b".
    if (!options.productDir.empty())
        return fs::path(options.productDir).lexically_normal();
    // The name comes from the server: "/etc" or "../x" joined to the install root would leave it.
    const std::string name = productFolderName(manifest);
    if (!isSafeManifestFilePath(name))
        return {};
    return (paths.installRoot / name).lexically_normal();
}

ProductInstalledState readLocalProductState(const RuntimePaths& paths, const std::string& productId,
                                            const fs::path& productExe)
{
    ProductInstalledState local;
    std::error_code ec;
    // symlink_status does not follow links, so a dangling link in the executable's place still
    // counts as present.
    local.present = fs::exists(fs::symlink_status(productExe, ec));
    if (local.present)
        local.version = fileVersionString(productExe).value_or("");
    if (const auto state = readInstalledState(paths.configDir, productId, productExe.parent_path())) {
        local.runtimeId = state->runtimeId;
        if (local.version.empty() && !state->version.empty()) {
            local.version = state->version;
            local.present = true;
        }
    }
    // Leaves `present` as it is: an executable without a readable version and without a recorded
    // one is present at 0.0.0.0.
    if (local.version.empty())
        local.version = "0.0.0.0";
    return local;
}

bool choosePackageChain(Manifest& manifest, const ProductInstalledState& local, bool fullOnly, bool migrateRuntime)
{
    const LocalInstallState state{local.present, local.version, local.runtimeId};
    // An empty chain counts as failure even when the selection reports success, so a true result
    // guarantees at least one package.
    if (!selectPackageChain(manifest, state, fullOnly, migrateRuntime) || manifest.packageChain.empty()) {
        logError(migrateRuntime ? "No suitable package for runtime migration."
                                : "No suitable product package for local version/runtime.");
        return false;
    }
    const ManifestPackage& primary = manifest.primaryPackage;
    logInfo("Using package chain count=" + std::to_string(manifest.packageChain.size()) + " primary kind="
            + escapeForLog(primary.kind) + " url=" + escapeForLog(primary.url) + " runtimeId="
            + escapeForLog(primary.runtimeId));
    return true;
}

std::vector<ManifestPackage> packageListOf(const Manifest& manifest)
{
    if (!manifest.packageChain.empty())
        return manifest.packageChain;
    return {manifest.primaryPackage};
}

std::uint64_t downloadSizeOf(const Manifest& manifest)
{
    std::uint64_t total = 0;
    for (const ManifestPackage& package : manifest.packageChain)
        total += package.size;
    // Sizes of 300 and 200 give 500; a chain whose sizes are all 0, or no chain, gives the primary
    // package's size, which may itself be 0.
    return total != 0 ? total : manifest.primaryPackage.size;
}

} // namespace updater
