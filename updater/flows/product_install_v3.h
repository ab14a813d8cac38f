#pragma once
// The schema v3 install or update of one product: resolve the channel's release, apply the channel,
// data-compatibility, release-order and runtime rules, plan, sweep orphans, then report (check-only,
// up to date), leave the work to another updater (in progress, background hand-over) or download
// and install.
#include "updater/app/update_options.h"
#include "updater/flows/release_v3.h"
#include "updater/manifest/runtime_paths.h"

#include <filesystem>

namespace updater {

// False only when schema v3 does not apply (no result, no product id, or the channel has no
// latest.json): the caller then takes the schema v2 path. True: the outcome is in the result.
bool tryRunProductInstallFlowV3(const RuntimePaths& paths, const UpdateOptions& options, UpdateResult* result);

// Queues the job and starts a background copy of the updater for it; false when it cannot start.
bool spawnBackgroundProductJobV3(const RuntimePaths& paths, const UpdateOptions& options, const ReleaseV3& release,
                                 const ObjectPlanV3& plan, const std::filesystem::path& productDir);

} // namespace updater
