#include "updater/flows/object_install_v3.h"
#include "updater/flows/foreign_entries.h"

#include "platform/disk_space.h"
#include "platform/job_file_lock.h"
#include "platform/posix_file.h"
#include "updater/app/log.h"
#include "updater/app/processes.h"
#include "updater/flows/folder_swap.h"
#include "updater/flows/in_place_change.h"
#include "updater/flows/object_prefetch.h"
#include "updater/flows/rollback_bundle.h"
#include "updater/flows/self_check.h"
#include "updater/flows/transfer_control.h"
#include "updater/manifest/file_version.h"
#include "updater/manifest/safe_relative_path.h"
#include "updater/transfer/disk_space_check.h"
#include "updater/transfer/download_settings.h"
#include "updater/transfer/file_utilities.h"
#include "updater/transfer/http_download.h"
#include "updater/transfer/preserve_rules.h"
#include "updater/transfer/product_package_install.h"
#include "updater/transfer/sha256.h"
#include "updater/transfer/zip_extract.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <optional>
#include <string_view>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace updater {

namespace {

constexpr std::uint64_t kDownloadMargin = 67108864;  // 64 MiB
constexpr std::uint64_t kBundleMargin = 268435456;   // 256 MiB
constexpr auto kPausePoll = std::chrono::milliseconds(250);
constexpr auto kProductExitPoll = std::chrono::milliseconds(500);
// An object downloaded by this run and no larger than this is extracted from the bytes the
// download kept, not read from its file again.
constexpr std::uint64_t kObjectKeptInMemory = 8u << 20; // 8 MiB
// The objects being fetched and staged at once keep no more than this many bytes in memory together.
constexpr std::uint64_t kObjectsKeptInMemory = 8u << 20; // 8 MiB
// Each connection beyond the first costs a handshake: one more for every this many objects.
constexpr std::size_t kObjectsPerConnection = 2;

// The product job of this run.
class Job {
public:
    // The job file's name is worked out once: the product folder it is keyed on stays for the run.
    Job(const RuntimePaths& paths, const std::string& productId, const fs::path& productDir)
        : file_(productJobFilePath(paths.configDir, productId, productDir))
    {
    }

    const fs::path& file() const { return file_; }

    DownloadJobState state;

    // Writes the state, unless the launcher has cancelled meanwhile: its "cancelled" stays in the
    // file (false). A "paused" it wrote stays while the run only reports progress. The file is
    // read under the write lock the launcher takes too, so a request cannot slip in between.
    // Progress writes (byte counts) are not flushed to disk unless they change the status.
    bool write(JobFileWrite kind = JobFileWrite::Lasting)
    {
        bool cancelled = false;
        updateJobFile(file_,
                         [&](const std::optional<DownloadJobState>& onDisk) -> std::optional<DownloadJobState> {
                             seenRequest_ = onDisk && (onDisk->status == JobStatus::Paused
                                                       || onDisk->status == JobStatus::Cancelled);
                             if (onDisk && onDisk->status == JobStatus::Cancelled && !isFinalJobStatus(state.status)) {
                                 cancelled = true;
                                 return std::nullopt;
                             }
                             DownloadJobState next = state;
                             if (onDisk && onDisk->status == JobStatus::Paused
                                 && state.status == JobStatus::Downloading) {
                                 next.status = JobStatus::Paused;
                                 next.message = onDisk->message;
                             }
                             return next;
                         },
                         kind);
        return !cancelled;
    }

    bool set(JobStatus status, const std::string& message)
    {
        state.status = status;
        state.message = message;
        return write();
    }

    void end(UpdateResult& result, JobStatus status, const std::string& message, int exitCode)
    {
        set(status, message);
        result.exitCode = exitCode;
    }

    void cancel(UpdateResult& result)
    {
        logInfo("Product update cancelled.");
        end(result, JobStatus::Cancelled, "Product update cancelled.", 1);
    }

