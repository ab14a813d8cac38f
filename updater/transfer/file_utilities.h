#pragma once
// Small file utilities that the package installations and backups share: relative paths, copies
// with parent folders, tree removal and copy, the backup time stamp and a walk over a folder.
// Trees are removed and copied through platform/safe_remove.h, so links are never followed and
// protected folders are never taken as a whole.
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace updater {

// The path of `path` relative to `root`, both made weakly canonical first (existing leading parts
// resolved, links followed), then related lexically. A path outside the root comes back with
// leading ".." parts. Empty, with `ec` set, when either canonical form fails.
std::filesystem::path relativePathUnder(const std::filesystem::path& path, const std::filesystem::path& root,
                                        std::error_code& ec);

// Creates the parent folders of `dst` (an error there is ignored) and copies `src` over `dst` in
// one rename: a link at `dst` is replaced, not written through, and a failed copy leaves the old
// file. `src` must be a file, not a link.
bool copyFileCreatingParents(const std::filesystem::path& src, const std::filesystem::path& dst);

// As copyFileCreatingParents, but `src` is renamed to `dst` (replacing a link there, not writing
// through it); copied where the rename cannot be made, e.g. across file systems. `src` is gone
// after a rename, so only a file of this run's own folders is moved.
bool moveFileCreatingParents(const std::filesystem::path& src, const std::filesystem::path& dst);

// As copyFileCreatingParents, but `dst` becomes a hard link to `src` where one can be made (a new
// name for the same file, no copy): only for a `src` that is never written in place afterwards,
// only replaced by a rename or removed. `dst` must not exist yet for the link to be made.
bool linkFileCreatingParents(const std::filesystem::path& src, const std::filesystem::path& dst);

// Removes a file, link or folder with everything in it; true when nothing is left at the path.
// With a `container`, only a path strictly inside it is removed. A refusal or failure is logged.
bool removeTree(const std::filesystem::path& path, const std::filesystem::path& container = {});

// Copies every folder and file under `src` into `dst`; false when `src` is not a folder or a copy
// fails (the first failure stops the copy).
bool copyTree(const std::filesystem::path& src, const std::filesystem::path& dst);

// Removes `dst` with everything in it (an error is ignored), creates it again and copies `src`
// into it.
bool replaceDirectoryContents(const std::filesystem::path& src, const std::filesystem::path& dst);

// Local time as "%Y%m%d-%H%M%S"; "unknown" when it cannot be formatted.
std::string backupTimestamp();

enum class TreeEntryType { File, Folder, Link, Other };

struct TreeEntry {
    std::filesystem::path relativePath; // below the walked root, lexical
    TreeEntryType type = TreeEntryType::Other;
};

// Every entry below `root`, depth first, names sorted within each folder, a folder before its
// content. Links are reported, never followed. False when `root` is not a folder or a folder
// below it cannot be listed (the entries found so far are kept).
bool walkTree(const std::filesystem::path& root, std::vector<TreeEntry>& entries);
// The folders of walkTree alone, in the same order: a product folder of tens of thousands of files
// has a few dozen folders.
bool walkFolders(const std::filesystem::path& root, std::vector<TreeEntry>& entries);

// The path's text with every "\" turned into "/".
std::string genericSlashes(const std::filesystem::path& path);

} // namespace updater
