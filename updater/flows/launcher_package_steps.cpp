/*
 * Carries a launcher update from manifest to installed package and mirrors its state into the job
 * file the launcher follows. The manifest supplies the URL, size and digest; the package is staged
 * under one fixed name in the temp folder, and the install step looks for it there. One job
 * record, owned by the caller, passes through the steps, so each status write also repeats the
 * fields set earlier. Download and install rely on the caller holding the download claim, and the
 * install also on the launcher being closed. A background run is announced as queued before its
 * process is started.
 */
#include "updater/flows/launcher_package_steps.h"

#include "platform/file_lock.h"
#include "updater/app/busy_splash.h"
#include "updater/app/log.h"
#include "updater/app/processes.h"
#include "updater/manifest/json_readers.h"
#include "updater/transfer/disk_space_check.h"
#include "updater/transfer/document_limits.h"
#include "updater/transfer/file_utilities.h"
#include "updater/transfer/http_download.h"
#include "updater/transfer/launcher_package_install.h"
#include "updater/transfer/run_files.h"
#include "updater/transfer/sha256.h"

#include <cstdio>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace updater {

namespace {

// Appends to the whole name instead of replacing the extension: launcher-package.zip gives
// launcher-package.zip.part.
fs::path partFileOf(const fs::path& file)
{
    fs::path part = file;
    part += ".part";
    return part;
}

// One download attempt series of the package into the staged file, reporting progress.
bool transferPackage(const ManifestPackage& package, const fs::path& target, const RuntimePaths& paths,
                     const DownloadSettings& settings, DownloadJobState& job)
{
    const auto onProgress = [&](const DownloadProgress& p) {
        // The manifest size stands in when the transfer reports no total. If both are zero the
        // percentage is left out, which also avoids a division by zero; 50 of 200 bytes shows 25%,
        // rounded down.
        const std::uint64_t total = p.bytesTotal != 0 ? p.bytesTotal : package.size;
        std::string text = "Downloading launcher update...";
        if (total != 0)
            text += " " + std::to_string(p.bytesDownloaded * 100 / total) + "%";
        setSplashStatus(text);
        job.bytesDownloaded = p.bytesDownloaded;
        job.bytesTotal = total;
        job.speedKbps = static_cast<std::uint32_t>(p.speedKbps);
        writeLauncherJobStatus(paths, job, JobStatus::Downloading, "Downloading update package.");
    };
    // No control handler: the launcher's pause or cancel written into the job file does not stop
    // a launcher download; the next progress write replaces it.
    if (downloadFile(settings, package.url, target, package.size, onProgress, {}, package.sha256))
        return true;
    // The failure is recorded here, so downloadPackage returns without writing a status of its
    // own.
    setSplashStatus("Download failed.");
    writeLauncherJobStatus(paths, job, JobStatus::Failed, "Download failed.");
    return false;
}

void markReady(const RuntimePaths& paths, const fs::path& target, const ManifestPackage& package,
               DownloadJobState& job)
{
    // Both counts are set to the manifest size because a reused package has had no progress
    // reports to fill them in. With a size of zero both stay zero.
    job.bytesDownloaded = package.size;
    job.bytesTotal = package.size;
    job.packagePath = target.string();
    writeLauncherJobStatus(paths, job, JobStatus::Ready, "Update package is ready to install.");
}

} // namespace

// Changes only status and message in the caller's record; byte counts, version and package path
// keep the values of earlier steps and are written again with them.
void writeLauncherJobStatus(const RuntimePaths& paths, DownloadJobState& job, JobStatus status,
                            const std::string& message)
{
    job.status = status;
    job.message = message;
    writeLauncherJob(paths.configDir, job);
}

fs::path stagedLauncherPackagePath(const RuntimePaths& paths)
{
    return paths.tempDir / kLauncherPackageFileName;
}

