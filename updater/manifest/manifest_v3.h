#pragma once
// Release manifest of schema v3: per runtime, the files of a release, each with its own SHA-256,
// its update policy and the zip object that carries its content.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace updater {

struct ManifestV3Archive {
    std::string format; // "zip"
    std::string entry;  // "payload"
    std::string url;
    std::string sha256; // of the zip object; the download is keyed by it
    std::uint64_t size = 0;

    bool operator==(const ManifestV3Archive&) const = default;
};

struct ManifestV3File {
    std::string path;   // relative to the product folder, checked to stay inside it
    std::string policy; // "managed" or "installOnly"
    std::string dataId;
    std::string sha256; // of the installed file
    std::uint64_t size = 0;
    ManifestV3Archive archive;

    bool operator==(const ManifestV3File&) const = default;
};

struct ManifestV3Runtime {
    std::string runtimeId;
    std::string platform; // empty: any platform
    std::vector<std::string> replacesRuntimeIds;
    std::vector<ManifestV3File> files;

    bool operator==(const ManifestV3Runtime&) const = default;
};

struct ManifestV3 {
    std::int32_t schemaVersion = 3;
    std::string productId;
    std::string folderName;
    std::string channel;
    std::string version;
    std::string releaseId;
    std::uint64_t releaseSequence = 0;
    std::string publishedAt;
    std::string releaseNotes;
    std::string usersDbCompatibilityId;
    std::vector<ManifestV3Runtime> runtimes;
    // The runtime chosen by selectManifestV3Runtime; empty until then.
    std::string runtimeId;
    std::vector<std::string> replacesRuntimeIds;
    std::vector<ManifestV3File> files;
};

// Reads a whole schema v3 manifest. Empty when refused; every refusal logs one ERROR line (a bad
// file entry refuses the whole release, it is never skipped).
std::optional<ManifestV3> parseManifestV3(std::string_view text);

// Chooses the runtime to install (runtimeId and platform may each be empty) and copies its id,
// replacesRuntimeIds and files into the manifest. True when the chosen runtime has files; false
// leaves the manifest unchanged.
bool selectManifestV3Runtime(ManifestV3& manifest, std::string_view runtimeId, std::string_view platform);

} // namespace updater
