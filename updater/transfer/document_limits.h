#pragma once
// The largest documents the updater takes from the update server without knowing their size in
// advance. Each is many times the largest real one; a server that sends more is broken or hostile,
// and its transfer is stopped at the limit rather than filling the disk or the memory.
#include <cstdint>

namespace updater {

inline constexpr std::uint64_t kMaxLatestV3Bytes = 1048576;      // latest.json: a few fields
inline constexpr std::uint64_t kMaxCatalogBytes = 4194304;       // catalog.json: a few products
inline constexpr std::uint64_t kMaxManifestV2Bytes = 16777216;   // a schema v2 product or launcher manifest
inline constexpr std::uint64_t kMaxManifestV3Bytes = 167772160;  // a schema v3 manifest: one entry per file (~550 bytes),
                                                                  // room for a release of 250,000 files and more

} // namespace updater