std::optional<Manifest> fetchLauncherManifest(const std::string& url, const fs::path& tempDir,
                                              const DownloadSettings& settings)
{
    std::error_code ec;
    fs::create_directories(tempDir, ec);
    // Each run downloads into a name of its own and renames it into place: a background updater
    // and a foreground run may fetch at the same time, and neither may resume the other's part
    // file or read it half-written.
    const fs::path target = tempDir / kLauncherManifestFileName;
    removeLeftoverRunFiles(tempDir, std::string(kLauncherManifestFileName) + ".", "");
    // The process id makes the name, so process 4711 downloads into manifest.json.4711 beside the
    // final file.
    fs::path own = target;
    own += "." + std::to_string(::getpid());
    // The manifest's size is not known beforehand and is passed as 0 below, so the limit for
    // unsized downloads is what bounds it. Set on a copy, it leaves the caller's settings for the
    // package alone.
    DownloadSettings capped = settings;
    capped.maxUnsizedBytes = kMaxManifestV2Bytes;
    if (!downloadFile(capped, url, own, 0, {}, {}, {})) {
        discardStagedPackage(own);
        return std::nullopt;
    }
    // Both names are in the same folder, so the rename swaps the file in one step and a reader
    // finds either the old manifest or the new one whole.
    if (std::rename(own.c_str(), target.c_str()) != 0) {
        discardStagedPackage(own);
        return std::nullopt;
    }
    // A file that cannot be read comes back empty, and an empty text does not parse.
    return parseManifest(readTextFile(target));
}

bool verifyDownloadedPackage(const fs::path& file, const ManifestPackage& package)
{
    const auto digest = sha256File(file);
    if (!digest) {
        logWarn("Could not compute package SHA256.");
        return false;
    }
    // Hex digits may differ in case between manifest and computed digest, hence the comparison
    // without case.
    if (package.sha256.empty() || !equalsIgnoreCase(*digest, package.sha256)) {
        logWarn("Package SHA256 mismatch. Expected " + package.sha256 + ", got " + *digest);
        return false;
    }
    // A size of zero means the manifest states none. The digest has already decided by now, so a
    // differing size is only logged, yet a size that cannot be read at all still fails the check.
    if (package.size != 0) {
        std::error_code ec;
        const auto size = fs::file_size(file, ec);
        if (ec) {
            logError("Cannot read downloaded package size.");
            return false;
        }
        if (size != package.size)
            logWarn("Package size differs from manifest. Expected " + std::to_string(package.size) + ", got " +
                    std::to_string(size) + ". SHA256 matched, continuing.");
    }
    return true;
}

void discardStagedPackage(const fs::path& file)
{
    std::error_code ec;
    fs::remove(file, ec);
    fs::remove(partFileOf(file), ec);
}

// Every return of false leaves the job as failed and every return of true leaves it as ready, so
// callers need not write a status for either.
bool downloadPackage(const Manifest& manifest, const RuntimePaths& paths, const DownloadSettings& settings,
                     DownloadJobState& job)
{
    const ManifestPackage& package = manifest.primaryPackage;
    const fs::path target = stagedLauncherPackagePath(paths);
    std::error_code ec;
    fs::create_directories(paths.tempDir, ec);

    // Asks for twice the package size: a package of 150 MB needs 300 MB. The check runs before the
    // reuse test, so it applies to an already staged package too, and is skipped when the size is
    // unknown.
    if (package.size != 0 && !checkDiskSpace(paths.tempDir, paths.launcherDir, 2 * package.size)) {
        logError("Not enough disk space for update package.");
        setSplashStatus("Not enough disk space.");
        writeLauncherJobStatus(paths, job, JobStatus::Failed, "Not enough disk space.");
        return false;
    }

    // A package can still be staged from a download-only run or a failed install. The file test
    // comes first so that a missing file is not hashed and logged as a failure.
    if (fs::is_regular_file(target, ec) && verifyDownloadedPackage(target, package)) {
        logInfo("Reusing already-staged launcher package: " + target.string());
        markReady(paths, target, package, job);
        return true;
    }

    setSplashStatus("Downloading launcher update...");
    job.bytesTotal = package.size;
    writeLauncherJobStatus(paths, job, JobStatus::Downloading, "Downloading update package.");
    // A digest mismatch is downloaded once more from scratch; a second one fails.
    for (int round = 0; round < 2; ++round) {
        if (round == 1) {
            logError("SHA256 mismatch for downloaded package (will retry once).");
            logWarn("Clearing cached launcher package and re-downloading.");
            // Removes the part file as well, so the second round cannot continue from bytes that
            // belong to the mismatch.
            discardStagedPackage(target);
        }
        // Only a digest mismatch leads to the second round; a failed transfer ends the function at
        // once.
        if (!transferPackage(package, target, paths, settings, job))
            return false;
        setSplashStatus("Verifying update package...");
        if (verifyDownloadedPackage(target, package)) {
            markReady(paths, target, package, job);
            return true;
        }
    }
    logError("SHA256 mismatch for downloaded package.");
    setSplashStatus("Package verification failed.");
    // Without this the rejected file would stay under the name the next run tests for reuse.
    discardStagedPackage(target);
    writeLauncherJobStatus(paths, job, JobStatus::Failed, "Package verification failed.");
    return false;
}

