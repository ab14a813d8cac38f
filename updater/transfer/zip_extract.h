#pragma once
// Extraction of zip packages: a whole package into a folder, or the single entry of a file object
// into one file. Entries are checked by classifyZipEntry (zip_entry_rules.h); an entry that is
// refused, inconsistent, fails its CRC or yields more bytes than it declares fails the extraction.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace updater {

// Extracts every entry of the archive below `destination` (created when missing). Folders are
// created, files replaced (a link already at a file's place is replaced, never written through,
// and no file is written through a linked folder). Logs "Cannot open zip archive." or
// "Zip extraction failed."; entries extracted before a failure stay.
bool extractZip(const std::filesystem::path& archive, const std::filesystem::path& destination);

// How the output file of a payload is made.
enum class PayloadOutput {
    // Written under a temporary name beside it and renamed over it: whatever is at the output
    // (a link too) is replaced, never written through, and a failed entry leaves nothing.
    Replace,
    // Created in place with O_CREAT|O_EXCL|O_NOFOLLOW, for a folder the caller has just emptied:
    // anything already at the output (a link planted there too) fails the extraction, and a failed
    // entry's file is removed. With `maxBytes` the caller has checked the volume for the entry, so
    // it is not asked again for every file.
    NewFile,
};

// What was written to the output file of a payload, counted and hashed as it was written.
struct PayloadWritten {
    std::uint64_t size = 0;
    std::string sha256; // lower-case hex; empty when the digest could not be computed
};

// Extracts the archive's only file entry, which must be named `entryName` (byte for byte), to
// `outputFile` (its folders created). Folder entries do not count. With `maxBytes` the entry may not
// be larger than that either (the size a manifest gives for the file). With `written` the size and
// SHA-256 of the bytes written are given back on success, so that a caller checking the file need
// not read it again. Logs "Cannot open zip archive.", "ZIP must contain exactly one file entry
// named payload." or "Failed to extract payload from zip.".
bool extractZipPayload(const std::filesystem::path& archive, const std::filesystem::path& outputFile,
                       const std::string& entryName, std::optional<std::uint64_t> maxBytes = std::nullopt,
                       PayloadOutput output = PayloadOutput::Replace, PayloadWritten* written = nullptr);

// The same for an archive whose bytes the caller holds (a file object it has just downloaded and
// checked), so that they are not read from disk again.
bool extractZipPayload(std::string_view archiveBytes, const std::filesystem::path& outputFile,
                       const std::string& entryName, std::optional<std::uint64_t> maxBytes = std::nullopt,
                       PayloadOutput output = PayloadOutput::Replace, PayloadWritten* written = nullptr);

// The form of a path handed to the zip library: file names are bytes here already.
std::string toNarrowPath(const std::filesystem::path& path);

} // namespace updater
