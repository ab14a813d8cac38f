#pragma once
// Whether a product or launcher download runs now or goes to a background job: large packages and
// slow connections are deferred unless the user asked for the update right now.
#include <cstdint>
#include <optional>

namespace updater {

struct Manifest;
struct UpdaterConfig;

// False with `forceImmediate` or when deferLargeDownloads is off. Otherwise true when the packages
// to download (the selected chain, else the primary package) add up to more than
// maxImmediatePackageSizeBytes, or when a measured speed is below minDownloadSpeedKbps.
bool shouldDeferDownload(const Manifest& manifest, const UpdaterConfig& config, bool forceImmediate,
                         std::optional<std::uint32_t> measuredSpeedKbps);

} // namespace updater
