#pragma once
// A scratch folder of the fuzz process for readers that take a file: created once under the
// temporary folder, removed at exit.
#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace fuzz {

std::filesystem::path scratchDir();

// Writes the input to <scratch>/<relative> (folders created) and gives the path.
std::filesystem::path writeScratchFile(const std::filesystem::path& relative, const std::uint8_t* data,
                                       std::size_t size);

// Empties a folder below the scratch folder (created when missing).
std::filesystem::path freshScratchSubdir(const std::filesystem::path& relative);

} // namespace fuzz
