#pragma once
// Version of an executable. Windows keeps it in a file-version resource; our binaries carry a
// stamp "QUORENTIX_FILE_VERSION:a.b.c.d" in an ELF section of its own instead (see
// version_stamp_section.h), which both programs read from the file without running it.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace platform {

inline constexpr const char* kVersionStampPrefix = "QUORENTIX_FILE_VERSION:";
// Files without the stamp section (programs not built by us that carry only the stamp text) are
// scanned, up to this size (a product binary is far smaller).
inline constexpr std::uintmax_t kVersionStampMaxScanBytes = 256ull * 1024 * 1024;

// The stamp of an executable: "a.b.c.d" (one to four dot-separated numbers of at most five digits
// each). An ELF file with the stamp section is answered from that section alone, an ELF file whose
// headers do not hold together not at all; any other file from the first valid stamp in its bytes.
// Empty when the file cannot be read, has no valid stamp, or (scanned) is larger than the limit.
std::optional<std::string> readVersionStamp(const std::filesystem::path& file);

// Finds the first valid stamp in a buffer.
std::optional<std::string> findVersionStamp(const char* data, std::size_t size);

} // namespace platform

// Puts the stamp into the binary that contains this line (once per program, at namespace scope),
// in the section that readVersionStamp looks up through the file's headers. The terminating NUL
// ends the version text.
#define QUORENTIX_EMBED_VERSION_STAMP(version)                                                     \
    extern "C" __attribute__((used, visibility("default"), section(".quorentix_version")))        \
    const char quorentix_file_version_stamp[] = "QUORENTIX_FILE_VERSION:" version
