#pragma once
// The copies that let a product installation be undone: the data backup of the preserved files
// (data-<stamp>, the two newest kept), the transaction backup of the files an installation replaces
// or deletes (txn-<stamp>, or the files/ folder of a rollback bundle), the bundle's added-file
// list (added.txt) and the application of a rollback bundle.
//
// Nothing here follows a link out of the product folder: walks report links without entering
// them, and a file is read from or written to the product folder only when its place lies inside
// that folder.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace updater {

inline constexpr const char* kAddedListFileName = "added.txt";
inline constexpr const char* kBundleFilesDirName = "files";

// Copies the preserved files of `productDir` into <backupRoot>/data-<stamp>/ and prunes the data
// backups to the two newest. True when the product folder is missing (nothing to keep).
bool backupProductData(const std::filesystem::path& productDir, const std::filesystem::path& backupRoot,
                       const std::vector<std::string>& patterns, bool keepAllResources);

// Removes the oldest data-* folders of `backupRoot` until `keep` remain; nothing else is touched.
void pruneDataBackups(const std::filesystem::path& backupRoot, int keep);

// Copies the product files at `relPaths` (skipping preserved ones and those that are not files)
// into a fresh `txnDir`. On failure `txnDir` is removed. With `linkFiles` the backup is a hard link
// to each file where one can be made: only for a caller that then replaces those files by a rename
// or deletes them, never writes one in place.
bool createTxnBackup(const std::filesystem::path& productDir, const std::filesystem::path& txnDir,
                     const std::vector<std::filesystem::path>& relPaths, bool keepAllResources,
                     bool linkFiles = false);
// The same for the paths of `relPaths` followed by those of `moreRelPaths`, without joining the
// two lists (a package lists tens of thousands of files).
bool createTxnBackup(const std::filesystem::path& productDir, const std::filesystem::path& txnDir,
                     const std::vector<std::filesystem::path>& relPaths,
                     const std::vector<std::filesystem::path>& moreRelPaths, bool keepAllResources, bool linkFiles);

// Copies every file of `txnDir` back into `productDir`; stops at the first failure.
bool restoreTxnBackup(const std::filesystem::path& txnDir, const std::filesystem::path& productDir);

// Writes <bundleDir>/added.txt: one path per line, "/" separators, UTF-8, line feeds.
bool writeAddedList(const std::filesystem::path& bundleDir, const std::vector<std::filesystem::path>& relPaths);
// The same for the paths of `relPaths` that `listed` accepts, without copying them.
bool writeAddedList(const std::filesystem::path& bundleDir, const std::vector<std::filesystem::path>& relPaths,
                    const std::function<bool(const std::filesystem::path&)>& listed);

// Restores <bundleDir>/files into `productDir` and removes the product files that added.txt names
// (lines that are empty, absolute or hold ".." are skipped; preserved user data files stay). False when the bundle is missing or a
// step failed; the other lines are still processed.
bool applyRollback(const std::filesystem::path& bundleDir, const std::filesystem::path& productDir);

} // namespace updater
