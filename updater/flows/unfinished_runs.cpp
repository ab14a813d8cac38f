#include "updater/flows/unfinished_runs.h"

#include "platform/file_lock.h"
#include "updater/flows/folder_claim.h"
#include "updater/flows/folder_swap.h"
#include "updater/app/log.h"
#include "updater/flows/in_place_change.h"
#include "updater/flows/product_dir.h"
#include "updater/flows/product_uninstall.h"
#include "updater/flows/rollback_bundle.h"
#include "updater/manifest/safe_relative_path.h"
#include "updater/transfer/installed_state.h"
#include "updater/transfer/job_file.h"

#include <optional>

namespace fs = std::filesystem;

namespace updater {

void settleUnfinishedRuns(const RuntimePaths& paths, const std::string& productId, const fs::path& productDir)
{
    if (productDir.empty())
        return;
    // The folder first: a record of an in-place change is acted on only where its folder is.
    settleReleaseFolders(productDir);
    settleInPlaceChange(paths, productId, productDir);
    settleUnfinishedUninstall(paths, productId, productDir);
    // Last: the folder holds one whole release now, which the rollback bundle must undo.
    settleRollbackBundles(paths.configDir, productId, productDir);
    removeStateWriterLeftovers(paths.configDir, productId, productDir, {kRollbackDoneFileName});
}

bool settleUnfinishedRunsIfUnclaimed(const RuntimePaths& paths, const std::string& productId,
                                     const fs::path& productDir)
{
    std::optional<platform::FileLock> claim;
    try {
        claim.emplace(claimProductFolder(paths.configDir, productId, productDir));
    } catch (const ConfigFolderNotWritable& refused) {
        // Nothing could be settled without writing there; a run that changes the folder stops
        // when it takes the claim itself, a check goes on.
        logWarn("Nothing an earlier run left is settled: the config folder " + refused.folder().string()
                + " cannot be written (" + refused.reason() + ").");
        return false;
    }
    if (claim->busy())
        return false;
    settleUnfinishedRuns(paths, productId, productDir);
    return true;
}

void settleRecordedUnfinishedRuns(const RuntimePaths& paths, const std::string& productId)
{
    for (const fs::path& recorded : foldersOfInPlaceChanges(paths.configDir, productId)) {
        const fs::path folder = normalProductDir(recorded);
        if (const std::string reason = productDirRefusal(folder, paths); !reason.empty()) {
            logError("Refusing product folder " + escapeForLog(folder.string()) + " of an unfinished change: "
                     + reason + ".");
            continue;
        }
        settleUnfinishedRunsIfUnclaimed(paths, productId, folder);
    }
}

} // namespace updater
