#include "updater/flows/rollback_bundle.h"

#include "platform/atomic_file.h"
#include "platform/path_key.h"
#include "platform/pending_release_state.h"
#include "platform/posix_file.h"
#include "platform/safe_remove.h"
#include "updater/app/log.h"
#include "updater/flows/folder_swap.h"
#include "updater/flows/foreign_entries.h"
#include "updater/flows/in_place_change.h"
#include "updater/flows/product_dir.h"
#include "updater/manifest/file_version.h"
#include "updater/manifest/safe_relative_path.h"
#include "updater/manifest/version_compare.h"
#include "updater/transfer/file_utilities.h"
#include "updater/transfer/document_limits.h"
#include "updater/transfer/installed_state.h"
#include "updater/transfer/product_backups.h"
#include "updater/transfer/preserve_rules.h"
#include "updater/transfer/product_package_install.h"
#include "updater/transfer/sha256.h"

#include <cstdio>
#include <ctime>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace updater {

namespace {

constexpr const char* kStateDirName = "state";
// A bundle set aside to be deleted: the current one while a promotion puts the new one in its
// place, and one a rollback has applied.
constexpr const char* kRollbackAsideDirName = "rollback.old";
constexpr const char* kRollbackUsedDirName = "rollback.used";
// Where the uninstall moves a bundle of the removed folder before it removes it.
constexpr const char* kRollbackBeingRemovedDirName = "rollback.uninstalling";

// The largest state file a bundle may hold under each name; anything larger was not saved by us.
std::uint64_t stateFileLimit(const char* name)
{
    return std::string(name) == kLocalManifestV3FileName ? kMaxManifestV3Bytes : platform::kRecordFileMaxBytes;
}

// The saved state files are copied over the live ones: anything but a file of ours under their
// names (a FIFO would hold the copy for good) refuses the bundle before anything changes.
std::string savedStateRefusal(const fs::path& bundleDir)
{
    struct stat dir {};
    if (::lstat((bundleDir / kStateDirName).c_str(), &dir) == 0 && !S_ISDIR(dir.st_mode))
        return "the saved state " + escapeForLog((bundleDir / kStateDirName).string())
               + " is not a folder of the updater's own";
    for (const char* name : {kInstalledStateFileName, kLocalManifestV3FileName}) {
        const fs::path saved = bundleDir / kStateDirName / name;
        struct stat st {};
        if (::lstat(saved.c_str(), &st) != 0)
            continue;
        if (!S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) > stateFileLimit(name))
            return "the saved state file " + escapeForLog(saved.string()) + " is not a file of the updater's own";
    }
    return {};
}

// The bundle is applied from its own folder in the state folder: one reached through a link
// would put back files from anywhere.
std::string bundleFolderRefusal(const fs::path& bundleDir)
{
    struct stat st {};
    if (::lstat(bundleDir.c_str(), &st) == 0 && !S_ISDIR(st.st_mode))
        return "the rollback bundle " + escapeForLog(bundleDir.string()) + " is not a folder of the updater's own";
    return {};
}

// Every saved product file is copied back over the folder: anything but a plain file (a link, a
// FIFO, a device) or a folder on the way to one was not saved by the updater. The restore would
// skip it and report a product back whole that is not, so the bundle is refused before anything
// changes.
std::string savedFilesRefusal(const fs::path& bundleDir)
{
    const fs::path files = bundleDir / kBundleFilesDirName;
    struct stat st {};
    if (::lstat(files.c_str(), &st) != 0)
        return {};
    const auto refuse = [](const fs::path& entry) {
        return "the saved file " + escapeForLog(entry.string()) + " is not a file of the updater's own";
    };
    if (!S_ISDIR(st.st_mode))
        return refuse(files);
    std::vector<TreeEntry> entries;
    if (!walkTree(files, entries))
        return "the saved files in " + escapeForLog(files.string()) + " cannot all be read";
    // A folder of the bundle is only ever made on the way to a saved file; one that leads to none
    // stands where a saved file was.
    std::set<fs::path> onTheWay;
    for (const TreeEntry& e : entries) {
        if (e.type == TreeEntryType::File) {
            for (fs::path p = e.relativePath.parent_path(); !p.empty() && onTheWay.insert(p).second;
                 p = p.parent_path()) {
            }
        } else if (e.type != TreeEntryType::Folder) {
            return refuse(files / e.relativePath);
        }
    }
    for (const TreeEntry& e : entries) {
        if (e.type == TreeEntryType::Folder && onTheWay.count(e.relativePath) == 0)
            return refuse(files / e.relativePath);
    }
    return {};
}

