#pragma once
// Second half of the schema v3 product flow: download the plan's archive objects (pause, cancel
// and progress through the product job file), verify and stage every file, wait for the product to
// close, install with a rollback bundle when there is room, run the self-check, roll back when it
// fails, and commit the installed state.
#include "updater/app/update_options.h"
#include "updater/flows/pause_bound.h"
#include "updater/flows/release_v3.h"
#include "updater/manifest/runtime_paths.h"
#include "updater/manifest/updater_config.h"
#include "updater/transfer/download_types.h"
#include "updater/transfer/installed_state.h"
#include "updater/transfer/job_file.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace updater {

struct ObjectInstallRequest {
    const RuntimePaths& paths;
    const UpdateOptions& options;
    const UpdaterConfig& config;
    const ReleaseV3& release;
    const ObjectPlanV3& plan;
    std::filesystem::path productDir;
    std::optional<ProductInstalledState> installedState;
    bool runtimeMigration = false;
    bool previousManifestParsed = false;
    std::string fromVersion; // file version of the product before the update
};

// The objects of a run come over at most this many connections at once, each kept open for the
// next object: thousands of small objects would otherwise wait for one answer after another.
inline constexpr unsigned kObjectConnections = 4;

// Where a run for the job file `jobFile` downloads the archive object of that digest.
std::filesystem::path v3ObjectPath(const RuntimePaths& paths, const std::filesystem::path& jobFile,
                                   const std::string& archiveSha256);

// Sets exitCode (0, 1, 3 or 4), installed and the version text of `result`.
void runObjectInstallV3(const ObjectInstallRequest& request, UpdateResult& result);

// Reads the job file `jobFile`: "paused" -> Pause; "cancelled" -> Cancel (and sets `cancelled`);
// else Continue.
DownloadControlState pollJobControl(const std::filesystem::path& jobFile, bool& cancelled);

// Waits in 250 ms steps while the job says "paused", rewriting it (unchanged) at least every 30 s so
// that the launcher does not take it for an orphan. False when it says "cancelled", or when the
// pause lasts longer than `limit`.
bool waitWhilePaused(const std::filesystem::path& jobFile, std::chrono::seconds limit = kPauseLimit);

// The state committed after an installation (or an up-to-date run).
ProductInstalledState buildInstalledStateV3(const std::optional<ProductInstalledState>& previous,
                                            const ReleaseV3& release, const std::string& productId);

} // namespace updater
