/*
 * Reads an executable's version stamp, with an empty path giving no version, and applies the same
 * read to the running program with a constant to fall back on.
 */
#include "updater/manifest/file_version.h"

#include "platform/process.h"
#include "platform/version_stamp.h"

namespace updater {

std::optional<std::string> fileVersionString(const std::filesystem::path& executable)
{
    if (executable.empty())
        return std::nullopt;
    return platform::readVersionStamp(executable);
}

std::string ownVersionString()
{
    if (auto v = fileVersionString(platform::currentExecutablePath()))
        return *v;
    return kFallbackUpdaterVersion;
}

} // namespace updater