std::string utcNow()
{
    const std::time_t now = std::time(nullptr);
    std::tm utc {};
    char text[32] = "";
    if (::gmtime_r(&now, &utc))
        std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

std::string valueOf(const std::map<std::string, std::string>& info, const std::string& key)
{
    const auto it = info.find(key);
    return it == info.end() ? std::string() : it->second;
}

// After the added files are gone, the folders the update created for them are empty: remove
// those (only empty ones, never the product folder itself).
void removeEmptiedFolders(const fs::path& bundleDir, const fs::path& productDir)
{
    std::istringstream in(
        platform::readOwnFile(bundleDir / kAddedListFileName, platform::kFileListMaxBytes).value_or(std::string()));
    std::set<fs::path, std::greater<>> folders; // deepest (longest) first
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!isSafeRelativePath(line))
            continue;
        for (fs::path p = fs::path(line).lexically_normal().parent_path(); !p.empty(); p = p.parent_path())
            folders.insert(p);
    }
    for (const fs::path& rel : folders) {
        // Through a link the folder would lie elsewhere: leave it.
        if (platform::isStrictlyInside(productDir / rel, productDir))
            ::rmdir((productDir / rel).c_str()); // fails, harmlessly, on a folder that still holds something
    }
}

} // namespace

fs::path rollbackBundleDir(const fs::path& configDir, const std::string& productId, const fs::path& productDir)
{
    const fs::path dir = productStateDir(configDir, productId, productDir);
    return dir.empty() ? fs::path() : dir / kRollbackDirName;
}

fs::path rollbackBundleStagingDir(const fs::path& configDir, const std::string& productId, const fs::path& productDir)
{
    const fs::path dir = productStateDir(configDir, productId, productDir);
    return dir.empty() ? fs::path() : dir / kRollbackStagingDirName;
}

bool copyFileIfPresent(const fs::path& source, const fs::path& target)
{
    if (!platform::entryExists(source))
        return true;
    return copyFileCreatingParents(source, target);
}

bool writeRollbackBundle(const fs::path& bundleDir, const fs::path& configDir, const std::string& productId,
                         const fs::path& productDir, const std::string& fromVersion, const std::string& toVersion)
{
    std::error_code ec;
    fs::create_directories(bundleDir / kStateDirName, ec);
    const fs::path liveState = installedStatePath(configDir, productId, productDir);
    const fs::path liveManifest = localManifestV3Path(configDir, productId, productDir);
    bool snapshot =
        copyStateFileIfPresent(liveState, bundleDir / kStateDirName / kInstalledStateFileName, kMaxManifestV3Bytes);
    if (snapshot)
        snapshot = copyStateFileIfPresent(liveManifest, bundleDir / kStateDirName / kLocalManifestV3FileName,
                                          kMaxManifestV3Bytes);

    // One key per line: a value with a line break would forge further keys.
    const auto line = [](const char* key, const std::string& value) {
        std::string clean;
        for (const char c : value)
            clean += (c == '\n' || c == '\r') ? ' ' : c;
        return std::string(key) + "=" + clean + "\n";
    };
    const std::string info = line("productId", productId) + line("productDir", productDir.string())
                             + line("fromVersion", fromVersion) + line("toVersion", toVersion)
                             + line("hadInstalledJson", platform::entryExists(liveState) ? "1" : "0")
                             + line("hadManifestV3", platform::entryExists(liveManifest) ? "1" : "0")
                             + line("createdAt", utcNow());
    const bool infoWritten = platform::writeFileAtomically(bundleDir / kRollbackInfoFileName, info);
    if (!snapshot || !infoWritten) {
        logWarn("Rollback state snapshot incomplete: " + bundleDir.string());
        return false;
    }
    return true;
}

