#pragma once
// Small file utilities that the package installations and backups share: relative paths, copies
// with parent folders, tree removal and copy, the backup time stamp and a walk over a folder.
// Trees are removed and copied through platform/safe_remove.h, so links are never followed and
// protected folders are never taken as a whole.
#include <cstddef>
#include <cstdint>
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

// A copy of one of the updater's state files (an installed manifest, say) into a rollback bundle:
// only a regular file is copied (anything else fails at once, without waiting), one larger than
// `maxBytes` is refused, and the holes of a sparse file stay holes, so that the copy costs what
// the file holds, never its claimed size. True when the source does not exist. Written through a
// temporary file and a rename; a failure leaves the target as it was. Logged on failure.
bool copyStateFileIfPresent(const std::filesystem::path& source, const std::filesystem::path& target,
                            std::uint64_t maxBytes);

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

// A walk of a folder enters folders to this depth: a folder this many levels down is listed but
// not entered, and what it holds is left as it is (no release goes that deep: a deeper folder in a
// product folder is the user's), so that a folder nested thousands of levels costs no more than
// one this deep.
inline constexpr std::size_t kTreeWalkMaxDepth = 64;
// A walk that meets more entries than this stops and fails: nothing is decided on a part.
inline constexpr std::size_t kTreeWalkMaxEntries = 1000000;

struct TreeWalkBounds {
    std::size_t maxDepth = kTreeWalkMaxDepth;
    std::size_t maxEntries = kTreeWalkMaxEntries;
};

// Every entry below `root`, depth first, names sorted within each folder, a folder before its
// content. Links are reported, never followed. Folders at `bounds.maxDepth` levels are reported
// and not entered (logged once). False when `root` is not a folder, a folder below it cannot be
// listed, or more than `bounds.maxEntries` entries are met (the entries found so far are kept).
bool walkTree(const std::filesystem::path& root, std::vector<TreeEntry>& entries, const TreeWalkBounds& bounds = {});
// The folders of walkTree alone, in the same order: a product folder of tens of thousands of files
// has a few dozen folders.
bool walkFolders(const std::filesystem::path& root, std::vector<TreeEntry>& entries,
                 const TreeWalkBounds& bounds = {});

// The path's text with every "\" turned into "/".
std::string genericSlashes(const std::filesystem::path& path);

} // namespace updater
