// The modes until the install and update flows exist: each checks what it can check without the
// flows, says in the log that the operation is not available in this build, and fails with exit
// code 1. The launcher mode already starts the launcher, so a user's shortcut still opens it.
// The flows replace this file.
#include "updater/app/log.h"
#include "updater/app/processes.h"
#include "updater/flows/modes.h"
#include "updater/manifest/file_version.h"

#include <system_error>

namespace updater {

namespace {

UpdateResult notAvailable(const char* what)
{
    logWarn(std::string(what) + " is not available in this build.");
    return UpdateResult{};
}

} // namespace

UpdateResult runLauncherUpdate(const RuntimePaths& paths, const UpdateOptions& options)
{
    UpdateResult result;
    result.localVersion = fileVersionString(paths.launcherExe).value_or("");
    logInfo("Local launcher version: " + (result.localVersion.empty() ? std::string("unknown") : result.localVersion));
    logInfo("Updater version: " + ownVersionString());
    if (!options.skipUpdate)
        logWarn("Launcher update check is not available in this build.");
    if (options.noLaunch) {
        result.exitCode = options.skipUpdate ? 0 : 1;
        return result;
    }
    std::error_code ec;
    if (!std::filesystem::exists(paths.launcherExe, ec)) {
        logError("launcher.exe not found: " + paths.launcherExe.string());
        result.exitCode = 2;
        return result;
    }
    const bool started = spawnDetached(paths.launcherExe, {});
    result.exitCode = started && options.skipUpdate ? 0 : 1;
    return result;
}

UpdateResult runBackgroundLauncherUpdate(const RuntimePaths&, const UpdateOptions&)
{
    return notAvailable("Background launcher update");
}

UpdateResult runUninstallProduct(const RuntimePaths&, const UpdateOptions& options)
{
    if (options.productId.empty()) {
        logError("Uninstall requires --uninstall-product <id>.");
        return UpdateResult{};
    }
    return notAvailable("Product uninstallation");
}

} // namespace updater