bool promoteRollbackBundle(const fs::path& configDir, const std::string& productId, const fs::path& productDir)
{
    const fs::path staging = rollbackBundleStagingDir(configDir, productId, productDir);
    const fs::path current = rollbackBundleDir(configDir, productId, productDir);
    if (staging.empty() || !platform::entryExists(staging))
        return false;
    const fs::path aside = current.parent_path() / kRollbackAsideDirName;
    removeTree(aside);
    const bool hadCurrent = platform::entryExists(current);
    if (hadCurrent && std::rename(current.c_str(), aside.c_str()) != 0) {
        logWarn("Cannot promote rollback bundle: " + staging.string());
        return false;
    }
    if (std::rename(staging.c_str(), current.c_str()) != 0) {
        if (hadCurrent)
            std::rename(aside.c_str(), current.c_str());
        logWarn("Cannot promote rollback bundle: " + staging.string());
        return false;
    }
    if (hadCurrent)
        removeTree(aside);
    logInfo("Rollback bundle ready: " + current.string());
    return true;
}

void restoreStateFile(const fs::path& snapshot, const fs::path& liveFile, const std::string& flagKey,
                      const std::map<std::string, std::string>& info, bool& ok)
{
    if (platform::entryExists(snapshot)) {
        if (!copyFileIfPresent(snapshot, liveFile)) {
            logError("Rollback: cannot restore " + liveFile.string());
            ok = false;
        }
        return;
    }
    const auto flag = info.find(flagKey);
    if (flag != info.end() && flag->second == "0") {
        std::error_code ec;
        fs::remove(liveFile, ec);
    }
}

namespace {

// Records the bundle's saved state as pending for the folder `next`, when the bundle says what
// installed.json was (a file saved, or "none" recorded). False when that could not be recorded:
// the restored folder must not take the product folder's place then.
bool stageSavedState(const fs::path& bundleDir, const std::map<std::string, std::string>& info,
                     const fs::path& configDir, const std::string& productId, const fs::path& productDir,
                     const fs::path& next)
{
    const auto saved = [&](const char* name, const char* flagKey) -> std::optional<std::string> {
        const fs::path file = bundleDir / kStateDirName / name;
        if (platform::entryExists(file))
            return platform::readOwnFile(file, stateFileLimit(name)); // checked by the restore beforehand
        const auto flag = info.find(flagKey);
        if (flag != info.end() && flag->second == "0")
            return std::string();
        return std::nullopt;
    };
    const auto installed = saved(kInstalledStateFileName, "hadInstalledJson");
    // An empty manifest leaves the live one in force until the state files are restored.
    const std::string manifest = saved(kLocalManifestV3FileName, "hadManifestV3").value_or(std::string());
    const fs::path stateDir = productStateDir(configDir, productId, productDir);
    if (!installed || stateDir.empty())
        return true;
    std::string error;
    if (!platform::writePendingReleaseState(stateDir / platform::kPendingReleaseFileName, productDir, next,
                                            *installed, manifest, &error)) {
        logError("Cannot record the pending installed state: " + error);
        return false;
    }
    return true;
}

// Puts the bundle's saved state files back as the live ones. A pending state recorded for the
// restored folder stays in force until both are back, so that the state never names the release
// the rollback took away.
void restoreSavedState(const fs::path& bundleDir, const std::map<std::string, std::string>& info,
                       const fs::path& configDir, const std::string& productId, const fs::path& productDir, bool& ok)
{
    restoreStateFile(bundleDir / kStateDirName / kInstalledStateFileName,
                     installedStatePath(configDir, productId, productDir), "hadInstalledJson", info, ok);
    restoreStateFile(bundleDir / kStateDirName / kLocalManifestV3FileName,
                     localManifestV3Path(configDir, productId, productDir), "hadManifestV3", info, ok);
    if (ok)
        dropPendingRelease(configDir, productId, productDir);
}

} // namespace

