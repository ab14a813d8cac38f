#pragma once
// Installation of an extracted product release into a product folder, as one transaction:
// preserved user data is backed up and never overwritten or deleted; every file the installation
// replaces or deletes is first copied into a transaction backup, so that a failure midway puts the
// folder back as it was; the release's delete list is screened; a runtime migration wipes every
// file that is not preserved; and with a rollback bundle the backup and the list of added files are
// kept for a later rollback.
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <sys/types.h>
#include <vector>

namespace updater {

inline constexpr const char* kProductExeName = "vozurevozev.exe";

struct ProductInstallOptions {
    std::vector<std::filesystem::path> deleteList; // relative to the product folder, in order
    std::vector<std::string> preserveList;         // the release's own preserve patterns
    bool runtimeMigrationWipe = false;             // also remove every file that is not preserved
    bool keepAllResources = false;                 // the wipe and the folder clean-up keep resources/
    // Relative names (generic form) of files that neither the delete list nor the wipe removes:
    // what the folder held before the product's first install stays the user's.
    std::set<std::string> keepFiles;
    // When set, the only files the wipe may remove (the product's own, as its installs recorded
    // them): a file the user added after the install stays.
    std::optional<std::set<std::string>> wipeOnlyFiles;
    std::filesystem::path rollbackBundleDir;       // empty: no rollback bundle
    bool movePackageFiles = false;                 // the package folder is the caller's own staging
                                                   // folder: its files are moved in, not copied
    // Called once the transaction backup is complete and before the first change to the product
    // folder, with the backup folder and the files the installation will add; false stops the
    // installation with nothing changed. A caller that changes a folder in place records there
    // how to undo a run that dies half-way.
    std::function<bool(const std::filesystem::path& txnDir, const std::vector<std::filesystem::path>& added)>
        beforeChanges;
    // Called before the first change to the product folder with every file the installation puts
    // there; false stops the installation with nothing changed.
    std::function<bool(const std::vector<std::filesystem::path>& installed)> beforeInstallingFiles;
};

// Installs the release extracted at `packageRoot` into `productDir` (created when missing), keeping
// its data and transaction backups under `backupRoot`. The package's product folder is
// <packageRoot>/<packageFolderName> when that holds vozurevozev.exe, else the package root when it
// does, else its first subfolder (by name) that does, else the package root.
//
// A folder that holds no installation yet (neither vozurevozev.exe nor resources/db/users.db) may
// hold the user's own files: then nothing is deleted, neither by the delete list nor by a wipe.
//
// True when every file was installed. False when a backup failed (the product folder is
// unchanged) or a delete or copy failed (the product folder has been put back as it was: files,
// their modes and folders).
bool installProductPackage(const std::filesystem::path& packageRoot, const std::filesystem::path& productDir,
                           const std::string& packageFolderName, const std::filesystem::path& backupRoot,
                           const ProductInstallOptions& options);

// The folders of a product folder before an installation, with their permission bits.
using FolderSnapshot = std::map<std::filesystem::path, mode_t>;

// Undoes a failed installation: copies the transaction backup back, removes the files of
// `installList` that had no backup (they were new), and, given the folders as they were before,
// removes the folders the installation created and re-creates those it removed. The transaction
// backup is left in place.
void rollbackProductInstall(const std::filesystem::path& txnDir, const std::filesystem::path& productDir,
                            const std::vector<std::filesystem::path>& installList,
                            const FolderSnapshot* foldersBefore = nullptr);

} // namespace updater
