#pragma once
// The installed release's manifest, which the object plan compares the new release with. It is as
// long to parse as the new release's manifest, so it can be read ahead, on a helper thread, while
// the new release is fetched and parsed; the reading counts only when nothing changed the file
// meanwhile (a change left by a dead run is settled after the fetch and may replace it). Once
// parsed, the same helper goes on to hash the installed files it lists, for the plan.
#include "updater/flows/known_file_digests.h"
#include "updater/manifest/manifest_v3.h"
#include "updater/manifest/open_document.h"

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

namespace updater {

// The installed release's manifest with its runtime selected; nothing when there is none or it
// does not parse (a refusal is logged). Of its files only the paths and policies are kept, all
// the plan reads. It is read from its file as it is parsed, never held as text.
// `productDir` names the installation (platform/installation_state_dir.h).
std::optional<ManifestV3> parsePreviousManifest(const std::filesystem::path& configDir, const std::string& productId,
                                                const std::string& installedRuntime,
                                                const std::filesystem::path& productDir = {});

class PreviousManifestReadAhead {
public:
    // Starts reading the installed manifest of the installation in `productDir` when there is one
    // and no folder exchange is pending; with `hashFiles`, then the managed files it lists in
    // `productDir`, until take().
    PreviousManifestReadAhead(const std::filesystem::path& configDir, const std::string& productId,
                              const std::filesystem::path& productDir = {}, bool hashFiles = false);
    ~PreviousManifestReadAhead();
    PreviousManifestReadAhead(const PreviousManifestReadAhead&) = delete;
    PreviousManifestReadAhead& operator=(const PreviousManifestReadAhead&) = delete;

    // What parsePreviousManifest answers now for the installation in `productDir`: the reading
    // ahead when that installation's manifest is still the file it read and still no exchange is
    // pending, else a reading made now. Called once.
    std::optional<ManifestV3> take(const std::string& installedRuntime, const std::filesystem::path& productDir = {});
    // The digests taken until take(), which ends the hashing. They hold for the files themselves,
    // wherever they are found, whichever manifest take() answered.
    KnownFileDigests takeDigests() { return std::move(digests_); }

private:
    static std::optional<FileIdentity> identityOf(const std::filesystem::path& file);
    void hashListedFiles();
    void join();

    std::filesystem::path configDir_;
    std::string productId_;
    std::filesystem::path file_;
    std::optional<OpenDocument> document_;
    std::optional<FileIdentity> identity_;
    // Written by the helper thread, read after it is joined.
    std::optional<ManifestV3> manifest_;
    std::string refusal_;
    bool parsed_ = false;
    std::filesystem::path hashFolder_;
    KnownFileDigests digests_;
    std::atomic<bool> stop_{false};
    std::thread reader_;
};

} // namespace updater
