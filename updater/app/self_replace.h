#pragma once
// A running executable cannot be overwritten in place by a package installation, so a new updater
// is staged beside the old one as "<updater>.new" and put in place by the next updater start.
// updater.exe exists at every moment: the new file is renamed over it in one step, and the old
// binary is kept aside as a second name (a hard link, or a copy) rather than moved away.
#include "updater/manifest/runtime_paths.h"

#include <string>
#include <vector>

namespace updater {

// "<path>.new".
std::filesystem::path stagedUpdaterPath(const std::filesystem::path& updaterExe);

// Puts a staged updater in place and starts it with `arguments` (this run's argv[1..], passed on
// unchanged). True when a new updater process was started and the caller must end at once with
// exit code 0; false when the caller goes on with its own work.
bool applyPendingSelfReplace(const RuntimePaths& paths, const std::vector<std::string>& arguments);

} // namespace updater
