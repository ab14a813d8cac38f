#pragma once
// A chain of nested folders far deeper than a path may be long, made, measured and removed one
// level at a time through descriptors: the user's folder that no walk of a product folder may
// follow all the way down.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace testsupport {

// A chain of `levels` nested folders named "d" below `top` (created when missing), with the file
// `bottomFile` holding `bottomText` in the deepest one when a name is given.
void makeFolderChain(const std::filesystem::path& top, std::size_t levels, const std::string& bottomFile = {},
                     const std::string& bottomText = {});

// How many "d" folders are nested below `top`.
std::size_t folderChainLevels(const std::filesystem::path& top);

// The content of `name` in the deepest folder of the chain below `top`; nothing when it is not there.
std::optional<std::string> folderChainBottomFile(const std::filesystem::path& top, const std::string& name);

// Removes the chain below `top` (and the file at its bottom) when it goes, deepest first: a
// descriptor is kept every few hundred levels, and each stretch below one is removed from its
// bottom up, so that neither the paths nor the open descriptors grow with the depth.
struct FolderChainRemover {
    std::filesystem::path top;
    ~FolderChainRemover();
};

} // namespace testsupport