bool restoreRollbackBundle(const fs::path& bundleDir, const fs::path& configDir, const std::string& productId,
                           const fs::path& productDir)
{
    const std::map<std::string, std::string> info = readRollbackInfo(bundleDir / kRollbackInfoFileName);
    const std::string ownDir = valueOf(info, "productDir");
    const fs::path folder = productDir.empty() ? fs::path(ownDir) : productDir;
    if (folder.empty()) {
        logError("Rollback: product directory unknown.");
        return false;
    }
    if (!isSafeProductDir(folder)) {
        logError("Rollback refused: unsafe product folder: " + escapeForLog(folder.string()));
        return false;
    }
    // The saved files belong to the folder the bundle was made for, and to no other.
    if (!ownDir.empty() && platform::pathKeyText(folder) != platform::pathKeyText(ownDir)) {
        logError("Rollback refused: the bundle belongs to " + escapeForLog(ownDir) + ", not to "
                 + escapeForLog(folder.string()));
        return false;
    }

    for (const std::string& why :
         {bundleFolderRefusal(bundleDir), savedFilesRefusal(bundleDir), savedStateRefusal(bundleDir)}) {
        if (!why.empty()) {
            logError("Rollback refused: " + why + ".");
            return false;
        }
    }

    // The saved files are put back in a copy of the folder that then replaces it whole, so that a
    // run killed half-way leaves the folder as it was.
    // Where that copy cannot be made, the folder is changed in place.
    const fs::path next = nextReleaseFolder(folder);
    const bool whole = prepareNextReleaseFolder(folder, next);
    bool ok = applyRollback(bundleDir, whole ? next : folder);
    removeEmptiedFolders(bundleDir, whole ? next : folder);
    if (whole) {
        // The saved state counts from the moment the restored folder is in place (as for an
        // install), so that a run killed before the state files are back does not leave them
        // naming the release that was taken away.
        ok = ok && stageSavedState(bundleDir, info, configDir, productId, folder, next);
        const bool exchanged = ok && exchangeReleaseFolders(next, folder);
        if (!exchanged)
            dropPendingRelease(configDir, productId, folder);
        ok = exchanged;
        removeTree(next, next.parent_path());
    }
    const std::string fromVersion = valueOf(info, "fromVersion");
    if (!ok) {
        // The state keeps naming what the folder holds: the release the bundle undoes (nothing
        // was exchanged), or, changed in place, the change's record has the next run finish it.
        logError("Rollback: the files of " + (fromVersion.empty() ? std::string("the previous version") : fromVersion)
                 + " could not all be put back in " + escapeForLog(folder.string()) + "; the bundle is kept.");
        return false;
    }
    restoreSavedState(bundleDir, info, configDir, productId, folder, ok);
    logInfo("Product rolled back to " + (fromVersion.empty() ? std::string("previous version") : fromVersion)
            + (ok ? "." : " (with errors)."));
    return ok;
}

void removeStaleRollbackBundle(const fs::path& configDir, const std::string& productId, const fs::path& productDir)
{
    const fs::path current = rollbackBundleDir(configDir, productId, productDir);
    if (current.empty() || !platform::entryExists(current))
        return;
    if (removeTree(current, productStateDir(configDir, productId, productDir)))
        logInfo("Removed the rollback bundle of the previous update (this install made none): " + current.string());
}

void discardUsedRollbackBundle(const fs::path& configDir, const std::string& productId, const fs::path& productDir)
{
    const fs::path stateDir = productStateDir(configDir, productId, productDir);
    const fs::path bundle = rollbackBundleDir(configDir, productId, productDir);
    if (stateDir.empty())
        return;
    // What was rolled back is noted first: a run killed from here on is answered as done when
    // the rollback is asked again.
    if (const auto info = platform::readOwnFile(bundle / kRollbackInfoFileName, platform::kRecordFileMaxBytes)) {
        std::string error;
        if (!platform::writeFileAtomically(stateDir / kRollbackDoneFileName, *info, &error))
            logWarn("Cannot note the finished rollback: " + error);
    }
    // Renamed away first: a run killed while deleting it leaves no half bundle to apply again.
    const fs::path used = stateDir / kRollbackUsedDirName;
    removeTree(used, stateDir);
    std::error_code ec;
    fs::rename(bundle, used, ec);
    removeTree(ec ? bundle : used, stateDir);
}

