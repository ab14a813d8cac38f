#pragma once
// What the updater installed for each product, kept in <config>/products/<productId>/:
// installed.json (version, runtime, release, channel and release-sequence bookkeeping),
// manifest.v3.json (the schema v3 manifest of the installed release, byte for byte) and, only
// while a schema v3 install is committed, the marker state.commit; while a release folder
// replaces the product folder, release.pending (platform/pending_release_state.h), which the
// readers below follow once the exchange has happened. Writing installed.json removes it.
//
// Each installation of a product has its own state folder (platform/installation_state_dir.h): the
// functions below take the installation's folder as their last argument; without one they work on
// the product's state folder itself. installed.json records the folder it describes ("productDir").
//
// Every file is replaced atomically (temporary file, flush, rename over the target), so a reader
// sees the old or the new file, never a missing or partial one. A commit writes the marker, then
// the manifest, then installed.json, and removes the marker: installed.json is the last file to
// change, so it never names a release whose manifest has not been saved.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>

#include "updater/manifest/open_document.h"

namespace updater {

inline constexpr const char* kProductsDirName = "products";
inline constexpr const char* kInstalledStateFileName = "installed.json";
inline constexpr const char* kLocalManifestV3FileName = "manifest.v3.json";
inline constexpr const char* kStateCommitFileName = "state.commit";

struct ProductInstalledState {
    bool present = false;
    std::string version;
    std::string runtimeId;
    std::string releaseId;
    std::string channel;
    std::string installedChannelId;
    std::string requestedChannelId;
    std::uint64_t releaseSequence = 0;
    std::string usersDbCompatibilityId;
    // The highest release sequence ever installed per channel.
    std::map<std::string, std::uint64_t> maxReleaseSequenceByChannel;
    // The installation folder the record describes; empty in a file of an older updater.
    std::string productDir;

