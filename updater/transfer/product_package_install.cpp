/*
 * Runs an installation in a fixed order: plan, back up, delete, clear emptied folders, put the
 * package files in place, then keep or drop the backup. The install list and the delete plan are
 * both settled before the transaction backup, because that backup saves only what they name. From
 * the first deletion on, a failure goes through rollbackProductInstall, while earlier exits at
 * most remove a product folder this run created. A path of the install list that has no copy in
 * the backup folder counts as new, both for undoing a failed run and for the rollback bundle's
 * list.
 */
#include "updater/transfer/product_package_install.h"

#include "platform/safe_remove.h"
#include "updater/app/log.h"
#include "updater/manifest/safe_relative_path.h"
#include "updater/transfer/file_utilities.h"
#include "updater/transfer/package_filters.h"
#include "updater/transfer/preserve_rules.h"
#include "updater/transfer/product_backups.h"

#include <algorithm>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix_file.h"

namespace fs = std::filesystem;

namespace updater {

namespace {

using platform::entryExists;
using platform::isRegularFileNoFollow;



bool holdsInstallation(const fs::path& productDir)
{
    // Either file is enough: a folder with the user database but no program still counts as an
    // installation.
    return entryExists(productDir / kProductExeName) || entryExists(productDir / "resources" / "db" / "users.db");
}

fs::path chooseSourceRoot(const fs::path& packageRoot, const std::string& packageFolderName)
{
    if (!packageFolderName.empty()) {
        const fs::path named = packageRoot / packageFolderName;
        // The name must not lead out of the package: one like "../other" is passed over even if
        // the program is there.
        if (entryExists(named / kProductExeName) && platform::isStrictlyInside(named, packageRoot))
            return named;
    }
    if (entryExists(packageRoot / kProductExeName))
        return packageRoot;
    std::vector<TreeEntry> entries;
    walkTree(packageRoot, entries);
    for (const TreeEntry& e : entries) {
        // One path component means a direct subfolder: "app" is tried, "app/bin" is not.
        if (e.type == TreeEntryType::Folder && std::distance(e.relativePath.begin(), e.relativePath.end()) == 1 &&
            entryExists(packageRoot / e.relativePath / kProductExeName))
            return packageRoot / e.relativePath;
    }
    return packageRoot;
}

// Expects a normalized path: "a/../b" has already become "b" and passes, while "../b" keeps its
// dots and is refused.
bool isUnsafeRelative(const fs::path& normal)
{
    const std::string text = normal.string();
    if (text.empty() || text == ".")
        return true;
    // A leading backslash and a drive letter are ordinary characters in a POSIX path, so the root
    // checks alone would let them through.
    if (normal.has_root_directory() || normal.has_root_name() || text[0] == '\\')
        return true;
    if (text.size() >= 2 && text[1] == ':')
        return true; // a drive letter
    // Looks for two dots anywhere, not just as a component, so "notes..txt" is refused as well and
    // such a file is left in place.
    return text.find("..") != std::string::npos;
}

FolderSnapshot snapshotFolders(const fs::path& productDir)
{
    FolderSnapshot folders;
    std::vector<TreeEntry> entries;
    walkFolders(productDir, entries);
    for (const TreeEntry& e : entries) {
        struct stat st {};
        // The mask keeps the permission, set-id and sticky bits and drops the file type.
        if (e.type == TreeEntryType::Folder && ::lstat((productDir / e.relativePath).c_str(), &st) == 0)
            folders.emplace(e.relativePath, st.st_mode & 07777);
    }
    return folders;
}

std::size_t depth(const fs::path& path)
{
    return static_cast<std::size_t>(std::distance(path.begin(), path.end()));
}

// Folders below the product folder, deepest first (so that emptied parents follow their children).
std::vector<fs::path> foldersDeepestFirst(const fs::path& productDir)
{
    std::vector<TreeEntry> entries;
    walkFolders(productDir, entries);
    std::vector<fs::path> folders;
    for (const TreeEntry& e : entries) {
        if (e.type == TreeEntryType::Folder)
            folders.push_back(e.relativePath);
    }
    std::stable_sort(folders.begin(), folders.end(),
                     [](const fs::path& a, const fs::path& b) { return depth(a) > depth(b); });
    return folders;
}

} // namespace

void rollbackProductInstall(const fs::path& txnDir, const fs::path& productDir, const std::vector<fs::path>& installList,
                            const FolderSnapshot* foldersBefore)
{
    if (foldersBefore) {
        // Folders that the clean-up removed come back first, with their modes, so the restored
        // files land in them as before.
        for (const auto& [rel, mode] : *foldersBefore) {
            // The map sorts a parent before its children, so "a" is re-created and given its mode
            // before "a/b". The other way round, create_directories would make "a" on the way, and
            // its own turn would find it there and skip the chmod.
            std::error_code ec;
            if (!entryExists(productDir / rel) && fs::create_directories(productDir / rel, ec))
                ::chmod((productDir / rel).c_str(), mode);
        }
    }
    std::error_code ec;
    if (fs::is_directory(txnDir, ec))
        restoreTxnBackup(txnDir, productDir);
    // Entries the failed run never reached are simply not there and are passed over. The backup
    // must still be complete here, since a lost copy would make an old file look new.
    for (const fs::path& rel : installList) {
        const fs::path target = productDir / rel;
        if (!entryExists(txnDir / rel) && isRegularFileNoFollow(target) && platform::isStrictlyInside(target, productDir))
            ::unlink(target.c_str());
    }
    if (foldersBefore) {
        // Comes after the unlinking above, as rmdir needs the new folders to be empty.
        for (const fs::path& rel : foldersDeepestFirst(productDir)) {
            if (!foldersBefore->count(rel))
                ::rmdir((productDir / rel).c_str()); // only an empty folder goes
        }
    }
}

bool installProductPackage(const fs::path& packageRoot, const fs::path& productDir, const std::string& packageFolderName,
                           const fs::path& backupRoot, const ProductInstallOptions& options)
{
    std::error_code ec;
    fs::create_directories(backupRoot, ec);

    const fs::path sourceRoot = chooseSourceRoot(packageRoot, packageFolderName);

    // Remembered before the folder is made, because only a folder created by this call may be
    // removed on failure.
    const bool productDirExisted = entryExists(productDir);
    if (!productDirExisted)
        fs::create_directories(productDir, ec);
    // Nothing can be installed without the folder: a run that went on would skip every file and
    // report an installation that is not there.
    struct stat dirStatus {};
    if (::lstat(productDir.c_str(), &dirStatus) != 0 || !S_ISDIR(dirStatus.st_mode)) {
        logError("Cannot create the product folder " + productDir.string()
                 + (ec ? ": " + ec.message() : std::string(": something else is there")));
        return false;
    }
    const bool installed = holdsInstallation(productDir);
    // Taken before any change inside the folder: a folder created earlier than the snapshot would
    // pass for an old one and survive a rollback.
    const FolderSnapshot foldersBefore = snapshotFolders(productDir);
    // Undoes the creation of a product folder that this call made, when it stays empty.
    auto dropNewProductDir = [&] {
        if (!productDirExisted)
            ::rmdir(productDir.c_str());
    };

    if (!backupProductData(productDir, backupRoot, options.preserveList, false)) {
        logError("Product data backup failed.");
        dropNewProductDir();
        return false;
    }

    // The files of the package, in name order.
    std::vector<TreeEntry> packageEntries;
    if (!walkTree(sourceRoot, packageEntries)) {
        logError("Cannot read the extracted package: " + sourceRoot.string());
        dropNewProductDir();
        return false;
    }
    // The paths are moved out of the walk, whose list then goes: a package lists tens of
    // thousands of files, and each path is several allocations.
    std::vector<fs::path> installList;
    for (TreeEntry& e : packageEntries) {
        // Folders are not listed, since placing a file creates its parents; an empty package
        // folder is therefore not installed.
        if (e.type == TreeEntryType::Folder)
            continue;
        if (e.type != TreeEntryType::File) {
            logWarn("Skipping link or special file in package: " + escapeForLog(genericSlashes(e.relativePath)));
            continue;
        }
        if (isDevelopmentArtifact(e.relativePath))
            continue;
        // A preserved path is installed only where nothing stands yet. Such a seeded file has no
        // backup copy, so a failed run removes it again.
        if (isPreservedPath(e.relativePath, options.preserveList, false)) {
            if (entryExists(productDir / e.relativePath)) {
                logInfo("Skipping protected/preserve file in package (already present): " +
                        escapeForLog(genericSlashes(e.relativePath)));
                continue;
            }
            logInfo("Seeding missing preserve file from package: " + escapeForLog(genericSlashes(e.relativePath)));
        }
        installList.push_back(std::move(e.relativePath));
    }
    // Swapping with an empty temporary frees the memory, which clear() need not do.
    std::vector<TreeEntry>().swap(packageEntries);

    std::vector<fs::path> deletePlan;
    for (const fs::path& entry : options.deleteList) {
        // Normalized first so that the checks below see the real target:
        // "bin/../resources/db/users.db" is judged as "resources/db/users.db".
        const fs::path normal = entry.lexically_normal();
        if (isUnsafeRelative(normal)) {
            logWarn("Ignoring unsafe delete path: " + entry.string());
            continue;
        }
        if (isPreservedPath(normal, options.preserveList, false)) {
            logWarn("Refusing to delete preserve path: " + genericSlashes(normal));
            continue;
        }
        if (options.keepFiles.count(normal.generic_string()))
            continue;
        deletePlan.push_back(normal);
    }

    bool wipe = options.runtimeMigrationWipe;
    if (!installed && (wipe || !deletePlan.empty())) {
        // A folder without an installation may be one the user keeps other files in.
        logInfo("Product folder holds no installation yet; nothing is deleted: " + productDir.string());
        deletePlan.clear();
        wipe = false;
    }
    if (wipe && entryExists(productDir)) {
        logInfo("Runtime migration wipe: removing files outside preserve (entire resources/ kept).");
        std::vector<TreeEntry> productEntries;
        // A partial listing stops the run; no product file has been touched yet, so no rollback is
        // needed.
        if (!walkTree(productDir, productEntries)) {
            logError("Runtime migration wipe failed: cannot read all of " + productDir.string());
            dropNewProductDir();
            return false;
        }
        for (const TreeEntry& e : productEntries) {
            // A file is queued only if it passes every test. With wipeOnlyFiles set, an unrecorded
            // "notes.txt" stays, but the program file may go even when the record lacks it, unless
            // it is preserved or in keepFiles.
            if (e.type != TreeEntryType::File || isUnsafeRelative(e.relativePath) ||
                isPreservedPath(e.relativePath, options.preserveList, options.keepAllResources)
                || options.keepFiles.count(e.relativePath.generic_string())
                || (options.wipeOnlyFiles && !options.wipeOnlyFiles->count(e.relativePath.generic_string())
                    && e.relativePath != kProductExeName))
                continue;
            deletePlan.push_back(e.relativePath);
        }
        // The delete list and the wipe can name the same file. unique() drops only adjacent
        // duplicates, so the sort has to come first.
        std::sort(deletePlan.begin(), deletePlan.end());
        deletePlan.erase(std::unique(deletePlan.begin(), deletePlan.end()), deletePlan.end());
        logInfo("Runtime migration wipe queued deletes: " + std::to_string(deletePlan.size()));
    }

    fs::path txnDir;
    if (!options.rollbackBundleDir.empty()) {
        txnDir = options.rollbackBundleDir / kBundleFilesDirName;
        // An old bundle must go before the new backup is made: a stale copy under its files folder
        // would make a newly added file look like a replaced one.
        removeTree(options.rollbackBundleDir);
        fs::create_directories(options.rollbackBundleDir, ec);
    } else {
        txnDir = backupRoot / ("txn-" + backupTimestamp());
    }
    // Each file saved here is then replaced by a rename or deleted, never written in place, so
    // the backup may share it instead of copying it.
    if (!createTxnBackup(productDir, txnDir, installList, deletePlan, false, true)) {
        logError("Product txn backup failed.");
        dropNewProductDir();
        return false;
    }

    // Only for failures after the first change. The rollback runs first, because a product folder
    // made by this run can be removed only once it is empty again.
    auto failAndRollBack = [&] {
        rollbackProductInstall(txnDir, productDir, installList, &foldersBefore);
        dropNewProductDir();
        return false;
    };
    if (options.beforeInstallingFiles && !options.beforeInstallingFiles(installList)) {
        dropNewProductDir();
        return false;
    }
    if (options.beforeChanges) {
        std::vector<fs::path> added;
        for (const fs::path& rel : installList) {
            // With "a.dll" and "b.dll" in the package and only "a.dll" in the product folder, the
            // backup holds "a.dll" and the added list is "b.dll".
            if (!entryExists(txnDir / rel))
                added.push_back(rel);
        }
        if (!options.beforeChanges(txnDir, added)) {
            dropNewProductDir();
            return false;
        }
    }

    // The product folder is resolved once for all the files below.
    platform::FolderInterior interior(productDir);
    for (const fs::path& rel : deletePlan) {
        const fs::path target = productDir / rel;
        struct stat st {};
        // Already absent, for instance because the delete list names it twice; that is no failure.
        if (::lstat(target.c_str(), &st) != 0)
            continue;
        // lstat describes the entry itself, so a link is left alone rather than followed.
        if (!S_ISREG(st.st_mode)) {
            logWarn("Skipping non-file delete path: " + target.string());
            continue;
        }
        if (!interior.contains(rel)) {
            logWarn("Skipping delete path outside the product folder: " + target.string());
            continue;
        }
        if (::unlink(target.c_str()) != 0) {
            logError("Failed to delete product file: " + target.string());
            return failAndRollBack();
        }
        logInfo("Deleted product file: " + target.string());
    }

    if (!deletePlan.empty() && entryExists(productDir)) {
        // Folders that were empty before the run go too; if a later step fails, the snapshot
        // brings them back.
        for (const fs::path& rel : foldersDeepestFirst(productDir)) {
            const std::string text = genericSlashes(rel);
            // rfind at position 0 is a prefix test: "resources/db" is kept, "resources2" is not.
            if (options.keepAllResources && (text == "resources" || text.rfind("resources/", 0) == 0))
                continue;
            ::rmdir((productDir / rel).c_str()); // only an empty folder goes
        }
    }

    for (const fs::path& rel : installList) {
        const fs::path dst = productDir / rel;
        // The list was made before the callbacks ran, so the check is repeated: a preserved file
        // that has appeared since then is kept.
        if (isPreservedPath(rel, options.preserveList, false) && entryExists(dst)) {
            logInfo("Keeping existing preserve file: " + dst.string());
            continue;
        }
        if (!interior.contains(rel)) {
            // A release that cannot be installed whole is not installed at all.
            logError("Package file would land outside the product folder: " + dst.string());
            return failAndRollBack();
        }
        // Moving uses up the package folder. A rollback does not return files already moved, so
        // another attempt needs them extracted again.
        const bool placed = options.movePackageFiles ? moveFileCreatingParents(sourceRoot / rel, dst)
                                                     : copyFileCreatingParents(sourceRoot / rel, dst);
        if (!placed) {
            logError("Failed to install product file: " + dst.string());
            return failAndRollBack();
        }
    }

    if (!options.rollbackBundleDir.empty()) {
        const auto added = [&](const fs::path& rel) { return !entryExists(txnDir / rel); };
        // Every file is in place by now, so a list that cannot be written does not turn the result
        // into a failure.
        if (!writeAddedList(options.rollbackBundleDir, installList, added))
            logWarn("Could not write rollback added-file list; later rollback will not remove new files.");
        logInfo("Rollback bundle kept: " + options.rollbackBundleDir.string());
    } else {
        removeTree(txnDir, backupRoot);
    }
    logInfo("Product package installed successfully.");
    return true;
}

} // namespace updater
