/*
 * Locates the stamp section by following an ELF file's headers: identification bytes, section
 * table, name table, then a search by name. Each stage checks the numbers that the next one uses
 * as offsets or allocation sizes, so the order of the checks matters. The outcome steers
 * readVersionStamp: a file that is not ELF or lacks the section is scanned whole, while a
 * malformed one gets no answer.
 */
#include "platform/version_stamp_section.h"

#include <cerrno>
#include <cstring>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

using Outcome = ElfSectionLookup::Outcome;

constexpr std::uint32_t kSectionTypeNoBits = 8;  // SHT_NOBITS: takes no room in the file
constexpr std::uint64_t kSectionIndexExtended = 0xffff; // SHN_XINDEX: the index is in section 0

// The two ELF classes differ in field widths and places only.
struct ElfClass {
    std::size_t headerSize;
    std::size_t sectionHeaderSize;
    std::size_t tableOffsetAt, tableOffsetWidth;
    std::size_t entrySizeAt, countAt, namesIndexAt; // 16-bit fields
    // Section header fields: name, type and link are 32-bit; offset and size of the class width.
    std::size_t offsetAt, sizeAt, widthOfOffsetAndSize, linkAt;
};

// The values are positional and must follow the member order of ElfClass. The last four are places
// within a section header, the earlier ones places and widths within the file header.
constexpr ElfClass kElf32{52, 40, 0x20, 4, 0x2E, 0x30, 0x32, 16, 20, 4, 24};
constexpr ElfClass kElf64{64, 64, 0x28, 8, 0x3A, 0x3C, 0x3E, 24, 32, 8, 40};

struct SectionHeader {
    std::uint64_t name = 0;
    std::uint64_t type = 0;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    std::uint64_t link = 0;
};

std::uint64_t field(const unsigned char* at, std::size_t width, bool bigEndian)
{
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i) {
        // Takes the most significant byte first in either order: the little-endian bytes 01 02 are
        // read as 02, then 01, giving 0x0201.
        const std::uint64_t byte = at[bigEndian ? i : width - 1 - i];
        value = (value << 8) | byte;
    }
    return value;
}

SectionHeader sectionHeaderAt(const unsigned char* at, const ElfClass& c, bool bigEndian)
{
    SectionHeader h;
    h.name = field(at, 4, bigEndian);
    h.type = field(at + 4, 4, bigEndian);
    h.offset = field(at + c.offsetAt, c.widthOfOffsetAndSize, bigEndian);
    h.size = field(at + c.sizeAt, c.widthOfOffsetAndSize, bigEndian);
    h.link = field(at + c.linkAt, 4, bigEndian);
    return h;
}

// Without overflow: [offset, offset + size) lies inside a file of fileSize bytes.
bool liesInside(std::uint64_t offset, std::uint64_t size, std::uint64_t fileSize)
{
    // Subtracting avoids a sum that could wrap: offset 90 and size 20 in a file of 100 fail
    // because 20 > 10. The first test keeps the subtraction from going below zero.
    return offset <= fileSize && size <= fileSize - offset;
}

// Succeeds only when all the bytes were read; a size of zero succeeds without reading.
bool readAt(int fd, void* buffer, std::size_t size, std::uint64_t offset)
{
    auto* out = static_cast<unsigned char*>(buffer);
    while (size > 0) {
        const ssize_t n = ::pread(fd, out, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false; // an error, or the file is shorter than its size said
        out += n;
        size -= static_cast<std::size_t>(n);
        offset += static_cast<std::uint64_t>(n);
    }
    return true;
}

} // namespace

