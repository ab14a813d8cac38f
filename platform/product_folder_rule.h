#pragma once
// Which folders may hold a product installation. A product folder is filled by an install,
// replaced by an update or a rollback and deleted by an uninstall, so a folder whose loss would
// hurt (the system, a home folder, the install tree of the launcher and the updater) must never be
// one, whatever way it is named: through a symbolic link, with "." elements or a trailing "/".
// The launcher's install dialog and every product mode of the updater ask this one rule.
#include <filesystem>
#include <string>
#include <vector>

namespace platform {

// The folders of one install tree that no product folder may be, lie in or contain.
struct InstallTreeFolders {
    // The install root: neither it nor a folder above it is a product folder. Folders below it
    // are, except those named as the tree's own (installTreeFolderNames) and the own folders.
    std::filesystem::path installRoot;
    // Further folders of the tree (config, launcher, updater, temporary and backup folders).
    std::vector<std::filesystem::path> ownFolders;
};

// Names of the install root's own folders (compared ignoring ASCII letter case).
const std::vector<std::string>& installTreeFolderNames();
bool isInstallTreeFolderName(const std::string& name);

enum class ProductFolderRefusal {
    None,
    NotAbsolute,       // empty or relative
    NameTooLong,       // an element longer than a file system takes
    SystemOrHome,      // "/", a system folder, a home folder (isGuardedFolder)
    InstallTree,       // the install root or a folder above it
    InstallTreeFolder, // a folder of the install tree, or one inside or above such a folder
    SymbolicLink,      // the folder itself is a symbolic link
    NotAFolder,        // something other than a folder is there
};

// Why `folder` cannot be a product folder; None when it can. The folder is judged where it
// really lies: links on the way and the folder itself resolved, "." and ".." elements taken away.
// A folder that does not exist yet is judged by its nearest existing ancestor.
ProductFolderRefusal productFolderRefusal(const std::filesystem::path& folder, const InstallTreeFolders& tree);

// A short English reason for logs ("a system or home folder", ...); empty for None.
std::string describeProductFolderRefusal(ProductFolderRefusal refusal);

// True when `folder` is a mount point (the root of a mounted file system or of a bind mount).
bool isMountPoint(const std::filesystem::path& folder);

} // namespace platform
