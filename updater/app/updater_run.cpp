#include "updater/app/updater_run.h"

#include "platform/posix_file.h"
#include "updater/app/busy_splash.h"
#include "updater/app/command_line.h"
#include "updater/app/log.h"
#include "updater/app/self_replace.h"
#include "updater/flows/check_scratch_folder.h"
#include "updater/flows/folder_claim.h"
#include "updater/flows/modes.h"
#include "updater/flows/product_dir.h"

#include <cstdio>
#include <exception>
#include <optional>

namespace updater {

ModeTable defaultModes()
{
    return ModeTable{&runRollbackProduct,      &runUninstallProduct,         &runBackgroundProductJob,
                     &runProductInstall,       &runBackgroundLauncherUpdate, &runLauncherUpdate};
}

namespace {

const ModeFunction& modeFor(const ModeTable& modes, Mode mode)
{
    switch (mode) {
    case Mode::RollbackProduct: return modes.rollbackProduct;
    case Mode::UninstallProduct: return modes.uninstallProduct;
    case Mode::BackgroundProductJob: return modes.backgroundProductJob;
    case Mode::ProductInstall: return modes.productInstall;
    case Mode::BackgroundLauncherUpdate: return modes.backgroundLauncherUpdate;
    case Mode::LauncherUpdate: break;
    }
    return modes.launcherUpdate;
}

int finish(int exitCode)
{
    logInfo("Updater finished with code " + std::to_string(exitCode));
    return exitCode;
}

} // namespace

int runUpdater(const std::vector<std::string>& arguments, const RuntimePaths& paths, const ModeTable& modes)
{
    std::error_code ec;
    std::filesystem::create_directories(paths.configDir, ec); // without it the log reaches stdout only
    // Something else in the log's place is no file of the updater's: the run changes nothing.
    if (const std::string refusal = logFileRefusal(paths.logFile); !refusal.empty()) {
        logError("Refusing the log file " + paths.logFile.string() + ": " + refusal + ". Nothing is changed.");
        return 1;
    }
    setLogFilePath(paths.logFile);

    if (applyPendingSelfReplace(paths, arguments))
        return 0;

    logInfo("Updater started.");
    logInfo("Install root: " + paths.installRoot.string());

    ParsedCommandLine parsed = parseCommandLine(arguments);
    if (parsed.helpRequested) {
        const std::string& usage = usageText();
        std::fwrite(usage.data(), 1, usage.size(), stdout);
        std::fflush(stdout);
        return 0;
    }
    UpdateOptions& options = parsed.options;
    if (applyDownloadOnlyRule(options))
        logWarn("--download-only ignored without --background-update.");

    // The id becomes part of folder and file names under the config folder.
    if (!options.productId.empty() && !isValidProductId(options.productId)) {
        logError("Invalid product id: " + options.productId);
        return finish(1);
    }
    // Taken as the user meant it, once: "/opt/X/" and "/opt/./X" are the folder "/opt/X" for every
    // mode and every file named after it.
    options.productDir = normalProductDir(options.productDir).string();

    std::optional<BusySplash> splash;
    if (auto text = busyWindowText(options)) {
        splash.emplace();
        splash->start();
        splash->setStatus(*text);
    }

    int exitCode = 1;
    std::function<void()> afterReport;
    try {
        const ModeFunction& mode = modeFor(modes, chooseMode(options));
        // A check changes nothing: where the config folder takes no downloads, it reads what it
        // needs from a folder of its own instead of failing on the first download.
        RuntimePaths runPaths = paths;
        std::optional<CheckScratchFolder> scratch;
        if (mode && options.checkOnly && folderWriteError(paths.tempDir) != 0) {
            scratch.emplace();
            if (!scratch->path().empty()) {
                logInfo("The download folder " + paths.tempDir.string()
                        + " cannot be written; the check downloads to " + scratch->path().string() + ".");
                runPaths.tempDir = scratch->path();
            }
        }
        if (mode) {
            UpdateResult result = mode(runPaths, options);
            exitCode = result.exitCode;
            afterReport = std::move(result.afterReport);
        }
    } catch (const platform::OwnFileRefused& refused) {
        // A state, journal, claim, bundle or job file that the updater did not write as it stands.
        logOwnFileRefusal(refused);
        exitCode = 1;
    } catch (const ConfigFolderNotWritable& refused) {
        logConfigFolderNotWritable(refused);
        exitCode = 1;
    } catch (const std::exception& e) {
        logError(std::string("Unexpected failure: ") + e.what());
        exitCode = 1;
    }

    if (splash)
        splash->close();
    finish(exitCode);
    if (afterReport)
        afterReport();
    return exitCode;
}

} // namespace updater
