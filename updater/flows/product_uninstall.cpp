#include "updater/flows/product_uninstall.h"

#include "platform/installation_state_dir.h"
#include "platform/mount_points.h"
#include "platform/path_key.h"
#include "platform/product_folder_rule.h"
#include "platform/safe_remove.h"
#include "updater/app/log.h"
#include "updater/app/processes.h"
#include "updater/flows/folder_swap.h"
#include "updater/flows/modes.h"
#include "updater/flows/product_dir.h"
#include "updater/flows/rollback_bundle.h"
#include "updater/transfer/file_utilities.h"
#include "updater/transfer/product_package_install.h"
#include "updater/transfer/installed_state.h"
#include "updater/transfer/job_file.h"

#include <algorithm>
#include <system_error>
#include <vector>
#include <unistd.h>

namespace fs = std::filesystem;

namespace updater {

namespace {

constexpr const char* kUsersDbRelativePath = "resources/db/users.db";
// Package names of the product flow: <stem>-package-<n>.zip for n below this.
constexpr int kStagedPackageSlots = 8;

std::string asciiLower(std::string text)
{
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// "/a/b/" names the folder "/a/b".
fs::path normalFolder(const fs::path& given)
{
    fs::path dir = given.lexically_normal();
    if (!dir.has_filename() && dir.has_relative_path())
        dir = dir.parent_path();
    return dir;
}

bool holdsProductInstall(const fs::path& dir)
{
    std::error_code ec;
    return fs::exists(fs::symlink_status(dir / kProductExeName, ec)) ||
           fs::exists(fs::symlink_status(dir / kUsersDbRelativePath, ec));
}

// The temp and backup entries that the product flows name after the job file. The rollback bundle
// in the folder's state folder goes only when it was made for this folder (removeRollbackBundleOf).
void removeStagingLeftovers(const RuntimePaths& paths, const std::string& productId, const fs::path& dir)
{
    const std::string stem = productJobFilePath(paths.configDir, productId, dir).stem().string();
    std::error_code ec;
    if (fs::exists(fs::symlink_status(paths.backupDir / stem, ec)))
        removeTree(paths.backupDir / stem, paths.backupDir);
    // Schema v2 merge folder; schema v3 stage and the archive objects kept for the next run.
    for (const char* suffix : {"-merge", "-v3-stage", "-v3-objects"}) {
        const fs::path leftover = paths.tempDir / (stem + suffix);
        if (fs::exists(fs::symlink_status(leftover, ec)))
            removeTree(leftover, paths.tempDir);
    }
    // A schema v3 install killed before it finished leaves the release it was putting together
    // (or the one it replaced) in a hidden sibling of the product folder. The moved-aside folder
    // would otherwise be put back as the product folder by the next install into this folder.
    for (const fs::path& sibling : {nextReleaseFolder(dir), previousReleaseFolder(dir)}) {
        if (fs::exists(fs::symlink_status(sibling, ec)))
            removeTree(sibling, dir.parent_path());
    }
    for (int n = 0; n < kStagedPackageSlots; ++n) {
        const fs::path package = paths.tempDir / (stem + "-package-" + std::to_string(n) + ".zip");
        fs::remove(package, ec);
        fs::remove(fs::path(package.string() + ".part"), ec);
    }
}

} // namespace

std::string pathKey(const fs::path& path)
{
    return platform::pathKeyText(path);
}

bool isSamePath(const fs::path& a, const fs::path& b)
{
    return pathKey(a) == pathKey(b);
}

std::optional<std::string> defaultProductFolderName(const std::string& productId)
{
    const std::string id = asciiLower(productId);
    if (id == "human" || id == "humans")
        return "QUORENTIX HUMAN KT";
    if (id == "dog" || id == "dogs")
        return "QUORENTIX DOG ZEV";
    if (id == "horse" || id == "horses")
        return "QUORENTIX HORSE ZEV";
    return std::nullopt;
}

std::string uninstallRefusal(const fs::path& folder, const RuntimePaths& paths)
{
    if (folder.empty())
        return "empty path";
    if (!isSafeProductDir(folder))
        return "not an absolute, plain folder path";
    const fs::path dir = normalFolder(folder);
    const fs::path parent = dir.parent_path();
    if (parent.empty() || parent == dir)
        return "file system root";

    const fs::path updaterBeside = paths.updaterExe.empty() ? fs::path() : paths.updaterExe.parent_path() / kUpdaterExeName;
    for (const fs::path& own : {paths.updaterExe, updaterBeside}) {
        if (!own.empty() && isSamePath(dir, own))
            return "part of the launcher installation";
    }
    const std::string key = pathKey(dir);
    const std::string rootKey = pathKey(paths.installRoot);
    if (key.empty() || (rootKey.size() > key.size() && rootKey.compare(0, key.size(), key) == 0))
        return "contains the install root";
    // The rule every product mode and the launcher's install dialog share.
    if (const std::string reason = productDirRefusal(dir, paths); !reason.empty())
        return reason;

    std::error_code ec;
    const auto status = fs::symlink_status(dir, ec);
    if (!fs::exists(status))
        return {};
    if (!fs::is_directory(status))
        return "not a folder";
    if (!fs::is_empty(dir, ec) && !holdsProductInstall(dir))
        return "folder holds no product installation";
    return {};
}

UpdateResult runUninstallProduct(const RuntimePaths& paths, const UpdateOptions& options)
{
    UpdateResult result;
    const std::string& productId = options.productId;
    // A known product named in other letter case ("HUMAN") is that product: what its installs
    // keep is named after the lower-case id, which a case-sensitive file system tells apart.
    std::vector<std::string> stateIds = {productId};
    if (defaultProductFolderName(productId) && asciiLower(productId) != productId)
        stateIds.push_back(asciiLower(productId));
    if (productId.empty()) {
        logError("Uninstall requires --uninstall-product <id>.");
        return result;
    }

    fs::path dir;
    if (!options.productDir.empty()) {
        dir = fs::path(options.productDir);
    } else if (const auto name = defaultProductFolderName(productId)) {
        dir = paths.installRoot / *name;
    } else {
        // Another product's default folder is never the right one to delete.
        logError("Product " + productId + " has no default folder; --product-dir is required.");
        return result;
    }

    DownloadJobState job;
    job.product = productId;
    const auto writeJob = [&](JobStatus status, const std::string& message) {
        job.status = status;
        job.message = message;
        writeProductJob(paths.configDir, productId, job, dir);
    };

    if (const std::string reason = uninstallRefusal(dir, paths); !reason.empty()) {
        logError("Refusing to uninstall unsafe path: " + dir.string());
        logError("Reason: " + reason);
        job.productDir = dir.string();
        writeJob(JobStatus::Failed, "Refused to uninstall a protected path.");
        result.exitCode = 8;
        return result;
    }
    dir = normalFolder(dir);
    job.productDir = dir.string();

    const fs::path productExe = dir / kProductExeName;
    if (isProcessRunningAt(productExe)) {
        logError("Cannot uninstall while vozurevozev.exe is running: " + productExe.string());
        writeJob(JobStatus::Failed, "Cannot uninstall while the application is running.");
        result.exitCode = 7;
        return result;
    }

    writeJob(JobStatus::Uninstalling, "Uninstalling product.");
    logInfo("Uninstalling product " + productId + " from " + dir.string());

    // What is mounted in the folder, or on it, is not the product's: it stays with all it holds.
    // Such a folder is emptied around its mount points where it stands (moving it aside would
    // carry them along).
    const bool holdsMounts = platform::isMountPoint(dir) || !platform::mountPointsBelow(dir).empty();
    // Otherwise the folder is first renamed aside in one step, so that a run stopped half-way
    // leaves the whole installation or none; the part left aside is removed by the next run.
    const fs::path aside = dir.parent_path() / ("." + dir.filename().string() + ".uninstalling");
    std::error_code ec;
    if (fs::exists(fs::symlink_status(aside, ec)))
        removeTree(aside, dir.parent_path());
    fs::path doomed = dir;
    if (!fs::exists(fs::symlink_status(dir, ec))) {
        logInfo("Product directory already missing: " + dir.string());
        doomed.clear();
    } else if (!holdsMounts && !fs::exists(fs::symlink_status(aside, ec)) && (fs::rename(dir, aside, ec), !ec)) {
        doomed = aside;
    }
    // Each installation has its state folder; a state file of an older updater names no folder,
    // and then only the install under the install root owns it.
    const auto ownsState = [&](const std::string& id) {
        const fs::path productLevel = productStateDir(paths.configDir, id);
        if (productStateDir(paths.configDir, id, dir) != productLevel)
            return true;
        const auto recorded = platform::recordedInstallationFolder(productLevel);
        return recorded ? platform::pathKeyText(*recorded) == platform::pathKeyText(dir)
                        : isSamePath(dir.parent_path(), paths.installRoot);
    };
    std::vector<std::string> owned;
    for (const std::string& id : stateIds) {
        if (ownsState(id))
            owned.push_back(id);
    }
    if (doomed != dir) {
        for (const std::string& id : owned)
            removeInstalledState(paths.configDir, id, dir);
    }
    bool removed = true;
    if (holdsMounts && !doomed.empty()) {
        std::vector<fs::path> kept;
        std::string error;
        removed = platform::removeTreeKeepingMounts(doomed, dir.parent_path(), &kept, &error);
        if (!removed)
            logError("Cannot remove " + doomed.string() + ": " + error);
        for (const fs::path& mount : kept)
            logWarn("Left the mount point " + mount.string() + " with what it holds (not part of the product).");
    } else if (!doomed.empty()) {
        removed = removeTree(doomed, dir.parent_path());
    }
    if (!removed) {
        logError("Failed to delete product directory: " + dir.string());
        writeJob(JobStatus::Failed, "Failed to delete product files.");
        result.exitCode = 8;
        return result;
    }

    for (const std::string& id : stateIds) {
        removeStagingLeftovers(paths, id, dir);
        const bool owns = std::find(owned.begin(), owned.end(), id) != owned.end();
        // Taken before anything of it goes: what names the folder is removed below.
        const fs::path stateDir = productStateDir(paths.configDir, id, dir);
        if (owns && doomed == dir)
            removeInstalledState(paths.configDir, id, dir);
        removeRollbackBundleOf(paths.configDir, id, dir);
        // An installation's own state folder goes once it is empty (only when empty).
        if (owns && stateDir != productStateDir(paths.configDir, id)) {
            ::rmdir(stateDir.c_str());
            ::rmdir(stateDir.parent_path().c_str());
            ::rmdir(productStateDir(paths.configDir, id).c_str());
        }
    }

    job.version.clear();
    writeJob(JobStatus::Completed, "Product uninstalled.");
    result.installed = true;
    result.exitCode = 0;
    return result;
}

} // namespace updater
