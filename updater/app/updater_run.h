#pragma once
// The updater's run from its command line to its exit code. main() resolves the paths and hands
// over the real modes; tests hand over modes of their own.
#include "updater/app/update_options.h"
#include "updater/manifest/runtime_paths.h"

#include <functional>
#include <string>
#include <vector>

namespace updater {

using ModeFunction = std::function<UpdateResult(const RuntimePaths&, const UpdateOptions&)>;

struct ModeTable {
    ModeFunction rollbackProduct;
    ModeFunction uninstallProduct;
    ModeFunction backgroundProductJob;
    ModeFunction productInstall;
    ModeFunction backgroundLauncherUpdate;
    ModeFunction launcherUpdate;
};

// The modes of the install and update flows.
ModeTable defaultModes();

// One run: creates the config folder, starts the log, hands over to a staged updater when one
// waits, reads the options (-h/--help print the usage text and end with 0), shows the busy window
// for interactive runs, runs one mode and returns its exit code. `arguments` is argv[1..].
int runUpdater(const std::vector<std::string>& arguments, const RuntimePaths& paths, const ModeTable& modes);

} // namespace updater
