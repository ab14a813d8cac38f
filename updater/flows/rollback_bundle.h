#pragma once
// The rollback bundle of a product: what undoes the last schema v3 update. It holds the product
// files the update overwrote or deleted (files/), the list of files it added (added.txt), the
// product's state files as they were before (state/) and a description (info.txt, key=value lines
// that the launcher reads too). An update builds it as rollback.new in the installation's state
// folder and promotes it to rollback there once complete; --rollback-product restores and removes
// it. Each installation of a product has its own bundle (platform/installation_state_dir.h): the
// functions take the installation's folder; without one they work on the product's state folder.
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace updater {

inline constexpr const char* kRollbackDirName = "rollback";
inline constexpr const char* kRollbackStagingDirName = "rollback.new";
inline constexpr const char* kRollbackInfoFileName = "info.txt";
// The info.txt of the last bundle a rollback applied, kept in the state folder until that rollback
// is reported done (finishedRollbackOf).
inline constexpr const char* kRollbackDoneFileName = "rollback.done";

// Empty paths for a product id that may not name a folder.
std::filesystem::path rollbackBundleDir(const std::filesystem::path& configDir, const std::string& productId,
                                        const std::filesystem::path& productDir = {});
std::filesystem::path rollbackBundleStagingDir(const std::filesystem::path& configDir, const std::string& productId,
                                               const std::filesystem::path& productDir = {});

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
bool promoteRollbackBundle(const std::filesystem::path& configDir, const std::string& productId,
                           const std::filesystem::path& productDir = {});

// Restores the files and state of a bundle. The product folder is `productDir`, else productDir of
// info.txt; a folder that is not a safe absolute folder, or that differs from the bundle's own
// productDir, is refused and nothing changes. True only when every step worked. The state files
// change only once the files are back: a restore that could not put them all back leaves the
// state naming the release the folder still holds (a folder replaced whole is left as it was; one
// changed in place holds a part of each, which its in-place record has the next run finish).
bool restoreRollbackBundle(const std::filesystem::path& bundleDir, const std::filesystem::path& configDir,
                           const std::string& productId, const std::filesystem::path& productDir);

// Removes the current bundle after an update installed without one: its rollback would mix the
// step before with this one.
void removeStaleRollbackBundle(const std::filesystem::path& configDir, const std::string& productId,
                               const std::filesystem::path& productDir = {});

// Removes the current bundle after --rollback-product restored it, noting first what it rolled back
// (finishedRollbackOf).
void discardUsedRollbackBundle(const std::filesystem::path& configDir, const std::string& productId,
                               const std::filesystem::path& productDir = {});

// Removes the bundles (current and being built, and what a run left of one half-made or set aside)
// in the state folder of `productDir` that were made for that folder: once it is uninstalled they
// have nothing left to undo. Bundles of other folders stay.
void removeRollbackBundleOf(const std::filesystem::path& configDir, const std::string& productId,
                            const std::filesystem::path& productDir);

// Why the bundle in `bundleDir` may not be applied to `productDir`; empty when it may. A bundle
// undoes the release it was made with (toVersion of info.txt) in the folder it was made for:
// applied to any other it would put back files of a release that is not the one before, or take
// the product away, and only to a folder that holds that release's program. The bundle must be a
// folder of its own, its saved files plain files, and its saved and live state files files of the
// updater's own: what would fail or be skipped half-way refuses it before anything changes.
std::string rollbackBundleRefusal(const std::filesystem::path& bundleDir, const std::filesystem::path& configDir,
                                  const std::string& productId, const std::filesystem::path& productDir);

// Settles the bundles that a run killed half-way left in the state folder of `productDir`, once the
// folder holds one whole release again. Each is judged by the folder's own files (the program's
// version stamp, the saved files), never by the state files: a bundle that was being built is
// promoted when it is whole and the folder holds the release it undoes, and removed otherwise; a
// current bundle whose rollback was applied by a run that died (the folder holds the release
// before, the saved files as saved) is finished: its state files put back, the bundle noted as
// applied and removed; a current bundle where the folder holds another release's program, or left
// without its info.txt, is removed; a bundle set aside to be deleted (after a
// rollback or a promotion) goes, and one set aside by a promotion that died before the new bundle
// took its place comes back. Nothing is touched while a record of an unfinished in-place change
// still needs its bundle. The caller holds the claim of `productDir`.
void settleRollbackBundles(const std::filesystem::path& configDir, const std::string& productId,
                           const std::filesystem::path& productDir);

// After a rollback was applied (by the run asked for it, or by the next run settling one that
// died once the folder held the release before), its info.txt is kept as a note until the rollback
// is reported done. The release it put back (fromVersion, "" for none) while the note names
// `productDir` and the folder still holds that release's program; nothing otherwise.
std::optional<std::string> finishedRollbackOf(const std::filesystem::path& configDir, const std::string& productId,
                                              const std::filesystem::path& productDir);
// The folder the note in the product's own state folder names; empty without one.
std::filesystem::path finishedRollbackFolder(const std::filesystem::path& configDir, const std::string& productId);
// Removes the note: the rollback has been reported done.
void forgetFinishedRollback(const std::filesystem::path& configDir, const std::string& productId,
                            const std::filesystem::path& productDir);

// info.txt as key -> value: CR before LF dropped, lines without '=' ignored, the value is
// everything after the first '=', a later key wins. Missing file: no entries.
std::map<std::string, std::string> readRollbackInfo(const std::filesystem::path& infoFile);

// Restores one state file from its snapshot; without a snapshot, deletes the live file only when
// info.txt says (flag "0") that it did not exist before the update. Clears `ok` on a failed copy.
void restoreStateFile(const std::filesystem::path& snapshot, const std::filesystem::path& liveFile,
                      const std::string& flagKey, const std::map<std::string, std::string>& info, bool& ok);

} // namespace updater
