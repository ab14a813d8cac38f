#include "updater/flows/release_v3.h"

#include "platform/posix_file.h"
#include "platform/release_platform.h"
#include "platform/update_server_origin.h"
#include "updater/app/log.h"
#include "updater/flows/few_threads.h"
#include "updater/flows/known_file_digests.h"
#include "updater/flows/product_dir.h"
#include "updater/manifest/ascii_case.h"
#include "updater/manifest/json_readers.h"
#include "updater/manifest/latest_release_v3.h"
#include "updater/manifest/lower_path_index.h"
#include "updater/manifest/safe_relative_path.h"
#include "updater/manifest/updater_config.h"
#include "updater/manifest/v3_urls.h"
#include "updater/transfer/document_limits.h"
#include "updater/transfer/download_settings.h"
#include "updater/transfer/file_utilities.h"
#include "updater/transfer/http_download.h"
#include "updater/transfer/installed_state.h"
#include "updater/transfer/product_package_install.h"
#include "updater/transfer/run_files.h"
#include "updater/transfer/sha256.h"

#include <algorithm>
#include <atomic>
#include <fcntl.h>
#include <iterator>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>

namespace fs = std::filesystem;

namespace updater {

namespace {

// Without a schema v2 manifest URL (no --manifest-url: the catalogue lookup belongs to the v2
// path), the configured catalogue stands for it: its "/test/" names the test channel, and its
// server holds the v3 documents (the launcher finds channels.json there by the same rule).
std::string channelHintUrl(const UpdaterConfig& config, const std::string& v2ManifestUrl)
{
    return v2ManifestUrl.empty() ? productsCatalogUrl(config) : v2ManifestUrl;
}

std::string fallbackLatestUrl(const UpdateOptions& options, const UpdaterConfig& config, const std::string& channel,
                              const std::string& v2ManifestUrl)
{
    const std::string origin = v2ManifestUrl.empty() ? platform::serverOrigin(productsCatalogUrl(config)) : "";
    if (origin.empty())
        return defaultLatestV3Url(options.productId, channel);
    return origin + "/v3/products/" + options.productId + "/channels/" + channel + "/latest.json";
}

std::string chooseChannel(const UpdateOptions& options, const std::optional<ProductInstalledState>& state,
                          const UpdaterConfig& config, const std::string& v2ManifestUrl)
{
    if (!options.switchProductChannel.empty())
        return options.switchProductChannel;
    if (!options.productChannel.empty())
        return options.productChannel;
    if (state && !state->effectiveChannel().empty())
        return state->effectiveChannel();
    if (config.isTestChannel() || channelHintUrl(config, v2ManifestUrl).find("/test/") != std::string::npos)
        return "test";
    return "stable";
}

std::string chooseLatestUrl(const UpdateOptions& options, const std::optional<ProductInstalledState>& state,
                            const UpdaterConfig& config, const std::string& channel, const std::string& v2ManifestUrl)
{
    if (!options.latestUrl.empty())
        return options.latestUrl;
    std::string derived = latestV3Url(v2ManifestUrl);
    // A channel that was asked for (or is installed) must be the one the derived URL names.
    const bool channelPinned = !options.switchProductChannel.empty() || !options.productChannel.empty()
                               || (state && !state->effectiveChannel().empty());
    if (!derived.empty() && channelPinned && derived.find("/channels/" + channel + "/") == std::string::npos)
        derived.clear();
    if (!derived.empty())
        return derived;
    return fallbackLatestUrl(options, config, channel, v2ManifestUrl);
}

// The runtime to install, selected into the manifest; false when none has files. Nothing reads the
// runtimes' own file lists afterwards, so the chosen one is taken rather than copied.
bool selectRuntime(ManifestV3& manifest, const std::string& target, bool installed)
{
    const char* platformLabel = platform::kReleasePlatform;
    if (takeManifestV3Runtime(manifest, target, platformLabel))
        return true;
    if (!target.empty() && installed) {
        for (const ManifestV3Runtime& runtime : manifest.runtimes) {
            const auto& replaces = runtime.replacesRuntimeIds;
            if (std::find(replaces.begin(), replaces.end(), target) != replaces.end()
                && takeManifestV3Runtime(manifest, std::string(runtime.runtimeId), platformLabel))
                return true;
        }
    }
    return takeManifestV3Runtime(manifest, "", platformLabel);
}

// Cache files named for this run: updaters of one product working on two folders at the same
// time must not delete or overwrite each other's downloads. Removed once the run has read them.
class RunCacheFiles {
public:
    RunCacheFiles(const fs::path& tempDir, const std::string& fileId)
    {
        const std::string run = "." + std::to_string(::getpid()) + ".json";
        latest = tempDir / ("product-latest-v3-" + fileId + run);
        manifest = tempDir / ("product-manifest-v3-" + fileId + run);
    }
    ~RunCacheFiles()
    {
        std::error_code ec;
        for (const fs::path& file : {latest, manifest}) {
            fs::remove(file, ec);
            fs::remove(fs::path(file.string() + ".part"), ec);
        }
    }
    RunCacheFiles(const RunCacheFiles&) = delete;
    RunCacheFiles& operator=(const RunCacheFiles&) = delete;

