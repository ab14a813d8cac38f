/*
 * Holds two fixed name lists and the test that keeps build by-products out of an installation.
 */
#include "updater/transfer/package_filters.h"

namespace updater {

const std::set<std::string>& protectedLauncherFiles()
{
    static const std::set<std::string> files = {"config/settings.json", "config/installed.json"};
    return files;
}

const std::set<std::string>& developmentArtifactNames()
{
    static const std::set<std::string> names = {".rcc", "qmlcache", "CMakeFiles", ".qt", "__pycache__", ".qtc_clangd"};
    return names;
}

bool isDevelopmentArtifact(const std::filesystem::path& relPath)
{
    // A match at any depth is enough: "bin/CMakeFiles/a.txt" is dropped for its middle component.
    for (const auto& part : relPath) {
        if (developmentArtifactNames().count(part.string()))
            return true;
    }
    const std::string name = relPath.filename().string();
    // A name under four characters would make size() - 4 wrap around and substr throw.
    if (name.size() < 4)
        return false;
    const std::string ending = name.substr(name.size() - 4);
    return ending == ".obj" || ending == ".rsp";
}

} // namespace updater
