#pragma once
// The six modes of the updater; main runs exactly one per process. Each takes the run's paths and
// options unchanged and returns a result whose exitCode (starting at 1) becomes the process exit
// code.
#include "updater/app/update_options.h"
#include "updater/manifest/runtime_paths.h"

namespace updater {

UpdateResult runLauncherUpdate(const RuntimePaths& paths, const UpdateOptions& options);
UpdateResult runBackgroundLauncherUpdate(const RuntimePaths& paths, const UpdateOptions& options);
UpdateResult runProductInstall(const RuntimePaths& paths, const UpdateOptions& options);
UpdateResult runBackgroundProductJob(const RuntimePaths& paths, const UpdateOptions& options);
UpdateResult runRollbackProduct(const RuntimePaths& paths, const UpdateOptions& options);
UpdateResult runUninstallProduct(const RuntimePaths& paths, const UpdateOptions& options);

} // namespace updater
