#pragma once
// The claim of a product folder: an exclusive lock on a file beside the folder's job file, held by
// every run that changes the folder or its state (install, update, rollback, uninstall) for as
// long as it works on it. The kernel drops it when the holder dies, so a claim is never stale.
//
// One folder has one claim whatever letter case a run names the product in ("HUMAN" and "human"
// are one product): the lock is named after the lower-case id. A lock file that cannot serve as
// one (a link, a FIFO, a folder, anything that cannot be opened and locked) ends the run before it
// changes anything, as does a claim file of the product's state folder ("installation") that the
// updater did not write: both are checked when the claim is taken, at the start of the run.
#include "platform/file_lock.h"

#include <filesystem>
#include <string>

namespace updater {

// The lock file of the claim of `productDir` for the product.
std::filesystem::path productFolderClaimPath(const std::filesystem::path& configDir, const std::string& productId,
                                             const std::filesystem::path& productDir);

// Takes the claim once, without waiting: busy() tells that another run holds it. Throws
// platform::OwnFileRefused when the lock file cannot be used or the product's claim file is not one
// the updater wrote; nothing may be changed then.
platform::FileLock claimProductFolder(const std::filesystem::path& configDir, const std::string& productId,
                                      const std::filesystem::path& productDir);

} // namespace updater