    // The first write of a run that owns its job: what an earlier run left in the file ("paused",
    // "cancelled") was meant for that run, not for this one.
    void start(JobStatus status, const std::string& message)
    {
        state.status = status;
        state.message = message;
        writeJobFile(file_, state);
    }

    // True when the last write found a pause or cancel in the file, and before the first write:
    // its read then cannot stand in for a control check.
    bool sawRequest() const { return seenRequest_; }

private:
    fs::path file_;
    bool seenRequest_ = true;
};


std::uint64_t regularFileSize(const fs::path& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
}

// fileMatches of an object just downloaded, with the digest taken while it was written instead of
// reading the file again when there is one.
bool downloadedObjectMatches(const fs::path& object, const DownloadedFile& fetched, const ManifestV3Archive& archive)
{
    if (fetched.sha256.empty())
        return fileMatches(object, archive.size, archive.sha256);
    // A link is not the release's file, however it came there.
    struct stat st {};
    if (::lstat(object.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) != fetched.size)
        return false;
    return (archive.size == 0 || fetched.size == archive.size) && equalsIgnoreCase(fetched.sha256, archive.sha256);
}

// The folders of the plan's files in the stage, each made once before the files are staged on
// several threads: two threads would otherwise both try the folder they share, and the run's
// changes on disk would differ from run to run. One that cannot be made fails its file's staging.
void makeStageFolders(const ManifestV3FileList& files, const fs::path& stageDir)
{
    std::vector<std::string_view> folders;
    for (std::size_t index = 0; index < files.size(); ++index) {
        const std::string_view path = files.path(index);
        const std::size_t slash = path.rfind('/');
        if (slash != std::string_view::npos && slash > 0)
            folders.push_back(path.substr(0, slash));
    }
    std::sort(folders.begin(), folders.end());
    folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
    std::error_code ec;
    for (const std::string_view folder : folders)
        fs::create_directories(stageDir / fs::path(folder), ec);
}

// What became of one plan file's object: checked, extracted to the stage, and the staged file
// checked, in that order; the first step that fails names the outcome.
enum class Staging { Staged, ObjectMismatch, ExtractionFailed, PayloadMismatch };

Staging stageFile(const ManifestV3File& file, const fs::path& object, const fs::path& stageDir, bool downloaded,
                  const DownloadedFile& fetched, bool checkObject = true)
{
    if (checkObject
        && !(downloaded ? downloadedObjectMatches(object, fetched, file.archive)
                        : fileMatches(object, file.archive.size, file.archive.sha256)))
        return Staging::ObjectMismatch;
    const fs::path staged = stageDir / file.path;
    const std::string entry = file.archive.entry.empty() ? std::string("payload") : file.archive.entry;
    // The stage was emptied before the downloads and manifest paths are unique: each file is new there.
    PayloadWritten written;
    const std::optional<std::uint64_t> maxBytes = file.size ? std::optional<std::uint64_t>(file.size) : std::nullopt;
    // The bytes of an object just downloaded are those its check was made on.
    const bool extracted =
        downloaded && !fetched.bytes.empty()
            ? extractZipPayload(std::string_view(fetched.bytes), staged, entry, maxBytes, PayloadOutput::NewFile,
                                &written)
            : extractZipPayload(object, staged, entry, maxBytes, PayloadOutput::NewFile, &written);
    if (!extracted)
        return Staging::ExtractionFailed;
    // The staged file is checked by the bytes written to it, counted and hashed as they were
    // written: it is a new file of this run's own, and reading it back would hash the same bytes.
    if ((file.size != 0 && written.size != file.size) || written.sha256.empty()
        || !equalsIgnoreCase(written.sha256, file.sha256))
        return Staging::PayloadMismatch;
    return Staging::Staged;
}

} // namespace

DownloadControlState pollJobControl(const fs::path& jobFile, bool& cancelled)
{
    DownloadJobState job;
    if (!readJobFile(jobFile, job))
        return DownloadControlState::Continue;
    if (job.status == JobStatus::Paused)
        return DownloadControlState::Pause;
    if (job.status == JobStatus::Cancelled) {
        cancelled = true;
        return DownloadControlState::Cancel;
    }
    return DownloadControlState::Continue;
}