ElfSectionLookup findVersionStampSection(int fd, std::uint64_t fileSize)
{
    const ElfSectionLookup notElf{Outcome::NotElf};
    const ElfSectionLookup malformed{Outcome::Malformed};
    const ElfSectionLookup noSection{Outcome::NoSection};

    unsigned char header[64] = {};
    // A 32-bit ELF file can be shorter than the 64-byte buffer, so the read is cut to the file's
    // size.
    const std::size_t headerBytes = fileSize < sizeof header ? static_cast<std::size_t>(fileSize) : sizeof header;
    if (headerBytes < 4 || !readAt(fd, header, headerBytes, 0) || std::memcmp(header, "\x7f" "ELF", 4) != 0)
        return notElf;
    const ElfClass* c = header[4] == 1 ? &kElf32 : header[4] == 2 ? &kElf64 : nullptr;
    // With at least headerSize bytes present, the header fields read below come from the file and
    // not from the buffer's zero fill.
    if (!c || (header[5] != 1 && header[5] != 2) || headerBytes < c->headerSize)
        return malformed;
    const bool big = header[5] == 2;

    const std::uint64_t tableOffset = field(header + c->tableOffsetAt, c->tableOffsetWidth, big);
    const std::uint64_t entrySize = field(header + c->entrySizeAt, 2, big);
    std::uint64_t count = field(header + c->countAt, 2, big);
    std::uint64_t namesIndex = field(header + c->namesIndexAt, 2, big);
    if (tableOffset == 0)
        return noSection; // a program stripped of its section table
    // Just one entry is checked here, since the count is not final until section 0 has been read.
    // The exact entry size also keeps the fixed field places inside each entry.
    if (entrySize != c->sectionHeaderSize || !liesInside(tableOffset, entrySize, fileSize))
        return malformed;

    // Section 0 holds the real count and name table index when they do not fit the header.
    std::vector<unsigned char> first(entrySize);
    if (!readAt(fd, first.data(), first.size(), tableOffset))
        return malformed;
    const SectionHeader zero = sectionHeaderAt(first.data(), *c, big);
    if (count == 0)
        count = zero.size;
    if (namesIndex == kSectionIndexExtended)
        namesIndex = zero.link;
    if (count == 0)
        return noSection;
    // The cap is tested first, so the product is at most 4096 * 64 = 262144 bytes: it cannot
    // overflow, and it bounds the table allocated below.
    if (count > kElfMaxSections || !liesInside(tableOffset, count * entrySize, fileSize))
        return malformed;
    if (namesIndex == 0)
        return noSection; // sections without names: none of them can be ours
    if (namesIndex >= count)
        return malformed;

    std::vector<unsigned char> table(count * entrySize);
    if (!readAt(fd, table.data(), table.size(), tableOffset))
        return malformed;
    const auto headerOf = [&](std::uint64_t i) { return sectionHeaderAt(table.data() + i * entrySize, *c, big); };

    const SectionHeader namesHeader = headerOf(namesIndex);
    // The size is limited before it becomes an allocation. A NOBITS section has no bytes in the
    // file, so its offset would point at unrelated data.
    if (namesHeader.type == kSectionTypeNoBits || namesHeader.size > kElfMaxSectionNamesBytes
        || !liesInside(namesHeader.offset, namesHeader.size, fileSize))
        return malformed;
    std::vector<char> names(namesHeader.size);
    if (!readAt(fd, names.data(), names.size(), namesHeader.offset))
        return malformed;

    const std::string_view wanted = kVersionStampSectionName;
    // Section 0 is the reserved null entry and is never a candidate.
    for (std::uint64_t i = 1; i < count; ++i) {
        const SectionHeader h = headerOf(i);
        // Also covers an empty name table, where every name offset is out of range.
        if (h.name >= names.size())
            return malformed;
        const char* name = names.data() + h.name;
        // The search stops at the end of the table, so a last name without its NUL is refused
        // instead of being read past the buffer.
        const void* end = std::memchr(name, '\0', names.size() - h.name);
        if (!end)
            return malformed;
        if (std::string_view(name, static_cast<const char*>(end) - name) != wanted)
            continue;
        // The first section of that name decides: if it is unusable the lookup ends here, without
        // trying a later one.
        if (h.type == kSectionTypeNoBits || h.size > kVersionStampSectionMaxBytes
            || !liesInside(h.offset, h.size, fileSize))
            return malformed;
        // The size is at most kVersionStampSectionMaxBytes here, which bounds the buffer that
        // readSection allocates from it.
        return {Outcome::Found, h.offset, h.size};
    }
    return noSection;
}

} // namespace platform
