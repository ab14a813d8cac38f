// --rollback-product <id> [--product-dir <folder>]: restores the current rollback bundle of the
// installation in the folder (the version before its last schema v3 update) and removes the bundle
// once that worked. Without a folder, the product's own bundle names it, believed only where the
// product's installed state names the same folder.
#include "updater/app/log.h"
#include "updater/app/processes.h"
#include "updater/flows/modes.h"
#include "updater/flows/folder_swap.h"
#include "updater/flows/foreign_entries.h"
#include "updater/flows/in_place_change.h"
#include "updater/flows/folder_claim.h"
#include "updater/flows/rollback_bundle.h"
#include "updater/flows/product_dir.h"
#include "updater/flows/unfinished_runs.h"
#include "updater/manifest/safe_relative_path.h"
#include "updater/transfer/file_utilities.h"
#include "updater/transfer/installed_state.h"
#include "updater/transfer/job_file.h"
#include "updater/transfer/product_backups.h"
#include "updater/transfer/product_package_install.h"

#include "platform/file_lock.h"
#include "platform/installation_state_dir.h"
#include "platform/path_key.h"
#include "platform/posix_file.h"
#include "platform/product_folder_rule.h"

#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace updater {

namespace {

// The files a rollback bundle saved (relative, "/" separators); links are not followed.
std::vector<std::string> bundleFiles(const fs::path& bundle)
{
    std::vector<std::string> names;
    const fs::path files = bundle / kBundleFilesDirName;
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(files, ec)))
        return names;
    for (fs::recursive_directory_iterator it(files, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_regular_file(ec) && !it->is_symlink(ec))
            names.push_back(it->path().lexically_relative(files).generic_string());
    }
    return names;
}

