#pragma once
// What in a product folder is not the product's: a home or system folder, an entry of another
// user, a mount point (with all it holds), and the entries the folder held before the product's
// first install. An install into a folder that already holds something records those entries
// ("entries-before-install" in the installation's state folder); an uninstall removes everything
// else and keeps them, so that a folder picked by mistake (a documents folder) keeps the user's
// files, and a folder that holds a home keeps the home. Every install also adds the files it puts
// in the folder to a second record ("product-files"); where that record stands, only the files it
// names (and the product's program and users database) are the product's, so that what the user
// adds to the folder after the install stays too.
#include "updater/transfer/file_utilities.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace updater {

inline constexpr const char* kEntriesBeforeInstallFileName = "entries-before-install";
inline constexpr const char* kProductFilesFileName = "product-files";

// A walk of a product folder enters folders to this depth; a folder deeper down is kept whole as
// the user's (no release goes that deep), so that a folder nested thousands of levels costs no more
// than one this deep.
inline constexpr std::size_t kFolderWalkMaxDepth = kTreeWalkMaxDepth;
// A walk that meets more entries than this stops and fails: nothing is decided on a part.
inline constexpr std::size_t kFolderWalkMaxEntries = kTreeWalkMaxEntries;

// The rules for one product folder.
struct ForeignEntryRules {
    // Relative names (generic form) of what the folder held before the product's first install.
    std::set<std::string> before;
    // Home and system folders below the product folder (canonical).
    std::vector<std::filesystem::path> guarded;
    // Relative names of the files the installs put in the folder; without a record (an
    // installation older than it), every file but the ones `before` names is the product's.
    // A folder under which none of these names lies (and that no release file needs) is the
    // user's, kept with what it holds, empty or not.
    std::optional<std::set<std::string>> productFiles;
    // The bounds of a walk (lowered by tests).
    std::size_t maxDepth = kFolderWalkMaxDepth;
    std::size_t maxEntries = kFolderWalkMaxEntries;
};

// The guarded folders below `productDir`, with no record of earlier entries.
ForeignEntryRules foreignEntryRules(const std::filesystem::path& productDir);

// Before the first change an install makes in `productDir` (under its claim): when the folder
// holds entries but no state of the product in this folder, and no record of it stands, records
// those entries in the installation's state folder. The product's own names are left out: the
// product program, its users database and `releasePaths` (the files the release installs), so
// that an uninstall removes what the install took over. False when the record is needed and
// cannot be written: the install must not begin, or the uninstall would take the user's files.
bool recordEntriesBeforeInstall(const std::filesystem::path& configDir, const std::string& productId,
                                const std::filesystem::path& productDir,
                                const std::vector<std::string>& releasePaths = {});

// The record of `productDir` in `stateDir`: an empty set without one (or with one made for another
// folder); nothing when a record stands but cannot be read.
std::optional<std::set<std::string>> readEntriesBeforeInstall(const std::filesystem::path& stateDir,
                                                              const std::filesystem::path& productDir);

// The records of `productDir` wherever an install may have left one: the installation's state
// folder and the product's own. An install records before it writes its state, and the folder
// its state lands in may differ from the one the record went to (a folder name the installed state
// cannot hold byte for byte). Nothing when one of them stands but cannot be read.
std::optional<std::set<std::string>> readEntriesBeforeInstallOf(const std::filesystem::path& configDir,
                                                                const std::string& productId,
                                                                const std::filesystem::path& productDir);

// Adds `installedPaths` (relative to the product folder) to the record of the files the installs
// put in `productDir`, kept in the installation's state folder. Called before the install changes
// the folder, so that a run killed half-way has named what it put there. A record begun over a
// release already there (a copy without one) names that release too (productOwnNames), so that it
// names the whole installed release, not just what this run adds. False when the record cannot be
// read or written: the install must not begin.
bool recordProductFiles(const std::filesystem::path& configDir, const std::string& productId,
                        const std::filesystem::path& productDir, const std::vector<std::string>& installedPaths);

