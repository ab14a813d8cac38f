/*
 * Downloads the packages of a manifest one after another, checks each against its digest and
 * fetches it once more when the check fails. The product job file is the channel to the launcher:
 * progress goes out through ProductJobV2, while pause and cancel come in through the same file.
 * Each regular write therefore looks at the status on disk first, so that a request made in the
 * meantime is not lost. The download's control callback polls that file, and the progress callback
 * mirrors it; both share lastWrite to time the keep-alive during a pause.
 */
#include "updater/flows/package_download_v2.h"

#include "updater/app/busy_splash.h"
#include "updater/app/log.h"
#include "updater/flows/pause_bound.h"
#include "updater/flows/release_v2.h"
#include "updater/manifest/safe_relative_path.h"
#include "updater/transfer/disk_space_check.h"
#include "updater/transfer/download_settings.h"
#include "updater/transfer/http_download.h"
#include "updater/transfer/sha256.h"

#include <algorithm>
#include <chrono>

namespace fs = std::filesystem;

namespace updater {

namespace {

// 64 MiB in bytes, the reserve on top of three times the download size: 100 MiB of packages ask
// for 364 MiB.
constexpr std::uint64_t kSpaceMargin = 67108864; 
bool isPlaceholderDigest(const std::string& digest)
{
    // all_of is true for an empty range, so an empty digest counts as a placeholder as well and
    // the package is refused.
    return std::all_of(digest.begin(), digest.end(), [](char c) { return c == '0'; });
}

} // namespace

ProductJobV2::ProductJobV2(const RuntimePaths& paths, std::string productId, fs::path productDir)
    : paths_(paths), productId_(std::move(productId)), productDir_(std::move(productDir))
{
}

// False means that the file says cancelled and was left as it is. The state in memory still holds
// the status that was to be written, so the caller has to bring it in line. A final status is
// written even over a cancellation.
bool ProductJobV2::write()
{
    bool cancelled = false;
    updateProductJob(paths_.configDir, productId_, productDir_,
                     [&](const std::optional<DownloadJobState>& onDisk) -> std::optional<DownloadJobState> {
                         if (!isFinalJobStatus(state.status) && onDisk && onDisk->status == JobStatus::Cancelled) {
                             cancelled = true;
                             return std::nullopt;
                         }
                         return state;
                     });
    return !cancelled;
}

// Unlike write(), this does not look at the status on disk, so a cancellation there does not hold
// it back.
void ProductJobV2::overwrite()
{
    writeProductJob(paths_.configDir, productId_, state, productDir_);
}

void ProductJobV2::writeAfter(const std::function<void(const std::optional<DownloadJobState>& onDisk)>& adjust)
{
    updateProductJob(paths_.configDir, productId_, productDir_, [&](const std::optional<DownloadJobState>& onDisk) {
        // adjust runs before state is copied into the return value, so it can change state
        // according to what the file says and have that change written at once.
        adjust(onDisk);
        return std::optional<DownloadJobState>(state);
    });
}

bool ProductJobV2::set(JobStatus status, const std::string& message)
{
    state.status = status;
    state.message = message;
    return write();
}

// False also when the job cannot be read, so it does not prove that the job is still active.
bool ProductJobV2::cancelledInFile() const
{
    DownloadJobState onDisk;
    return readProductJob(paths_.configDir, productId_, onDisk, productDir_) && onDisk.status == JobStatus::Cancelled;
}

void ProductJobV2::touch() const
{
    // Hands back what is on disk and not the state in memory, so a status set by the launcher
    // survives.
    updateProductJob(paths_.configDir, productId_, productDir_,
                     [](const std::optional<DownloadJobState>& onDisk) { return onDisk; });
}

fs::path productPackagePath(const RuntimePaths& paths, const std::string& productId, const fs::path& productDir,
                            std::uint64_t n)
{
    // The stem of the job file keeps the packages of different jobs apart in the shared temp
    // folder; n counts from 0, giving "<stem>-package-0.zip" for the first.
    const std::string stem = productJobFilePath(paths.configDir, productId, productDir).stem().string();
    return paths.tempDir / (stem + "-package-" + std::to_string(n) + ".zip");
}

void removeDownloadedPackage(const fs::path& packagePath)
{
    // Errors are ignored, as either file may well be absent.
    std::error_code ec;
    fs::remove(packagePath, ec);
    fs::remove(fs::path(packagePath.string() + ".part"), ec);
}

// The digest decides. A file that cannot be read counts as a mismatch, while a size that differs
// from the manifest only gives a warning once the digest has matched. A manifest size of 0 means
// that none was stated.
bool verifyProductPackage(const fs::path& file, const ManifestPackage& package)
{
    if (isPlaceholderDigest(package.sha256)) {
        logError("Manifest SHA256 is a placeholder (all zeros). Re-package the release so sha256/size are written "
                 "from the zip.");
        return false;
    }
    const std::optional<std::string> actual = sha256File(file);
    if (!actual || !equalsIgnoreCase(*actual, package.sha256)) {
        logError("SHA256 mismatch for downloaded product package. Expected " + escapeForLog(package.sha256) + ", got "
                 + (actual ? *actual : std::string("<unreadable>")));
        return false;
    }
    if (package.size == 0)
        return true;
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(file, ec);
    if (ec) {
        logError("Cannot read downloaded product package size.");
        return false;
    }
    if (size != package.size)
        logWarn("Product package size differs from manifest. Expected " + std::to_string(package.size) + ", got "
                + std::to_string(size) + ". SHA256 matched, continuing.");
    return true;
}

bool downloadProductPackages(const Manifest& manifest, const RuntimePaths& paths, const std::string& productId,
                             const fs::path& productDir, const UpdaterConfig& config, ProductJobV2* job,
                             bool* cancelled)
{
    if (cancelled)
        *cancelled = false;
    const DownloadSettings settings = downloadSettingsFrom(config);
    const std::vector<ManifestPackage> packages = packageListOf(manifest);
    const std::uint64_t total = downloadSizeOf(manifest);
    if (job)
        job->state.productDir = productDir.string();

    // A total of 0 means the size is unknown, so the check is skipped and the download is tried
    // anyway.
    if (total != 0 && !checkDiskSpace(paths.tempDir, productDir, 3 * total + kSpaceMargin)) {
        logError("Not enough disk space for product package.");
        setSplashStatus("Not enough disk space.");
        if (job)
            job->set(JobStatus::Failed, "Not enough disk space.");
        return false;
    }

    // The status the launcher asked for stays: a pause or cancel written before or during the
    // download is mirrored in every write, and the control callback acts on it.
    const auto mirrorFile = [&] {
        job->writeAfter([&](const std::optional<DownloadJobState>& onDisk) {
            if (onDisk && onDisk->status == JobStatus::Cancelled) {
                job->state.status = JobStatus::Cancelled;
                job->state.message = "Product update cancelled.";
            } else if (onDisk && onDisk->status == JobStatus::Paused) {
                job->state.status = JobStatus::Paused;
                job->state.message = "Product download paused.";
            } else {
                job->state.status = JobStatus::Downloading;
                job->state.message = "Downloading product package(s).";
            }
        });
    };
    std::uint64_t done = 0;
    if (job) {
        job->state.bytesTotal = total;
        job->state.bytesDownloaded = 0;
        mirrorFile();
    }

    bool userCancelled = false;
    auto lastWrite = std::chrono::steady_clock::now();
    PauseBound pause(kPauseLimit);
    // Reads the file by product id and folder and does not need `job`, so pause and cancel also
    // work when the caller passes none. A job that cannot be read lets the download go on.
    const DownloadControlCallback control = [&] {
        DownloadJobState onDisk;
        if (!readProductJob(paths.configDir, productId, onDisk, productDir))
            return DownloadControlState::Continue;
        if (onDisk.status == JobStatus::Cancelled) {
            userCancelled = true;
            return DownloadControlState::Cancel;
        }
        // A pause that outlasts kPauseLimit ends the download through the same flag as a
        // cancellation, so the caller sees `cancelled` set.
        if (pause.expired(onDisk.status == JobStatus::Paused)) {
            userCancelled = true;
            return DownloadControlState::Cancel;
        }
        if (onDisk.status != JobStatus::Paused)
            return DownloadControlState::Continue;
        if (std::chrono::steady_clock::now() - lastWrite >= kJobKeepAlive) {
            // Rewritten as it stands, unless the launcher changed it since the read above.
            updateProductJob(paths.configDir, productId, productDir,
                             [](const std::optional<DownloadJobState>& now) -> std::optional<DownloadJobState> {
                                 if (now && now->status == JobStatus::Paused)
                                     return now;
                                 // The launcher resumed or cancelled in between; returning nothing
                                 // keeps its status from being overwritten.
                                 return std::nullopt;
                             });
            lastWrite = std::chrono::steady_clock::now();
        }
        return DownloadControlState::Pause;
    };
    const DownloadProgressCallback progress = [&](const DownloadProgress& p) {
        // done holds the manifest sizes of the finished packages. With 30 done, 35 of the current
        // one and a total of 100, the splash shows 65%.
        const std::uint64_t overall = done + p.bytesDownloaded;
        setSplashStatus("Downloading product update..."
                        + (total != 0 ? " " + std::to_string(overall * 100 / total) + "%" : std::string()));
        if (!job)
            return;
        job->state.bytesDownloaded = overall;
        // A negative speed would turn into a huge number in the unsigned field, so it is raised to
        // 0 first.
        job->state.speedKbps = static_cast<std::uint32_t>(std::max(0, p.speedKbps));
        mirrorFile();
        lastWrite = std::chrono::steady_clock::now();
    };

    const std::string count = std::to_string(packages.size());
    for (std::size_t n = 0; n < packages.size(); ++n) {
        const ManifestPackage& package = packages[n];
        const fs::path file = productPackagePath(paths, productId, productDir, n);
        setSplashStatus("Downloading product update " + std::to_string(n + 1) + "/" + count + "...");
        for (int attempt = 0;; ++attempt) {
            // A failed or cancelled download ends the run at once; the loop's second round is for
            // a file that arrived but did not pass verification.
            if (!downloadFile(settings, package.url, file, package.size, progress, control, package.sha256)) {
                setSplashStatus("Product download failed.");
                if (cancelled)
                    *cancelled = userCancelled;
                if (job) {
                    job->writeAfter([&](const std::optional<DownloadJobState>& onDisk) {
                        // The file is read again because a cancellation may have arrived after the
                        // last poll of the control callback, and it takes precedence over the
                        // failure.
                        if (onDisk && onDisk->status == JobStatus::Cancelled) {
                            if (cancelled)
                                *cancelled = true;
                            job->state.status = JobStatus::Cancelled;
                            job->state.message = "Product update cancelled.";
                        } else {
                            job->state.status = JobStatus::Failed;
                            job->state.message = "Product download failed.";
                        }
                    });
                }
                return false;
            }
            setSplashStatus("Verifying product package " + std::to_string(n + 1) + "/" + count + "...");
            if (verifyProductPackage(file, package))
                break;
            // Both the package and its ".part" file must go before the retry, so that the second
            // attempt does not build on the bytes that failed.
            removeDownloadedPackage(file);
            if (attempt == 0) {
                logError("Product package verification failed (will retry once).");
                logWarn("Clearing cached product package and re-downloading.");
                continue;
            }
            logError("Product package verification failed.");
            setSplashStatus("Product package verification failed.");
            if (job)
                job->set(JobStatus::Failed, "Product package verification failed.");
            return false;
        }
        done += package.size;
    }
    if (job) {
        job->state.bytesDownloaded = total;
        job->state.bytesTotal = total;
        // Only the first package is recorded; the paths of the others follow from
        // productPackagePath with the next numbers.
        job->state.packagePath = productPackagePath(paths, productId, productDir, 0).string();
        // Last chance for a cancellation: write() refuses Ready when the file says cancelled. The
        // state in memory is then still Ready, and the second set() corrects it. The packages stay
        // on disk.
        if (!job->set(JobStatus::Ready, "Product package is ready to install.")) {
            if (cancelled)
                *cancelled = true;
            job->set(JobStatus::Cancelled, "Product update cancelled.");
            return false;
        }
    }
    return true;
}

} // namespace updater
