/*
 * Keeps the state of a download job as a small JSON file and reads it back, with one file for the
 * launcher and separate ones per product and installation folder. The path functions pick the
 * file; a write or update then takes that file's write lock, formats the state and replaces the
 * file atomically. An update reads, decides and writes under one lock, so its decision rests on
 * the very state it replaces. The process also remembers the stamp of its last write to each path,
 * to tell later whether the file on disk is still its own.
 */
#include "updater/transfer/job_file.h"

#include "platform/atomic_file.h"
#include "platform/job_file_lock.h"
#include "platform/path_key.h"
#include "platform/posix_file.h"
#include "updater/manifest/json_value.h"

#include <array>
#include <limits>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace updater {

namespace {

// A name's position is the numeric value of its JobStatus, because both conversions below go by
// index. Reordering the names without the enum would store and read wrong statuses.
constexpr std::array<std::string_view, 10> kStatusNames = {
    "idle", "queued", "downloading", "paused", "ready", "installing", "uninstalling", "completed", "failed", "cancelled",
};

std::string utcStamp(std::time_t when)
{
    std::tm tm {};
    gmtime_r(&when, &tm);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buffer;
}

} // namespace

std::string_view jobStatusName(JobStatus status)
{
    const auto value = static_cast<std::int32_t>(status);
    // Zero and values outside the table give "idle", so the index below stays within the ten
    // names.
    if (value < 1 || value > 9)
        return kStatusNames[0];
    return kStatusNames[static_cast<std::size_t>(value)];
}

JobStatus jobStatusFromName(std::string_view name)
{
    // Starts at 1 because Idle is also the answer when nothing matches: "idle", an empty name and
    // an unknown one all end there.
    for (std::size_t i = 1; i < kStatusNames.size(); ++i) {
        if (kStatusNames[i] == name)
            return static_cast<JobStatus>(i);
    }
    return JobStatus::Idle;
}

fs::path launcherJobFilePath(const fs::path& configDir) { return configDir / kLauncherJobFileName; }

std::string jobFileProductId(std::string_view productId)
{
    std::string out(productId);
    for (char& c : out) {
        // Replaced one for one, so "a/b: c" becomes "a_b__c". A slash left in place would add a
        // folder level to the file's path.
        if (c == ' ' || c == '"' || c == '/' || c == ':' || c == '\\')
            c = '_';
    }
    return out;
}

std::string productDirKey(const fs::path& productDir)
{
    if (productDir.empty())
        return {};
    return platform::dirKey(productDir);
}

fs::path productJobFilePath(const fs::path& configDir, std::string_view productId, const fs::path& productDir)
{
    const std::string key = productDirKey(productDir);
    // The id "demo app" without a folder gives product-download.demo_app.job.json; with a folder,
    // its key goes in before ".job.json", so two installations of one product have separate job
    // files.
    std::string name = "product-download." + jobFileProductId(productId);
    if (!key.empty())
        name += "." + key;
    return configDir / (name + ".job.json");
}

