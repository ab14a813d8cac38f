#pragma once
// The product folder every product mode installs into, rolls back or removes. It comes from the
// command line (--product-dir) or from configuration, so it is checked once, here, by every mode.
#include <filesystem>

namespace updater {

// True when the folder may be installed into, rolled back or removed: not empty, absolute, no ".."
// anywhere in the given text or its normal form (which also refuses a name such as "a..b"), no
// control characters, and not itself a symbolic link.
bool isSafeProductDir(const std::filesystem::path& dir);

} // namespace updater
