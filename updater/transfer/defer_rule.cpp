/*
 * Adds up what a download would bring and weighs the total, then the measured speed, against the
 * configured limits; size is asked first, so a large download is deferred at any speed.
 */
#include "updater/transfer/defer_rule.h"

#include "updater/manifest/manifest_v2.h"
#include "updater/manifest/updater_config.h"

#include <cstdint>

namespace updater {

bool shouldDeferDownload(const Manifest& manifest, const UpdaterConfig& config, bool forceImmediate,
                         std::optional<std::uint32_t> measuredSpeedKbps)
{
    if (forceImmediate || !config.deferLargeDownloads)
        return false;
    std::uint64_t total = 0;
    if (manifest.packageChain.empty()) {
        total = manifest.primaryPackage.size;
    } else {
        // Saturating: sizes come from the server and must not wrap round to a small total.
        for (const auto& package : manifest.packageChain)
            total = package.size > UINT64_MAX - total ? UINT64_MAX : total + package.size;
    }
    if (total > config.maxImmediatePackageSizeBytes)
        return true;
    // Without a measurement speed defers nothing, and a speed exactly at the minimum still
    // downloads now.
    return measuredSpeedKbps && *measuredSpeedKbps < static_cast<std::uint32_t>(config.minDownloadSpeedKbps);
}

} // namespace updater
