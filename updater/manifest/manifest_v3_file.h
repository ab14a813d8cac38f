#pragma once
// One file entry of a schema v3 release: the installed file and the zip object that carries it.
#include <cstdint>
#include <string>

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

} // namespace updater