// Adds files a rollback puts back in `productDir` to the record of the product's files, before it
// does; nothing is recorded where no record stands (every file is then the product's). False when
// the record cannot be read or written.
bool addRestoredProductFiles(const std::filesystem::path& configDir, const std::string& productId,
                             const std::filesystem::path& productDir, const std::vector<std::string>& restoredPaths);

// After a run committed its change to `productDir`: the record of the product's files keeps only
// the files the folder still holds, so that a file the change removed and the user later makes
// under the same name is the user's. A record that cannot be read or written stays as it is.
void dropGoneProductFiles(const std::filesystem::path& configDir, const std::string& productId,
                          const std::filesystem::path& productDir);

// The record of the files the installs put in `productDir`: nothing inside when no install kept
// one; an error (false) when one stands but cannot be read.
bool readProductFilesOf(const std::filesystem::path& configDir, const std::string& productId,
                        const std::filesystem::path& productDir, std::optional<std::set<std::string>>& files);

// The files that are the product's in `productDir` by their names alone, for a folder whose files
// no install of ours named (never installed into, moved there, or installed by an older updater):
// the product program, its users database and data files (by their fixed names) and the files of
// the release that the folder's own installed manifest names. Anything else in such a folder may
// be the user's.
std::set<std::string> productOwnNames(const std::filesystem::path& configDir, const std::string& productId,
                                      const std::filesystem::path& productDir);

// The rules of an uninstall of `productDir`, both records read; nothing when one stands but cannot
// be read (nothing may then be removed). Without a record of the product's files, only its own
// names (productOwnNames) are the product's; with `everyFileWithoutRecord`, every file is, which
// tells a folder that holds something of a product from one that holds only what is kept.
std::optional<ForeignEntryRules> uninstallRules(const std::filesystem::path& configDir, const std::string& productId,
                                                const std::filesystem::path& productDir,
                                                bool everyFileWithoutRecord = false);

// Whether a file of `productDir` (a relative path) is the user's by the records of the folder: one
// the folder held before the first install, or, where the installs named their files, one they
// did not name. Every file is when a record cannot be read.
std::function<bool(const std::string&)> usersFileTest(const std::filesystem::path& configDir,
                                                      const std::string& productId,
                                                      const std::filesystem::path& productDir);

// Removes the records readEntriesBeforeInstallOf and readProductFilesOf read; a record made for
// another folder stays.
void removeEntriesBeforeInstallOf(const std::filesystem::path& configDir, const std::string& productId,
                                  const std::filesystem::path& productDir);

// The entries of `productDir` that the rules keep (relative names; a kept folder is named, not
// what it holds), in name order. Nothing when the folder cannot be read.
std::optional<std::vector<std::string>> keptEntries(const std::filesystem::path& productDir,
                                                    const ForeignEntryRules& rules);

// True when removeProductEntries would remove nothing from `productDir`: every entry is kept, and
// so is every folder (it holds something kept, or was there before). False when the folder cannot
// be read.
bool holdsOnlyForeignEntries(const std::filesystem::path& productDir, const ForeignEntryRules& rules);

// Removes the product program from `productDir` unless the rules keep it: the first removal of an
// uninstall in place, after which the folder holds no installation that starts. True when it is
// gone (or kept); false, with `error`, when it cannot be removed.
bool removeProductProgram(const std::filesystem::path& productDir, const ForeignEntryRules& rules,
                          std::string* error);

// Removes what the rules do not keep from `productDir`: the product program first (so that a run
// stopped half-way leaves no program that starts), then the rest, deepest first; a folder goes
// once it is empty, the product folder too when nothing is kept (false when it cannot be removed).
// Never crosses a mount point nor follows a link. False, with `error`, at the first entry that
// cannot be removed.
bool removeProductEntries(const std::filesystem::path& productDir, const ForeignEntryRules& rules,
                          std::string* error);

} // namespace updater
