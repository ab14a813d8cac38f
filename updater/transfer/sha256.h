#pragma once
// SHA-256 of package files and the comparison with the digests that manifests give.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace updater {

// The SHA-256 of the file's bytes as 64 lower-case hexadecimal digits; empty when the file cannot
// be opened or read to its end (a folder, a missing file, a read error).
std::optional<std::string> sha256File(const std::filesystem::path& path);

// True when both texts have the same length and are equal with ASCII letters compared without
// case (digests come in either case). An empty text equals only an empty text.
bool equalsIgnoreCase(std::string_view a, std::string_view b);

} // namespace updater