    fs::path latest;
    fs::path manifest;
};

} // namespace

std::string v3CacheFileId(std::string_view productId)
{
    std::string id;
    for (const char c : productId) {
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-'
                          || c == '_';
        id += keep ? c : '_';
    }
    return id.empty() ? std::string("product") : id;
}

namespace {

// Downloads `url` afresh into `cacheFile`; false when the download fails or the document is
// larger than `maxBytes` (the transfer stops there).
bool fetchFresh(const DownloadSettings& settings, const std::string& url, const fs::path& cacheFile,
                std::uint64_t maxBytes)
{
    std::error_code ec;
    fs::create_directories(cacheFile.parent_path(), ec);
    fs::remove(cacheFile, ec);
    fs::remove(fs::path(cacheFile.string() + ".part"), ec);
    DownloadSettings capped = settings;
    capped.maxUnsizedBytes = maxBytes;
    if (!downloadFile(capped, url, cacheFile, 0, {}, {}, {}))
        return false;
    // Read back only what the transfer let through: nothing larger than the limit is held.
    const auto size = fs::file_size(cacheFile, ec);
    return !ec && (maxBytes == 0 || size <= maxBytes);
}

} // namespace

std::optional<std::string> fetchFreshText(const DownloadSettings& settings, const std::string& url,
                                          const fs::path& cacheFile, std::uint64_t maxBytes)
{
    if (!fetchFresh(settings, url, cacheFile, maxBytes))
        return std::nullopt;
    return platform::readRegularFile(cacheFile);
}

std::optional<ReleaseV3> resolveReleaseV3(const RuntimePaths& paths, const UpdateOptions& options,
                                          const std::string& v2ManifestUrl, bool& latestFetched)
{
    latestFetched = false;
    const UpdaterConfig config = loadUpdaterConfig(paths.configDir / kConfigFileName);
    const DownloadSettings settings = downloadSettingsFrom(config);
    // The channel of the installation in the folder named on the command line (without one, the
    // product's own state: the folder is known only once the manifest names it).
    const std::optional<ProductInstalledState> state = readInstalledState(
        paths.configDir, options.productId,
        options.productDir.empty() ? fs::path() : normalProductDir(options.productDir));

    const std::string channel = chooseChannel(options, state, config, v2ManifestUrl);
    const std::string latestUrl = chooseLatestUrl(options, state, config, channel, v2ManifestUrl);
    logInfo("Trying schema v3 latest: " + escapeForLog(latestUrl) + " channel=" + escapeForLog(channel));

    const std::string fileId = v3CacheFileId(options.productId);
    removeLeftoverRunFiles(paths.tempDir, "product-latest-v3-" + fileId + ".", ".json");
    removeLeftoverRunFiles(paths.tempDir, "product-manifest-v3-" + fileId + ".", ".json");
    const RunCacheFiles cache(paths.tempDir, fileId);
    // latest.json and the manifest usually come from one server: one connection for both.
    const ConnectionReuseScope connections;
    const std::optional<std::string> latestText = fetchFreshText(settings, latestUrl, cache.latest, kMaxLatestV3Bytes);
    if (!latestText) {
        logInfo("schema v3 latest unavailable \xE2\x80\x94 using v2 path.");
        return std::nullopt;
    }
    latestFetched = true;
    const std::optional<LatestReleaseV3> latest = parseLatestV3(*latestText);
    if (!latest) {
        logWarn("schema v3 latest.json parse failed.");
        return std::nullopt;
    }
    const bool channelRequested =
        !options.switchProductChannel.empty() || !options.productChannel.empty() || !options.latestUrl.empty();
    if (latest->channel != channel && channelRequested) {
        logError("schema v3 latest channel mismatch: expected " + escapeForLog(channel) + " got "
                 + escapeForLog(latest->channel));
        return std::nullopt;
    }

    // The manifest is held open, not read into memory: the checks, the parse and the commit all
    // read the same bytes, and they outlive the cache file's name.
    std::optional<OpenDocument> manifestDocument;
    if (fetchFresh(settings, latest->manifestUrl, cache.manifest, kMaxManifestV3Bytes))
        manifestDocument = OpenDocument::open(cache.manifest);
    if (!manifestDocument) {
        logWarn("schema v3 manifest download failed.");
        return std::nullopt;
    }
    if (!latest->manifestSha256.empty()) {
        const std::optional<std::string> digest = sha256File(manifestDocument->procPath());
        if (!digest || !equalsIgnoreCase(*digest, latest->manifestSha256)) {
            logError("schema v3 manifest sha256 mismatch.");
            return std::nullopt;
        }
    }
    bool readFailed = false;
    std::optional<ManifestV3> manifest = parseManifestV3(*manifestDocument, ManifestV3Keep::Everything, &readFailed);
    if (readFailed) {
        logWarn("schema v3 manifest download failed.");
        return std::nullopt;
    }
    if (!manifest) {
        logWarn("schema v3 manifest parse failed.");
        return std::nullopt;
    }
    if (latest->productId != options.productId || manifest->productId != options.productId
        || manifest->channel != latest->channel || manifest->releaseId != latest->releaseId
        || manifest->releaseSequence != latest->releaseSequence || manifest->version != latest->version) {
        logError("schema v3 latest/manifest identity mismatch.");
        return std::nullopt;
    }

    std::string target = options.targetRuntime;
    if (target.empty() && options.switchProductChannel.empty() && !options.migrateRuntime && state)
        target = state->runtimeId;
    if (!selectRuntime(*manifest, target, state.has_value())) {
        logError("schema v3: no files for runtime/platform.");
        return std::nullopt;
    }
    if (!validateManifestV3Files(manifest->files))
        return std::nullopt;

    logInfo("Using schema v3 release " + escapeForLog(manifest->releaseId) + " version "
            + escapeForLog(manifest->version) + " channel=" + escapeForLog(manifest->channel)
            + " runtime=" + escapeForLog(manifest->runtimeId) + " files=" + std::to_string(manifest->files.size()));
    return ReleaseV3{std::move(*manifest), std::move(*manifestDocument)};
}

bool isSafeManifestFilePath(std::string_view path)
{
    // A backslash is refused, not taken as a separator: the path is joined to the folder as it
    // stands, where it would be part of a name (and the manifest parser refuses it in file paths).
    if (path.empty() || path.find_first_of(std::string_view("\0\r\n\\", 4)) != std::string_view::npos)
        return false;
    const std::string text(path);
    // A colon names a drive or a stream on the systems the releases are also built for.
    if (fs::path(text).has_root_directory() || text.find(':') != std::string::npos)
        return false;
    std::size_t start = 0;
    std::size_t elements = 0;
    while (start <= text.size()) {
        std::size_t slash = text.find('/', start);
        if (slash == std::string::npos)
            slash = text.size();
        const std::string_view element = std::string_view(text).substr(start, slash - start);
        if (element.empty() || element == "." || element == "..")
            return false;
        start = slash + 1;
        ++elements;
    }
    // A file no walk of the folder reaches could be installed but never backed up or restored.
    return elements <= kTreeWalkMaxDepth;
}

bool validateManifestV3Files(const ManifestV3FileList& files)
{
    const LowerPathIndex seen(files);
    for (std::size_t i = 0; i < files.size(); ++i) {
        const ManifestV3File file = files[i];
        if (!isSafeManifestFilePath(file.path)) {
            logError("Unsafe path in v3 manifest: " + escapeForLog(file.path));
            return false;
        }
        if (seen.firstWith(file.path) != i) {
            logError("Duplicate case-insensitive path in v3 manifest: " + escapeForLog(file.path));
            return false;
        }
        const std::string& url = file.archive.url;
        if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0) {
            logError("Unsupported object URL in v3 manifest: " + escapeForLog(url));
            return false;
        }
    }
    return true;
}

