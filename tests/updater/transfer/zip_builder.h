#pragma once
// Small zip archives for the transfer tests, written with libzip's writer, plus byte patches that
// make an archive lie about an entry.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace testzip {

struct Entry {
    std::string name;                      // stored name; a trailing '/' makes a folder entry
    std::string content;                   // file content (a link's target for a link entry)
    std::optional<std::uint32_t> unixMode; // full st_mode (type and permission bits), when recorded
};

void writeZip(const std::filesystem::path& archive, const std::vector<Entry>& entries);

// Rewrites the uncompressed size that the local header and the central directory declare for
// the entry (the data stays as it is).
void patchDeclaredSize(const std::filesystem::path& archive, const std::string& name, std::uint32_t size);

// Flips the CRC-32 that the archive records for the entry.
void corruptCrc(const std::filesystem::path& archive, const std::string& name);

} // namespace testzip
