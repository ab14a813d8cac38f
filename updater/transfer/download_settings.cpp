/*
 * Copies the configured download tuning into the settings, raising negative numbers to 0.
 */
#include "updater/transfer/download_settings.h"

namespace updater {

namespace {

std::uint32_t unsignedValue(std::int32_t value)
{
    // A bare cast would make 4294967295 of -1.
    return value < 0 ? 0u : static_cast<std::uint32_t>(value);
}

} // namespace

DownloadSettings downloadSettingsFrom(const UpdaterConfig& config)
{
    // maxUnsizedBytes is not set here and keeps its default 0, no limit.
    DownloadSettings settings;
    settings.connectTimeoutSec = unsignedValue(config.connectTimeoutSec);
    settings.readTimeoutSec = unsignedValue(config.readTimeoutSec);
    settings.downloadRetries = unsignedValue(config.downloadRetries);
    settings.speedProbeBytes = config.speedProbeBytes;
    settings.caFile = config.caFile;
    return settings;
}

} // namespace updater
