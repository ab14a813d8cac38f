#include "updater/flows/product_install_v3.h"

#include "platform/file_lock.h"
#include "platform/posix_file.h"
#include "updater/app/log.h"
#include "updater/app/processes.h"
#include "updater/flows/folder_claim.h"
#include "updater/flows/foreign_entries.h"
#include "updater/flows/object_install_v3.h"
#include "updater/flows/orphan_sweep.h"
#include "updater/flows/previous_manifest.h"
#include "updater/flows/product_dir.h"
#include "updater/flows/unfinished_runs.h"
#include "updater/manifest/file_version.h"
#include "updater/manifest/safe_relative_path.h"
#include "updater/manifest/updater_config.h"
#include "updater/transfer/download_settings.h"
#include "updater/transfer/http_download.h"
#include "updater/transfer/installed_state.h"
#include "updater/transfer/job_file.h"
#include "updater/transfer/product_package_install.h"

#include <algorithm>
#include <optional>

namespace fs = std::filesystem;

namespace updater {

namespace {

// A refusal of the release rules: logged, exit 6.
bool refuse(UpdateResult& result, const std::string& line)
{
    logError(line);
    result.exitCode = 6;
    return true;
}

// The channel, data-compatibility and release-order rules against an installed state. Empty when
// the update may go on, else the refusal's log line.
std::optional<std::string> releaseRuleRefusal(const UpdateOptions& options, const ProductInstalledState& state,
                                              const ManifestV3& manifest)
{
    const std::string effective = state.effectiveChannel();
    const std::uint64_t maxSeq = state.maxReleaseSequenceFor(manifest.channel);
    const std::uint64_t seq = manifest.releaseSequence;
    const bool collision = maxSeq != 0 && seq == maxSeq && !state.releaseId.empty()
                           && state.releaseId != manifest.releaseId && effective == manifest.channel;
    if (!options.switchProductChannel.empty()) {
        const std::string fallback = defaultUsersDbCompatibilityId(options.productId);
        const std::string installedData = state.usersDbCompatibilityId.empty() ? fallback : state.usersDbCompatibilityId;
        const std::string releaseData =
            manifest.usersDbCompatibilityId.empty() ? fallback : manifest.usersDbCompatibilityId;
        if (installedData != releaseData)
            return "Refusing channel switch: usersDbCompatibilityId mismatch (" + escapeForLog(installedData) + " vs "
                   + escapeForLog(releaseData) + ").";
        if (seq < maxSeq && !options.forceUpdate)
            return std::string("Refusing schema v3 switch to older releaseSequence on target channel.");
        if (collision && !options.forceUpdate)
            return std::string("Refusing schema v3 releaseSequence collision on target channel.");
        return std::nullopt;
    }
    if (!effective.empty() && !options.productChannel.empty() && options.productChannel != effective)
        return std::string("Refusing cross-channel update without --switch-product-channel.");
    if (!effective.empty() && effective != manifest.channel && options.productChannel.empty())
        return "Refusing update for channel " + escapeForLog(manifest.channel) + "; installed channel is "
               + escapeForLog(effective);
    if (!options.forceUpdate && (seq < maxSeq || collision))
        return std::string("Refusing schema v3 downgrade or releaseSequence collision.");
    return std::nullopt;
}

// The state files are the last to change: one that could not be replaced would leave the folder
// on the new release with the state naming the old one, so it ends the run before any change.
bool stateFilesRefused(const RuntimePaths& paths, const UpdateOptions& options, const fs::path& productDir,
                       UpdateResult& result)
{
    const std::string why = stateFileInTheWay(paths.configDir, options.productId, productDir);
    if (why.empty())
        return false;
    logError("Refusing the install: " + escapeForLog(why) + ". Nothing is changed.");
    result.exitCode = 3;
    return true;
}

bool isActive(JobStatus status)
{
    return status == JobStatus::Downloading || status == JobStatus::Paused || status == JobStatus::Installing;
}

bool runFlow(const RuntimePaths& paths, const UpdateOptions& options, UpdateResult& result,
             std::optional<platform::FileLock>& claim)
{
    // A folder named on the command line is settled before anything else, so that a run that
    // cannot reach the update server settles it too; without one, the folders the product's
    // records of unfinished changes name (the folder a manifest names is known only below).
    const fs::path named = options.productDir.empty() ? fs::path() : normalProductDir(options.productDir);
    const bool namedAccepted = !named.empty() && productDirRefusal(named, paths).empty();
    if (namedAccepted && refuseOtherProductsFolder(paths.configDir, options.productId, named)) {
        result.exitCode = 1;
        return true;
    }
    if (namedAccepted)
        settleUnfinishedRunsIfUnclaimed(paths, options.productId, named);
    else if (named.empty())
        settleRecordedUnfinishedRuns(paths, options.productId);
    const UpdaterConfig config = loadUpdaterConfig(paths.configDir / kConfigFileName);
    // The catalogue lookup of the schema v2 manifest belongs to the v2 path; --manifest-url names it
    // here, and without it the channel's latest.json is found from the channel alone.
    const std::string v2ManifestUrl = options.manifestUrl;
    // Parsed on a helper thread while the new release is fetched and parsed (for the folder named
    // on the command line; take() reads the right one when the manifest names the folder), and
    // the installed files it lists hashed after it, for the plan.
    PreviousManifestReadAhead previousReading(paths.configDir, options.productId, named, namedAccepted);
    bool latestFetched = false;
    std::optional<ReleaseV3> release = resolveReleaseV3(paths, options, v2ManifestUrl, latestFetched);
    if (!release) {
        if (!latestFetched)
            return false;
        result.exitCode = 6;
        return true;
    }
    const ManifestV3& manifest = release->manifest;

    fs::path productDir = options.productDir;
    if (productDir.empty()) {
        const std::string folderName = manifest.folderName.empty() ? options.productId : manifest.folderName;
        if (!isSafeManifestFilePath(folderName)) {
            logError("Unsafe product folder in v3 manifest.");
            result.exitCode = 6;
            return true;
        }
        productDir = paths.installRoot / folderName;
    }
    productDir = normalProductDir(productDir);
    if (const std::string reason = productDirRefusal(productDir, paths); !reason.empty()) {
        logError("Unsafe product dir for v3.");
        logError("Refusing product folder " + escapeForLog(productDir.string()) + ": " + reason + ".");
        result.exitCode = 1;
        return true;
    }
    if (refuseOtherProductsFolder(paths.configDir, options.productId, productDir)) {
        result.exitCode = 1;
        return true;
    }
    if (!options.switchProductChannel.empty() && options.switchProductChannel != manifest.channel)
        return refuse(result, "Switch channel mismatch: requested " + escapeForLog(options.switchProductChannel)
                                  + " but manifest is " + escapeForLog(manifest.channel));

    // What a run that died for this folder left is settled before anything reads
    // the folder or its state, but never while another run holds the folder: that may be the
    // change, still going.
    settleUnfinishedRunsIfUnclaimed(paths, options.productId, productDir);
    // The rules judge the release against what is installed in this folder, not against another
    // copy of the product.
    const std::optional<ProductInstalledState> state =
        readInstalledState(paths.configDir, options.productId, productDir);
    if (state) {
        if (const auto refusal = releaseRuleRefusal(options, *state, manifest))
            return refuse(result, *refusal);
    }

    const std::string installedRuntime = state ? state->runtimeId : std::string();
    // Taken only now, after a change left by a dead run was settled: when that replaced the
    // installed manifest, the reading ahead counts for nothing and the file is read again.
    std::optional<ManifestV3> previous = previousReading.take(installedRuntime, productDir);

    const bool runtimeChanged = !installedRuntime.empty() && installedRuntime != manifest.runtimeId;
    bool migration = options.migrateRuntime || (!options.switchProductChannel.empty() && runtimeChanged);
    bool fetchAll = false;
    if (runtimeChanged && !options.migrateRuntime && options.switchProductChannel.empty()) {
        const auto& replaces = manifest.replacesRuntimeIds;
        if (std::find(replaces.begin(), replaces.end(), installedRuntime) == replaces.end())
            return refuse(result, "Refusing runtime change " + escapeForLog(installedRuntime) + " -> "
                                      + escapeForLog(manifest.runtimeId)
                                      + " without --migrate-runtime / --switch-product-channel / replacesRuntimeIds.");
        migration = true;
        fetchAll = true;
    } else {
        fetchAll = migration || options.forceUpdate || !hasExistingInstall(productDir);
    }

    ObjectPlanV3 plan;
    {
        const KnownFileDigests known = previousReading.takeDigests();
        plan = buildObjectPlanV3(manifest, productDir, previous, fetchAll, &known);
    }
    const bool previousRead = previous.has_value();
    // The release's paths are kept for the records of the folder: a file the release installs
    // there is the product's (and, without a state of this folder, no entry the folder held before).
    std::vector<std::string> releasePaths;
    {
        releasePaths.reserve(manifest.files.size());
        for (const ManifestV3File& file : manifest.files)
            releasePaths.push_back(file.path);
        previous.reset(); // the plan holds what the install needs of it
        // A library the user put in the folder looks like a runtime file the release dropped.
        runOrphanSweep(productDir, config, releasePaths, plan.removePaths, migration, previousRead,
                       usersFileTest(paths.configDir, options.productId, productDir));
    }
    // Nothing reads the release's file list after this: the plan holds the files to fetch.
    release->manifest.files.clear();

    result.localVersion = fileVersionString(productDir / kProductExeName).value_or("");
    logInfo("v3 plan: download=" + std::to_string(plan.files.size()) + " delete="
            + std::to_string(plan.removePaths.size()) + " bytes~=" + std::to_string(plan.downloadBytes)
            + (options.switchProductChannel.empty() ? "" : " switch=1") + (migration ? " migrateRuntime=1" : ""));

    // One run per product folder: the lock beside the job file is held for the whole run, so an
    // active status without a holder is the leftover of a run that died.
    const fs::path jobFile = productJobFilePath(paths.configDir, options.productId, productDir);
    const auto inProgress = [&] {
        logInfo("Schema v3 product update is already in progress.");
        result.backgroundStarted = true;
        result.exitCode = 12;
        return true;
    };

    if (plan.files.empty() && plan.removePaths.empty()) {
        logInfo("Product is up to date (schema v3).");
        if (options.checkOnly) {
            result.exitCode = 11;
            return true;
        }
        // The state is committed only under the claim: a run installing into this folder now
        // may still exchange its release back after a failed self-check.
        claim.emplace(claimProductFolder(paths.configDir, options.productId, productDir));
        if (claim->busy())
            return inProgress();
        if (stateFilesRefused(paths, options, productDir, result))
            return true;
        claimProductStateDir(paths.configDir, options.productId, productDir);
        // The release may stand whole in a folder with no state of it: what stands beside it
        // stays the user's all the same.
        if (!recordEntriesBeforeInstall(paths.configDir, options.productId, productDir, releasePaths)
            || !recordProductFiles(paths.configDir, options.productId, productDir, releasePaths)) {
            result.exitCode = 3;
            return true;
        }
        const ProductInstalledState next = buildInstalledStateV3(state, *release, options.productId);
        result.exitCode =
            commitInstalledState(paths.configDir, options.productId, next, release->manifestText, productDir) ? 0 : 3;
        return true;
    }
    if (options.checkOnly) {
        result.exitCode = 10;
        return true;
    }

    claim.emplace(claimProductFolder(paths.configDir, options.productId, productDir));
    DownloadJobState job;
    const bool jobRead = readProductJob(paths.configDir, options.productId, job, productDir);
    // A hand-over's "queued" stands for a background copy until it takes the claim; one whose
    // copy never came (or died first) is old by now and blocks nothing.
    const bool queuedElsewhere = jobRead && job.status == JobStatus::Queued && !job.packageUrl.empty()
                                 && !options.backgroundProduct && jobFileWrittenWithin(jobFile, kQueuedClaimGrace);
    if (claim->busy() || queuedElsewhere || (jobRead && isActive(job.status) && !claim->locked()))
        return inProgress();
    if (stateFilesRefused(paths, options, productDir, result))
        return true;
    claimProductStateDir(paths.configDir, options.productId, productDir);
    // What the folder held before the product came stays the user's: an uninstall keeps it.
    // ... and so does what the user adds after it: the release's files are the product's.
    const bool recorded = recordEntriesBeforeInstall(paths.configDir, options.productId, productDir, releasePaths)
                          && recordProductFiles(paths.configDir, options.productId, productDir, releasePaths);
    std::vector<std::string>().swap(releasePaths);
    if (!recorded) {
        result.exitCode = 3;
        return true;
    }

    if (!options.switchProductChannel.empty() && state) {
        ProductInstalledState requested = *state;
        requested.present = true;
        requested.requestedChannelId = options.switchProductChannel;
        if (!writeInstalledState(paths.configDir, options.productId, requested, productDir))
            logWarn("Could not persist requestedChannelId before switch.");
    }

    if (options.switchProductChannel.empty() && !options.backgroundProduct && !options.syncUpdate
        && !options.forceUpdate && !migration && !plan.files.empty() && config.deferLargeDownloads) {
        std::optional<std::uint32_t> speed;
        // The probe's bytes are the start of that object's download, by this run or the
        // background copy, which resumes the same part file.
        if (config.enableSpeedProbe) {
            const ManifestV3File& first = plan.files.front();
            speed = probeDownloadSpeed(downloadSettingsFrom(config), first.archive.url,
                                       v3ObjectPath(paths, jobFile, first.archive.sha256), first.archive.size);
        }
        const bool large = plan.downloadBytes > config.maxImmediatePackageSizeBytes;
        const bool slow = speed && static_cast<std::int64_t>(*speed) < config.minDownloadSpeedKbps;
        if (large || slow) {
            logInfo("Using background schema v3 product install.");
            claim.reset(); // the background copy claims the job itself
            if (spawnBackgroundProductJobV3(paths, options, *release, plan, productDir)) {
                result.backgroundStarted = true;
                result.exitCode = 12;
            } else {
                result.exitCode = 1;
            }
            return true;
        }
    }

    ObjectInstallRequest request{paths, options, config, *release, plan, productDir, state, migration,
                                 previousRead, result.localVersion};
    runObjectInstallV3(request, result);
    return true;
}

} // namespace

bool spawnBackgroundProductJobV3(const RuntimePaths& paths, const UpdateOptions& options, const ReleaseV3& release,
                                 const ObjectPlanV3& plan, const fs::path& productDir)
{
    DownloadJobState job;
    job.status = JobStatus::Queued;
    job.product = options.productId;
    job.version = release.manifest.version;
    if (!plan.files.empty())
        job.packageUrl = plan.files.front().archive.url;
    job.bytesTotal = plan.downloadBytes;
    job.productDir = productDir.string();
    job.message = "Schema v3 background update queued.";
    writeProductJob(paths.configDir, options.productId, job, productDir);

    std::vector<std::string> args = {"--background-product", options.productId, "--no-launch"};
    const auto add = [&](const char* option, const std::string& value) {
        if (!value.empty()) {
            args.push_back(option);
            args.push_back(value);
        }
    };
    add("--product-dir", productDir.string());
    add("--manifest-url", options.manifestUrl);
    add("--latest-url", options.latestUrl);
    add("--product-channel", options.productChannel);
    add("--switch-product-channel", options.switchProductChannel);
    add("--target-runtime", options.targetRuntime);
    if (options.migrateRuntime)
        args.push_back("--migrate-runtime");
    if (options.forceUpdate)
        args.push_back("--force-update");
    if (options.noUi)
        args.push_back("--no-ui");
    if (spawnDetached(paths.updaterExe, args))
        return true;
    job.status = JobStatus::Failed;
    job.message = "Failed to start schema v3 background updater.";
    writeProductJob(paths.configDir, options.productId, job, productDir);
    return false;
}

bool tryRunProductInstallFlowV3(const RuntimePaths& paths, const UpdateOptions& options, UpdateResult* result)
{
    if (!result || options.productId.empty())
        return false;
    std::optional<platform::FileLock> claim;
    return runFlow(paths, options, *result, claim);
}

} // namespace updater
