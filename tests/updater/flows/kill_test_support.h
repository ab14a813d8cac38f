#pragma once
// Shared parts of the tests that kill the real updater at its disk changes: which points to take,
// whether the product starts, and what the launcher reads of the installation afterwards.
#include "tests/support/tree_files.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace killtest {

// Every point from 1 to `steps` with QUORENTIX_KILL_FULL=1; else a spread sample: the first and
// last ten and about forty in between.
std::vector<long> killPoints(long steps);

// The state a flow starts from: `names` (entries of the install root) copied into `saved`, which
// is emptied first; restoreEntries empties the root but for updater.exe and copies them back. A
// `mountPoint` among them (a folder that is a mount point) stays: what is in it is put back.
void saveEntries(const std::filesystem::path& root, const std::filesystem::path& saved,
                 const std::vector<std::string>& names);
void restoreEntries(const std::filesystem::path& root, const std::filesystem::path& saved,
                    const std::vector<std::string>& names, const std::filesystem::path& mountPoint = {});

// A product folder's snapshot without the user's database (resources/db/users.db), which is
// checked on its own, nor its folders when they hold nothing else: an undone first install keeps
// the database it seeded.
testtree::Snapshot withoutUserData(testtree::Snapshot files);

// What runs left beside the product folder `dir`: the entries of its parent whose names begin with
// "." + its name + "." (a release put together, a folder moved aside, one being uninstalled).
std::vector<std::string> leftoversBeside(const std::filesystem::path& dir);

// The product program in `dir` runs and ends with 0.
bool productStarts(const std::filesystem::path& dir);

// What the launcher reads of one installation (its own readers, run in the launcher core probe
// with the install root given).
struct LauncherView {
    std::string diskVersion;
    std::optional<std::string> stateVersion; // none without an installed state
};

// Nothing when the launcher is not built here (or the probe failed: `error` says why).
std::optional<LauncherView> launcherView(const std::filesystem::path& installRoot, const std::string& productId,
                                         const std::filesystem::path& folder, std::string* error);

// Empty when the launcher's view agrees with a folder that holds release `version` (empty: no
// product); else what disagrees.
std::string launcherViewDisagreement(const std::filesystem::path& installRoot, const std::string& productId,
                                     const std::filesystem::path& folder, const std::string& version);

} // namespace killtest
