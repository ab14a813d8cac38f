#pragma once
// What a package may never bring into an installation (build by-products), and the launcher's own
// files that a launcher package never replaces once they exist.
#include <filesystem>
#include <set>
#include <string>

namespace updater {

// "config/settings.json" and "config/installed.json", relative to the launcher folder: the
// launcher's settings and its registry of product installations.
const std::set<std::string>& protectedLauncherFiles();

// ".rcc", "qmlcache", "CMakeFiles", ".qt", "__pycache__", ".qtc_clangd".
const std::set<std::string>& developmentArtifactNames();

// True when a component of the relative path is one of developmentArtifactNames (exact, case
// sensitive) or the file name ends in ".obj" or ".rsp" (case sensitive).
bool isDevelopmentArtifact(const std::filesystem::path& relPath);

} // namespace updater
