#pragma once
// The preflight that the install flows run before a download: is there room on the volume of the
// temporary folder and on the volume of the install folder?
#include <cstdint>
#include <filesystem>
#include <string>

namespace updater {

// True when both volumes have at least `neededBytes` available to the user. A folder that does not
// exist yet is answered from its nearest existing ancestor; a volume that cannot be queried counts
// as having room. `neededBytes` 0 passes without asking. On false the reason is logged (ERROR) and
// copied into `message` when given.
bool checkDiskSpace(const std::filesystem::path& tempDir, const std::filesystem::path& installDir,
                    std::uint64_t neededBytes, std::string* message = nullptr);

} // namespace updater
