#pragma once
// The rollback bundle of a product: what undoes the last schema v3 update. It holds the product
// files the update overwrote or deleted (files/), the list of files it added (added.txt), the
// product's state files as they were before (state/) and a description (info.txt, key=value lines
// that the launcher reads too). An update builds it as products/<id>/rollback.new and promotes it
// to products/<id>/rollback once complete; --rollback-product restores and removes it.
#include <filesystem>
#include <map>
#include <string>

namespace updater {

inline constexpr const char* kRollbackDirName = "rollback";
inline constexpr const char* kRollbackStagingDirName = "rollback.new";
inline constexpr const char* kRollbackInfoFileName = "info.txt";

// Empty paths for a product id that may not name a folder.
std::filesystem::path rollbackBundleDir(const std::filesystem::path& configDir, const std::string& productId);
std::filesystem::path rollbackBundleStagingDir(const std::filesystem::path& configDir, const std::string& productId);

// True when `source` does not exist; otherwise copies it over `target` (folders created) and
// answers whether that worked.
bool copyFileIfPresent(const std::filesystem::path& source, const std::filesystem::path& target);

// Adds the state snapshot (state/installed.json, state/manifest.v3.json) and info.txt to a bundle
// whose files/ and added.txt the installation wrote. False (logged) when something is missing;
// the update goes on.
bool writeRollbackBundle(const std::filesystem::path& bundleDir, const std::filesystem::path& configDir,
                         const std::string& productId, const std::filesystem::path& productDir,
                         const std::string& fromVersion, const std::string& toVersion);

// Makes rollback.new the current bundle. The previous bundle is moved aside first and removed
// only once the new one is in place, so a failed rename leaves it as it was. False when there is
// no rollback.new or it could not be moved.
bool promoteRollbackBundle(const std::filesystem::path& configDir, const std::string& productId);

// Restores the files and state of a bundle. The product folder is `productDir`, else productDir of
// info.txt; a folder that is not a safe absolute folder, or that differs from the bundle's own
// productDir, is refused and nothing changes. True only when every step worked.
bool restoreRollbackBundle(const std::filesystem::path& bundleDir, const std::filesystem::path& configDir,
                           const std::string& productId, const std::filesystem::path& productDir);

// Removes the current bundle after an update installed without one: its rollback would mix the
// step before with this one.
void removeStaleRollbackBundle(const std::filesystem::path& configDir, const std::string& productId);

// Removes the current bundle after --rollback-product restored it.
void discardUsedRollbackBundle(const std::filesystem::path& configDir, const std::string& productId);

// Removes the product's bundles (current and being built) that were made for `productDir`: once
// that folder is uninstalled they have nothing left to undo. Bundles of other folders stay.
void removeRollbackBundleOf(const std::filesystem::path& configDir, const std::string& productId,
                            const std::filesystem::path& productDir);

// info.txt as key -> value: CR before LF dropped, lines without '=' ignored, the value is
// everything after the first '=', a later key wins. Missing file: no entries.
std::map<std::string, std::string> readRollbackInfo(const std::filesystem::path& infoFile);

// Restores one state file from its snapshot; without a snapshot, deletes the live file only when
// info.txt says (flag "0") that it did not exist before the update. Clears `ok` on a failed copy.
void restoreStateFile(const std::filesystem::path& snapshot, const std::filesystem::path& liveFile,
                      const std::string& flagKey, const std::map<std::string, std::string>& info, bool& ok);

} // namespace updater
