// --install-product and --background-product: the schema v3 flow first; a product whose channel
// has no schema v3 release takes the schema v2 path (catalogue, manifest, package chain, package
// download and installation).
#include "platform/file_lock.h"
#include "platform/posix_file.h"
#include "updater/app/log.h"
#include "updater/app/processes.h"
#include "updater/flows/folder_claim.h"
#include "updater/flows/modes.h"
#include "updater/flows/package_download_v2.h"
#include "updater/flows/package_install_v2.h"
#include "updater/flows/product_dir.h"
#include "updater/flows/product_install_v3.h"
#include "updater/flows/product_modes_v2.h"
#include "updater/flows/release_v2.h"
#include "updater/flows/unfinished_runs.h"
#include "updater/manifest/file_version.h"
#include "updater/manifest/safe_relative_path.h"
#include "updater/manifest/version_compare.h"
#include "updater/transfer/defer_rule.h"
#include "updater/transfer/download_settings.h"
#include "updater/transfer/http_download.h"
#include "updater/transfer/installed_state.h"
#include "updater/transfer/product_package_install.h"

#include <optional>

namespace fs = std::filesystem;

namespace updater {

namespace {

// One run per product folder, across both schemas: the lock beside the job file is held for the
// whole run, so an active status without a holder is the leftover of a run that died.
constexpr const char* kHandOverMessage = "Background product download queued.";

// A "queued" job with a package whose claim is free: the record of a hand-over whose background
// copy may not have taken the claim yet. A run that queued its own immediate install held the
// claim while its record stood; with the claim free, that record was left by a run that died. So
// was a hand-over's record that stayed unclaimed past the grace: its copy never came.
bool queuedByHandOver(const DownloadJobState& job, const fs::path& jobFile)
{
    return job.status == JobStatus::Queued && !job.packageUrl.empty() && job.message == kHandOverMessage
           && jobFileWrittenWithin(jobFile, kQueuedClaimGrace);
}

platform::FileLock claimJob(const RuntimePaths& paths, const std::string& productId, const fs::path& productDir)
{
    return claimProductFolder(paths.configDir, productId, productDir);
}

void setInstalled(UpdateResult& result, const Manifest& manifest, const fs::path& productDir)
{
    result.installed = true;
    result.localVersion = fileVersionString(productDir / kProductExeName).value_or(manifest.version);
    result.exitCode = 0;
}

// The configuration and the manifest of a v2 run.
struct PreparedV2 {
    UpdaterConfig config;
    std::string manifestUrl;
    std::optional<Manifest> manifest;
};

void resolveUrl(const RuntimePaths& paths, const UpdateOptions& options, PreparedV2& v2)
{
    v2.config = loadUpdaterConfig(paths.configDir / kConfigFileName);
    v2.manifestUrl =
        resolveProductManifestUrl(paths.configDir / kConfigFileName, paths.tempDir, options.productId,
                                  options.manifestUrl);
}

// The speed probe on the primary package, made as the start of that package's download (its part
// file, which this run or the background copy resumes) when the chain downloads it.
std::optional<std::uint32_t> probeFirstPackage(const RuntimePaths& paths, const std::string& productId,
                                               const fs::path& productDir, const Manifest& manifest,
                                               const DownloadSettings& settings)
{
    const ManifestPackage& primary = manifest.primaryPackage;
    const std::vector<ManifestPackage> packages = packageListOf(manifest);
    for (std::size_t n = 0; n < packages.size(); ++n) {
        const ManifestPackage& p = packages[n];
        if (p.url == primary.url && p.size == primary.size && p.sha256 == primary.sha256 && !p.sha256.empty())
            return probeDownloadSpeed(settings, p.url, productPackagePath(paths, productId, productDir, n), p.size);
    }
    return probeDownloadSpeed(settings, primary.url);
}

bool forcedChain(const UpdateOptions& options, const ProductInstalledState& local)
{
    return options.migrateRuntime || options.forceUpdate || !local.present;
}

UpdateResult runInteractiveV2(const RuntimePaths& paths, const UpdateOptions& options)
{
    UpdateResult result;
    PreparedV2 v2;
    resolveUrl(paths, options, v2);
    logInfo("Product install flow for: " + escapeForLog(options.productId)
            + (options.migrateRuntime ? " (migrate-runtime)" : ""));
    logInfo("Product manifest URL: " + escapeForLog(v2.manifestUrl));
    v2.manifest = fetchProductManifest(v2.manifestUrl, paths.tempDir, downloadSettingsFrom(v2.config));
    if (!v2.manifest) {
        result.exitCode = 6;
        return result;
    }
    Manifest& manifest = *v2.manifest;
    const std::string id = effectiveProductId(manifest.productId, options.productId);
    const fs::path productDir = normalProductDir(resolveProductDir(paths, manifest, options));
    if (const std::string reason = productDirRefusal(productDir, paths); !reason.empty()) {
        logError("Unsafe or non-absolute --product-dir: " + escapeForLog(productDir.string()));
        logError("Reason: " + reason + ".");
        result.exitCode = 1;
        return result;
    }
    if (refuseOtherProductsFolder(paths.configDir, options.productId, productDir)) {
        result.exitCode = 1;
        return result;
    }
    logInfo("Target product dir: " + escapeForLog(productDir.string()));
    // What a run that died for this folder left is settled before anything reads the folder or
    // its state, but never while another run holds the folder: that may be the change, going on.
    settleUnfinishedRunsIfUnclaimed(paths, options.productId, productDir);
    const ProductInstalledState local = readLocalProductState(paths, id, productDir / kProductExeName);
    if (!choosePackageChain(manifest, local, forcedChain(options, local), options.migrateRuntime)) {
        result.exitCode = 6;
        return result;
    }
    result.manifest = manifest;
    result.localVersion = local.version;
    logInfo("Local product version: " + escapeForLog(local.version)
            + (local.runtimeId.empty() ? "" : " runtimeId=" + escapeForLog(local.runtimeId)));
    logInfo("Remote product version: " + escapeForLog(manifest.version));

    const bool needed = compareVersions(local.version, manifest.version) < 0 || !local.present
                        || options.forceUpdate || options.migrateRuntime;
    if (!needed) {
        logInfo("Product is up to date.");
        result.exitCode = options.checkOnly ? 11 : 0;
        return result;
    }
    if (options.checkOnly) {
        result.exitCode = 10;
        return result;
    }

    std::optional<platform::FileLock> claim(claimJob(paths, options.productId, productDir));
    DownloadJobState existing;
    const bool jobRead = readProductJob(paths.configDir, options.productId, existing, productDir);
    const bool queuedElsewhere =
        jobRead && queuedByHandOver(existing, productJobFilePath(paths.configDir, options.productId, productDir));
    if (claim->busy() || queuedElsewhere) {
        logInfo("Product download is already in progress.");
        result.backgroundStarted = true;
        result.exitCode = 12;
        return result;
    }

    const ManifestPackage& primary = manifest.primaryPackage;
    std::optional<std::uint32_t> speed;
    if (v2.config.enableSpeedProbe && primary.size != 0) {
        logInfo("Probing product download speed...");
        speed = probeFirstPackage(paths, options.productId, productDir, manifest, downloadSettingsFrom(v2.config));
        if (speed)
            logInfo("Probe speed: " + std::to_string(*speed) + " KB/s");
        else
            logWarn("Product download speed probe failed.");
    }
    const bool forceImmediate = options.syncUpdate || options.forceUpdate || options.migrateRuntime;
    const auto handOver = [&](int failureCode) {
        claim.reset(); // the background copy claims the job itself
        if (spawnBackgroundProductJob(paths, options, productDir, manifest, v2.manifestUrl)) {
            result.backgroundStarted = true;
            result.exitCode = 12;
        } else {
            result.exitCode = failureCode;
        }
        return result;
    };
    if (shouldDeferDownload(manifest, v2.config, forceImmediate, speed)) {
        logInfo("Using background product install.");
        return handOver(1);
    }

    logInfo("Using immediate product install.");
    ProductJobV2 job(paths, options.productId, productDir);
    job.state.status = JobStatus::Queued;
    job.state.product = options.productId;
    job.state.version = manifest.version;
    job.state.packageUrl = primary.url;
    job.state.bytesTotal = downloadSizeOf(manifest);
    job.state.productDir = productDir.string();
    job.state.message = "Product install queued.";
    job.overwrite();
    bool cancelled = false;
    if (!downloadProductPackages(manifest, paths, options.productId, productDir, v2.config, &job, &cancelled)) {
        // The user's cancel ends the job; only a failed transfer goes on in the background.
        if (cancelled) {
            logInfo("Product download cancelled.");
            result.exitCode = 1;
            return result;
        }
        logWarn("Immediate product download failed. Falling back to background install.");
        return handOver(4);
    }
    if (!applyProductPackages(manifest, paths, options.productId, productDir, local, options.migrateRuntime, job)) {
        result.exitCode = 3;
        return result;
    }
    setInstalled(result, manifest, productDir);
    return result;
}

UpdateResult runBackgroundV2(const RuntimePaths& paths, const UpdateOptions& options)
{
    UpdateResult result;
    PreparedV2 v2;
    resolveUrl(paths, options, v2);
    logInfo("Background product install job for: " + escapeForLog(options.productId));
    logInfo("Product manifest URL: " + escapeForLog(v2.manifestUrl));

    ProductJobV2 job(paths, options.productId, fs::path(options.productDir));
    job.state.status = JobStatus::Queued;
    job.state.product = options.productId;
    job.state.productDir = options.productDir;
    const auto cancelledMeanwhile = [&] {
        logInfo("Product job was cancelled.");
        result.exitCode = 1;
        return result;
    };
    // The launcher (or the updater that started this one) wrote "queued" before the start; a
    // "cancelled" in the file was written since, and stays.
    if (!job.set(JobStatus::Queued, "Fetching product manifest..."))
        return cancelledMeanwhile();

    v2.manifest = fetchProductManifest(v2.manifestUrl, paths.tempDir, downloadSettingsFrom(v2.config));
    if (!v2.manifest) {
        job.set(JobStatus::Failed, "Failed to fetch product manifest.");
        result.exitCode = 6;
        return result;
    }
    Manifest& manifest = *v2.manifest;
    const std::string id = effectiveProductId(manifest.productId, options.productId);
    const fs::path productDir = normalProductDir(resolveProductDir(paths, manifest, options));
    if (const std::string reason = productDirRefusal(productDir, paths); !reason.empty()) {
        logError("Unsafe or non-absolute --product-dir: " + escapeForLog(productDir.string()));
        logError("Reason: " + reason + ".");
        job.state.productDir = productDir.string();
        job.set(JobStatus::Failed, "Unsafe or invalid product directory.");
        result.exitCode = 1;
        return result;
    }
    if (refuseOtherProductsFolder(paths.configDir, options.productId, productDir)) {
        job.state.productDir = productDir.string();
        job.set(JobStatus::Failed, "The folder holds another product's installation.");
        result.exitCode = 1;
        return result;
    }
    logInfo("Target product dir: " + escapeForLog(productDir.string()));
    job.setFolder(productDir);
    job.state.productDir = productDir.string();

    const platform::FileLock claim = claimJob(paths, options.productId, productDir);
    if (claim.busy()) {
        logInfo("Product download is already in progress.");
        result.backgroundStarted = true;
        result.exitCode = 12;
        return result;
    }
    if (!job.set(JobStatus::Queued, "Preparing product package..."))
        return cancelledMeanwhile();
    // Under this run's claim: what a run that died for this folder left is settled before
    // anything reads the folder or its state.
    settleUnfinishedRuns(paths, options.productId, productDir);
    claimProductStateDir(paths.configDir, options.productId, productDir);

    const ProductInstalledState local = readLocalProductState(paths, id, productDir / kProductExeName);
    if (!choosePackageChain(manifest, local, forcedChain(options, local), options.migrateRuntime)) {
        job.set(JobStatus::Failed, "No suitable product package for local version/runtime.");
        result.exitCode = 6;
        return result;
    }
    result.manifest = manifest;
    job.state.version = manifest.version;
    job.state.packageUrl = manifest.primaryPackage.url;
    job.state.bytesTotal = downloadSizeOf(manifest);

    if (!downloadProductPackages(manifest, paths, options.productId, productDir, v2.config, &job)) {
        result.exitCode = 4;
        return result;
    }
    if (!applyProductPackages(manifest, paths, options.productId, productDir, local, options.migrateRuntime, job)) {
        result.exitCode = 3;
        return result;
    }
    setInstalled(result, manifest, productDir);
    return result;
}

} // namespace

bool spawnBackgroundProductJob(const RuntimePaths& paths, const UpdateOptions& options, const fs::path& productDir,
                               const Manifest& manifest, const std::string& manifestUrl)
{
    DownloadJobState existing;
    if (readProductJob(paths.configDir, options.productId, existing, productDir)) {
        const bool active = existing.status == JobStatus::Downloading || existing.status == JobStatus::Paused
                            || (existing.status == JobStatus::Queued && !existing.packageUrl.empty());
        if (active) {
            platform::FileLock claim = claimJob(paths, options.productId, productDir);
            if (claim.busy()
                || queuedByHandOver(existing, productJobFilePath(paths.configDir, options.productId, productDir))) {
                logInfo("Background product download is already in progress.");
                return true;
            }
        }
    }
    DownloadJobState job;
    job.status = JobStatus::Queued;
    job.product = options.productId;
    job.version = manifest.version;
    job.packageUrl = manifest.primaryPackage.url;
    job.bytesTotal = downloadSizeOf(manifest);
    job.productDir = productDir.string();
    job.message = kHandOverMessage;
    writeProductJob(paths.configDir, options.productId, job, productDir);

    // The background copy must install what this run resolved: the same schema v2 manifest (not a
    // schema v3 release it might find on its own) and the same forced choice.
    std::vector<std::string> args = {"--background-product", options.productId, "--no-ui", "--schema-v2"};
    if (!productDir.empty()) {
        args.push_back("--product-dir");
        args.push_back(productDir.string());
    }
    if (!manifestUrl.empty()) {
        args.push_back("--manifest-url");
        args.push_back(manifestUrl);
    }
    if (options.migrateRuntime)
        args.push_back("--migrate-runtime");
    if (options.forceUpdate)
        args.push_back("--force-update");
    if (spawnDetached(paths.updaterExe, args))
        return true;
    job.status = JobStatus::Failed;
    job.message = "Failed to start background product installer.";
    writeProductJob(paths.configDir, options.productId, job, productDir);
    return false;
}

UpdateResult runProductInstall(const RuntimePaths& paths, const UpdateOptions& options)
{
    UpdateResult result;
    if (options.productId.empty())
        return result;
    if (!tryRunProductInstallFlowV3(paths, options, &result))
        result = runInteractiveV2(paths, options);
    // Exit 12: another run works on the folder, and its claim is its own.
    if (!options.productDir.empty() && result.exitCode != 12)
        releaseProductStateDirClaim(paths.configDir, options.productId, normalProductDir(options.productDir));
    return result;
}

UpdateResult runBackgroundProductJob(const RuntimePaths& paths, const UpdateOptions& options)
{
    UpdateResult result;
    if (options.productId.empty())
        return result;
    const std::filesystem::path productDir = options.productDir;
    // The record this run was started for, as it stands now: the final write below goes only over
    // that record, never over the "queued" of a job the launcher queued after this run's end.
    const fs::path jobFile = productJobFilePath(paths.configDir, options.productId, productDir);
    const std::optional<JobFileStamp> startRecord = jobFileStamp(jobFile);
    const std::string refusal = productDir.empty() ? std::string() : productDirRefusal(productDir, paths);
    const bool unsafeFolder = !refusal.empty();
    if (unsafeFolder) {
        logError("Unsafe or non-absolute --product-dir: " + escapeForLog(options.productDir));
        logError("Reason: " + refusal + ".");
        result.exitCode = 1;
    } else {
        // A state file the updater did not write ends the run before anything changes; the job
        // the launcher waits on still gets its final status below.
        try {
            if (options.schemaV2 || !tryRunProductInstallFlowV3(paths, options, &result))
                result = runBackgroundV2(paths, options);
            if (!productDir.empty() && result.exitCode != 12)
                releaseProductStateDirClaim(paths.configDir, options.productId, normalProductDir(productDir));
        } catch (const platform::OwnFileRefused& refused) {
            logOwnFileRefusal(refused);
            result = UpdateResult{};
            result.exitCode = 1;
        }
    }
    // The launcher queued this job and waits for its end: a run that ends while the job is not
    // final (a refusal, up to date) gives it its final status. Exit 12 means another updater owns
    // the job, and a "cancelled" written meanwhile stays: those are left as they are.
    if (result.exitCode != 12) {
        updateProductJob(paths.configDir, options.productId, productDir,
                         [&](const std::optional<DownloadJobState>& onDisk) -> std::optional<DownloadJobState> {
                             if (onDisk && isFinalJobStatus(onDisk->status))
                                 return std::nullopt;
                             if (onDisk && onDisk->status == JobStatus::Queued && jobFileStamp(jobFile) != startRecord
                                 && !jobFileLastWrittenHere(jobFile))
                                 return std::nullopt;
                             DownloadJobState job = onDisk.value_or(DownloadJobState {});
                             job.product = options.productId;
                             job.productDir = options.productDir;
                             if (result.exitCode == 0) {
                                 job.status = JobStatus::Completed;
                                 job.message = result.installed ? "Product installed successfully."
                                                                : "Product is up to date.";
                             } else {
                                 job.status = JobStatus::Failed;
                                 job.message = unsafeFolder ? "Unsafe or invalid product directory."
                                                            : "Product update refused or failed; see updater.log.";
                             }
                             return job;
                         });
    }
    return result;
}

} // namespace updater
