#pragma once
// Download of the packages of a schema v2 chain into the updater's temp folder, each verified by
// its SHA-256 (one fresh download after a mismatch), with progress, pause and cancel travelling
// through the product job file.
#include "updater/manifest/manifest_v2.h"
#include "updater/manifest/runtime_paths.h"
#include "updater/manifest/updater_config.h"
#include "updater/transfer/job_file.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace updater {

// The job record of one product run and the file it goes to. Writes keep what the launcher asked
// for meanwhile: a "cancelled" it wrote is never replaced by a state that is not final.
class ProductJobV2 {
public:
    ProductJobV2(const RuntimePaths& paths, std::string productId, std::filesystem::path productDir);

    DownloadJobState state;

    // Names the file after another folder (the background mode's first writes use --product-dir).
    void setFolder(std::filesystem::path productDir) { productDir_ = std::move(productDir); }
    const std::filesystem::path& folder() const { return productDir_; }

    // Writes the record; false (nothing written) when the file says "cancelled" and the record's
    // status is not final: the run is to end as cancelled.
    bool write();
    // Writes without looking at the file (the first write of a fresh job).
    void overwrite();
    // Under the job file's write lock: lets `adjust` change the record after what the file holds
    // now (nullopt: no readable file), then writes the record.
    void writeAfter(const std::function<void(const std::optional<DownloadJobState>& onDisk)>& adjust);
    bool set(JobStatus status, const std::string& message);
    // True when the file says "cancelled".
    bool cancelledInFile() const;
    // Rewrites the file as it is, so the launcher sees the run is alive.
    void touch() const;

private:
    const RuntimePaths& paths_;
    std::string productId_;
    std::filesystem::path productDir_;
};

// <tempDir>/<job file stem>-package-<n>.zip
std::filesystem::path productPackagePath(const RuntimePaths& paths, const std::string& productId,
                                         const std::filesystem::path& productDir, std::uint64_t n);

// Removes the file and its ".part" companion; errors ignored.
void removeDownloadedPackage(const std::filesystem::path& packagePath);

// The manifest's digest (and size) against the file: an empty or all-zero digest never passes,
// the SHA-256 decides, a differing size after a matching digest only warns.
bool verifyProductPackage(const std::filesystem::path& file, const ManifestPackage& package);

// Downloads and verifies every package of the manifest's chain. The job (may be null) ends
// "ready", or "failed" / "cancelled" with its message. `cancelled` tells a user's cancel apart.
bool downloadProductPackages(const Manifest& manifest, const RuntimePaths& paths, const std::string& productId,
                             const std::filesystem::path& productDir, const UpdaterConfig& config, ProductJobV2* job,
                             bool* cancelled = nullptr);

} // namespace updater