bool hasExistingInstall(const fs::path& productDir)
{
    return platform::entryExists(productDir / kProductExeName)
           || platform::entryExists(productDir / "resources" / "db" / "users.db");
}

namespace {

// fileMatches of `name` below the open folder `dir` (AT_FDCWD: `name` as it stands). Only the
// name's own components are resolved, not the whole path to the folder again for every file.
bool fileMatchesAt(int dir, const char* name, std::uint64_t expectedSize, std::string_view expectedSha256,
                   const KnownFileDigests* known = nullptr)
{
    // A link is not the release's file, even when it points at an equal one: it is replaced. What
    // is opened is what is looked at, and a FIFO put there does not hold the open.
    const platform::UniqueFd fd(::openat(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    if (expectedSize != 0 && static_cast<std::uint64_t>(st.st_size) != expectedSize)
        return false;
    if (const Sha256Digest* digest = known ? known->find(st) : nullptr)
        return digestEqualsHex(*digest, expectedSha256);
    const std::optional<std::string> hex = sha256OfDescriptor(fd.get(), static_cast<std::uint64_t>(st.st_size));
    return hex && equalsIgnoreCase(*hex, expectedSha256);
}

} // namespace

bool fileMatches(const fs::path& path, std::uint64_t expectedSize, const std::string& expectedSha256)
{
    return fileMatchesAt(AT_FDCWD, path.c_str(), expectedSize, expectedSha256);
}

std::string toLowerAscii(std::string_view text)
{
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

namespace {

// fileMatches of every managed file against its target, on a few threads: reading and hashing the
// whole product folder is the longest step of an update, and the files are independent.
std::vector<char> managedFilesMatch(const ManifestV3& manifest, const fs::path& productDir,
                                    const KnownFileDigests* known)
{
    const ManifestV3FileList& files = manifest.files;
    std::vector<char> matches(files.size(), 0);
    std::vector<std::size_t> checks;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (files.policy(i) == "managed" && isSafeManifestFilePath(files.path(i)))
            checks.push_back(i);
    }
    // A folder that cannot be opened holds none of them.
    const platform::UniqueFd dir(::open(productDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0)
        return matches;
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        std::string name;
        for (std::size_t k = next++; k < checks.size(); k = next++) {
            const std::size_t i = checks[k];
            name.assign(files.path(i));
            matches[i] = fileMatchesAt(dir.get(), name.c_str(), files.fileSize(i), files.sha256(i), known) ? 1 : 0;
        }
    };
    runOnFewThreads(work, checks.size());
    return matches;
}

} // namespace

std::vector<bool> objectsNamedEarlier(const ManifestV3FileList& files)
{
    // Sorted positions rather than a set of the digests: a release names tens of thousands.
    std::vector<std::uint32_t> order(files.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = static_cast<std::uint32_t>(i);
    const auto compare = [&](std::uint32_t a, std::uint32_t b) {
        const std::string_view x = files.archiveSha256(a);
        const std::string_view y = files.archiveSha256(b);
        return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end(),
                                            [](char l, char r) { return lowerAscii(l) < lowerAscii(r); });
    };
    std::stable_sort(order.begin(), order.end(), compare);
    std::vector<bool> earlier(files.size(), false);
    for (std::size_t k = 1; k < order.size(); ++k) {
        if (!compare(order[k - 1], order[k]))
            earlier[order[k]] = true; // equal digests: positions ascend within the run
    }
    return earlier;
}

ObjectPlanV3 buildObjectPlanV3(const ManifestV3& manifest, const fs::path& productDir,
                               const std::optional<ManifestV3>& previous, bool fetchAll,
                               const KnownFileDigests* known)
{
    ObjectPlanV3 plan;
    const bool present = hasExistingInstall(productDir);
    const std::vector<char> matches = fetchAll ? std::vector<char>() : managedFilesMatch(manifest, productDir, known);
    const ManifestV3FileList& files = manifest.files;

    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::string_view path = files.path(i);
        if (!isSafeManifestFilePath(path)) {
            logWarn("Skipping unsafe v3 path: " + escapeForLog(path));
            continue;
        }
        const std::string_view policy = files.policy(i);
        bool take = false;
        if (policy == "managed")
            take = fetchAll || !matches[i];
        else if (policy == "installOnly")
            take = !present && !platform::entryExists(productDir / path);
        if (take)
            plan.files.appendFrom(files, i);
    }
    // A few files of a large release keep a copy of their own text: the release's can then go.
    if (plan.files.size() * 2 < files.size())
        plan.files.keepOwnText();
    const std::vector<bool> counted = objectsNamedEarlier(plan.files);
    for (std::size_t i = 0; i < plan.files.size(); ++i) {
        if (!counted[i])
            plan.downloadBytes += plan.files.archiveSize(i);
    }

    if (previous) {
        const LowerPathIndex listed(files);
        const ManifestV3FileList& old = previous->files;
        std::set<std::string> removed;
        for (std::size_t i = 0; i < old.size(); ++i) {
            if (old.policy(i) != "managed")
                continue;
            const std::string_view path = old.path(i);
            if (listed.contains(path) || !removed.insert(toLowerAscii(path)).second)
                continue;
            if (isSafeManifestFilePath(path))
                plan.removePaths.emplace_back(path);
        }
    }
    return plan;
}

} // namespace updater
