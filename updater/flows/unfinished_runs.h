#pragma once
// What a run killed half-way leaves for a product folder, settled by the next run of any kind for
// that folder before it reads the folder or its state: a product folder moved aside comes back,
// the sibling folders of a folder exchange go, an in-place change is undone (or a rollback
// finished) from its record, half-written copies included, an uninstall is finished, the
// rollback bundles are left undoing the release then installed (or gone, or, where a rollback had
// put the release before in place, finished), and the temporary files of state writes go.
#include "updater/manifest/runtime_paths.h"

#include <filesystem>
#include <string>

namespace updater {

// The caller holds the claim of `productDir` (the lock beside its job file) and has checked the
// folder with the product folder rule.
void settleUnfinishedRuns(const RuntimePaths& paths, const std::string& productId,
                          const std::filesystem::path& productDir);

// The same under the folder's claim taken for the call; nothing when another run holds it (that
// run may be the change, still going). True when it settled.
bool settleUnfinishedRunsIfUnclaimed(const RuntimePaths& paths, const std::string& productId,
                                     const std::filesystem::path& productDir);

// For a run that names no folder: settles, each under its claim, the folders that records of the
// product's unfinished in-place changes name and that pass the product folder rule.
void settleRecordedUnfinishedRuns(const RuntimePaths& paths, const std::string& productId);

} // namespace updater
