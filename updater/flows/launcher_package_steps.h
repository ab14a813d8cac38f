#pragma once
// The steps of a launcher self-update: fetch the launcher manifest, stage and verify the launcher
// package in the temp folder, install it, or hand the download to a background updater. Each step
// that the launcher follows writes its state into download.job.json through the job record the
// mode holds.
#include "updater/manifest/manifest_v2.h"
#include "updater/manifest/runtime_paths.h"
#include "updater/transfer/download_types.h"
#include "updater/transfer/job_file.h"

#include <filesystem>
#include <optional>
#include <string>

namespace updater {

inline constexpr const char* kLauncherManifestFileName = "manifest.json";
inline constexpr const char* kLauncherPackageFileName = "launcher-package.zip";
inline constexpr const char* kLauncherExtractDirName = "extract";

// <temp>/launcher-package.zip
std::filesystem::path stagedLauncherPackagePath(const RuntimePaths& paths);

// Downloads the manifest into the temp folder (manifest.json) and parses it; empty when it cannot
// be fetched or read.
std::optional<Manifest> fetchLauncherManifest(const std::string& url, const std::filesystem::path& tempDir,
                                              const DownloadSettings& settings);

// True when the file's SHA-256 is the package's (an empty digest never matches); a size that
// differs from a non-zero manifest size only warns.
bool verifyDownloadedPackage(const std::filesystem::path& file, const ManifestPackage& package);

// Removes the file and its ".part" file; errors are ignored.
void discardStagedPackage(const std::filesystem::path& file);

// Stages the manifest's package as <temp>/launcher-package.zip: reuses one that verifies,
// otherwise downloads it (once more after a digest mismatch). Writes "downloading", progress,
// "ready" or "failed" into `job`. True when a verified package is staged.
bool downloadPackage(const Manifest& manifest, const RuntimePaths& paths, const DownloadSettings& settings,
                     DownloadJobState& job);

// Installs the staged package into the launcher folder ("installing", then "completed" or
// "failed"); after a success the package, manifest.json and the extraction folder are removed.
bool installLauncherUpdate(const RuntimePaths& paths, DownloadJobState& job);

// The claim of the launcher download: a lock file beside download.job.json, held by the updater
// that downloads or installs the launcher package until its run ends. The kernel drops it when
// that updater dies, so a "downloading" status left by a dead run does not block later updates.
std::filesystem::path launcherDownloadClaimPath(const std::filesystem::path& configDir);

// True when the job file says "queued" or "downloading" while another updater holds the claim, or
// "queued" written within the grace (a background updater was just started and claims next).
bool launcherDownloadInProgress(const RuntimePaths& paths);

// Writes a "queued" job and starts this updater with --background-update (and the manifest URL),
// unless the job file says a background download is already queued or running. False when the
// background updater could not be started.
bool spawnBackgroundLauncherUpdate(const RuntimePaths& paths, const std::string& manifestUrl,
                                   const Manifest& manifest);

// Sets status and message, and writes the record as download.job.json.
void writeLauncherJobStatus(const RuntimePaths& paths, DownloadJobState& job, JobStatus status,
                            const std::string& message);

} // namespace updater