std::string formatJobFile(const DownloadJobState& s, std::time_t updatedAt)
{
    // The ordered variant writes the members in the order they are set here; the plain json type
    // would sort them by name.
    nlohmann::ordered_json j;
    j["status"] = jobStatusName(s.status);
    j["product"] = s.product;
    j["version"] = s.version;
    j["packageUrl"] = s.packageUrl;
    j["packagePath"] = s.packagePath;
    j["productDir"] = s.productDir;
    j["bytesDownloaded"] = s.bytesDownloaded;
    j["bytesTotal"] = s.bytesTotal;
    j["speedKbps"] = s.speedKbps;
    j["message"] = s.message;
    j["updatedAt"] = utcStamp(updatedAt);
    // Text that is not valid UTF-8 (a stray byte in a folder name) is replaced, never written raw.
    return j.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

namespace {

// The stamp of the last write of each job file made by this process.
std::mutex ownWritesMutex;
// Guarded by ownWritesMutex and keyed by the path's text as given, so a lookup must spell the path
// as the write did.
std::map<std::string, JobFileStamp> ownWrites;

// The write itself; the caller holds the write lock.
bool writeLocked(const fs::path& path, const DownloadJobState& state,
                 platform::Durability durability = platform::Durability::Durable)
{
    const std::string text = formatJobFile(state, std::time(nullptr));
    // The stamp is taken from the new file before it is renamed into place: the rename keeps its
    // identity, time and size, and nobody else knows its temporary name.
    std::optional<JobFileStamp> stamp;
    // Runs once per attempt; on a second attempt the stamp of the new temporary file replaces the
    // first.
    const auto write = [&](int fd) {
        if (!platform::writeAll(fd, text.data(), text.size()))
            return false;
        stamp = platform::jobFileStampOf(fd);
        return true;
    };
    bool written = platform::writeFileAtomically(path, write, nullptr, durability);
    // The folder is made only when the file could not be written: it is there for every write
    // but the first.
    std::error_code ec;
    // create_directories returns true only when it made a folder. If the folder was already there,
    // the failure had another cause and no second attempt is made.
    if (!written && path.has_parent_path() && fs::create_directories(path.parent_path(), ec))
        written = platform::writeFileAtomically(path, write, nullptr, durability);
    if (!written)
        return false;
    if (stamp) {
        const std::lock_guard<std::mutex> lock(ownWritesMutex);
        ownWrites[path.string()] = *stamp;
    }
    return true;
}

} // namespace

bool writeJobFile(const fs::path& path, const DownloadJobState& state)
{
    const platform::JobFileWriteLock lock(path);
    return writeLocked(path, state);
}

bool updateJobFile(const fs::path& path, const JobFileUpdate& decide, JobFileWrite kind)
{
    const platform::JobFileWriteLock lock(path);
    // Stays empty when the file cannot be read. A file that is readable but not a JSON object
    // arrives as a default state instead.
    std::optional<DownloadJobState> onDisk;
    if (DownloadJobState read; readJobFile(path, read))
        onDisk = std::move(read);
    const std::optional<DownloadJobState> next = decide(onDisk);
    // False stands both for an update that decide declined and for a write that failed.
    if (!next)
        return false;
    // Only progress that keeps the status gets the weaker durability: downloading to downloading
    // with more bytes does, while downloading to paused, or a first write, is Durable.
    const bool statusKept = onDisk && onDisk->status == next->status;
    return writeLocked(path, *next,
                       kind == JobFileWrite::Progress && statusKept ? platform::Durability::ReadersOnly
                                                                    : platform::Durability::Durable);
}

// False only when the text cannot be read. Members that are absent or of the wrong type leave the
// caller's values as they were, so pass a fresh state unless old values should show through.
bool readJobFile(const fs::path& path, DownloadJobState& state)
{
    const std::optional<std::string> text = platform::readOwnFile(path, platform::kRecordFileMaxBytes);
    if (!text)
        return false;

    // Parsed once for all members: the file is read before and after every object of an install.
    const Json doc = parseJson(*text);
    if (!doc.is_object())
        return true;
    const auto find = [&doc](const char* key) -> const Json* {
        const auto it = doc.find(key);
        return it == doc.end() ? nullptr : &*it;
    };
    if (const Json* status = find("status"); status && status->is_string())
        state.status = jobStatusFromName(status->get_ref<const std::string&>());
    const std::pair<const char*, std::string DownloadJobState::*> strings[] = {
        {"product", &DownloadJobState::product},         {"version", &DownloadJobState::version},
        {"packageUrl", &DownloadJobState::packageUrl},   {"packagePath", &DownloadJobState::packagePath},
        {"productDir", &DownloadJobState::productDir},   {"message", &DownloadJobState::message},
    };
    for (const auto& [key, field] : strings) {
        if (const Json* value = find(key); value && value->is_string())
            state.*field = value->get<std::string>();
    }
    const auto number = [&find](const char* key) -> std::optional<std::uint64_t> {
        const Json* value = find(key);
        return value ? unsignedValue(*value) : std::nullopt;
    };
    if (const auto v = number("bytesDownloaded"))
        state.bytesDownloaded = *v;
    if (const auto v = number("bytesTotal"))
        state.bytesTotal = *v;
    // A larger number is ignored rather than cut down: 4294967296 would otherwise become 0.
    if (const auto v = number("speedKbps"); v && *v <= std::numeric_limits<std::uint32_t>::max())
        state.speedKbps = static_cast<std::uint32_t>(*v);
    return true;
}

bool writeLauncherJob(const fs::path& configDir, const DownloadJobState& state)
{
    return writeJobFile(launcherJobFilePath(configDir), state);
}

bool readLauncherJob(const fs::path& configDir, DownloadJobState& state)
{
    return readJobFile(launcherJobFilePath(configDir), state);
}

bool writeProductJob(const fs::path& configDir, std::string_view productId, const DownloadJobState& state,
                     const fs::path& productDir)
{
    // The folder passed in wins over the one in the state. Reading and updating have no such
    // fallback, so those callers must name the folder to reach the same file.
    const fs::path folder = productDir.empty() ? fs::path(state.productDir) : productDir;
    return writeJobFile(productJobFilePath(configDir, productId, folder), state);
}

bool updateProductJob(const fs::path& configDir, std::string_view productId, const fs::path& productDir,
                      const JobFileUpdate& decide, JobFileWrite kind)
{
    return updateJobFile(productJobFilePath(configDir, productId, productDir), decide, kind);
}

bool readProductJob(const fs::path& configDir, std::string_view productId, DownloadJobState& state,
                    const fs::path& productDir)
{
    return readJobFile(productJobFilePath(configDir, productId, productDir), state);
}

bool jobFileWrittenWithin(const fs::path& path, std::chrono::seconds grace)
{
    struct stat st {};
    // A file that cannot be examined, a missing one included, counts as recently written.
    if (::stat(path.c_str(), &st) != 0)
        return true;
    // Compared in whole seconds: with a grace of 10, a file stamped 100 is recent at 109 and no
    // longer at 110.
    const std::time_t now = std::time(nullptr);
    // A time stamp ahead of the clock (a clock set back) counts as recent.
    return now < st.st_mtim.tv_sec || now - st.st_mtim.tv_sec < grace.count();
}

bool jobFileLastWrittenHere(const fs::path& path)
{
    // A replacement by another writer changes the stamp, so the comparison below fails, as it does
    // for a path this process has not written.
    const auto stamp = jobFileStamp(path);
    const std::lock_guard<std::mutex> lock(ownWritesMutex);
    const auto own = ownWrites.find(path.string());
    return stamp && own != ownWrites.end() && own->second == *stamp;
}

} // namespace updater
