// The two launcher self-update modes: the default mode (no mode option), which checks, downloads
// or defers, installs and starts the launcher; and --background-update, which downloads without
// comparing versions and, unless --download-only is given, installs as well.
#include "platform/file_lock.h"
#include "updater/app/busy_splash.h"
#include "updater/app/log.h"
#include "updater/app/processes.h"
#include "updater/app/self_replace.h"
#include "updater/flows/launcher_handover.h"
#include "updater/flows/launcher_package_steps.h"
#include "updater/flows/modes.h"
#include "updater/manifest/file_version.h"
#include "updater/manifest/updater_config.h"
#include "updater/manifest/version_compare.h"
#include "updater/transfer/defer_rule.h"
#include "updater/transfer/download_settings.h"
#include "updater/transfer/http_download.h"

#include <optional>
#include <system_error>

namespace fs = std::filesystem;

namespace updater {

namespace {

// The exit code for "started" or "not started", for the starts that do not follow this run's own
// install: another updater may be replacing the launcher at this moment, and is waited for.
int startLauncherOr(const RuntimePaths& paths, int startedCode, int failedCode)
{
    return startLauncherAfterInstalls(paths) ? startedCode : failedCode;
}

// The same after this run's own install, under the install lock it holds.
int startInstalledLauncherOr(const RuntimePaths& paths, int startedCode, int failedCode)
{
    return startLauncher(paths.launcherExe) ? startedCode : failedCode;
}

DownloadJobState freshJob(const Manifest& manifest)
{
    DownloadJobState job;
    job.product = manifest.productId;
    job.version = manifest.version;
    job.packageUrl = manifest.primaryPackage.url;
    job.bytesTotal = manifest.primaryPackage.size;
    return job;
}

// Closes the running launcher and installs the staged package. False when the launcher could not
// be closed or the install failed; after a failed install the package installation has restored
// the previous launcher, which is started again rather than left closed (under --no-launch only
// when it was running before). The caller holds the launcher install lock (holdLauncherInstall)
// from before this call until it has started the installed launcher.
bool closeLauncherAndInstall(const RuntimePaths& paths, const UpdateOptions& options, DownloadJobState& job)
{
    const bool launcherWasRunning = isProcessRunningAt(paths.launcherExe);
    if (!requestLauncherQuit(paths)) {
        logError("Could not close launcher before install.");
        writeLauncherJobStatus(paths, job, JobStatus::Failed, "Could not close launcher before install.");
        return false;
    }
    if (installLauncherUpdate(paths, job))
        return true;
    if (launcherWasRunning || !options.noLaunch)
        startLauncher(paths.launcherExe);
    return false;
}

// Takes the launcher download claim for the rest of the run; empty when another updater holds it.
std::optional<platform::FileLock> claimLauncherDownload(const RuntimePaths& paths)
{
    platform::FileLock claim(launcherDownloadClaimPath(paths.configDir), platform::FileLock::Mode::TryOnce);
    if (claim.busy())
        return std::nullopt;
    return claim; // a lock file that cannot be opened does not stop the update
}

std::string installedLauncherVersion(const RuntimePaths& paths, const Manifest& manifest)
{
    return fileVersionString(paths.launcherExe).value_or(manifest.version);
}

} // namespace

UpdateResult runLauncherUpdate(const RuntimePaths& paths, const UpdateOptions& options)
{
    UpdateResult result;
    const UpdaterConfig config = loadUpdaterConfig(paths.configDir / kConfigFileName);
    const DownloadSettings settings = downloadSettingsFrom(config);

    std::error_code ec;
    if (!fs::exists(paths.launcherExe, ec)) {
        logError("Launcher not found: " + paths.launcherExe.string());
        result.exitCode = 2;
        return result;
    }
    const std::string local = fileVersionString(paths.launcherExe).value_or("0.0.0.0");
    result.localVersion = local;
    logInfo("Local launcher version: " + local);
    logInfo("Updater version: " + ownVersionString());

    // The paths that end without an install start the launcher unless --no-launch is given.
    const auto endWithoutInstall = [&](int noLaunchCode) {
        result.exitCode = options.noLaunch ? noLaunchCode : startLauncherOr(paths, 0, 1);
        return result;
    };

    if (options.skipUpdate) {
        if (options.checkOnly) {
            result.exitCode = 11;
            return result;
        }
        return endWithoutInstall(0);
    }

    const std::string manifestUrl = launcherManifestUrl(config, options);
    logInfo("Manifest URL: " + manifestUrl);
    setSplashStatus("Checking for launcher updates...");
    const auto manifest = fetchLauncherManifest(manifestUrl, paths.tempDir, settings);
    result.manifest = manifest;
    if (!manifest) {
        logWarn("Cannot fetch manifest. Continuing with local launcher.");
        if (options.checkOnly) {
            result.exitCode = 6;
            return result;
        }
        return endWithoutInstall(4);
    }

    const std::string& remote = manifest->version;
    logInfo("Remote launcher version: " + remote);
    if (compareVersions(local, remote) >= 0 && !options.forceUpdate) {
        logInfo("Launcher is up to date.");
        setSplashStatus("Launcher is up to date.");
        if (options.checkOnly) {
            result.exitCode = 11;
            return result;
        }
        return endWithoutInstall(0);
    }
    if (options.checkOnly) {
        result.exitCode = 10;
        return result;
    }
    setSplashStatus("Updating launcher " + local + " -> " + remote);

    const ManifestPackage& package = manifest->primaryPackage;
    std::optional<std::uint32_t> probedSpeed;
    if (config.enableSpeedProbe && package.size != 0) {
        logInfo("Probing download speed...");
        setSplashStatus("Preparing launcher update...");
        probedSpeed = probeDownloadSpeed(settings, package.url);
        if (probedSpeed)
            logInfo("Probe speed: " + std::to_string(*probedSpeed) + " KB/s");
        else
            logWarn("Download speed probe failed.");
    }

    // The download goes to a background updater while the launcher stays available.
    const auto deferDownload = [&](int spawnFailedCode) {
        if (!spawnBackgroundLauncherUpdate(paths, manifestUrl, *manifest)) {
            result.exitCode = spawnFailedCode;
            return result;
        }
        result.backgroundStarted = true;
        result.exitCode = options.noLaunch ? 12 : startLauncherOr(paths, 12, 1);
        return result;
    };

    if (shouldDeferDownload(*manifest, config, options.syncUpdate, probedSpeed)) {
        logInfo("Using background update while launcher stays available.");
        return deferDownload(1);
    }

    logInfo("Using immediate update before launcher start.");
    // Another updater downloading or installing the launcher now would share the staged package.
    auto claim = claimLauncherDownload(paths);
    if (!claim) {
        logInfo("Background download is already in progress.");
        // The holder may be replacing the launcher right now: the start waits for that install,
        // but not for a download.
        result.exitCode = options.noLaunch ? 12 : startLauncherOr(paths, 12, 1);
        return result;
    }
    DownloadJobState job = freshJob(*manifest);
    if (!downloadPackage(*manifest, paths, settings, job)) {
        logWarn("Immediate download failed. Falling back to background update.");
        claim.reset(); // the background updater takes it over
        return deferDownload(4);
    }

    // Held until the installed launcher is started; after a hand-off to the staged updater, until
    // this run ends (the staged updater's start of the launcher waits for that).
    const platform::FileLock installing = holdLauncherInstall(paths.configDir);
    if (!closeLauncherAndInstall(paths, options, job)) {
        result.exitCode = 3;
        return result;
    }
    result.installed = true;

    // The package brought an updater that could not replace the running one: the staged updater
    // takes over and starts the launcher. It is told not to check again (this run's manifest URL
    // would be lost) and keeps the run's --no-ui.
    const fs::path staged = stagedUpdaterPath(paths.updaterExe);
    if (!paths.updaterExe.empty() && fs::exists(staged, ec)) {
        logInfo("Staged updater.exe.new present; handing off for self-replace.");
        std::vector<std::string> arguments{"--skip-update"};
        if (options.noUi)
            arguments.push_back("--no-ui");
        if (spawnDetached(staged, arguments)) {
            result.localVersion = installedLauncherVersion(paths, *manifest);
            result.exitCode = 0;
            return result;
        }
        logWarn("Could not start staged updater.exe.new; continuing with current process.");
    }

    setSplashStatus("Starting launcher...");
    const std::string installed = installedLauncherVersion(paths, *manifest);
    result.localVersion = installed;
    if (compareVersions(installed, remote) < 0) {
        logError("Installed launcher version is still older than manifest (" + installed + " < " + remote +
                 "). Package FileVersion likely does not match manifest.version \u2014 rebuild launcher with "
                 "matching PROJECT_VERSION.");
        writeSkipAutoUpdateOnceMarker(paths.configDir);
        result.exitCode = startInstalledLauncherOr(paths, 3, 1);
        return result;
    }
    result.exitCode = startInstalledLauncherOr(paths, 0, 1);
    return result;
}

UpdateResult runBackgroundLauncherUpdate(const RuntimePaths& paths, const UpdateOptions& options)
{
    UpdateResult result;
    const UpdaterConfig config = loadUpdaterConfig(paths.configDir / kConfigFileName);
    const DownloadSettings settings = downloadSettingsFrom(config);
    const std::string manifestUrl = launcherManifestUrl(config, options);
    logInfo("Background update job started.");
    logInfo("Manifest URL: " + manifestUrl);

    // The claim comes first: the "queued" written for this run stands for it only until then, and
    // every end of the run after it leaves a final status in the job file.
    const auto claim = claimLauncherDownload(paths);
    if (!claim) {
        logInfo("Background download is already in progress.");
        result.exitCode = 12;
        return result;
    }
    const auto manifest = fetchLauncherManifest(manifestUrl, paths.tempDir, settings);
    result.manifest = manifest;
    if (!manifest) {
        logWarn("Cannot fetch manifest for the background update.");
        // A record of this run alone: the version, package and byte counts an earlier run left
        // would make the launcher take this failure for that run's (an installed version is
        // shown as "installed").
        DownloadJobState failed;
        writeLauncherJobStatus(paths, failed, JobStatus::Failed, "Failed to fetch launcher manifest.");
        result.exitCode = 6;
        return result;
    }
    DownloadJobState job = freshJob(*manifest);
    job.packagePath = stagedLauncherPackagePath(paths).string();
    if (!downloadPackage(*manifest, paths, settings, job)) {
        result.exitCode = 4;
        return result;
    }
    if (options.downloadOnly) {
        logInfo("Download-only background update: package staged, install deferred.");
        result.backgroundStarted = true;
        result.exitCode = 12;
        return result;
    }

    const platform::FileLock installing = holdLauncherInstall(paths.configDir);
    if (!closeLauncherAndInstall(paths, options, job)) {
        result.exitCode = 3;
        return result;
    }
    result.installed = true;
    const std::string installed = installedLauncherVersion(paths, *manifest);
    result.localVersion = installed;
    const std::string& remote = manifest->version;
    if (compareVersions(installed, remote) < 0) {
        logError("Installed launcher version is still older than manifest (" + installed + " < " + remote +
                 "). Package FileVersion likely does not match manifest.version.");
        writeSkipAutoUpdateOnceMarker(paths.configDir);
        writeLauncherJobStatus(paths, job, JobStatus::Failed,
                               "Installed version still below remote (manifest/exe mismatch).");
        result.exitCode = startInstalledLauncherOr(paths, 3, 1);
        return result;
    }
    result.exitCode = startInstalledLauncherOr(paths, 0, 1);
    return result;
}

} // namespace updater