// Does not check the digest itself: downloadPackage must have returned true first. The caller also
// closes the launcher beforehand and holds the install lock.
bool installLauncherUpdate(const RuntimePaths& paths, DownloadJobState& job)
{
    setSplashStatus("Installing launcher update...");
    writeLauncherJobStatus(paths, job, JobStatus::Installing, "Installing update package.");
    const fs::path package = stagedLauncherPackagePath(paths);
    const fs::path extractDir = paths.tempDir / kLauncherExtractDirName;
    if (!installLauncherPackage(package, paths.launcherDir, paths.updaterExe, paths.backupDir, extractDir)) {
        setSplashStatus("Installation failed.");
        writeLauncherJobStatus(paths, job, JobStatus::Failed, "Installation failed.");
        return false; // the staged package stays for the next run
    }
    setSplashStatus("Update installed successfully.");
    writeLauncherJobStatus(paths, job, JobStatus::Completed, "Update installed successfully.");
    // Cleanup follows the completed status, and its errors do not change the result.
    discardStagedPackage(package);
    std::error_code ec;
    fs::remove(paths.tempDir / kLauncherManifestFileName, ec);
    removeTree(extractDir, paths.tempDir);
    return true;
}

fs::path launcherDownloadClaimPath(const fs::path& configDir)
{
    // The lock is a file of its own, apart from the job file, which is rewritten with each
    // progress report.
    fs::path lock = launcherJobFilePath(configDir);
    lock += ".lock";
    return lock;
}

bool launcherDownloadInProgress(const RuntimePaths& paths)
{
    DownloadJobState current;
    if (!readLauncherJob(paths.configDir, current))
        return false;
    // Any other status, such as ready or installing, counts as no download in progress, without a
    // look at the claim.
    if (current.status != JobStatus::Queued && current.status != JobStatus::Downloading)
        return false;
    // The lock is a temporary, so a claim obtained by this test is released again at the end of
    // the condition. A downloading status with a free claim therefore comes from a run that has
    // ended, and falls through to false.
    if (platform::FileLock(launcherDownloadClaimPath(paths.configDir), platform::FileLock::Mode::TryOnce).busy())
        return true;
    // A "queued" stands for a background updater that has not taken the claim yet; once the grace
    // is over, that updater never started or died first, and nothing is in progress.
    return current.status == JobStatus::Queued
           && jobFileWrittenWithin(launcherJobFilePath(paths.configDir), kQueuedClaimGrace);
}

bool spawnBackgroundLauncherUpdate(const RuntimePaths& paths, const std::string& manifestUrl,
                                   const Manifest& manifest)
{
    if (launcherDownloadInProgress(paths)) {
        logInfo("Background download is already in progress.");
        return true;
    }
    DownloadJobState job;
    job.product = manifest.productId;
    job.version = manifest.version;
    job.packageUrl = manifest.primaryPackage.url;
    job.bytesTotal = manifest.primaryPackage.size;
    // Written before the process starts, so that this write cannot land on top of a status from
    // the new updater, and so that other runs see the pending download during the grace.
    writeLauncherJobStatus(paths, job, JobStatus::Queued, "Background download queued.");

    std::vector<std::string> arguments{"--background-update"};
    // With an empty URL the option is left out, and the background run works out the address from
    // its own config and options.
    if (!manifestUrl.empty()) {
        arguments.push_back("--manifest-url");
        arguments.push_back(manifestUrl);
    }
    if (paths.updaterExe.empty() || !spawnDetached(paths.updaterExe, arguments)) {
        // Replaces the queued status, which would otherwise make launcherDownloadInProgress report
        // a download until the grace is over.
        writeLauncherJobStatus(paths, job, JobStatus::Failed, "Failed to start background updater.");
        return false;
    }
    return true;
}

} // namespace updater