void removeRollbackBundleOf(const fs::path& configDir, const std::string& productId, const fs::path& productDir)
{
    const fs::path stateDir = productStateDir(configDir, productId, productDir);
    if (stateDir.empty())
        return;
    // Each bundle is moved aside in one step and removed from there: a run killed while it removes
    // one leaves it whole, or aside for the run that finishes the uninstall, never a part of it
    // that no longer names its folder yet still holds a saved state naming it.
    const fs::path aside = stateDir / kRollbackBeingRemovedDirName;
    const auto removeAside = [&] { return !platform::entryExists(aside) || removeTree(aside, stateDir); };
    if (!removeAside())
        return;
    for (const char* name : {kRollbackDirName, kRollbackStagingDirName, kRollbackAsideDirName, kRollbackUsedDirName}) {
        const fs::path bundle = stateDir / name;
        if (!platform::entryExists(bundle))
            continue;
        // One without its info.txt is what a run for this folder left half-made or half-deleted:
        // the folder's state folder holds no other.
        if (platform::entryExists(bundle / kRollbackInfoFileName)) {
            const std::string ownDir = valueOf(readRollbackInfo(bundle / kRollbackInfoFileName), "productDir");
            if (ownDir.empty() || platform::pathKeyText(ownDir) != platform::pathKeyText(productDir))
                continue;
        }
        if (::rename(bundle.c_str(), aside.c_str()) != 0) {
            logWarn("Cannot move aside the rollback bundle of the removed product folder: " + bundle.string());
            continue;
        }
        if (removeAside())
            logInfo("Removed the rollback bundle of the removed product folder: " + bundle.string());
    }
    // The note of a rollback applied to the folder goes with it (and what a killed write left of it).
    const fs::path done = stateDir / kRollbackDoneFileName;
    const std::string doneDir = valueOf(readRollbackInfo(done), "productDir");
    if (!doneDir.empty() && platform::pathKeyText(doneDir) == platform::pathKeyText(productDir))
        ::unlink(done.c_str());
    removeStateWriterLeftovers(configDir, productId, productDir, {kRollbackDoneFileName});
}

