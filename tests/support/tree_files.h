#pragma once
// Small file trees for the install tests: write a file with its folders, read one back, and take a
// snapshot of a whole tree (every folder, file and link with its mode and content) to compare a
// tree before and after an operation byte for byte.
#include <filesystem>
#include <map>
#include <string>

namespace testtree {

void writeFile(const std::filesystem::path& path, const std::string& content);
std::string readFile(const std::filesystem::path& path);

// Relative path ('/' separated) -> "dir <mode>", "file <mode> <content>" or "link <target>".
using Snapshot = std::map<std::string, std::string>;
Snapshot snapshot(const std::filesystem::path& root);

// Writes every file of the map (relative path -> content) below `root`.
void writeFiles(const std::filesystem::path& root, const std::map<std::string, std::string>& files);

} // namespace testtree
