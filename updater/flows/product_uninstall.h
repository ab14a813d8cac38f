#pragma once
// --uninstall-product: removes one product installation, the updater's staging leftovers of that
// product's jobs and the installation's state. The launcher follows the product job file of that
// product and folder to the end.
//
// Only the product's own entries go (foreign_entries.h): a folder that holds nothing else is moved
// aside in one step and removed; one that holds something else (a home, another user's entry, a
// mount point, files that were there before the install) is emptied of the product around it and
// kept. The run holds the folder's claim, like every run that changes it, and records the
// uninstall ("uninstall.journal" in the installation's state folder) before its first change: a run
// stopped half-way is finished by the next run of any kind for the folder.
#include "updater/app/update_options.h"
#include "updater/manifest/runtime_paths.h"

#include <filesystem>
#include <optional>
#include <string>

namespace updater {

// The key under which two paths name the same place: the folder's canonical absolute path (case
// kept), the same key the launcher uses for product folders.
std::string pathKey(const std::filesystem::path& path);
bool isSamePath(const std::filesystem::path& a, const std::filesystem::path& b);

// The folder a product is installed into under the install root when no --product-dir is given:
// "human"/"humans", "dog"/"dogs", "horse"/"horses" in any letter case. Empty for any other id.
std::optional<std::string> defaultProductFolderName(const std::string& productId);

// Why the folder may not be removed by an uninstall; empty when it may. Refused: a folder that is
// not a safe product folder (relative, "..", control characters, a symbolic link), a file system
// root, the install root, the launcher or config folder, the updater, an ancestor of the install
// root (a folder whose key text begins the install root's), "/", the home folder or a system
// folder, something that is not a folder, and a non-empty folder that holds no product install.
std::string uninstallRefusal(const std::filesystem::path& folder, const RuntimePaths& paths);

// Finishes an uninstall of `productDir` that a run stopped half-way (its record names that
// folder): the rest of the product's entries, its state and leftovers go. The caller holds the
// folder's claim and has checked the folder with the product folder rule. True when it finished
// one.
bool settleUnfinishedUninstall(const RuntimePaths& paths, const std::string& productId,
                               const std::filesystem::path& productDir);

UpdateResult runUninstallProduct(const RuntimePaths& paths, const UpdateOptions& options);

} // namespace updater
