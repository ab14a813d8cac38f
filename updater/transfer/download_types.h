#pragma once
// Records and callbacks of a download: the tuning taken from updater.config.json (see
// downloadSettingsFrom in download_settings.h), what a progress callback receives and what a control
// callback answers.
#include <cstdint>
#include <functional>
#include <string>

namespace updater {

struct DownloadSettings {
    std::uint32_t connectTimeoutSec = 30; // name resolution and connecting
    std::uint32_t readTimeoutSec = 120;   // longest stretch below 1 KiB/s (a stall); 0 = no limit
    std::uint32_t downloadRetries = 3;    // attempts in all, not retries after the first; 0 = none
    std::uint64_t speedProbeBytes = 1048576;
    // The most a download of unknown size (a manifest, a catalogue, latest.json) may bring: the
    // transfer stops and fails once the body grows past it. 0 = no limit.
    std::uint64_t maxUnsizedBytes = 0;
    // CA certificates (PEM) to verify the server with, for a test or private update server. Empty:
    // the file named by the environment variable QUORENTIX_CA_FILE, else the system's store.
    std::string caFile;
};

struct DownloadProgress {
    std::uint64_t bytesDownloaded = 0; // bytes of the file on disk so far, a resume offset included
    std::uint64_t bytesTotal = 0;      // the expected size given by the caller, 0 when unknown
    std::int32_t speedKbps = 0;        // KiB per second since the previous report
};

// What a control callback answers. Any other value counts as Continue.
enum class DownloadControlState : std::int32_t { Continue = 0, Pause = 1, Cancel = 2 };

// Either callback may be empty: no progress reports, or always Continue.
using DownloadProgressCallback = std::function<void(const DownloadProgress&)>;
using DownloadControlCallback = std::function<DownloadControlState()>;

} // namespace updater