namespace {

enum class BundleFit { Matches, Differs, Unknown };

// Whether the bundle undoes the release installed in `productDir`, and why not.
BundleFit bundleFit(const fs::path& bundleDir, const fs::path& configDir, const std::string& productId,
                    const fs::path& productDir, std::string* why)
{
    const std::map<std::string, std::string> info = readRollbackInfo(bundleDir / kRollbackInfoFileName);
    const std::string ownDir = valueOf(info, "productDir");
    if (!ownDir.empty() && platform::pathKeyText(ownDir) != platform::pathKeyText(productDir)) {
        *why = "the bundle belongs to " + escapeForLog(ownDir) + ", not to " + escapeForLog(productDir.string());
        return BundleFit::Unknown;
    }
    const std::string madeFor = valueOf(info, "toVersion");
    if (madeFor.empty()) {
        *why = "the bundle names no release it undoes";
        return BundleFit::Unknown;
    }
    const std::optional<ProductInstalledState> state = readInstalledState(configDir, productId, productDir);
    if (!state || !state->present || state->version.empty()) {
        *why = "the bundle undoes release " + escapeForLog(madeFor) + ", but no installed release is recorded for "
               + escapeForLog(productDir.string());
        return BundleFit::Unknown;
    }
    if (state->version != madeFor) {
        *why = "the bundle undoes release " + escapeForLog(madeFor) + ", but release " + escapeForLog(state->version)
               + " is installed in " + escapeForLog(productDir.string());
        return BundleFit::Differs;
    }
    return BundleFit::Matches;
}

// Where the release of `productDir` is found: the folder itself, or the folder a run that died
// moved aside.
fs::path releaseHolder(const fs::path& productDir)
{
    if (!platform::entryExists(productDir) && platform::entryExists(previousReleaseFolder(productDir)))
        return previousReleaseFolder(productDir);
    return productDir;
}

// Whether `holder` holds the program of release `version` ("" for no program at all).
bool holdsProgramOf(const fs::path& holder, const std::string& version)
{
    const std::optional<std::string> found = fileVersionString(holder / kProductExeName);
    if (version.empty())
        return !platform::entryExists(holder / kProductExeName);
    return found && compareVersions(*found, version) == 0;
}

// Whether `holder` holds what applying the bundle puts in place: the program of the release it
// restores, every saved file as saved (by content), and none of the files the update added but
// the user data the rollback keeps.
bool holdsAppliedBundle(const fs::path& bundleDir, const std::map<std::string, std::string>& info,
                        const fs::path& holder)
{
    if (!platform::entryExists(holder) || !holdsProgramOf(holder, valueOf(info, "fromVersion")))
        return false;
    if (!savedFilesRefusal(bundleDir).empty())
        return false;
    const fs::path files = bundleDir / kBundleFilesDirName;
    std::vector<TreeEntry> entries;
    if (platform::entryExists(files) && !walkTree(files, entries))
        return false;
    for (const TreeEntry& e : entries) {
        if (e.type != TreeEntryType::File)
            continue;
        const fs::path target = holder / e.relativePath;
        std::error_code ec;
        if (!platform::isRegularFileNoFollow(target) || !platform::isStrictlyInside(target, holder)
            || fs::file_size(target, ec) != fs::file_size(files / e.relativePath, ec) || ec)
            return false;
        const std::optional<std::string> saved = sha256File(files / e.relativePath);
        if (!saved || sha256File(target) != saved)
            return false;
    }
    std::istringstream added(
        platform::readOwnFile(bundleDir / kAddedListFileName, platform::kFileListMaxBytes).value_or(std::string()));
    std::string line;
    while (std::getline(added, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!isSafeRelativePath(line) || isPreservedPath(fs::path(line), defaultPreserveList(), false))
            continue;
        if (platform::entryExists(holder / fs::path(line)))
            return false;
    }
    return true;
}

enum class FolderFit { HoldsItsRelease, RollbackApplied, HoldsAnother, Unknown };

// Whether the installed state in force names release `version` ("" for no installed release).
bool stateNames(const fs::path& configDir, const std::string& productId, const fs::path& productDir,
                const std::string& version)
{
    const std::optional<ProductInstalledState> state = readInstalledState(configDir, productId, productDir);
    if (!state || !state->present || state->version.empty())
        return version.empty();
    return !version.empty() && compareVersions(state->version, version) == 0;
}

// What the folder's own files say of the bundle: the folder holds the release the bundle undoes;
// the release before with the bundle applied (a rollback that died before it was done); another
// release's program; or nothing that tells. A folder's files alone can be the user's doing (a
// program replaced, the product's files deleted): the last two also need the state in force to
// name what the folder holds, as it does after a run that died once it changed the folder.
FolderFit folderFit(const fs::path& bundleDir, const fs::path& configDir, const std::string& productId,
                    const fs::path& productDir, std::string* why)
{
    const std::map<std::string, std::string> info = readRollbackInfo(bundleDir / kRollbackInfoFileName);
    const std::string madeFor = valueOf(info, "toVersion");
    if (madeFor.empty()) {
        *why = "the bundle names no release it undoes";
        return FolderFit::Unknown;
    }
    const fs::path holder = releaseHolder(productDir);
    if (holdsProgramOf(holder, madeFor))
        return FolderFit::HoldsItsRelease;
    if (stateNames(configDir, productId, productDir, valueOf(info, "fromVersion"))
        && holdsAppliedBundle(bundleDir, info, holder))
        return FolderFit::RollbackApplied;
    const std::optional<std::string> found = fileVersionString(holder / kProductExeName);
    if (found && stateNames(configDir, productId, productDir, *found)) {
        *why = "the bundle undoes release " + escapeForLog(madeFor) + ", but " + escapeForLog(productDir.string())
               + " holds " + kProductExeName + " " + escapeForLog(*found);
        return FolderFit::HoldsAnother;
    }
    *why = found ? escapeForLog(productDir.string()) + " holds " + kProductExeName + " " + escapeForLog(*found)
                 : escapeForLog(productDir.string()) + " holds no " + kProductExeName;
    return FolderFit::Unknown;
}

// A rollback that died once the folder held the release before: its state files are put back and
// the bundle goes, noted as applied. Nothing changes while a state file cannot be put back.
void finishAppliedRollback(const fs::path& bundleDir, const fs::path& configDir, const std::string& productId,
                           const fs::path& productDir)
{
    const std::map<std::string, std::string> info = readRollbackInfo(bundleDir / kRollbackInfoFileName);
    if (const std::string why = savedStateRefusal(bundleDir); !why.empty()) {
        logError("Cannot finish the interrupted rollback of " + escapeForLog(productDir.string()) + ": " + why + ".");
        return;
    }
    logWarn("Finishing the interrupted rollback of " + productDir.string() + ": the folder holds the release before.");
    bool ok = true;
    restoreSavedState(bundleDir, info, configDir, productId, productDir, ok);
    if (!ok)
        return;
    dropGoneProductFiles(configDir, productId, productDir);
    discardUsedRollbackBundle(configDir, productId, productDir);
}

// True when the bundle's info.txt names a folder other than `productDir`: another folder's bundle,
// which a run for this one leaves alone.
bool madeForAnotherFolder(const fs::path& bundleDir, const fs::path& productDir)
{
    const std::string ownDir = valueOf(readRollbackInfo(bundleDir / kRollbackInfoFileName), "productDir");
    return !ownDir.empty() && platform::pathKeyText(ownDir) != platform::pathKeyText(productDir);
}

} // namespace

