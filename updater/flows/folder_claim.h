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
#include <stdexcept>
#include <string>

namespace updater {

// The folder the claim's lock file goes in (the shared config folder) cannot be written: nothing
// stands in the lock file's place, it just cannot be made there (a read-only folder, another
// user's, a file where a folder of its path should be). Nothing may be changed then, but a run
// that changes nothing (a check) may go on without the claim.
class ConfigFolderNotWritable : public std::runtime_error {
public:
    ConfigFolderNotWritable(const std::filesystem::path& folder, const std::string& reason);
    const std::filesystem::path& folder() const { return folder_; }
    const std::string& reason() const { return reason_; }

private:
    std::filesystem::path folder_;
    std::string reason_;
};

// The log line for it.
void logConfigFolderNotWritable(const ConfigFolderNotWritable& refused);

// The lock file of the claim of `productDir` for the product.
std::filesystem::path productFolderClaimPath(const std::filesystem::path& configDir, const std::string& productId,
                                             const std::filesystem::path& productDir);

// Takes the claim once, without waiting: busy() tells that another run holds it. Throws
// platform::OwnFileRefused when the lock file cannot be used or the product's claim file is not one
// the updater wrote, and ConfigFolderNotWritable when no lock file can be made; nothing may be
// changed then.
platform::FileLock claimProductFolder(const std::filesystem::path& configDir, const std::string& productId,
                                      const std::filesystem::path& productDir);

} // namespace updater
