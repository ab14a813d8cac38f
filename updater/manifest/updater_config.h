#pragma once
// updater.config.json in the shared config folder (the updater only reads it; the launcher writes
// "updateChannel" and seeds the URLs) and the URLs that follow from it.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace updater {

struct UpdateOptions;

// The update server that the built-in URLs point at: the build setting the launcher uses too.
#ifndef QUORENTIX_UPDATE_BASE_URL
#error "QUORENTIX_UPDATE_BASE_URL comes from the build (CMakeLists.txt)"
#endif
inline constexpr const char* kUpdateServerBaseUrl = QUORENTIX_UPDATE_BASE_URL;
inline constexpr const char* kStableLauncherManifestPath = "/launcher/stable/manifest.json";
inline constexpr const char* kTestLauncherManifestPath = "/launcher/test/manifest.json";
inline constexpr const char* kStableCatalogPath = "/catalog.json";
inline constexpr const char* kTestCatalogPath = "/catalog-test.json";

// updater.config.json holds a few URLs and numbers; a file larger than this is refused unread.
inline constexpr std::uintmax_t kMaxConfigFileBytes = 1048576;

std::string builtinStableLauncherManifestUrl();
std::string builtinTestLauncherManifestUrl();
std::string builtinStableCatalogUrl();
std::string builtinTestCatalogUrl();

struct UpdaterConfig {
    std::string indexUrl;
    std::string catalogUrl;
    std::string catalogUrlTest;
    std::string manifestUrl;
    std::string manifestUrlTest;
    std::string productsCatalogUrl;
    std::string updateChannel; // "stable" or "test" when the file names one, else empty
    std::uint64_t maxImmediatePackageSizeBytes = 524288000;
    std::uint64_t speedProbeBytes = 1048576;
    std::int32_t minDownloadSpeedKbps = 256;
    std::int32_t connectTimeoutSec = 30;
    std::int32_t readTimeoutSec = 120;
    std::int32_t downloadRetries = 3;
    bool deferLargeDownloads = true;
    bool enableSpeedProbe = true;
    std::string orphanSweep = "delete";
    std::string orphanSweepOnRuntimeMigrate = "delete";
    bool postInstallSelfCheck = true;
    std::int32_t selfCheckTimeoutSec = 90;
    // CA certificates (PEM) that verify a test or private update server; empty: the system's store
    // (or the file the environment names, see DownloadSettings).
    std::string caFile;

    bool operator==(const UpdaterConfig&) const = default;
    // An empty channel counts as "stable".
    bool isTestChannel() const;
};

// Reads the file over the defaults. Missing or empty file: the defaults, silently. A text that is
// not a JSON object, and a value of the wrong type or out of range (negative, fractional, too large
// for its field), keep the defaults and are reported with one WARN line each. Never fails.
UpdaterConfig loadUpdaterConfig(const std::filesystem::path& path);

// "dev", "beta" and "test" in any letter case give "test"; anything else gives "stable".
std::string normalizeChannel(std::string_view channel);

// ".../catalog.json" -> ".../catalog-test.json"; empty -> the built-in test catalogue; other
// URLs unchanged.
std::string testCatalogUrlFrom(std::string_view url);
// The first "/stable/" becomes "/test/"; without one an empty URL gives the built-in test launcher
// manifest and any other URL stays unchanged.
std::string testManifestUrlFrom(std::string_view url);

// The launcher manifest to read: --manifest-url, else the configured one of the channel, else
// the built-in one of the channel.
std::string launcherManifestUrl(const UpdaterConfig& config, const UpdateOptions& options);
// The product catalogue of the configured channel.
std::string productsCatalogUrl(const UpdaterConfig& config);

} // namespace updater
