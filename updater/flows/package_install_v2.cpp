#include "updater/flows/package_install_v2.h"

#include "updater/app/busy_splash.h"
#include "updater/app/log.h"
#include "updater/app/processes.h"
#include "updater/flows/folder_swap.h"
#include "updater/flows/foreign_entries.h"
#include "updater/flows/in_place_change.h"
#include "updater/flows/release_v2.h"
#include "updater/flows/release_v3.h"
#include "updater/flows/rollback_bundle.h"
#include "updater/manifest/safe_relative_path.h"
#include "updater/transfer/file_utilities.h"
#include "updater/transfer/installed_state.h"
#include "updater/transfer/product_package_install.h"
#include "updater/transfer/zip_extract.h"

#include <thread>

namespace fs = std::filesystem;

namespace updater {

namespace {


std::string orEmptyMark(const std::string& text, const char* mark)
{
    return text.empty() ? std::string(mark) : text;
}

bool isFullKind(const std::string& kind)
{
    const std::string lower = toLowerAscii(kind);
    return lower.empty() || lower == "full" || lower == "runtime";
}

} // namespace

bool migrateUserData(const fs::path& productDir, const std::string& fromRuntimeId, const std::string& toRuntimeId)
{
    logInfo("migrateUserData (no-op): productDir=" + productDir.string() + " from="
            + orEmptyMark(fromRuntimeId, "(empty)") + " to=" + orEmptyMark(toRuntimeId, "(empty)"));
    return true;
}

bool applyProductPackages(const Manifest& manifest, const RuntimePaths& paths, const std::string& productId,
                          const fs::path& productDir, const ProductInstalledState& localState, bool migrateRuntime,
                          ProductJobV2& job, std::chrono::milliseconds exitPoll)
{
    const std::vector<ManifestPackage> packages = packageListOf(manifest);
    std::vector<fs::path> files;
    for (std::size_t n = 0; n < packages.size(); ++n)
        files.push_back(productPackagePath(paths, productId, productDir, n));
    const auto removePackages = [&] {
        for (const fs::path& file : files) {
            std::error_code ec;
            fs::remove(file, ec);
        }
    };

    // The folder name picks the package root inside the merged tree; a name that is not one safe
    // relative path must not point outside it.
    const std::string folderName = productFolderName(manifest);
    const std::string packageFolder = isSafeManifestFilePath(folderName) ? folderName : std::string();
    const ManifestPackage& last = packages.back();
    const std::string targetRuntime = packageRuntimeId(last);
    const std::string installedVersion = last.toVersion.empty() ? manifest.version : last.toVersion;
    const bool fullInstall = std::any_of(packages.begin(), packages.end(),
                                         [](const ManifestPackage& p) { return isFullKind(p.kind); });
    const bool runtimeChanged =
        !targetRuntime.empty() && !localState.runtimeId.empty() && targetRuntime != localState.runtimeId;
    const bool runtimeWipe = fullInstall || migrateRuntime || runtimeChanged;

    ProductInstallOptions request;
    for (const ManifestPackage& package : packages)
        request.deleteList.insert(request.deleteList.end(), package.deletePaths.begin(), package.deletePaths.end());
    if (request.deleteList.empty())
        request.deleteList.assign(manifest.primaryPackage.deletePaths.begin(), manifest.primaryPackage.deletePaths.end());
    request.preserveList = manifest.dataPreserve;
    if (runtimeWipe) {
        request.preserveList.clear();
        request.runtimeMigrationWipe = true;
        request.keepAllResources = true;
        logInfo(std::string("Runtime wipe enabled (migrate=") + (migrateRuntime ? "1" : "0")
                + " localRuntime=" + orEmptyMark(localState.runtimeId, "<empty>")
                + " targetRuntime=" + orEmptyMark(targetRuntime, "<empty>") + ").");
    }

    job.state.productDir = productDir.string();
    const fs::path productExe = productDir / kProductExeName;
    if (isProcessRunningAt(productExe)) {
        job.set(JobStatus::Ready, "Close the product to continue installation.");
        setSplashStatus("Waiting for the product to close...");
        auto lastWrite = std::chrono::steady_clock::now();
        while (isProcessRunningAt(productExe)) {
            if (job.cancelledInFile()) {
                job.set(JobStatus::Cancelled, "Product update cancelled before installation.");
                removePackages();
                return false;
            }
            // The launcher takes a job file untouched for 180 s for an orphan.
            if (std::chrono::steady_clock::now() - lastWrite >= kJobKeepAlive) {
                job.write();
                lastWrite = std::chrono::steady_clock::now();
            }
            std::this_thread::sleep_for(exitPoll);
        }
    }

    job.state.status = JobStatus::Installing;
    job.state.message = "Installing product package(s).";
    if (!job.write()) {
        job.set(JobStatus::Cancelled, "Product update cancelled before installation.");
        removePackages();
        return false;
    }
    setSplashStatus("Installing product update...");
    logInfo("Installing product into: " + productDir.string());
    const std::string stem = productJobFilePath(paths.configDir, productId, productDir).stem().string();
    const fs::path mergeDir = paths.tempDir / (stem + "-merge");
    const auto fail = [&](const std::string& message) {
        job.state.status = JobStatus::Failed;
        job.state.message = message;
        setSplashStatus("Product installation failed.");
        job.overwrite();
        removeTree(mergeDir);
        removePackages();
        return false;
    };
    // What the folder held before the product came stays the user's: an uninstall keeps it.
    if (!recordEntriesBeforeInstall(paths.configDir, productId, productDir))
        return fail("Product installation failed.");

    // A product program may have stood there with no installation of ours: the wipe and the
    // delete list leave what the folder held before alone, and the wipe what the user added
    // since.
    const std::optional<std::set<std::string>> before = readEntriesBeforeInstallOf(paths.configDir, productId, productDir);
    if (!before || !readProductFilesOf(paths.configDir, productId, productDir, request.wipeOnlyFiles)) {
        logError("Cannot read the lists that tell the product's files from the user's for " + productDir.string());
        return fail("Product installation failed.");
    }
    // A copy no install of ours named the files of (one an older updater installed) loses to the
    // wipe only the product's own names, as its uninstall would: the rest may be the user's.
    if (!request.wipeOnlyFiles)
        request.wipeOnlyFiles = productOwnNames(paths.configDir, productId, productDir);
    request.keepFiles = *before;
    request.beforeInstallingFiles = [&](const std::vector<fs::path>& installed) {
        std::vector<std::string> names;
        names.reserve(installed.size());
        for (const fs::path& rel : installed)
            names.push_back(rel.generic_string());
        return recordProductFiles(paths.configDir, productId, productDir, names);
    };

    removeTree(mergeDir);
    std::error_code ec;
    fs::create_directories(mergeDir, ec);
    for (std::size_t i = 0; i < packages.size(); ++i) {
        logInfo("Merging product package " + std::to_string(i + 1) + "/" + std::to_string(packages.size())
                + " kind=" + escapeForLog(packages[i].kind));
        if (!extractZip(files[i], mergeDir))
            return fail("Product package extract failed.");
    }
    // As for schema v3: the release is put together beside the product folder and exchanged with
    // it in one step, so that a run killed half-way never leaves a mix of two releases.
    const fs::path next = nextReleaseFolder(productDir);
    const bool whole = prepareNextReleaseFolder(productDir, next);
    const fs::path inPlaceBackup = rollbackBundleStagingDir(paths.configDir, productId, productDir);
    if (!whole) {
        // File by file: recorded before the first change, so that the next run puts back the
        // release before when this one dies half-way. The backup must outlive the call for that.
        logWarn("Installing into the product folder in place: " + productDir.string());
        request.rollbackBundleDir = inPlaceBackup;
        request.beforeChanges = [&](const fs::path& txnDir, const std::vector<fs::path>& added) {
            const std::optional<ProductInstalledState> before = readInstalledState(paths.configDir, productId, productDir);
            ProductInstalledState after = before.value_or(ProductInstalledState{});
            after.version = installedVersion;
            after.runtimeId = targetRuntime;
            InPlaceChange change;
            change.productDir = productDir;
            change.backup = txnDir;
            change.releaseName = InPlaceReleaseName::VersionAndRuntime;
            change.releaseId = installedReleaseName(after, change.releaseName);
            change.previousReleaseId = before ? installedReleaseName(*before, change.releaseName) : std::string();
            change.added = added;
            change.preserveList = request.preserveList;
            return recordInPlaceChange(paths.configDir, productId, change);
        };
    }
    if (!installProductPackage(mergeDir, whole ? next : productDir, packageFolder, paths.backupDir / stem, request)) {
        if (whole) {
            removeTree(next, next.parent_path());
        } else {
            clearInPlaceChange(paths.configDir, productId, productDir); // the installation undid itself
            removeTree(inPlaceBackup);
        }
        return fail("Product installation failed.");
    }
    if (whole) {
        ProductInstalledState state = readInstalledState(paths.configDir, productId, productDir).value_or(ProductInstalledState{});
        state.present = true;
        state.version = installedVersion;
        state.runtimeId = targetRuntime;
        stagePendingRelease(paths.configDir, productId, &state, std::string(), productDir, next,
                            PendingStateForm::AsWritten);
        if (!exchangeReleaseFolders(next, productDir)) {
            dropPendingRelease(paths.configDir, productId, productDir);
            removeTree(next, next.parent_path());
            return fail("Product installation failed.");
        }
        // `next` holds the release before now.
        removeTree(next, next.parent_path());
    }
    removeTree(mergeDir);
    removePackages();

    if (migrateRuntime || runtimeWipe || runtimeChanged) {
        if (!migrateUserData(productDir, localState.runtimeId, targetRuntime))
            logWarn("migrateUserData reported failure; continuing with installed state write.");
    }
    // A rollback bundle left by an earlier update would now restore a mix of two versions.
    removeStaleRollbackBundle(paths.configDir, productId, productDir);
    if (!writeInstalledVersion(paths.configDir, productId, installedVersion, targetRuntime, productDir)) {
        dropPendingRelease(paths.configDir, productId, productDir);
        logError("Cannot save the installed product state.");
        job.state.status = JobStatus::Failed;
        job.state.message = "Product installed, but local state could not be saved.";
        if (!whole) {
            // The state still names the release before: the folder goes back to it.
            settleInPlaceChange(paths, productId, productDir);
            removeTree(inPlaceBackup);
            job.state.message = "Product installation failed: local state could not be saved.";
        }
        setSplashStatus("Product installation failed.");
        job.overwrite();
        return false;
    }
    if (!whole) {
        clearInPlaceChange(paths.configDir, productId, productDir);
        removeTree(inPlaceBackup); // kept only while the change was in progress
    }
    // What the release dropped is no longer the product's: a file the user makes under its name stays.
    dropGoneProductFiles(paths.configDir, productId, productDir);
    job.state.status = JobStatus::Completed;
    job.state.message = "Product installed successfully.";
    setSplashStatus("Product update installed.");
    job.overwrite();
    return true;
}

} // namespace updater
