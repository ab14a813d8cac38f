#pragma once
// Which archive entries may be extracted, and where to. Packages come from the update server and
// are checked against the manifest's digest, but a manifest is only as trustworthy as the server,
// so an entry name never decides on its own where a file lands.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace updater {

struct ZipEntryDecision {
    bool accepted = false;
    bool directory = false;
    std::filesystem::path relativePath; // below the destination, no "." or ".." elements
    mode_t mode = 0644;                 // permission bits to give the extracted file or folder
    std::string reason;                 // why an entry is refused (for the log)
};

// Decides on one entry from its stored name (UTF-8, '/' separated; a trailing '/' marks a folder)
// and its Unix mode when the archive recorded one. Refused: empty names, absolute names, drive
// letters, backslashes, empty, "." and ".." elements, symbolic links, devices, FIFOs and sockets.
// Files get extractedFileMode of their own name.
ZipEntryDecision classifyZipEntry(std::string_view name, std::optional<std::uint32_t> unixMode);

// The mode of an extracted file named `outputFileName` (the name it gets on disk, which for a file
// object's "payload" entry is not the entry's name): the entry's permission bits masked to 0755,
// always readable and writable by the owner (0644 when none were recorded); the program files
// launcher.exe, updater.exe and vozurevozev.exe always get 0755 so that they can start.
mode_t extractedFileMode(std::string_view outputFileName, std::optional<std::uint32_t> unixMode);

// The Unix mode from an entry's external attributes, when the archive was made on Unix and
// recorded one.
std::optional<std::uint32_t> unixModeFromExternalAttributes(std::uint8_t opsys, std::uint32_t attributes);

} // namespace updater
