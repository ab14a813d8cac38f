#pragma once
// Installation of a downloaded schema v2 chain: wait until the product application has closed
// (the user may cancel meanwhile), merge the packages into one tree, install it in one
// transaction (preserved data kept, delete lists applied, a runtime wipe where the runtime
// changes) and record the installed version and runtime.
#include "updater/flows/package_download_v2.h"
#include "updater/manifest/manifest_v2.h"
#include "updater/manifest/runtime_paths.h"
#include "updater/transfer/installed_state.h"

#include <chrono>
#include <filesystem>
#include <string>

namespace updater {

// How often the wait for the product application looks at the process list (tests shorten it).
inline constexpr std::chrono::milliseconds kProductExitPollInterval{500};

// True when the release is installed and its state recorded ("completed"); false when the job was
// cancelled while waiting for the product, a package could not be extracted, the installation
// failed or the installed state could not be saved (the job says "cancelled" or "failed").
bool applyProductPackages(const Manifest& manifest, const RuntimePaths& paths, const std::string& productId,
                          const std::filesystem::path& productDir, const ProductInstalledState& localState,
                          bool migrateRuntime, ProductJobV2& job,
                          std::chrono::milliseconds exitPoll = kProductExitPollInterval);

// Moves user data between runtimes; for now it only logs and succeeds.
bool migrateUserData(const std::filesystem::path& productDir, const std::string& fromRuntimeId,
                     const std::string& toRuntimeId);

} // namespace updater
