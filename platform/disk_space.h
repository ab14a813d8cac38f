#pragma once
// Free space of the volume that holds a path. A folder that does not exist yet (a fresh product
// folder) is answered from its nearest existing ancestor, so the question never falls through.
#include <cstdint>
#include <filesystem>
#include <optional>

namespace platform {

// The path itself when it exists (as a link or anything else), else its nearest existing ancestor.
// A relative path is taken from the current folder. Empty only when nothing up to the root exists.
std::filesystem::path nearestExistingAncestor(const std::filesystem::path& path);

// Bytes available to the calling user (statvfs f_bavail x f_frsize) on the volume of the nearest
// existing ancestor; empty when the volume cannot be queried.
std::optional<std::uint64_t> availableBytes(const std::filesystem::path& path);

// True when both paths (through their nearest existing ancestors) lie on one device. Empty when
// either cannot be queried.
std::optional<bool> sameVolume(const std::filesystem::path& a, const std::filesystem::path& b);

} // namespace platform
