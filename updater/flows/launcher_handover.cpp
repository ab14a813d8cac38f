#include "updater/flows/launcher_handover.h"

#include "platform/process.h"
#include "updater/app/busy_splash.h"
#include "updater/app/log.h"
#include "updater/app/processes.h"

#include <chrono>
#include <fstream>
#include <string_view>
#include <system_error>
#include <thread>

namespace fs = std::filesystem;

namespace updater {

namespace {

// Written once and closed at once; the launcher only tests that the file is there.
void writeMarker(const fs::path& file, std::string_view content)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

} // namespace

bool requestLauncherQuit(const RuntimePaths& paths, std::int32_t waitSec)
{
    if (!isProcessRunningAt(paths.launcherExe))
        return true;

    const fs::path marker = paths.configDir / kRequestQuitMarkerName;
    writeMarker(marker, "quit");
    setSplashStatus("Closing launcher before install...");
    logInfo("Requesting launcher shutdown before installing update.");
    closeProcessWindows(paths.launcherExe);
    const bool ended = waitForProcessExit(paths.launcherExe, waitSec);
    std::error_code ec;
    fs::remove(marker, ec);
    if (ended)
        return true;
    logWarn("Launcher did not exit gracefully. Terminating process.");
    return terminateProcessAt(paths.launcherExe);
}

bool startLauncher(const fs::path& launcherExe)
{
    std::error_code ec;
    if (!fs::is_regular_file(launcherExe, ec)) {
        logError("Launcher executable not found: " + launcherExe.string());
        return false;
    }
    // No arguments: "--autostart" would keep the window hidden in the tray.
    std::string error;
    if (!platform::spawnDetached(launcherExe, {}, launcherExe.parent_path(), &error)) {
        logError("CreateProcess failed for launcher. (" + error + ")");
        return false;
    }
    logInfo("Launcher started: " + launcherExe.string());
    return true;
}

platform::FileLock holdLauncherInstall(const fs::path& configDir, std::int32_t waitSec)
{
    const fs::path file = configDir / kLauncherInstallLockName;
    platform::FileLock lock(file, platform::FileLock::Mode::TryOnce);
    if (!lock.busy())
        return lock; // taken, or a lock file that cannot be opened: no wait either way
    logInfo("Waiting for another updater to finish installing the launcher.");
    // flock has no time limit of its own: ask again until the deadline.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(waitSec);
    while (std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        lock = platform::FileLock(file, platform::FileLock::Mode::TryOnce);
        if (!lock.busy())
            return lock;
    }
    logWarn("Another updater is still installing the launcher after " + std::to_string(waitSec) +
            " seconds; going on.");
    return lock;
}

bool startLauncherAfterInstalls(const RuntimePaths& paths, std::int32_t waitSec)
{
    // Held while the launcher is created, so that an install cannot begin between the wait and
    // the start; the install then closes the launcher just started.
    const platform::FileLock installing = holdLauncherInstall(paths.configDir, waitSec);
    return startLauncher(paths.launcherExe);
}

void writeSkipAutoUpdateOnceMarker(const fs::path& configDir)
{
    writeMarker(configDir / kSkipAutoUpdateOnceMarkerName, "1");
}

} // namespace updater
