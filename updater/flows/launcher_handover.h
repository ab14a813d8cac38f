#pragma once
// Closing the running launcher before its files are replaced, and starting it again afterwards.
// The updater and the launcher share no channel but two marker files in the shared config folder:
// "updater-request-quit" tells a launcher that receives the close request to quit rather than
// hide to the tray, and "skip-auto-update-once" tells the next launcher start to skip one
// automatic update check (after an install that left a launcher older than the manifest).
#include "platform/file_lock.h"
#include "updater/manifest/runtime_paths.h"

#include <cstdint>
#include <filesystem>

namespace updater {

inline constexpr const char* kRequestQuitMarkerName = "updater-request-quit";
inline constexpr const char* kSkipAutoUpdateOnceMarkerName = "skip-auto-update-once";
// How long a launcher gets to quit on its own before it is ended.
inline constexpr std::int32_t kLauncherQuitWaitSec = 15;
// The launcher install lock in the shared config folder (see holdLauncherInstall).
inline constexpr const char* kLauncherInstallLockName = "launcher-install.lock";
// How long a run waits for another updater's launcher install: the close request alone may take
// kLauncherQuitWaitSec, so this is far above what an install takes.
inline constexpr std::int32_t kLauncherInstallWaitSec = 180;

// Asks the launcher running from paths.launcherExe to quit (SIGTERM, with the quit marker present
// while it is asked), waits up to `waitSec` seconds and ends it when it is still there. True when
// no launcher runs, it quit, or it was ended; false only when it still runs and cannot be ended.
bool requestLauncherQuit(const RuntimePaths& paths, std::int32_t waitSec = kLauncherQuitWaitSec);

// Starts the launcher detached, with no arguments (its window shows), in its own folder, with the
// updater's environment. True when the process was created; the updater does not wait for it.
bool startLauncher(const std::filesystem::path& launcherExe);

// Takes the launcher install lock. The updater that installs the launcher holds it from just
// before it asks the launcher to quit until the installed (or, after a failure, the restored)
// launcher has been started; a launcher started by another updater in between would be the old
// or a half-replaced one, and would keep the new one out through the single-instance guard.
// Waits up to `waitSec` seconds for another holder. After that (logged), or when the lock file
// cannot be opened, it returns an unlocked lock: the caller goes on rather than stop.
platform::FileLock holdLauncherInstall(const std::filesystem::path& configDir,
                                       std::int32_t waitSec = kLauncherInstallWaitSec);

// Starts the launcher as startLauncher does, but first waits for another updater that is
// installing it (holdLauncherInstall). For every start that does not follow this run's own install.
bool startLauncherAfterInstalls(const RuntimePaths& paths, std::int32_t waitSec = kLauncherInstallWaitSec);

// Writes "skip-auto-update-once" (the single byte "1") into the shared config folder.
void writeSkipAutoUpdateOnceMarker(const std::filesystem::path& configDir);

} // namespace updater
