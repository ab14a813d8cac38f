#pragma once
// Release manifest of schema v3: per runtime, the files of a release, each with its own SHA-256,
// its update policy and the zip object that carries its content.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "updater/manifest/manifest_v3_file.h"
#include "updater/manifest/manifest_v3_file_list.h"
#include "updater/manifest/open_document.h"

namespace updater {

struct ManifestV3Runtime {
    std::string runtimeId;
    std::string platform; // empty: any platform
    std::vector<std::string> replacesRuntimeIds;
    ManifestV3FileList files;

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
    ManifestV3FileList files;
};

// What a parse keeps of each accepted file entry.
enum class ManifestV3Keep {
    Everything,
    // Path and policy only (the rest left empty), for the installed release's manifest: the plan
    // reads nothing else of it. Every entry is checked all the same.
    PathAndPolicy,
};

// Reads a whole schema v3 manifest. Empty when refused; every refusal logs one ERROR line (a bad
// file entry refuses the whole release, it is never skipped). No tree of the whole text is built.
std::optional<ManifestV3> parseManifestV3(std::string_view text, ManifestV3Keep keep = ManifestV3Keep::Everything);
// The same, read from an open document without holding its text. `readFailed` (when given) is set
// when the document could not be read to its end; the refusal is then not logged.
std::optional<ManifestV3> parseManifestV3(const OpenDocument& document, ManifestV3Keep keep = ManifestV3Keep::Everything,
                                          bool* readFailed = nullptr);
// The same, with the refusal's ERROR line handed back in `refusal` instead of logged: for a parse
// that runs ahead of the point where its outcome is reported.
std::optional<ManifestV3> parseManifestV3(const OpenDocument& document, ManifestV3Keep keep, bool* readFailed,
                                          std::string& refusal);

// Chooses the runtime to install (runtimeId and platform may each be empty) and copies its id,
// replacesRuntimeIds and files into the manifest. True when the chosen runtime has files; false
// leaves the manifest unchanged.
bool selectManifestV3Runtime(ManifestV3& manifest, std::string_view runtimeId, std::string_view platform);

// The same choice, for a manifest whose runtimes' files are not read again: the chosen runtime's
// files are moved into the manifest and every runtime's file list is released (the runtimes keep
// their ids, platforms and replacements), so that the files are held once. False leaves the
// manifest unchanged.
bool takeManifestV3Runtime(ManifestV3& manifest, std::string_view runtimeId, std::string_view platform);

} // namespace updater
