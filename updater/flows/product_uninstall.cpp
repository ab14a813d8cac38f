#include "updater/flows/product_uninstall.h"

#include "platform/installation_state_dir.h"
#include "platform/mount_points.h"
#include "platform/path_key.h"
#include "platform/product_folder_rule.h"
#include "platform/safe_remove.h"
#include "updater/app/log.h"
#include "updater/app/processes.h"
#include "platform/atomic_file.h"
#include "platform/file_lock.h"
#include "platform/posix_file.h"
#include "updater/flows/folder_claim.h"
#include "updater/flows/folder_swap.h"
#include "updater/flows/foreign_entries.h"
#include "updater/flows/modes.h"
#include "updater/flows/product_dir.h"
#include "updater/flows/rollback_bundle.h"
#include "updater/flows/unfinished_runs.h"
#include "updater/app/command_line.h"
#include "updater/manifest/safe_relative_path.h"
#include "updater/transfer/file_utilities.h"
#include "updater/transfer/product_package_install.h"
#include "updater/transfer/installed_state.h"
#include "updater/transfer/job_file.h"

#include <algorithm>
#include <cstdio>
#include <system_error>
#include <vector>
#include <unistd.h>

namespace fs = std::filesystem;

namespace updater {

namespace {

constexpr const char* kUsersDbRelativePath = "resources/db/users.db";
constexpr const char* kUninstallJournalFileName = "uninstall.journal";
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


// Where a folder that holds nothing but the product is moved before it is removed.
fs::path asideFolder(const fs::path& dir)
{
    return dir.parent_path() / ("." + dir.filename().string() + ".uninstalling");
}

// The uninstall's record: the folder and the product ids whose state it removes.
struct UninstallRecord {
    std::string productDirKey;
    std::vector<std::string> stateIds;
};

// The state folder that holds the record of an uninstall of `dir`: a known product's under its
// lower-case id, so that a run naming it in any letter case ("HUMAN") finds what another left.
fs::path journalStateDir(const fs::path& configDir, const std::string& productId, const fs::path& dir)
{
    const std::string id = defaultProductFolderName(productId) ? asciiLower(productId) : productId;
    return productStateDir(configDir, id, dir);
}

fs::path journalPath(const fs::path& stateDir)
{
    return stateDir.empty() ? fs::path() : stateDir / kUninstallJournalFileName;
}

bool writeJournal(const fs::path& stateDir, const fs::path& dir, const std::vector<std::string>& stateIds)
{
    std::string text = "productDir=" + platform::pathKeyText(dir) + "\n";
    for (const std::string& id : stateIds)
        text += "state=" + id + "\n";
    text += "end=1\n";
    std::error_code ec;
    fs::create_directories(stateDir, ec);
    std::string error;
    if (!platform::writeFileAtomically(journalPath(stateDir), text, &error)) {
        logError("Cannot record the uninstall in " + journalPath(stateDir).string() + ": " + error);
        return false;
    }
    return true;
}

// Nothing when no record stands; a record that cannot be taken as one is named in `problem`.
std::optional<UninstallRecord> readJournal(const fs::path& stateDir, std::string& problem)
{
    const fs::path file = journalPath(stateDir);
    if (file.empty() || !platform::entryExists(file))
        return std::nullopt;
    // A record names a folder and a few ids: one far larger, or anything but a file of its own
    // (a link, a FIFO), is no record of this updater.
    std::optional<std::string> text;
    try {
        text = platform::readOwnFile(file, platform::kRecordFileMaxBytes);
    } catch (const platform::OwnFileRefused& refused) {
        problem = refused.reason();
        return std::nullopt;
    }
    if (!text) {
        problem = "not a regular file";
        return std::nullopt;
    }
    UninstallRecord record;
    bool complete = false;
    std::size_t start = 0;
    while (start < text->size()) {
        std::size_t stop = text->find('\n', start);
        if (stop == std::string::npos)
            stop = text->size();
        const std::string line = text->substr(start, stop - start);
        start = stop + 1;
        if (line.rfind("productDir=", 0) == 0)
            record.productDirKey = line.substr(11);
        else if (line.rfind("state=", 0) == 0 && isValidProductId(line.substr(6)))
            record.stateIds.push_back(line.substr(6));
        else if (line == "end=1")
            complete = true;
    }
    if (!complete || record.productDirKey.empty()) {
        problem = "incomplete";
        return std::nullopt;
    }
    return record;
}

// A known product named in other letter case ("HUMAN") is that product: what its installs keep is
// named after the lower-case id, which a case-sensitive file system tells apart.
std::vector<std::string> stateIdsOf(const std::string& productId)
{
    std::vector<std::string> ids = {productId};
    if (defaultProductFolderName(productId) && asciiLower(productId) != productId)
        ids.push_back(asciiLower(productId));
    return ids;
}

// What of `dir` is the product's, from the records of every spelling of the product id; nothing
// when one of them stands but cannot be read.
std::optional<ForeignEntryRules> rulesOf(const fs::path& configDir, const std::string& productId, const fs::path& dir,
                                        bool everyFileWithoutRecord = false)
{
    std::optional<ForeignEntryRules> all;
    for (const std::string& id : stateIdsOf(productId)) {
        std::optional<ForeignEntryRules> rules = uninstallRules(configDir, id, dir, everyFileWithoutRecord);
        if (!rules)
            return std::nullopt;
        if (!all) {
            all = std::move(rules);
            continue;
        }
        all->before.insert(rules->before.begin(), rules->before.end());
        if (rules->productFiles) {
            if (!all->productFiles)
                all->productFiles.emplace();
            all->productFiles->insert(rules->productFiles->begin(), rules->productFiles->end());
        }
    }
    return all;
}

// While the installation's state goes, its state folder must stay the one found for the folder:
// the product's state folder serves the installation its installed.json names, so a claim naming
// the folder holds it until the end.
void pinStateFolder(const fs::path& configDir, const std::string& productId, const fs::path& dir)
{
    const fs::path productLevel = productStateDir(configDir, productId);
    if (productLevel.empty() || productStateDir(configDir, productId, dir) != productLevel)
        return;
    const fs::path claim = productLevel / platform::kInstallationClaimFileName;
    if (platform::entryExists(claim))
        return;
    platform::writeFileAtomically(claim, platform::pathKeyText(dir));
}

void dropStateFolder(const fs::path& configDir, const std::string& productId, const fs::path& dir,
                     const fs::path& stateDir)
{
    // A run killed while it wrote one of these leaves its temporary file (".<name>.<random>").
    std::error_code ec;
    for (fs::directory_iterator it(stateDir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        for (const char* written : {kUninstallJournalFileName, kEntriesBeforeInstallFileName, kProductFilesFileName,
                                    platform::kInstallationClaimFileName}) {
            const std::string prefix = "." + std::string(written) + ".";
            if (name.rfind(prefix, 0) == 0 && it->is_regular_file(ec) && !it->is_symlink(ec))
                ::unlink(it->path().c_str());
        }
    }
    const fs::path claim = stateDir / platform::kInstallationClaimFileName;
    std::optional<std::string> claimed;
    try {
        claimed = platform::readOwnFile(claim, platform::kRecordFileMaxBytes);
    } catch (const platform::OwnFileRefused&) {
        // Not a claim this updater wrote: it stays, and so does the folder.
    }
    if (claimed && platform::pathKeyText(*claimed) == platform::pathKeyText(dir)
        && !platform::entryExists(stateDir / kInstalledStateFileName))
        ::unlink(claim.c_str());
    ::rmdir(stateDir.c_str());
    const fs::path productLevel = productStateDir(configDir, productId);
    if (stateDir != productLevel) {
        ::rmdir(stateDir.parent_path().c_str());
        ::rmdir(productLevel.c_str());
    }
}

// Everything after the record of the uninstall: a folder that holds nothing but the product is
// moved aside whole and then its state goes (the state never names a folder that is gone but for
// one step); a folder emptied where it stands loses its state first, then its program, then the
// rest of the product's entries. Then what the updater kept for the folder goes. The record goes last but for the list of earlier entries, which
// must outlive it: a rerun without that list would take the user's files.
//
// `resumed`: the record was left by an earlier run. Only then can a moved-aside folder found at the
// start be that run's, and only when the folder itself is gone (every run finishes the record
// before it changes the folder). Any other is the user's and stays.
bool finishUninstall(const RuntimePaths& paths, const std::string& productId, const fs::path& dir,
                     const std::vector<std::string>& allIds, const std::vector<std::string>& ownedIds, bool resumed)
{
    const fs::path stateDir = journalStateDir(paths.configDir, productId, dir);
    const std::optional<ForeignEntryRules> readRules = rulesOf(paths.configDir, productId, dir);
    if (!readRules) {
        logError("Cannot read the lists that tell the product's files from the others in " + stateDir.string());
        return false;
    }
    std::vector<fs::path> stateDirs;
    for (const std::string& id : allIds)
        stateDirs.push_back(productStateDir(paths.configDir, id, dir));

    const auto removeStateOf = [&] {
        for (const std::string& id : ownedIds) {
            pinStateFolder(paths.configDir, id, dir);
            removeInstalledState(paths.configDir, id, dir);
        }
    };
    std::error_code ec;
    const fs::path aside = asideFolder(dir);
    const ForeignEntryRules& rules = *readRules;
    bool inPlace = false;
    bool asideIsOurs = resumed && !platform::entryExists(dir);
    if (!platform::entryExists(dir)) {
        logInfo("Product directory already missing: " + dir.string());
    } else {
        const std::optional<std::vector<std::string>> kept = keptEntries(dir, rules);
        if (!kept) {
            logError("Cannot read the product folder: " + dir.string());
            return false;
        }
        // A folder that holds nothing but the product goes in one step: a run stopped then leaves
        // the whole installation or none.
        const bool whole = kept->empty() && !platform::isMountRoot(dir) && !platform::entryExists(aside);
        if (whole && (fs::rename(dir, aside, ec), !ec))
            asideIsOurs = true;
        if (!whole || ec) {
            inPlace = true;
            // Emptied where it stands, the folder is a part of the product for a while: the state
            // goes first, so that it never counts such a part as installed.
            removeStateOf();
            // A folder picked by mistake may hold thousands: the first few tell what happens.
            constexpr std::size_t kNamedInLog = 20;
            for (std::size_t n = 0; n < kept->size() && n < kNamedInLog; ++n)
                logInfo("Keeping " + escapeForLog((dir / (*kept)[n]).string()) + " (not part of the product).");
            if (kept->size() > kNamedInLog)
                logInfo("Keeping " + std::to_string(kept->size() - kNamedInLog) + " more entries in " + dir.string());
            std::string error;
            if (!removeProductProgram(dir, rules, &error)) {
                logError("Cannot remove the product from " + dir.string() + ": " + error);
                return false;
            }
        }
    }
    removeStateOf();
    if (asideIsOurs && platform::entryExists(aside) && !removeTree(aside, dir.parent_path())) {
        logError("Failed to delete " + aside.string());
        return false;
    }
    if (inPlace) {
        std::string error;
        if (!removeProductEntries(dir, rules, &error)) {
            logError("Cannot remove the product from " + dir.string() + ": " + error);
            return false;
        }
    }

    for (const std::string& id : allIds) {
        removeStagingLeftovers(paths, id, dir);
        removeRollbackBundleOf(paths.configDir, id, dir);
    }
    ::unlink(journalPath(stateDir).c_str());
    // The list outlives every state that names the folder: an install over such a state (one
    // that the record of the uninstall did not name) lists nothing anew, and the next uninstall
    // needs this list.
    const bool stateLeft = std::any_of(allIds.begin(), allIds.end(), [&](const std::string& id) {
        return readInstalledState(paths.configDir, id, dir).has_value();
    });
    // The installs kept their lists under the id they were given ("human" for a run naming "HUMAN").
    if (!stateLeft) {
        for (const std::string& id : allIds)
            removeEntriesBeforeInstallOf(paths.configDir, id, dir);
    }
    for (std::size_t n = 0; n < allIds.size(); ++n) {
        if (std::find(ownedIds.begin(), ownedIds.end(), allIds[n]) != ownedIds.end() || allIds[n] == productId)
            dropStateFolder(paths.configDir, allIds[n], dir, stateDirs[n]);
    }
    return true;
}

constexpr const char* kNoInstallationThere = "folder holds no product installation";
constexpr const char* kAnotherProductThere = "folder holds the installation of another product";

// Why a folder that passed the path checks holds nothing to uninstall; empty when it may go. One
// that holds only what is not the product's (what an uninstall kept) has nothing left to remove.
std::string contentRefusal(const fs::path& dir, const fs::path& configDir, const std::string& productId)
{
    std::error_code ec;
    const auto status = fs::symlink_status(dir, ec);
    if (!fs::exists(status))
        return {};
    if (!fs::is_directory(status))
        return "not a folder";
    if (fs::is_empty(dir, ec))
        return {};
    // An installation the installed state names stays one when files of it are missing (the user
    // deleted the program, say): its state and whatever is left of it go.
    for (const std::string& id : stateIdsOf(productId)) {
        const std::optional<ProductInstalledState> state = readInstalledState(configDir, id, dir);
        if (state && !state->productDir.empty() && isSamePath(state->productDir, dir))
            return {};
    }
    // The program and the users database there are another product's, by its installed state:
    // its names are this product's too, and would go with an uninstall of a product never
    // installed there.
    if (!otherProductInstalledIn(configDir, productId, dir).empty())
        return kAnotherProductThere;
    if (holdsProductInstall(dir))
        return {};
    // Told as if every file without a record of ours were the product's: a folder of files with
    // neither the program nor the users database is no installation, while one that holds only
    // what an uninstall keeps (a home, another user's entries) has nothing left to remove.
    const std::optional<ForeignEntryRules> rules = rulesOf(configDir, productId, dir, true);
    if (!rules || holdsOnlyForeignEntries(dir, *rules))
        return {};
    return kNoInstallationThere;
}

std::string pathRefusal(const fs::path& folder, const RuntimePaths& paths)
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
    return productDirRefusal(dir, paths);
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
    if (std::string reason = pathRefusal(folder, paths); !reason.empty())
        return reason;
    return contentRefusal(normalFolder(folder), paths.configDir, std::string());
}

bool settleUnfinishedUninstall(const RuntimePaths& paths, const std::string& productId, const fs::path& productDir)
{
    const fs::path dir = normalFolder(productDir);
    const fs::path stateDir = journalStateDir(paths.configDir, productId, dir);
    std::string problem;
    const std::optional<UninstallRecord> record = readJournal(stateDir, problem);
    if (!record) {
        if (!problem.empty())
            logError("Refusing the uninstall record " + journalPath(stateDir).string() + ": " + problem
                     + ". Nothing is changed; it is left for a person to look at.");
        return false;
    }
    // Each folder is settled by a run for it, under its claim.
    if (record->productDirKey != platform::pathKeyText(dir))
        return false;
    logWarn("Finishing the interrupted uninstall of " + dir.string());
    std::vector<std::string> all = stateIdsOf(productId);
    for (const std::string& id : record->stateIds) {
        if (std::find(all.begin(), all.end(), id) == all.end())
            all.push_back(id);
    }
    return finishUninstall(paths, productId, dir, all, record->stateIds, true);
}

UpdateResult runUninstallProduct(const RuntimePaths& paths, const UpdateOptions& options)
{
    UpdateResult result;
    const std::string& productId = options.productId;
    if (productId.empty()) {
        logError("Uninstall requires --uninstall-product <id>.");
        return result;
    }
    const std::vector<std::string> stateIds = stateIdsOf(productId);

    fs::path dir;
    if (!options.productDir.empty()) {
        dir = fs::path(options.productDir);
    } else {
        // The folder the product's installed state names, where the install put it.
        for (const std::string& id : stateIds) {
            const auto state = readInstalledState(paths.configDir, id);
            if (dir.empty() && state && !state->productDir.empty())
                dir = fs::path(state->productDir);
        }
        if (!dir.empty()) {
            logInfo("Product folder from the installed state: " + dir.string());
        } else if (const auto name = defaultProductFolderName(productId)) {
            dir = paths.installRoot / *name;
        } else {
            // Another product's default folder is never the right one to delete.
            logError("Product " + productId + " has no default folder; --product-dir is required.");
            return result;
        }
    }

    DownloadJobState job;
    job.product = productId;
    const auto writeJob = [&](JobStatus status, const std::string& message) {
        job.status = status;
        job.message = message;
        writeProductJob(paths.configDir, productId, job, dir);
    };
    const auto refuse = [&](const std::string& reason) {
        if (reason == kAnotherProductThere) {
            logError("No installation of " + productId + " in " + dir.string()
                     + ": the folder holds the installation of product "
                     + otherProductInstalledIn(paths.configDir, productId, dir) + "; nothing is removed.");
            writeJob(JobStatus::Failed, "The folder holds another product's installation; nothing was removed.");
            result.exitCode = 8;
            return result;
        }
        if (reason == kNoInstallationThere) {
            // Nothing unsafe about the folder: what it holds is not the product's (an earlier
            // uninstall kept it), so there is nothing to remove.
            logError("No installation of " + productId + " in " + dir.string() + ": nothing is removed.");
            writeJob(JobStatus::Failed, "The product is not installed in this folder; nothing was removed.");
            result.exitCode = 8;
            return result;
        }
        logError("Refusing to uninstall unsafe path: " + dir.string());
        logError("Reason: " + reason);
        writeJob(JobStatus::Failed, "Refused to uninstall a protected path.");
        result.exitCode = 8;
        return result;
    };

    if (const std::string reason = pathRefusal(dir, paths); !reason.empty()) {
        job.productDir = dir.string();
        return refuse(reason);
    }
    dir = normalFolder(dir);
    job.productDir = dir.string();
    // An uninstall of this folder that a run stopped half-way (a record that cannot be read counts:
    // it is left for a person, and nothing is removed while it stands).
    const auto uninstallPending = [&] {
        const fs::path stateDir = journalStateDir(paths.configDir, productId, dir);
        std::string problem;
        const std::optional<UninstallRecord> record = readJournal(stateDir, problem);
        return record ? record->productDirKey == platform::pathKeyText(dir) : !problem.empty();
    };
    // A folder that holds nothing to uninstall is refused before anything is taken or written for
    // it; one that an uninstall stopped half-way left is finished below.
    if (!uninstallPending()) {
        if (const std::string reason = contentRefusal(dir, paths.configDir, productId); !reason.empty())
            return refuse(reason);
    }

    // One run per product folder: an uninstall under way during an update would leave that update
    // committing its release over nothing.
    std::optional<platform::FileLock> taken;
    try {
        taken.emplace(claimProductFolder(paths.configDir, productId, dir));
    } catch (const platform::OwnFileRefused& refused) {
        logOwnFileRefusal(refused);
        writeJob(JobStatus::Failed, "Cannot claim the product folder; nothing was changed.");
        result.exitCode = 8;
        return result;
    }
    const platform::FileLock& claim = *taken;
    if (claim.busy()) {
        logError("Uninstall refused: another updater run is working on " + dir.string());
        writeJob(JobStatus::Failed, "Another updater run is working on this product folder.");
        result.exitCode = 12;
        return result;
    }
    // What a run that died for this folder left is settled first; an uninstall it finishes is this
    // one's too.
    const bool pending = uninstallPending();
    settleUnfinishedRuns(paths, productId, dir);
    if (pending && uninstallPending()) {
        logError("Failed to delete product directory: " + dir.string());
        writeJob(JobStatus::Failed, "Failed to delete product files.");
        result.exitCode = 8;
        return result;
    }
    if (pending) {
        job.version.clear();
        writeJob(JobStatus::Completed, "Product uninstalled.");
        result.installed = true;
        result.exitCode = 0;
        return result;
    }
    if (const std::string reason = contentRefusal(dir, paths.configDir, productId); !reason.empty())
        return refuse(reason);

    const fs::path productExe = dir / kProductExeName;
    if (isProcessRunningAt(productExe)) {
        logError("Cannot uninstall while vozurevozev.exe is running: " + productExe.string());
        writeJob(JobStatus::Failed, "Cannot uninstall while the application is running.");
        result.exitCode = 7;
        return result;
    }

    writeJob(JobStatus::Uninstalling, "Uninstalling product.");
    logInfo("Uninstalling product " + productId + " from " + dir.string());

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
    // Nothing changes before what keeps the user's entries is known to be readable, and before the
    // uninstall is recorded.
    const fs::path stateDir = journalStateDir(paths.configDir, productId, dir);
    if (!rulesOf(paths.configDir, productId, dir)) {
        logError("Cannot read the lists that tell the product's files from the others in " + stateDir.string());
        writeJob(JobStatus::Failed, "Cannot tell the product's files from the others in the folder.");
        result.exitCode = 8;
        return result;
    }
    if (platform::entryExists(dir) && !writeJournal(stateDir, dir, owned)) {
        writeJob(JobStatus::Failed, "Failed to delete product files.");
        result.exitCode = 8;
        return result;
    }
    if (!finishUninstall(paths, productId, dir, stateIds, owned, false)) {
        logError("Failed to delete product directory: " + dir.string());
        writeJob(JobStatus::Failed, "Failed to delete product files.");
        result.exitCode = 8;
        return result;
    }

    job.version.clear();
    writeJob(JobStatus::Completed, "Product uninstalled.");
    result.installed = true;
    result.exitCode = 0;
    return result;
}

} // namespace updater
