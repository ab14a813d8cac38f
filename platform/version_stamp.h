#pragma once
// Version of an executable. Windows keeps it in a file-version resource; our binaries carry a
// stamp "QUORENTIX_FILE_VERSION:a.b.c.d" in their data instead, which both programs read from the
// file without running it.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace platform {

inline constexpr const char* kVersionStampPrefix = "QUORENTIX_FILE_VERSION:";
// Executables larger than this are not scanned (a product binary is far smaller).
inline constexpr std::uintmax_t kVersionStampMaxScanBytes = 256ull * 1024 * 1024;

// Reads the first stamp in the file: "a.b.c.d" (one to four dot-separated numbers of at most five
// digits each). Empty when the file cannot be read, is larger than the limit or has no valid stamp.
std::optional<std::string> readVersionStamp(const std::filesystem::path& file);

// Finds the stamp in a buffer (what readVersionStamp does on the file's bytes).
std::optional<std::string> findVersionStamp(const char* data, std::size_t size);

} // namespace platform

// Puts the stamp into the binary that contains this line (once per program, at namespace scope).
// The terminating NUL ends the version text.
#define QUORENTIX_EMBED_VERSION_STAMP(version)                                          \
    extern "C" __attribute__((used, visibility("default")))                                \
    const char quorentix_file_version_stamp[] = "QUORENTIX_FILE_VERSION:" version
