#pragma once
// Room on a volume before a download or an installation.
#include <cstdint>
#include <filesystem>

namespace updater {

// True when the volume that holds `path` (or would hold it: a folder that does not exist yet is
// answered from its nearest existing ancestor) has at least `bytes` available to this user; also
// true when the space cannot be determined.
bool hasFreeSpace(const std::filesystem::path& path, std::uint64_t bytes);

} // namespace updater
