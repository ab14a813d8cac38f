/*
 * Builds zip archives through libzip, then edits finished ones byte by byte so that their headers
 * no longer match the data. The patch functions need an archive that is already closed and on
 * disk: they read the whole file into a string, find the entry by walking the central directory,
 * overwrite fields in place and write everything back. No edit changes a length, so the stored
 * offsets stay valid.
 */
#include "zip_builder.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <zip.h>

namespace testzip {

void writeZip(const std::filesystem::path& archive, const std::vector<Entry>& entries)
{
    int error = 0;
    zip_t* za = zip_open(archive.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!za)
        throw std::runtime_error("zip_open for writing failed");
    for (const auto& e : entries) {
        zip_int64_t index = -1;
        if (!e.name.empty() && e.name.back() == '/') {
            index = zip_dir_add(za, e.name.c_str(), ZIP_FL_ENC_UTF_8);
        } else {
            // libzip reads the buffer only at close: hand it a copy that it frees (an empty entry
            // needs no buffer, and libzip would not free one of length 0).
            void* copy = nullptr;
            if (!e.content.empty()) {
                copy = std::malloc(e.content.size());
                std::memcpy(copy, e.content.data(), e.content.size());
            }
            zip_source_t* src = zip_source_buffer(za, copy, e.content.size(), copy ? 1 : 0);
            index = zip_file_add(za, e.name.c_str(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
            // libzip takes over the source only when the add succeeds; after a failure it still
            // belongs to the caller.
            if (index < 0)
                zip_source_free(src);
        }
        if (index < 0)
            throw std::runtime_error("cannot add zip entry " + e.name);
        // For Unix entries the high 16 bits of the external attributes hold st_mode: 0100755 is
        // 0x81ED and is stored as 0x81ED0000.
        if (e.unixMode)
            zip_file_set_external_attributes(za, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                             *e.unixMode << 16);
    }
    if (zip_close(za) != 0)
        throw std::runtime_error("zip_close failed");
}

namespace {

// Zip fields are little-endian. The cast to unsigned char keeps a byte of 0x80 or more from
// sign-extending into the higher bytes.
std::uint32_t u32(const std::string& b, std::size_t at)
{
    return static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8 |
           static_cast<unsigned char>(b[at + 2]) << 16 | static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}
std::uint16_t u16(const std::string& b, std::size_t at)
{
    return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8);
}
void put32(std::string& b, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<char>((v >> (8 * i)) & 0xff);
}

// Calls patch(bytes, centralHeaderOffset, localHeaderOffset) for the named entry.
template <typename Patch>
void patchEntry(const std::filesystem::path& archive, const std::string& name, Patch patch)
{
    std::string b;
    {
        std::ifstream in(archive, std::ios::binary);
        b.assign(std::istreambuf_iterator<char>(in), {});
    }
    // The end record comes after all entry data, so searching backwards avoids stopping at the
    // same four bytes inside an entry.
    const std::size_t eocd = b.rfind(std::string("PK\x05\x06", 4));
    if (eocd == std::string::npos)
        throw std::runtime_error("no end of central directory");
    std::size_t at = u32(b, eocd + 16);
    const std::uint16_t count = u16(b, eocd + 10);
    for (std::uint16_t i = 0; i < count; ++i) {
        const std::uint16_t nameLen = u16(b, at + 28);
        const std::string entryName = b.substr(at + 46, nameLen);
        if (entryName == name) {
            patch(b, at, static_cast<std::size_t>(u32(b, at + 42)));
            std::ofstream(archive, std::ios::binary | std::ios::trunc) << b;
            return;
        }
        // A central header is 46 fixed bytes plus name, extra field and comment: for "bomb.bin"
        // without the last two, the next header is 54 bytes on.
        at += 46 + nameLen + u16(b, at + 30) + u16(b, at + 32);
    }
    throw std::runtime_error("no entry " + name);
}

} // namespace

void patchDeclaredSize(const std::filesystem::path& archive, const std::string& name, std::uint32_t size)
{
    patchEntry(archive, name, [size](std::string& b, std::size_t central, std::size_t local) {
        // Both headers get the same value, so they agree with each other and only the data
        // contradicts them.
        put32(b, central + 24, size);
        put32(b, local + 22, size);
    });
}

void corruptCrc(const std::filesystem::path& archive, const std::string& name)
{
    patchEntry(archive, name, [](std::string& b, std::size_t central, std::size_t local) {
        // XOR with a nonzero constant never gives back the same value, so the recorded CRC is sure
        // to change.
        const std::uint32_t crc = u32(b, central + 16) ^ 0x5a5a5a5a;
        put32(b, central + 16, crc);
        put32(b, local + 14, crc);
    });
}

} // namespace testzip
