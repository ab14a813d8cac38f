#pragma once
// --uninstall-product: removes one product installation folder, the updater's staging leftovers of
// that product's jobs and, for a product installed directly under the install root, its installed
// state. The launcher follows the product job file of that product and folder to the end.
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

UpdateResult runUninstallProduct(const RuntimePaths& paths, const UpdateOptions& options);

} // namespace updater
