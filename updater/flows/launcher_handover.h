#pragma once
// Closing the running launcher before its files are replaced, and starting it again afterwards.
// The updater and the launcher share no channel but two marker files in the shared config folder:
// "updater-request-quit" tells a launcher that receives the close request to quit rather than
// hide to the tray, and "skip-auto-update-once" tells the next launcher start to skip one
// automatic update check (after an install that left a launcher older than the manifest).
#include "updater/manifest/runtime_paths.h"

#include <cstdint>
#include <filesystem>

namespace updater {

inline constexpr const char* kRequestQuitMarkerName = "updater-request-quit";
inline constexpr const char* kSkipAutoUpdateOnceMarkerName = "skip-auto-update-once";
// How long a launcher gets to quit on its own before it is ended.
inline constexpr std::int32_t kLauncherQuitWaitSec = 15;

// Asks the launcher running from paths.launcherExe to quit (SIGTERM, with the quit marker present
// while it is asked), waits up to `waitSec` seconds and ends it when it is still there. True when
// no launcher runs, it quit, or it was ended; false only when it still runs and cannot be ended.
bool requestLauncherQuit(const RuntimePaths& paths, std::int32_t waitSec = kLauncherQuitWaitSec);

// Starts the launcher detached, with no arguments (its window shows), in its own folder, with the
// updater's environment. True when the process was created; the updater does not wait for it.
bool startLauncher(const std::filesystem::path& launcherExe);

// Writes "skip-auto-update-once" (the single byte "1") into the shared config folder.
void writeSkipAutoUpdateOnceMarker(const std::filesystem::path& configDir);

} // namespace updater
