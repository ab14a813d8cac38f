#include "updater/flows/launcher_handover.h"

#include "platform/process.h"
#include "updater/app/busy_splash.h"
#include "updater/app/log.h"
#include "updater/app/processes.h"

#include <fstream>
#include <string_view>
#include <system_error>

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

void writeSkipAutoUpdateOnceMarker(const fs::path& configDir)
{
    writeMarker(configDir / kSkipAutoUpdateOnceMarkerName, "1");
}

} // namespace updater
