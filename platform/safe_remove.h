#pragma once
// Recursive delete and copy that stay inside the folder they are given.
//
// Installations, backups and uninstalls remove and copy whole trees whose paths are built from
// configuration, command lines and server documents. A wrong path must never take the user's home
// folder or the system with it, and a symbolic link inside a tree must never lead a delete or a
// write somewhere else. So:
//  - links are never followed: a link is removed or copied as a link, what it points to is left
//    alone, and no file is written through a link that sits where a file or folder goes;
//  - "/", the home folder, the system folders, the folder of the running program and every folder
//    registered with guardFolder are refused as a whole, and so is every ancestor of those last two;
//  - a delete given a container folder only removes something strictly inside that folder;
//  - what is mounted inside a tree (another file system, a bind mount of a folder or a file of
//    any disk) is not the tree's: no removal reaches below a mount point.
#include <cstddef>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace platform {

// removeTree and copyTree go this many levels below the folder they are given and no deeper: a
// tree nested deeper is refused (nothing below that depth is touched), so that a folder nested
// thousands of levels costs no more than one this deep. The updater's own trees (releases, their
// backups) lie far less deep.
inline constexpr std::size_t kTreeMaxDepth = 128;

// Registers a folder (the install root, say): neither it nor any of its ancestors can be removed or
// overwritten as a whole by removeTree or copyTree. The folder of the running program is guarded
// from the start.
void guardFolder(const std::filesystem::path& folder);

// True when the folder (taken canonically) is "/", a home folder (this process's, or any the
// password database names), a system folder, a guarded folder or an ancestor of one; compared by
// path and, for a folder that exists, by device and inode (a bind mount of one is refused too).
bool isGuardedFolder(const std::filesystem::path& folder);

// The folders isGuardedFolder names (home and system folders, guarded folders) that lie strictly
// below `folder`, canonical: what a removal inside `folder` must leave standing. Empty when the
// folder cannot be resolved.
std::vector<std::filesystem::path> guardedFoldersInside(const std::filesystem::path& folder);

// True when `path` lies strictly below `folder`. The folder and the path's existing ancestors are
// resolved (links followed); the path's last element is taken as it is, so a link inside the
// folder counts as inside even when it points elsewhere. A path below a mount point that lies
// inside the folder is not inside it (what is mounted there is not the folder's). The path need
// not exist yet; the folder must. False when either cannot be resolved.
bool isStrictlyInside(const std::filesystem::path& path, const std::filesystem::path& folder);

// isStrictlyInside for many paths below one folder, as one operation asks it for every file it
// places: the folder is resolved once, and each folder below it the first time a path in it is
// asked about. Valid while no folder below is replaced (folders may be created meanwhile: a missing
// folder is judged by its nearest existing ancestor either way).
class FolderInterior {
public:
    explicit FolderInterior(const std::filesystem::path& folder);
    // isStrictlyInside(folder / relative, folder).
    bool contains(const std::filesystem::path& relative);

private:
    std::filesystem::path folder_;
    std::filesystem::path base_; // the folder resolved; empty when it cannot be
    std::map<std::filesystem::path, bool> parents_;
};

// Removes `target` with everything below it; true when nothing is left at the path (also when
// there was nothing). A link at the target or below it is removed as a link. Refused (false, with
// the reason in `error`): a guarded folder, and with a non-empty `container` a target that is not
// strictly inside it, a target that is itself a mount point, and a mount point of any kind below
// the target (what is mounted there is not the tree's to remove; nothing below it is touched).
// Stops at the first entry that cannot be removed.
bool removeTree(const std::filesystem::path& target, const std::filesystem::path& container = {},
                std::string* error = nullptr);

// removeTree for a tree that may hold mount points: each mount point (the target too, when it is
// one) stays with what it holds, as do the folders on the way to it; everything else goes. The
// mount points left are added to `kept`. True when nothing else is left.
bool removeTreeKeepingMounts(const std::filesystem::path& target, const std::filesystem::path& container,
                             std::vector<std::filesystem::path>* kept, std::string* error = nullptr);

// Copies `source` over `destination` without following links: `source` must be a file (anything
// else, a FIFO included, fails the copy at once, without waiting); a file
// already at `destination` (or a link there) is replaced in one rename, so a reader never sees a
// half-written file and a failed copy leaves the old one. The new file gets the source's
// permission bits. The parent of `destination` must exist.
bool copyFile(const std::filesystem::path& source, const std::filesystem::path& destination,
              std::string* error = nullptr);

// Copies every folder, file and link below `source` into `destination` (created when missing),
// in name order, replacing files that are already there. Links are copied as links; devices,
// FIFOs and sockets are skipped. Refused: a guarded source or destination, and a destination
// inside the source. A link or file where a folder must go fails the copy. Stops at the first
// failure (what was copied stays).
bool copyTree(const std::filesystem::path& source, const std::filesystem::path& destination,
              std::string* error = nullptr);

// The names in the open folder `dirFd`, sorted, without "." and ".."; the folder's descriptor is
// left as it was (its own reading position included). False, with errno, when it cannot be read.
bool listFolderNames(int dirFd, std::vector<std::string>& names);

} // namespace platform
