#pragma once
// Where an executable keeps its version stamp: our build places it in an ELF note section of its
// own (QUORENTIX_EMBED_VERSION_STAMP), found through the file's headers (ELF header, section header
// table, section name table) as a Windows version resource is found through the headers of its
// program. A few KB are read, whatever the size of the file. The headers come from outside: every offset, size and count is
// checked against the file before it is used.
#include <cstdint>

namespace platform {

// The section that QUORENTIX_EMBED_VERSION_STAMP fills.
inline constexpr const char* kVersionStampSectionName = ".note.quorentix.version";

// Bounds for headers that claim more than any real executable has.
inline constexpr std::uint64_t kElfMaxSections = 4096;
inline constexpr std::uint64_t kElfMaxSectionNamesBytes = 256 * 1024;
// A stamp section is a few dozen bytes; a larger one is not ours.
inline constexpr std::uint64_t kVersionStampSectionMaxBytes = 4096;

struct ElfSectionLookup {
    enum class Outcome {
        NotElf,    // no ELF magic: the file is something else
        NoSection, // a sound ELF file without that section (or without a section table)
        Found,     // offset and size name the section's bytes, inside the file
        Malformed, // ELF magic, but headers that do not hold together: nothing is trusted
    };
    Outcome outcome = Outcome::NotElf;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
};

// Looks the stamp section up in an open file of the given size (read with pread only, so the
// descriptor's position does not matter). Found only for a section with file contents of at most
// kVersionStampSectionMaxBytes lying wholly inside the file.
ElfSectionLookup findVersionStampSection(int fd, std::uint64_t fileSize);

} // namespace platform