bool waitWhilePaused(const fs::path& jobFile, std::chrono::seconds limit)
{
    bool cancelled = false;
    PauseBound bound(limit);
    auto lastWrite = std::chrono::steady_clock::now();
    for (;;) {
        const DownloadControlState control = pollJobControl(jobFile, cancelled);
        if (control == DownloadControlState::Cancel)
            return false;
        if (bound.expired(control == DownloadControlState::Pause))
            return false;
        if (control != DownloadControlState::Pause)
            return true;
        if (std::chrono::steady_clock::now() - lastWrite >= kJobKeepAlive) {
            touchJobFile(jobFile);
            lastWrite = std::chrono::steady_clock::now();
        }
        std::this_thread::sleep_for(kPausePoll);
    }
}

fs::path v3ObjectPath(const RuntimePaths& paths, const fs::path& jobFile, const std::string& archiveSha256)
{
    return paths.tempDir / (jobFile.stem().string() + "-v3-objects") / (toLowerAscii(archiveSha256) + ".zip");
}

ProductInstalledState buildInstalledStateV3(const std::optional<ProductInstalledState>& previous, const ReleaseV3& release,
                                            const std::string& productId)
{
    ProductInstalledState state = previous.value_or(ProductInstalledState{});
    const ManifestV3& m = release.manifest;
    state.present = true;
    state.version = m.version;
    state.runtimeId = m.runtimeId;
    state.releaseId = m.releaseId;
    state.releaseSequence = m.releaseSequence;
    state.channel = m.channel;
    state.installedChannelId = m.channel;
    state.requestedChannelId.clear();
    state.usersDbCompatibilityId =
        m.usersDbCompatibilityId.empty() ? defaultUsersDbCompatibilityId(productId) : m.usersDbCompatibilityId;
    std::uint64_t& highest = state.maxReleaseSequenceByChannel[m.channel];
    highest = std::max(highest, m.releaseSequence);
    return state;
}

