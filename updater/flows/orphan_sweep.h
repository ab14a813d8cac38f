#pragma once
// The orphan sweep of a schema v3 install: runtime files left in the product folder that the new
// release no longer lists (libraries and executables at the top, files in the runtime's plug-in
// folders). Depending on the setting it reports them or adds them to the plan's removals. Data
// folders such as resources/ are never looked at.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace updater {

struct UpdaterConfig;

enum class OrphanSweepMode { Off = 0, Report = 1, Delete = 2 };

// "off"/"none"/"disabled", "report"/"dryrun"/"dry-run", "delete"/"on"/"enabled", in any letter
// case, nothing trimmed; anything else gives `fallback`.
OrphanSweepMode parseOrphanSweepMode(std::string_view text, OrphanSweepMode fallback);
const char* orphanSweepModeName(OrphanSweepMode mode);

// The plug-in folder names of the product's runtime (lower case).
const std::unordered_set<std::string>& runtimePluginFolderNames();

// The key under which two relative paths name the same file for the sweep: '\' read as '/',
// lexically normal, lower case.
std::string orphanPathKey(std::string_view relativePath);

// A top-level .dll or .exe, or anything inside a top-level runtime plug-in folder.
bool isRuntimeOwnedPath(std::string_view relativePath);

// The per-file test of the scan: appends the file's path relative to the product folder when it
// is runtime-owned and its key is not in `keep`.
void collectOrphanCandidate(const std::filesystem::path& file, const std::filesystem::path& productDir,
                            const std::unordered_set<std::string>& keep, std::vector<std::filesystem::path>& result);

// The runtime files of the folder whose keys are not in `keep`, sorted.
std::vector<std::filesystem::path> findOrphanedRuntimeFiles(const std::filesystem::path& productDir,
                                                            const std::unordered_set<std::string>& keep);

// The step of the install flow. `releasePaths` are the paths of the selected runtime's files;
// in delete mode the orphans are appended to `removePaths`. An orphan `usersFile` names (when
// given) is the user's and stays.
void runOrphanSweep(const std::filesystem::path& productDir, const UpdaterConfig& config,
                    const std::vector<std::string>& releasePaths, std::vector<std::string>& removePaths,
                    bool runtimeMigration, bool previousManifestParsed,
                    const std::function<bool(const std::string&)>& usersFile = {});

} // namespace updater
