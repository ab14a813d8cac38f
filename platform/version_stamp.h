#pragma once
// Version of an executable. Windows keeps it in a file-version resource; our binaries carry a
// stamp "QUORENTIX_FILE_VERSION:a.b.c.d" in an ELF note section of their own instead (see
// version_stamp_section.h), which both programs read from the file without running it.
#include <cstddef>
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

// The stamp as our build embeds it: an ELF note (owner "Quorentix", type 1, the stamp text as its
// description) in a section of its own. The linker places notes at the front of the file, so the
// stamp is also the first stamp text in the file, where tools that stamp copies look for it.
template <std::size_t N>
struct VersionStampNote {
    std::uint32_t ownerSize;
    std::uint32_t descriptionSize;
    std::uint32_t type;
    char owner[12];
    char description[(N + 3) / 4 * 4];
};

template <std::size_t N>
constexpr VersionStampNote<N> makeVersionStampNote(const char (&stamp)[N])
{
    VersionStampNote<N> note{10, N, 1, "Quorentix", {}};
    for (std::size_t i = 0; i < N; ++i)
        note.description[i] = stamp[i];
    return note;
}

} // namespace platform

// Puts the stamp into the binary that contains this line (once per program, at namespace scope),
// in the section that readVersionStamp looks up through the file's headers (the name is
// kVersionStampSectionName). The terminating NUL ends the version text; NULs written after the
// version leave room for tools that stamp copies with a longer one.
#define QUORENTIX_EMBED_VERSION_STAMP(version)                                                      \
    extern "C" __attribute__((used, visibility("default"), section(".note.quorentix.version"),      \
                              aligned(4))) constexpr platform::VersionStampNote<                     \
        sizeof("QUORENTIX_FILE_VERSION:" version)>                                                  \
        quorentix_file_version_stamp = platform::makeVersionStampNote("QUORENTIX_FILE_VERSION:" version)
