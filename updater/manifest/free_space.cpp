/*
 * Refuses only when the available space is known and smaller than asked; an equal amount passes.
 */
#include "updater/manifest/free_space.h"

#include "platform/disk_space.h"

namespace updater {

bool hasFreeSpace(const std::filesystem::path& path, std::uint64_t bytes)
{
    const auto available = platform::availableBytes(path);
    return !available || *available >= bytes;
}

} // namespace updater
