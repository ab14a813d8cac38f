#pragma once
// The product folder every product mode installs into, rolls back or removes. It comes from the
// command line (--product-dir) or from configuration, so it is checked once, here, by every mode.
#include "updater/manifest/runtime_paths.h"

#include <filesystem>
#include <string>

namespace updater {

// True when the folder may be installed into, rolled back or removed: not empty, absolute, no ".."
// anywhere in its normal form (which also refuses a name such as "a..b"; a ".." that the normal
// form takes away, as in "/opt/x/../y", is not refused), no control characters, and not itself a
// symbolic link.
bool isSafeProductDir(const std::filesystem::path& dir);

// The folder as the user meant it: "." elements taken away and no trailing separator, so that
// "/opt/X/" and "/opt/./X" name the folder "/opt/X" (and its siblings lie beside it, not in it),
// and "/opt/Y/../X" names it too.
std::filesystem::path normalProductDir(const std::filesystem::path& dir);

// Why `dir` cannot be the product folder of this run; empty when it can. isSafeProductDir, then
// the folder rule the launcher's install dialog applies too (platform::productFolderRefusal with
// this run's install tree): no system, home or install-tree folder, also through a link, and
// nothing that is not a folder.
std::string productDirRefusal(const std::filesystem::path& dir, const RuntimePaths& paths);

// The other product (an id that is not `productId` in any letter case) whose installed state names
// `dir` as its installation's folder while the folder holds an installation (the program or the
// users database as a file); empty when none does, and when the state of `productId` names `dir`
// too. An install of `productId` there would mix two products in one folder, and an uninstall of
// one would take the other's data with it. A folder deleted or emptied by hand holds nothing of
// the other product, whatever its state still says.
std::string otherProductInstalledIn(const std::filesystem::path& configDir, const std::string& productId,
                                    const std::filesystem::path& dir);

// When another product is installed in `dir` (otherProductInstalledIn): logs why an install of
// `productId` there is refused and answers true. Called before the install changes anything. A
// state of another product that names `dir` without an installation there is left as it is, with a
// warning in the log.
bool refuseOtherProductsFolder(const std::filesystem::path& configDir, const std::string& productId,
                               const std::filesystem::path& dir);

} // namespace updater
