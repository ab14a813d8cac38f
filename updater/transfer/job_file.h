#pragma once
// Job files: the one channel between a running updater job and the launcher. The updater writes the
// state of a download, installation or uninstallation into the file; the launcher polls it and
// writes its own requests into it ("queued", "paused", "downloading" to resume, "cancelled",
// "uninstalling"). Both live in the shared config folder:
//   download.job.json                                  the launcher's own update
//   product-download.<productId>[.<dirKey>].job.json   one per product and product folder
//
// Every write takes the job file's write lock (platform/job_file_lock.h), which the launcher takes
// for its own writes too; a read-modify-write goes through updateJobFile, which holds the lock
// from the read to the write.
//
// A file is one JSON object of eleven members in a fixed order, two-space indentation, LF line
// ends, UTF-8 with full JSON escaping. It is replaced atomically (temporary file + rename), so the
// launcher never reads a torn file.
#include "platform/job_file_stamp.h"

#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace updater {

enum class JobStatus : std::int32_t {
    Idle = 0,
    Queued = 1,
    Downloading = 2, // also the launcher's resume request
    Paused = 3,      // the launcher's pause request
    Ready = 4,
    Installing = 5,
    Uninstalling = 6,
    Completed = 7,
    Failed = 8,
    Cancelled = 9, // the launcher's cancel request, and the end state of a cancelled job
};

// The name written into the file; every value outside 1 to 9 is "idle".
std::string_view jobStatusName(JobStatus status);
// The status of a name, compared exactly (case-sensitive); unknown names are Idle.
JobStatus jobStatusFromName(std::string_view name);
// Completed, failed or cancelled: the run that wrote it has ended.
inline bool isFinalJobStatus(JobStatus status)
{
    return status == JobStatus::Completed || status == JobStatus::Failed || status == JobStatus::Cancelled;
}

struct DownloadJobState {
    JobStatus status = JobStatus::Idle;
    std::string product;     // product id of a product job
    std::string version;     // version being installed
    std::string packageUrl;
    std::string packagePath;
    std::string productDir;  // product folder of a product job, as given to the updater
    std::uint64_t bytesDownloaded = 0;
    std::uint64_t bytesTotal = 0; // 0 when unknown
    std::uint32_t speedKbps = 0;
    std::string message;     // one English sentence, e.g. "Product download paused."

    bool operator==(const DownloadJobState&) const = default;
};

inline constexpr const char* kLauncherJobFileName = "download.job.json";

std::filesystem::path launcherJobFilePath(const std::filesystem::path& configDir);
std::filesystem::path productJobFilePath(const std::filesystem::path& configDir, std::string_view productId,
                                         const std::filesystem::path& productDir);
// Eight hex digits naming the folder (the key the launcher computes for the same folder); empty
// for an empty folder.
std::string productDirKey(const std::filesystem::path& productDir);
// The product id as it appears in the file name: blanks, '"', '/', ':' and '\' become '_'.
std::string jobFileProductId(std::string_view productId);

// The text of a job file with "updatedAt" set to `updatedAt` (UTC).
std::string formatJobFile(const DownloadJobState& state, std::time_t updatedAt);

// Writes the whole record, stamped with the current time; creates the parent folder. False when
// the file could not be written (nothing is logged; callers go on with the job).
bool writeJobFile(const std::filesystem::path& path, const DownloadJobState& state);
// Decides what to write from what the file holds now (nullopt: no readable file); nullopt back
// writes nothing.
using JobFileUpdate = std::function<std::optional<DownloadJobState>(const std::optional<DownloadJobState>& onDisk)>;
// What a write is for. Every write replaces the file atomically; a lasting one is also flushed to
// disk. A progress write is flushed only when it changes the status the file holds: a byte count
// lost in a power cut is harmless, a status change is not.
enum class JobFileWrite { Lasting, Progress };
// Under the write lock: reads the file, asks `decide`, writes its answer. True when written.
bool updateJobFile(const std::filesystem::path& path, const JobFileUpdate& decide,
                   JobFileWrite kind = JobFileWrite::Lasting);
// Fills the members found in the file; a member that is missing or of the wrong type leaves its
// field as it was, and so does a file that is empty, half-written or not JSON at all. False only
// when there is no readable file.
bool readJobFile(const std::filesystem::path& path, DownloadJobState& state);

bool writeLauncherJob(const std::filesystem::path& configDir, const DownloadJobState& state);
bool readLauncherJob(const std::filesystem::path& configDir, DownloadJobState& state);
// With an empty `productDir` the file is named after the state's own productDir.
bool writeProductJob(const std::filesystem::path& configDir, std::string_view productId,
                     const DownloadJobState& state, const std::filesystem::path& productDir);
// updateJobFile on the product job file of that folder (an empty folder: the file without a key).
bool updateProductJob(const std::filesystem::path& configDir, std::string_view productId,
                      const std::filesystem::path& productDir, const JobFileUpdate& decide,
                      JobFileWrite kind = JobFileWrite::Lasting);
// Reads the job of exactly that folder (an empty folder: the file without a key).
bool readProductJob(const std::filesystem::path& configDir, std::string_view productId, DownloadJobState& state,
                    const std::filesystem::path& productDir);

// A "queued" record announces a run that is about to start and take the job's claim. Once the
// claim is free and this long has passed since the record was written, the run it announced is
// gone (it failed to start, or died before its claim) and the record holds nothing up.
inline constexpr std::chrono::seconds kQueuedClaimGrace{30};
// A running or waiting job's record is written again at least this often, even without progress:
// the launcher takes a record untouched for 180 s for the leftover of a run that died.
inline constexpr std::chrono::seconds kJobKeepAlive{30};
// True when the file was written less than `grace` ago, or its time cannot be read.
bool jobFileWrittenWithin(const std::filesystem::path& path, std::chrono::seconds grace);

// One write of a job file (platform/job_file_stamp.h): every write replaces the file by a new
// one, so a stamp that is still the same means nobody has written the file since.
using platform::JobFileStamp;
using platform::jobFileStamp;
// True when the file is still as this process last wrote it.
bool jobFileLastWrittenHere(const std::filesystem::path& path);

} // namespace updater
