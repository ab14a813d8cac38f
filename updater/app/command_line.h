#pragma once
// The updater's command line: options, the usage text, which mode runs and whether the busy
// window shows.
#include "updater/app/update_options.h"

#include <optional>
#include <string>
#include <vector>

namespace updater {

struct ParsedCommandLine {
    UpdateOptions options;
    bool helpRequested = false; // "-h" or "--help" was met; nothing after it was read
};

// Reads argv[1..] from left to right. Options are compared whole and case-sensitively; a value
// option takes the next argument verbatim and is ignored as a whole when it is the last one;
// anything else is skipped silently.
ParsedCommandLine parseCommandLine(const std::vector<std::string>& arguments);

// The text printed by -h and --help (UTF-8, each line ended by '\n').
const std::string& usageText();

// When --download-only is given without --background-update it is dropped; true when that
// happened (the caller logs the warning).
bool applyDownloadOnlyRule(UpdateOptions& options);

enum class Mode {
    RollbackProduct,
    UninstallProduct,
    BackgroundProductJob,
    ProductInstall,
    BackgroundLauncherUpdate,
    LauncherUpdate,
};

// The first rule that fits: rollback, uninstall, background product job, product install,
// background launcher update, launcher update.
Mode chooseMode(const UpdateOptions& options);

// The busy window's first text when the run shows one; empty when it does not.
std::optional<std::string> busyWindowText(const UpdateOptions& options);

// Product ids become folder and file names: "human", "dog", "horse" or [A-Za-z0-9_-]{1,64}.
bool isValidProductId(const std::string& productId);

} // namespace updater