void runObjectInstallV3(const ObjectInstallRequest& request, UpdateResult& result)
{
    const RuntimePaths& paths = request.paths;
    const std::string& productId = request.options.productId;
    const fs::path& productDir = request.productDir;
    const ObjectPlanV3& plan = request.plan;
    const ManifestV3& manifest = request.release.manifest;

    Job job(paths, productId, productDir);
    job.state.product = productId;
    job.state.version = manifest.version;
    job.state.productDir = productDir.string();
    job.state.bytesTotal = plan.downloadBytes;

    // Download phase. A background run was queued by whoever started it, and a pause or cancel
    // written since is meant for it; a command-line run starts its own record.
    if (!request.options.backgroundProduct) {
        job.start(JobStatus::Downloading, "Downloading file objects (schema v3).");
    } else if (!job.set(JobStatus::Downloading, "Downloading file objects (schema v3).")) {
        job.cancel(result);
        return;
    }
    std::uint64_t unpacked = 0;
    for (std::size_t i = 0; i < plan.files.size(); ++i)
        unpacked += plan.files.fileSize(i);
    if (!checkDiskSpace(paths.tempDir, productDir, plan.downloadBytes + 2 * unpacked + kDownloadMargin)) {
        job.end(result, JobStatus::Failed, "Not enough disk space.", 3);
        return;
    }
    const std::string stem = job.file().stem().string();
    const fs::path stageDir = paths.tempDir / (stem + "-v3-stage");
    const fs::path objectsDir = v3ObjectPath(paths, job.file(), "").parent_path();
    // Every file in the stage is moved into the product folder unchecked, so a file of an earlier
    // run that cannot be removed must stop the run here.
    removeTree(stageDir);
    std::error_code ec;
    fs::create_directories(stageDir, ec);
    if (!fs::is_directory(fs::symlink_status(stageDir, ec)) || !fs::is_empty(stageDir, ec)) {
        logError("Cannot empty the staging folder " + stageDir.string());
        job.end(result, JobStatus::Failed, "Cannot empty the staging folder.", 3);
        return;
    }
    fs::create_directories(objectsDir, ec);
    makeStageFolders(plan.files, stageDir);

    const DownloadSettings settings = downloadSettingsFrom(request.config);
    // Pause and cancel for every transfer of the run and for the steps between objects.
    TransferControl control(job.file());
    // The job is written by the transfers' progress and by the loop below, one write at a time.
    std::mutex jobMutex;
    // Bytes of the objects downloaded whole, and of those under way, over every connection.
    std::atomic<std::uint64_t> fetchedBytes{0};
    std::atomic<std::uint64_t> inFlightBytes{0};
    std::atomic<std::int64_t> speedKbps{0};
    const auto reportedBytes = [&] { return fetchedBytes.load() + inFlightBytes.load(); };
    // An object that an earlier file of the plan names has been obtained by this run already: a
    // failure to obtain it would have ended the run. The others are fetched ahead, in plan order.
    const std::vector<bool> obtainedEarlier = objectsNamedEarlier(plan.files);
    std::vector<std::uint32_t> fetchIndex;
    for (std::size_t index = 0; index < plan.files.size(); ++index) {
        if (!obtainedEarlier[index])
            fetchIndex.push_back(static_cast<std::uint32_t>(index));
    }
    const ObjectPrefetch::Fetch fetch = [&](std::size_t position, std::uint64_t keepBytesUpTo) {
        const ManifestV3File file = plan.files[fetchIndex[position]];
        ObjectPrefetch::Result fetched;
        const fs::path object = v3ObjectPath(paths, job.file(), toLowerAscii(file.archive.sha256));
        // Each file is staged by the worker that fetched its object; the loop below reports the
        // outcomes in plan order.
        if (fileMatches(object, file.archive.size, file.archive.sha256)) {
            fetched.ok = true;
            fetched.outcome = static_cast<int>(stageFile(file, object, stageDir, false, fetched.file));
            return fetched;
        }
        logInfo("Downloading object " + escapeForLog(file.archive.sha256));
        fetched.downloaded = true;
        fetched.file.keepBytesUpTo = keepBytesUpTo;
        TransferControl::Transfer transfer(control);
        std::uint64_t mine = 0;
        std::int64_t mySpeed = 0;
        const DownloadProgressCallback progress = [&](const DownloadProgress& p) {
            inFlightBytes += p.bytesDownloaded - mine;
            mine = p.bytesDownloaded;
            speedKbps += std::max(0, p.speedKbps) - mySpeed;
            mySpeed = std::max(0, p.speedKbps);
            // The whole object's count is written once the object is staged.
            if (p.bytesDownloaded < file.archive.size) {
                const std::lock_guard lock(jobMutex);
                job.state.bytesDownloaded = reportedBytes();
                job.state.speedKbps = static_cast<std::uint32_t>(std::max<std::int64_t>(0, speedKbps.load()));
                job.write(JobFileWrite::Progress);
            }
        };
        const DownloadControlCallback ask = [&] { return transfer.ask(); };
        fetched.ok = downloadFile(settings, file.archive.url, object, file.archive.size, progress, ask,
                                  file.archive.sha256, &fetched.file);
        if (fetched.ok)
            fetchedBytes += file.archive.size;
        inFlightBytes -= mine;
        speedKbps -= mySpeed;
        if (fetched.ok)
            fetched.outcome = static_cast<int>(stageFile(file, object, stageDir, true, fetched.file));
        fetched.file.bytes = std::string(); // staged: the budget is free for the next fetch
        return fetched;
    };
    // Declared after everything its fetches use, so that it stops (and waits for them) first.
    std::optional<ObjectPrefetch> prefetch;
    if (!fetchIndex.empty())
        prefetch.emplace(fetchIndex.size(),
                         static_cast<unsigned>(std::clamp<std::size_t>(fetchIndex.size() / kObjectsPerConnection, 1,
                                                                        kObjectConnections)),
                         4 * kObjectConnections, kObjectsKeptInMemory, kObjectKeptInMemory, fetch);
    // Ends the fetches still under way (their progress writes too) before the run's own ending
    // is written; every way out of the loop passes here.
    struct StopFetches {
        TransferControl& control;
        std::optional<ObjectPrefetch>& prefetch;
        void operator()()
        {
            control.stop();
            prefetch.reset();
        }
        ~StopFetches() { (*this)(); }
    } stopFetches{control, prefetch};
    // The run's ending is written at once (a fetch that waits for a silent server may take a while
    // to reach its next check); fetches still under way may rewrite it with their progress only.
    const auto endWith = [&](const auto& write) {
        control.stop();
        {
            const std::lock_guard lock(jobMutex);
            write();
        }
        stopFetches();
    };
    const auto end = [&](JobStatus status, const std::string& message, int exitCode) {
        endWith([&] { job.end(result, status, message, exitCode); });
    };
    // Requests of this thread reuse one connection, when no worker could be started to fetch.
    const ConnectionReuseScope connection;
    // The job file is rewritten after every object: its folder is opened once for the locks.
    std::optional<platform::JobFolderLockScope> jobFolder(std::in_place,
                                                          platform::JobFileWriteLock::lockedFolder(job.file()));
    std::size_t position = 0;
    for (std::size_t index = 0; index < plan.files.size(); ++index) {
        const ManifestV3File file = plan.files[index];
        if (!control.proceed()) {
            endWith([&] { job.cancel(result); });
            return;
        }
        bool downloaded = false;
        Staging staging;
        if (!obtainedEarlier[index]) {
            const ObjectPrefetch::Result fetched = prefetch->take(position++);
            if (fetched.downloaded && !fetched.ok) {
                logError("Failed to download object for " + escapeForLog(file.path));
                if (control.cancelled())
                    endWith([&] { job.cancel(result); });
                else
                    end(JobStatus::Failed, "Object download failed.", 4);
                return;
            }
            downloaded = fetched.downloaded;
            staging = static_cast<Staging>(fetched.outcome);
        } else {
            const fs::path object = v3ObjectPath(paths, job.file(), toLowerAscii(file.archive.sha256));
            // Checked when an earlier file of this run obtained it.
            staging = stageFile(file, object, stageDir, false, DownloadedFile{}, false);
        }
        switch (staging) {
        case Staging::Staged:
            break;
        case Staging::ObjectMismatch:
            logError("Object sha mismatch after download: " + escapeForLog(file.archive.sha256));
            end(JobStatus::Failed, "Object SHA256 mismatch.", 3);
            return;
        case Staging::ExtractionFailed:
            end(JobStatus::Failed, "Object extraction failed.", 3);
            return;
        case Staging::PayloadMismatch:
            logError("Payload content sha mismatch for " + escapeForLog(file.path));
            end(JobStatus::Failed, "Payload SHA256 mismatch.", 3);
            return;
        }
        // The count of a downloaded object, written as the last step of the object; a pause or
        // cancel that write finds is read by the next check.
        if (downloaded) {
            const std::lock_guard lock(jobMutex);
            job.state.bytesDownloaded = reportedBytes();
            if (!job.write(JobFileWrite::Progress) || job.sawRequest())
                control.recheck();
        }
    }
    stopFetches();
    jobFolder.reset();
    job.state.bytesDownloaded = fetchedBytes.load();
    if (!waitWhilePaused(job.file())) {
        job.cancel(result);
        return;
    }

    // Installation phase.
    const bool wholeRuntime = request.runtimeMigration && !request.previousManifestParsed;
    ProductInstallOptions install;
    for (const std::string& path : plan.removePaths)
        install.deleteList.emplace_back(path);
    if (!wholeRuntime)
        install.preserveList = defaultPreserveList();
    install.runtimeMigrationWipe = wholeRuntime;
    install.keepAllResources = wholeRuntime;
    install.movePackageFiles = true; // the stage is emptied by every run before it is filled

    const fs::path productExe = productDir / kProductExeName;
    if (isProcessRunningAt(productExe)) {
        logInfo("Waiting for vozurevozev.exe to exit before v3 install...");
        job.set(JobStatus::Ready, "Close the product to continue installation.");
        auto lastWrite = std::chrono::steady_clock::now();
        while (isProcessRunningAt(productExe)) {
            DownloadJobState current;
            if (readJobFile(job.file(), current) && current.status == JobStatus::Cancelled) {
                job.end(result, JobStatus::Cancelled, "Product update cancelled before installation.", 1);
                return;
            }
            if (std::chrono::steady_clock::now() - lastWrite >= kJobKeepAlive) {
                job.write();
                lastWrite = std::chrono::steady_clock::now();
            }
            std::this_thread::sleep_for(kProductExitPoll);
        }
    }
    if (!waitWhilePaused(job.file())) {
        job.cancel(result);
        return;
    }

    std::uint64_t needed = 0;
    // Without a product folder (a first installation) no file of the plan is there to be saved.
    struct stat productDirStatus {};
    if (::stat(productDir.c_str(), &productDirStatus) == 0 || errno != ENOENT) {
        for (std::size_t i = 0; i < plan.files.size(); ++i)
            needed += regularFileSize(productDir / plan.files.path(i));
        for (const std::string& path : plan.removePaths)
            needed += regularFileSize(productDir / path);
    }
    const std::optional<std::uint64_t> available = platform::availableBytes(paths.configDir);
    const bool withBundle = !available || *available >= needed + kBundleMargin;
    const fs::path staging = rollbackBundleStagingDir(paths.configDir, productId, productDir);
    if (withBundle) {
        install.rollbackBundleDir = staging;
    } else {
        logWarn("Not enough free space for a rollback bundle (" + std::to_string(needed / 1048576)
                + " MB) \xE2\x80\x94 installing with in-transaction backup only.");
        // The bundle of the step before would restore a mix of two versions.
        removeStaleRollbackBundle(paths.configDir, productId, productDir);
    }

    if (!job.set(JobStatus::Installing, "Applying schema v3 file update.")) {
        job.cancel(result);
        return;
    }
    const std::string folderName = manifest.folderName.empty() ? productId : manifest.folderName;
    // The release is put together beside the product folder and exchanged with it in one step;
    // the product folder itself is never half-updated.
    const fs::path next = nextReleaseFolder(productDir);
    const bool whole = prepareNextReleaseFolder(productDir, next);
    if (!whole) {
        // File by file: recorded before the first change, so that the next run undoes a run that
        // dies half-way. The backup must outlive the call for that, so it is kept as a bundle.
        logWarn("Installing into the product folder in place: " + productDir.string());
        install.rollbackBundleDir = staging;
        install.beforeChanges = [&](const fs::path& txnDir, const std::vector<fs::path>& added) {
            InPlaceChange change;
            change.productDir = productDir;
            change.backup = txnDir;
            change.releaseId = manifest.releaseId;
            change.previousReleaseId = request.installedState ? request.installedState->releaseId : std::string();
            change.added = added;
            return recordInPlaceChange(paths.configDir, productId, change);
        };
    }
    const ProductInstalledState state = buildInstalledStateV3(request.installedState, request.release, productId);
    // The exchange and the state files cannot change together: the state of the new release is
    // recorded against its folder first, and counts from the moment that folder is in place. It is
    // written (the whole manifest, flushed) while the package goes into that folder: nothing reads
    // it before the exchange, and a run that dies first leaves the old folder, where it does not count.
    std::optional<std::jthread> pendingWriter;
    bool pendingRecorded = false;
    if (whole) {
        const auto stage = [&] {
            pendingRecorded =
                stagePendingRelease(paths.configDir, productId, &state, request.release.manifestText, productDir, next);
        };
        try {
            pendingWriter.emplace(stage);
        } catch (const std::system_error&) {
            stage(); // no thread to be had: written here and now
        }
    }
    const bool installed =
        installProductPackage(stageDir, whole ? next : productDir, folderName, paths.backupDir / stem, install);
    pendingWriter.reset();
    if (!installed) {
        if (whole) {
            dropPendingRelease(paths.configDir, productId, productDir);
            removeTree(next, next.parent_path());
        } else {
            clearInPlaceChange(paths.configDir, productId, productDir); // the installation undid itself
        }
        job.end(result, JobStatus::Failed, "v3 install failed.", 3);
        return;
    }
    // Without the new release's state recorded, the exchange would leave the state naming the
    // release it replaced.
    if (whole && (!pendingRecorded || !exchangeReleaseFolders(next, productDir))) {
        dropPendingRelease(paths.configDir, productId, productDir);
        removeTree(next, next.parent_path());
        removeTree(staging);
        job.end(result, JobStatus::Failed, "v3 install failed.", 3);
        return;
    }
    // `next` now holds the release before, until the new one is committed.

    if (withBundle) {
        writeRollbackBundle(staging, paths.configDir, productId, productDir, request.fromVersion, manifest.version);
        if (request.config.postInstallSelfCheck) {
            job.set(JobStatus::Installing, "Verifying installed product.");
            if (runPostInstallSelfCheck(productDir, request.config.selfCheckTimeoutSec) == SelfCheckResult::Failed) {
                logError("Post-install self-check failed \xE2\x80\x94 rolling back to "
                         + (request.fromVersion.empty() ? std::string("previous files") : request.fromVersion) + ".");
                // The release before comes back whole by the same exchange; the bundle is the
                // fallback when that cannot be made.
                // A first install has no release before it to exchange back (its folder was
                // moved into place): the bundle takes its files away.
                const bool exchangedBack =
                    whole && platform::entryExists(next) && exchangeReleaseFolders(next, productDir);
                if (exchangedBack)
                    dropPendingRelease(paths.configDir, productId, productDir);
                const bool restored =
                    exchangedBack || restoreRollbackBundle(staging, paths.configDir, productId, productDir);
                if (!whole)
                    clearInPlaceChange(paths.configDir, productId, productDir);
                if (restored) {
                    removeTree(staging);
                    job.end(result, JobStatus::Failed, "Update failed the start-up check and was rolled back.", 3);
                } else {
                    // Kept as the current bundle, so that --rollback-product can try again.
                    promoteRollbackBundle(paths.configDir, productId, productDir);
                    job.end(result, JobStatus::Failed,
                            "Update failed the start-up check and could not be rolled back completely.", 3);
                }
                if (whole)
                    removeTree(next, next.parent_path());
                removeTree(stageDir);
                return;
            }
        }
    }

    // The release before is no longer needed back: it goes while the new one is committed, and
    // the run waits for it only after its result is written.
    std::optional<ReleaseFolderRemoval> releaseBefore;
    if (whole)
        releaseBefore.emplace(next);
    const bool committed =
        commitInstalledState(paths.configDir, productId, state, request.release.manifestText, productDir);
    if (!committed) {
        // The state keeps naming what the folder holds: the pending state of the exchanged folder
        // stays in force, and a change made in place keeps its record, from which the next run
        // undoes it.
        job.end(result, JobStatus::Failed, "Product installed, but local v3 state could not be saved.", 3);
        return;
    }
    if (!whole)
        clearInPlaceChange(paths.configDir, productId, productDir);
    // A rollback noted as applied is no longer what the folder last went through.
    forgetFinishedRollback(paths.configDir, productId, productDir);
    // What the release dropped is no longer the product's: a file the user makes under its name stays.
    dropGoneProductFiles(paths.configDir, productId, productDir);
    if (withBundle)
        promoteRollbackBundle(paths.configDir, productId, productDir);
    else if (!whole)
        removeTree(staging); // kept only while the change was in progress
    job.state.bytesDownloaded = job.state.bytesTotal;
    job.set(JobStatus::Completed, "schema v3 install completed.");
    removeTree(stageDir);
    result.installed = true;
    result.localVersion = fileVersionString(productExe).value_or(manifest.version);
    result.exitCode = 0;
}

} // namespace updater