// Why the bundle folder may not be read at all: something other than a folder of its own (a
// link to one elsewhere included) stands under its name.
std::string bundleLinkRefusal(const fs::path& bundle)
{
    struct stat st {};
    if (bundle.empty() || ::lstat(bundle.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
        return {};
    return "the rollback bundle " + escapeForLog(bundle.string()) + " is not a folder of the updater's own";
}

// Why `productDir`, named only by the bundle, is not confirmed by the product's installed state.
std::string unconfirmedFolderRefusal(const fs::path& configDir, const std::string& productId,
                                     const fs::path& productDir)
{
    const std::optional<ProductInstalledState> state = readInstalledState(configDir, productId);
    if (!state || state->productDir.empty())
        return "no installed state names the folder of product " + productId
               + "; give the product folder with --product-dir.";
    if (platform::pathKeyText(state->productDir) != platform::pathKeyText(productDir))
        return "the rollback bundle names " + escapeForLog(productDir.string()) + ", but the installed state names "
               + escapeForLog(state->productDir) + "; give the product folder with --product-dir.";
    return {};
}

} // namespace

UpdateResult runRollbackProduct(const RuntimePaths& paths, const UpdateOptions& options)
{
    UpdateResult result; // exit code 1
    const fs::path productBundle = rollbackBundleDir(paths.configDir, options.productId);
    if (productBundle.empty()) {
        logError("Invalid product id: " + escapeForLog(options.productId));
        return result;
    }
    // A bundle reached through a link lies outside the state folder: nothing is read from it.
    if (const std::string why = bundleLinkRefusal(productBundle); !why.empty()) {
        logError("Rollback refused: " + why + ".");
        result.exitCode = 3;
        return result;
    }
    fs::path productDir = options.productDir;
    if (productDir.empty()) {
        productDir = readRollbackInfo(productBundle / kRollbackInfoFileName)["productDir"];
        // A rollback applied by a run that died names its folder in the note it left.
        if (productDir.empty())
            productDir = finishedRollbackFolder(paths.configDir, options.productId);
        // The bundle's own note of its folder is only believed where the installed state names
        // the same folder: a note edited by hand would have the rollback write over any folder.
        if (!productDir.empty()) {
            if (const std::string why = unconfirmedFolderRefusal(paths.configDir, options.productId, productDir);
                !why.empty()) {
                logError("Rollback refused: " + why);
                result.exitCode = 3;
                return result;
            }
        }
    }
    productDir = normalProductDir(productDir);
    // The bundle of this installation: another copy's bundle is never used, nor touched.
    const fs::path bundle = rollbackBundleDir(paths.configDir, options.productId, productDir);
    if (const std::string why = bundleLinkRefusal(bundle); !why.empty()) {
        logError("Rollback refused: " + why + ".");
        result.exitCode = 3;
        return result;
    }
    // A rollback changes the folder as an install does: one run per folder, under the same claim,
    // held to the end. What a run that died for the folder left is settled first.
    std::optional<platform::FileLock> claim;
    if (!productDir.empty() && productDirRefusal(productDir, paths).empty()) {
        claim.emplace(claimProductFolder(paths.configDir, options.productId, productDir));
        if (claim->busy()) {
            logError("Rollback refused: another updater run is working on " + escapeForLog(productDir.string()));
            result.exitCode = 12;
            return result;
        }
        settleUnfinishedRuns(paths, options.productId, productDir);
    }
    // The same folder rule as for an install: the restored folder replaces this one whole. A
    // refused folder is told as such, whichever bundle it has.
    if (!productDir.empty()) {
        if (const std::string reason = productDirRefusal(productDir, paths); !reason.empty()) {
            logError("Rollback refused: unsafe product folder: " + escapeForLog(productDir.string()) + " (" + reason + ")");
            result.exitCode = 3;
            return result;
        }
    }
    // What the runs settled may have put a link in the bundle's place.
    if (const std::string why = bundleLinkRefusal(bundle); !why.empty()) {
        logError("Rollback refused: " + why + ".");
        result.exitCode = 3;
        return result;
    }
    if (!platform::entryExists(bundle / kRollbackInfoFileName)) {
        // Asked again after a run that put the release before back and died before it said so
        // (or after the next run finished such a rollback): it is done.
        if (const std::optional<std::string> restored =
                productDir.empty() ? std::nullopt : finishedRollbackOf(paths.configDir, options.productId, productDir)) {
            logInfo("Product rolled back to " + (restored->empty() ? std::string("previous version") : *restored)
                    + ".");
            result.exitCode = 0;
            auto heldClaim = std::make_shared<std::optional<platform::FileLock>>(std::move(claim));
            result.afterReport = [configDir = paths.configDir, productId = options.productId, productDir, heldClaim] {
                forgetFinishedRollback(configDir, productId, productDir);
            };
            return result;
        }
        logError("No rollback bundle for product " + options.productId);
        return result;
    }
    if (!productDir.empty()) {
        // A bundle undoes an update of an installation; with the folder gone (uninstalled) there
        // is nothing to undo, and its files would make a half product of nothing. A folder moved
        // aside by a run that died is put back by the restore.
        if (!platform::entryExists(productDir) && !platform::entryExists(previousReleaseFolder(productDir))) {
            logError("Rollback refused: the product folder no longer exists: " + escapeForLog(productDir.string()));
            result.exitCode = 3;
            return result;
        }
    }
    // An unknown or foreign folder is refused by the restore before anything changes; the running
    // check needs a folder that passed the tests above.
    if (!productDir.empty() && isProcessRunningAt(productDir / kProductExeName)) {
        logError("Rollback refused: vozurevozev.exe is running.");
        result.exitCode = 7;
        return result;
    }
    // A bundle undoes the release it was made with; put over any other it would leave a mix of
    // releases, or take the product away.
    if (!productDir.empty()) {
        if (const std::string why = rollbackBundleRefusal(bundle, paths.configDir, options.productId, productDir);
            !why.empty()) {
            logError("Rollback refused: " + why + ".");
            result.exitCode = 3;
            return result;
        }
    }
    // The files the bundle puts back are the product's again; recorded before any of them is.
    if (!productDir.empty()
        && !addRestoredProductFiles(paths.configDir, options.productId, productDir, bundleFiles(bundle))) {
        result.exitCode = 3;
        return result;
    }
    // A product folder that cannot be replaced whole (a mounted one, say) is restored file by file:
    // the next run finishes a rollback that dies half-way.
    const bool inPlace = !productDir.empty() && !reasonToChangeInPlace(productDir).empty();
    if (inPlace) {
        InPlaceChange change;
        change.kind = InPlaceChangeKind::Rollback;
        change.productDir = productDir;
        change.backup = bundle;
        if (!recordInPlaceChange(paths.configDir, options.productId, change)) {
            result.exitCode = 3;
            return result;
        }
    }
    if (!restoreRollbackBundle(bundle, paths.configDir, options.productId, productDir)) {
        // The bundle stays for another attempt. A folder changed in place may hold a part of the
        // release before: its record stays too, and the next run finishes the rollback from it.
        result.exitCode = 3;
        return result;
    }
    // The files the update added and the rollback took away are no longer the product's.
    if (!productDir.empty())
        dropGoneProductFiles(paths.configDir, options.productId, productDir);
    // Taken before the bundle goes: it may be what names the folder of the state.
    const fs::path stateDir = productStateDir(paths.configDir, options.productId, productDir);
    discardUsedRollbackBundle(paths.configDir, options.productId, productDir);
    clearInPlaceChange(paths.configDir, options.productId, productDir);
    result.exitCode = 0;
    // The note of the applied bundle goes once the outcome is logged: a run killed before that
    // is answered as done when the rollback is asked again.
    // The folder stays claimed until then.
    auto heldClaim = std::make_shared<std::optional<platform::FileLock>>(std::move(claim));
    result.afterReport = [configDir = paths.configDir, productId = options.productId, productDir, stateDir,
                          heldClaim] {
        forgetFinishedRollback(configDir, productId, productDir);
        // Rolling back a first install leaves nothing of the installation's state: no empty
        // folder either.
        if (platform::entryExists(stateDir / kInstalledStateFileName))
            return;
        ::unlink((stateDir / platform::kInstallationClaimFileName).c_str());
        ::rmdir(stateDir.c_str());
        const fs::path productLevel = productStateDir(configDir, productId);
        if (stateDir != productLevel) {
            ::rmdir(stateDir.parent_path().c_str());
            ::rmdir(productLevel.c_str());
        }
    };
    return result;
}

} // namespace updater
