#pragma once
// The installed state of a release that is about to replace a product folder whole.
//
// A folder exchange and the state files cannot change in one step. So the updater writes the
// state of the new release beside installed.json first ("release.pending"), naming the folder
// the new release was put together in by its identity (device and inode). Until the state files
// are committed, a reader takes the pending state exactly when the product folder on disk is that
// folder: a run killed before the exchange leaves the old state in force, one killed after it the
// new one, and both programs read the same answer without any repair having run.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

inline constexpr const char* kPendingReleaseFileName = "release.pending";

struct PendingReleaseState {
    std::filesystem::path productDir;
    // installed.json and the release manifest as they are to be committed; an empty installed
    // text means "no installed state" (a rollback to before the first install), an empty manifest
    // "the manifest file as it is".
    std::string installedJson;
    std::string manifestText;
};

// Writes `file` atomically for the release put together in `newReleaseFolder`, which is to become
// `productDir`. False (and `error`) when the folder cannot be examined or the file not written.
bool writePendingReleaseState(const std::filesystem::path& file, const std::filesystem::path& productDir,
                              const std::filesystem::path& newReleaseFolder, std::string_view installedJson,
                              std::string_view manifestText, std::string* error = nullptr);
// The same, with the manifest's `manifestSize` bytes written by `writeManifest` into the file's
// descriptor (true when it wrote exactly that many), so that it need not be held in memory.
bool writePendingReleaseState(const std::filesystem::path& file, const std::filesystem::path& productDir,
                              const std::filesystem::path& newReleaseFolder, std::string_view installedJson,
                              std::uint64_t manifestSize, const std::function<bool(int fd)>& writeManifest,
                              std::string* error = nullptr);

// The pending state in `file` when the product folder it names is now the folder it was written
// for; nothing when there is no such file, it is damaged, or the exchange has not happened.
std::optional<PendingReleaseState> pendingReleaseInPlace(const std::filesystem::path& file);

// The text of the installed.json in `stateDir` that holds: the pending one when it is in place,
// else the file's own (empty when it is missing or unreadable).
std::string effectiveInstalledStateText(const std::filesystem::path& stateDir);

} // namespace platform