    // installedChannelId when set, else channel.
    std::string effectiveChannel() const;
    // 0 for an empty channel; the map's value when it has one; releaseSequence for the effective
    // channel; else 0.
    std::uint64_t maxReleaseSequenceFor(const std::string& channel) const;
};

// productId + "-usersdb-v1"; empty for an empty id.
std::string defaultUsersDbCompatibilityId(const std::string& productId);

// The state files of an installation of a product (of the product's own state folder without
// `productDir`); empty paths for a product id that may not name a folder.
std::filesystem::path productStateDir(const std::filesystem::path& configDir, const std::string& productId,
                                      const std::filesystem::path& productDir = {});
std::filesystem::path installedStatePath(const std::filesystem::path& configDir, const std::string& productId,
                                         const std::filesystem::path& productDir = {});
std::filesystem::path localManifestV3Path(const std::filesystem::path& configDir, const std::string& productId,
                                          const std::filesystem::path& productDir = {});
std::filesystem::path stateCommitPath(const std::filesystem::path& configDir, const std::string& productId,
                                      const std::filesystem::path& productDir = {});

// Called by a run that holds the claim of `productDir` before it changes that installation: when
// the product's state folder serves it without naming a folder, it is recorded as that folder's
// (platform::claimInstallationStateDir), so that a first install into another folder, running at
// the same time, keeps its state apart.
void claimProductStateDir(const std::filesystem::path& configDir, const std::string& productId,
                          const std::filesystem::path& productDir);
// At the end of such a run: gives up a claim nothing came of (platform::releaseInstallationStateClaim).
void releaseProductStateDirClaim(const std::filesystem::path& configDir, const std::string& productId,
                                 const std::filesystem::path& productDir);

// The text of installed.json for the record: two-space indentation, members in their fixed order,
// optional members only when set, a line feed at the end.
std::string installedStateJson(const std::string& productId, const ProductInstalledState& state);

// The record of installed.json; nothing when the file is missing, unreadable, empty or not a JSON
// object.
// A record that names another folder than `productDir` is none of its own.
std::optional<ProductInstalledState> readInstalledState(const std::filesystem::path& configDir,
                                                        const std::string& productId,
                                                        const std::filesystem::path& productDir = {});
// With `productDir`, the record is written naming it.
bool writeInstalledState(const std::filesystem::path& configDir, const std::string& productId,
                         const ProductInstalledState& state, const std::filesystem::path& productDir = {});
// Keeps every other member of the current record.
bool writeInstalledVersion(const std::filesystem::path& configDir, const std::string& productId,
                           const std::string& version, const std::string& runtimeId,
                           const std::filesystem::path& productDir = {});
// The commit of a schema v3 install: the record (requested channel cleared, sequences folded in)
// and the release's manifest text.
bool commitInstalledState(const std::filesystem::path& configDir, const std::string& productId,
                          const ProductInstalledState& state, const std::string& manifestText,
                          const std::filesystem::path& productDir = {});
bool writeLocalManifestV3(const std::filesystem::path& configDir, const std::string& productId,
                          const std::string& manifestText, const std::filesystem::path& productDir = {});
// The same two with the manifest copied from a downloaded document, byte for byte, without holding
// its text (a manifest is tens of megabytes).
bool commitInstalledState(const std::filesystem::path& configDir, const std::string& productId,
                          const ProductInstalledState& state, const OpenDocument& manifest,
                          const std::filesystem::path& productDir = {});
bool writeLocalManifestV3(const std::filesystem::path& configDir, const std::string& productId,
                          const OpenDocument& manifest, const std::filesystem::path& productDir = {});
std::optional<std::string> readLocalManifestV3(const std::filesystem::path& configDir, const std::string& productId,
                                               const std::filesystem::path& productDir = {});
// Before a release folder replaces the product folder whole: records the state that holds once
// `newReleaseFolder` is the product folder (`state` as a commit stores it, or none), so that
// readInstalledState and readLocalManifestV3 answer for what is on disk from the exchange on, until
// installed.json is written. False (with a warning) when it cannot be recorded.
// `state` is stored as commitInstalledState stores it, or as writeInstalledState does (AsWritten);
// an empty `manifestText` leaves the manifest file in force.
enum class PendingStateForm { AsCommitted, AsWritten };
bool stagePendingRelease(const std::filesystem::path& configDir, const std::string& productId,
                         const ProductInstalledState* state, const std::string& manifestText,
                         const std::filesystem::path& productDir, const std::filesystem::path& newReleaseFolder,
                         PendingStateForm form = PendingStateForm::AsCommitted);
bool stagePendingRelease(const std::filesystem::path& configDir, const std::string& productId,
                         const ProductInstalledState* state, const OpenDocument& manifest,
                         const std::filesystem::path& productDir, const std::filesystem::path& newReleaseFolder,
                         PendingStateForm form = PendingStateForm::AsCommitted);
// Forgets a recorded pending state (the exchange was undone or not made).
void dropPendingRelease(const std::filesystem::path& configDir, const std::string& productId,
                        const std::filesystem::path& productDir = {});
// Removes the three files (and the temporary files a killed writer left of them), then the state
// folder when it is empty (and, for an installation's own folder, the product's when that is empty
// too). False only when installed.json exists and cannot be removed.
bool removeInstalledState(const std::filesystem::path& configDir, const std::string& productId,
                          const std::filesystem::path& productDir = {});

// Removes the temporary files (".installed.json.Ab12Cd" and the like) that a run killed while it
// wrote a state file (or one of `alsoOf`) left in the installation's state folder. The caller
// holds the folder's claim.
void removeStateWriterLeftovers(const std::filesystem::path& configDir, const std::string& productId,
                                const std::filesystem::path& productDir = {},
                                std::initializer_list<const char*> alsoOf = {});

// Why the state files of the installation could not be replaced by a commit: a folder standing
// in the place of one (installed.json, manifest.v3.json, state.commit, release.pending). Empty
// when nothing stands in the way. A run checks it before it changes the product folder.
std::string stateFileInTheWay(const std::filesystem::path& configDir, const std::string& productId,
                              const std::filesystem::path& productDir = {});

// Test seam: called with the file name after each file a commit has written ("state.commit",
// "manifest.v3.json", "installed.json"), so that a test can end the process there. Empty = none.
void setCommitStepObserver(std::function<void(const std::string& fileName)> observer);

// Creates the parent folders and replaces `target` atomically with `text`.
bool writeFileAtomic(const std::filesystem::path& target, const std::string& text);

} // namespace updater
