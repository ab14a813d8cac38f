#pragma once
// First stage of the schema v3 product flow: find the release a channel names (latest.json), fetch
// and verify its manifest, choose the runtime to install and check every path of it before anything
// in the product folder is touched; then turn the release, the product folder and the previously
// installed manifest into the object plan (what to fetch, what to delete).
#include "updater/app/update_options.h"
#include "updater/manifest/manifest_v3.h"
#include "updater/manifest/runtime_paths.h"
#include "updater/transfer/download_types.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace updater {

class KnownFileDigests;

// A release that passed every check, its runtime selected into `manifest`.
struct ReleaseV3 {
    ManifestV3 manifest;
    // The manifest exactly as downloaded, checked and parsed; kept as manifest.v3.json on commit.
    // Held open rather than in memory: it is tens of megabytes, and its cache file's name is gone.
    OpenDocument manifestText;
};

struct ObjectPlanV3 {
    // To fetch and install, in manifest order. A plan that takes most of the release shares the
    // release's text instead of copying it.
    ManifestV3FileList files;
    std::vector<std::string> removePaths; // files of the previous release to delete, spelled as it spells them
    std::uint64_t downloadBytes = 0;      // archive sizes, each distinct archive counted once
};

// The product id as used in the cache file names: bytes outside [A-Za-z0-9_-] become '_';
// "product" for an empty id.
std::string v3CacheFileId(std::string_view productId);

// Resolves the release of the product's channel. `latestFetched` tells the two empty outcomes
// apart: false = the channel has no schema v3 release (use the schema v2 path); true = it has one
// but it cannot be used (a failure). Changes nothing on disk: its two cache files in the temp
// folder carry the process id in their names and are removed before it returns.
std::optional<ReleaseV3> resolveReleaseV3(const RuntimePaths& paths, const UpdateOptions& options,
                                          const std::string& v2ManifestUrl, bool& latestFetched);

// Deletes `cacheFile` (and its part file), downloads `url` into it afresh and returns its bytes;
// empty when the download or the read fails, or the document is larger than `maxBytes` (the
// transfer stops there).
std::optional<std::string> fetchFreshText(const DownloadSettings& settings, const std::string& url,
                                          const std::filesystem::path& cacheFile, std::uint64_t maxBytes);

// A file path of a release document that may be joined to the product folder: not empty, no root,
// no drive or stream colon, no ".", ".." or empty element (so no trailing '/'), no NUL, CR or LF,
// and no backslash (as the manifest parser has it for file paths).
bool isSafeManifestFilePath(std::string_view path);

// Checks a selected file list: safe paths, no two paths equal ignoring ASCII case, archive URLs
// beginning with "http://" or "https://". The first failure is logged and answers false.
bool validateManifestV3Files(const ManifestV3FileList& files);

// True when vozurevozev.exe or resources/db/users.db exists in the folder (as anything).
bool hasExistingInstall(const std::filesystem::path& productDir);

// True when `path` is a regular file of `expectedSize` bytes (not compared when 0) whose SHA-256
// equals `expectedSha256` ignoring case. The digest is only computed when the size matches.
bool fileMatches(const std::filesystem::path& path, std::uint64_t expectedSize, const std::string& expectedSha256);

std::string toLowerAscii(std::string_view text);

// For each entry, whether an earlier entry names the same archive object (the SHA-256 compared
// ignoring case): that object is fetched once, for the first of them.
std::vector<bool> objectsNamedEarlier(const ManifestV3FileList& files);

// The object plan. `previous` is the installed release's manifest with its runtime selected.
// A file with a digest in `known` that still holds is not read again.
ObjectPlanV3 buildObjectPlanV3(const ManifestV3& manifest, const std::filesystem::path& productDir,
                               const std::optional<ManifestV3>& previous, bool fetchAll,
                               const KnownFileDigests* known = nullptr);

} // namespace updater
