#pragma once
// Versions of executables, read from the version stamp our build embeds in each binary.
#include <filesystem>
#include <optional>
#include <string>

namespace updater {

// What the updater reports as its own version when its stamp cannot be read.
inline constexpr const char* kFallbackUpdaterVersion = "1.0.0.21";

// "a.b.c.d" of the executable; empty when the file or its stamp is missing.
std::optional<std::string> fileVersionString(const std::filesystem::path& executable);

// The running updater's version, or the fallback.
std::string ownVersionString();

} // namespace updater
