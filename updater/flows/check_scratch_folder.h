#pragma once
// Where a check for updates puts the small documents it downloads (latest.json, manifests) when
// the updater's own download folder cannot take files: a folder of the run's own under the system
// temporary folder, readable by its owner only and removed with everything in it when the run
// ends. A check changes nothing, so a config folder it cannot write must not stop it reporting.
#include <filesystem>

namespace updater {

// 0 when a file can be made in `folder` (made first when missing), else the error that stopped
// it: a probe file of this run is created there and removed again.
int folderWriteError(const std::filesystem::path& folder);

class CheckScratchFolder {
public:
    CheckScratchFolder(); // makes the folder; path() is empty when it could not be made
    ~CheckScratchFolder();
    CheckScratchFolder(const CheckScratchFolder&) = delete;
    CheckScratchFolder& operator=(const CheckScratchFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

} // namespace updater
