#pragma once
// The download tuning of a run, taken from updater.config.json in one place.
#include "updater/manifest/updater_config.h"
#include "updater/transfer/download_types.h"

namespace updater {

// Time-outs, attempts, probe size and CA file of the configuration. The configuration reader has
// already refused negative numbers, so the unsigned fields take them as they are.
DownloadSettings downloadSettingsFrom(const UpdaterConfig& config);

} // namespace updater
