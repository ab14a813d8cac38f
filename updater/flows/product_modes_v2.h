#pragma once
// The hand-over of a schema v2 product job to a background copy of the updater.
#include "updater/app/update_options.h"
#include "updater/manifest/manifest_v2.h"
#include "updater/manifest/runtime_paths.h"

#include <filesystem>
#include <string>

namespace updater {

// Queues the job and starts `updaterExe --background-product <id> --no-ui` with the product folder,
// the resolved manifest URL and the run's --migrate-runtime and --force-update. True when it was
// started or a job for this product and folder is already in progress; false (job "failed") when
// the process could not be created.
bool spawnBackgroundProductJob(const RuntimePaths& paths, const UpdateOptions& options,
                               const std::filesystem::path& productDir, const Manifest& manifest,
                               const std::string& manifestUrl);

} // namespace updater