std::string rollbackBundleRefusal(const fs::path& bundleDir, const fs::path& configDir, const std::string& productId,
                                  const fs::path& productDir)
{
    if (std::string why = bundleFolderRefusal(bundleDir); !why.empty())
        return why;
    std::string why;
    if (bundleFit(bundleDir, configDir, productId, productDir, &why) != BundleFit::Matches)
        return why;
    if (std::string files = savedFilesRefusal(bundleDir); !files.empty())
        return files;
    if (std::string state = savedStateRefusal(bundleDir); !state.empty())
        return state;
    // The live state files are written last: one that cannot be replaced (a folder in its place)
    // would fail the restore after the folder is back at the release before.
    for (const fs::path& live : {installedStatePath(configDir, productId, productDir),
                                 localManifestV3Path(configDir, productId, productDir)}) {
        struct stat st {};
        if (::lstat(live.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
            return "the state file " + escapeForLog(live.string()) + " is not a file of the updater's own";
    }
    // The records may tell of a folder that is no longer the installation (emptied, or moved
    // away and its name used again): only a folder holding the release the bundle undoes is
    // rolled back, so that no file of the user's is taken for one the update added. A folder a
    // run that died moved aside is judged there.
    const fs::path holder = releaseHolder(productDir);
    const std::string madeFor = valueOf(readRollbackInfo(bundleDir / kRollbackInfoFileName), "toVersion");
    const std::optional<std::string> found = fileVersionString(holder / kProductExeName);
    if (!found)
        return "the bundle undoes release " + escapeForLog(madeFor) + ", but " + escapeForLog(productDir.string())
               + " holds no " + kProductExeName + " of it";
    if (compareVersions(*found, madeFor) != 0)
        return "the bundle undoes release " + escapeForLog(madeFor) + ", but " + escapeForLog(productDir.string())
               + " holds " + kProductExeName + " " + escapeForLog(*found);
    return {};
}

void settleRollbackBundles(const fs::path& configDir, const std::string& productId, const fs::path& productDir)
{
    const fs::path stateDir = productStateDir(configDir, productId, productDir);
    if (productDir.empty() || stateDir.empty() || !platform::entryExists(stateDir))
        return;
    // A change left for a person is settled from its bundle, which stays as it is until then.
    if (inPlaceChangeRecorded(configDir, productId, productDir))
        return;
    const fs::path current = stateDir / kRollbackDirName;
    const fs::path staging = stateDir / kRollbackStagingDirName;
    const fs::path aside = stateDir / kRollbackAsideDirName;
    const fs::path used = stateDir / kRollbackUsedDirName;

    if (platform::entryExists(used) && removeTree(used, stateDir))
        logInfo("Removed the rest of an applied rollback bundle: " + used.string());
    if (platform::entryExists(aside)) {
        // A promotion that died between its two renames: the bundle it set aside is still the
        // current one (and is judged below like any other).
        if (!platform::entryExists(current) && bundleFolderRefusal(aside).empty()
            && std::rename(aside.c_str(), current.c_str()) == 0)
            logInfo("Put back the rollback bundle an unfinished promotion set aside: " + current.string());
        else if (removeTree(aside, stateDir))
            logInfo("Removed the rest of a replaced rollback bundle: " + aside.string());
    }

    // Each bundle is judged by what the folder holds, never by the state files: a run that died
    // may have left those behind the folder.
    std::string why;
    if (platform::entryExists(staging) && !madeForAnotherFolder(staging, productDir)) {
        // Whole once its info.txt is written: that is the last file of a bundle. A whole bundle
        // made for the release now in place is the one the settled update would have promoted.
        if (!platform::entryExists(staging / kRollbackInfoFileName)) {
            if (removeTree(staging, stateDir))
                logInfo("Removed an incomplete rollback bundle an unfinished run left: " + staging.string());
        } else if (folderFit(staging, configDir, productId, productDir, &why) == FolderFit::HoldsItsRelease) {
            logInfo("Finishing the rollback bundle of the settled update: " + staging.string());
            promoteRollbackBundle(configDir, productId, productDir);
        } else if (removeTree(staging, stateDir)) {
            if (why.empty())
                why = "the folder holds the release before";
            logInfo("Removed the rollback bundle of an unfinished update (" + why + "): " + staging.string());
        }
    }
    if (platform::entryExists(current) && !madeForAnotherFolder(current, productDir)) {
        if (!platform::entryExists(current / kRollbackInfoFileName)) {
            if (removeTree(current, stateDir))
                logInfo("Removed an incomplete rollback bundle: " + current.string());
        } else {
            switch (folderFit(current, configDir, productId, productDir, &why)) {
            case FolderFit::RollbackApplied:
                finishAppliedRollback(current, configDir, productId, productDir);
                break;
            case FolderFit::HoldsAnother:
                // An update settled forward after the run died replaced the release it undoes.
                if (removeTree(current, stateDir))
                    logInfo("Removed the rollback bundle made for another release (" + why + "): " + current.string());
                break;
            case FolderFit::HoldsItsRelease:
            case FolderFit::Unknown:
                break;
            }
        }
    }
    // The note of an applied rollback holds only while the folder holds the release it put back.
    const fs::path done = stateDir / kRollbackDoneFileName;
    if (platform::entryExists(done) && !finishedRollbackOf(configDir, productId, productDir)) {
        ::unlink(done.c_str());
        logInfo("Removed the note of a rollback the folder no longer holds: " + done.string());
    }
}

std::optional<std::string> finishedRollbackOf(const fs::path& configDir, const std::string& productId,
                                              const fs::path& productDir)
{
    const fs::path stateDir = productStateDir(configDir, productId, productDir);
    if (stateDir.empty() || !platform::isRegularFileNoFollow(stateDir / kRollbackDoneFileName))
        return std::nullopt;
    const std::map<std::string, std::string> info = readRollbackInfo(stateDir / kRollbackDoneFileName);
    const std::string ownDir = valueOf(info, "productDir");
    if (productDir.empty() || ownDir.empty() || platform::pathKeyText(ownDir) != platform::pathKeyText(productDir)
        || !platform::entryExists(productDir) || !holdsProgramOf(productDir, valueOf(info, "fromVersion")))
        return std::nullopt;
    return valueOf(info, "fromVersion");
}

fs::path finishedRollbackFolder(const fs::path& configDir, const std::string& productId)
{
    const fs::path stateDir = productStateDir(configDir, productId);
    if (stateDir.empty() || !platform::isRegularFileNoFollow(stateDir / kRollbackDoneFileName))
        return {};
    return valueOf(readRollbackInfo(stateDir / kRollbackDoneFileName), "productDir");
}

void forgetFinishedRollback(const fs::path& configDir, const std::string& productId, const fs::path& productDir)
{
    const fs::path stateDir = productStateDir(configDir, productId, productDir);
    if (!stateDir.empty())
        ::unlink((stateDir / kRollbackDoneFileName).c_str());
}

std::map<std::string, std::string> readRollbackInfo(const fs::path& infoFile)
{
    std::map<std::string, std::string> info;
    std::istringstream in(platform::readOwnFile(infoFile, platform::kRecordFileMaxBytes).value_or(std::string()));
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        info[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return info;
}

} // namespace updater
