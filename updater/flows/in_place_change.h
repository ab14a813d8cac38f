#pragma once
// A product folder that cannot be replaced whole (a mount point cannot be renamed, and a folder
// put together beside it would lie on another device) is changed file by file. Before the first
// change the run records how to settle it ("in-place.journal" beside the product's installed
// state); a run that dies half-way leaves the record, and the next updater run for that folder
// first puts the folder back to one whole release (the one before an interrupted install, the one
// a rollback restores) and then removes the record. The record is kept in the installation's state
// folder, one per installation.
#include "updater/manifest/runtime_paths.h"

#include <filesystem>
#include <string>
#include <vector>

namespace updater {

struct ProductInstalledState;

enum class InPlaceChangeKind { Install, Rollback };

// How the installed state names a release: a schema v3 install by its release id; a schema v2
// install, which records none, by its version and runtime.
enum class InPlaceReleaseName { ReleaseId, VersionAndRuntime };

struct InPlaceChange {
    InPlaceChangeKind kind = InPlaceChangeKind::Install;
    std::filesystem::path productDir;
    // Install: the transaction backup of the files it replaces or deletes. Rollback: the bundle.
    std::filesystem::path backup;
    // Install: the release it installs and the one installed before (installedReleaseName); once
    // the installed state names the new one (and it differs from the old), the install had
    // completed.
    InPlaceReleaseName releaseName = InPlaceReleaseName::ReleaseId;
    std::string releaseId;
    std::string previousReleaseId;
    // Install: the files it adds (relative to the product folder).
    std::vector<std::filesystem::path> added;
    // Install: the release's own preserve patterns. An undo keeps the added files that they or the
    // default list preserve: data the release seeded is the user's from then on.
    std::vector<std::string> preserveList;
};

// The name of the release that `state` records, in the form `name` gives.
std::string installedReleaseName(const ProductInstalledState& state, InPlaceReleaseName name);

// Records the change (atomically) in the state folder of change.productDir; false when it cannot be
// written, and then the change must not begin. A record that stands already (one left for a person)
// is never replaced: false then too.
bool recordInPlaceChange(const std::filesystem::path& configDir, const std::string& productId,
                         const InPlaceChange& change);

// Removes the record once the change is complete or undone.
void clearInPlaceChange(const std::filesystem::path& configDir, const std::string& productId,
                        const std::filesystem::path& productDir);

// True when a record of an unfinished in-place change stands in the state folder of `productDir`.
bool inPlaceChangeRecorded(const std::filesystem::path& configDir, const std::string& productId,
                           const std::filesystem::path& productDir);

// The folders that records of unfinished in-place changes of the product name (in the product's
// state folder and in each installation's own), so that a run that names no folder can settle
// them before it learns a folder from the update server.
std::vector<std::filesystem::path> foldersOfInPlaceChanges(const std::filesystem::path& configDir,
                                                           const std::string& productId);

// Settles what a run that died during an in-place change of `productDir` left: an install not yet
// recorded in the installed state is undone from its backup (the preserved data files it seeded
// stay: they may have been used since), a rollback is applied again from its bundle (which is then
// removed). The caller holds the claim of `productDir`.
//
// The record is a file anyone able to write the config folder may have written, so it is acted on
// only when it names `productDir` (a record of another folder is that folder's run's to settle),
// that folder passes the product folder rule, its backup is the product's own bundle folder where
// the updater keeps it, and every file it names is a plain relative name. Any other record is
// refused with a log line and left for a person: nothing is changed.
void settleInPlaceChange(const RuntimePaths& paths, const std::string& productId,
                         const std::filesystem::path& productDir);

} // namespace updater
