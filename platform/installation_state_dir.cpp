#include "platform/installation_state_dir.h"

#include "platform/atomic_file.h"
#include "platform/path_key.h"
#include "platform/pending_release_state.h"
#include "platform/posix_file.h"

#include <nlohmann/json.hpp>

#include <sstream>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace platform {

namespace {

std::string productDirOfStateText(const std::string& text)
{
    if (text.empty())
        return {};
    const nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
    if (!j.is_object())
        return {};
    const auto it = j.find("productDir");
    return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// productDir= of a bundle's info.txt (the last such line, as the bundle reader takes it).
std::string productDirOfBundle(const fs::path& bundle, std::uint64_t maxBytes)
{
    std::istringstream in(readRegularFile(bundle / "info.txt", maxBytes).value_or(std::string()));
    std::string found;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.rfind("productDir=", 0) == 0)
            found = line.substr(11);
    }
    return found;
}

} // namespace

std::optional<fs::path> recordedInstallationFolder(const fs::path& productStateDir, std::uint64_t maxStateBytes)
{
    if (const std::string dir = productDirOfStateText(effectiveInstalledStateText(productStateDir, maxStateBytes));
        !dir.empty())
        return fs::path(dir);
    for (const char* bundle : {"rollback", "rollback.new"}) {
        if (const std::string dir = productDirOfBundle(productStateDir / bundle, maxStateBytes); !dir.empty())
            return fs::path(dir);
    }
    const std::string claimed =
        readRegularFile(productStateDir / kInstallationClaimFileName, maxStateBytes).value_or(std::string());
    if (!claimed.empty() && claimed.find('\0') == std::string::npos)
        return fs::path(claimed);
    return std::nullopt;
}

fs::path claimInstallationStateDir(const fs::path& productStateDir, const fs::path& productDir)
{
    const fs::path dir = installationStateDir(productStateDir, productDir);
    if (dir != productStateDir || productDir.empty() || recordedInstallationFolder(productStateDir))
        return dir;
    std::error_code ec;
    fs::create_directories(productStateDir, ec);
    // Written whole under a name of this process, then linked to the claim's name, which fails
    // when another run's claim stands there already.
    const fs::path claim = productStateDir / kInstallationClaimFileName;
    const fs::path written = productStateDir / (std::string(kInstallationClaimFileName) + "." + std::to_string(::getpid()) + ".new");
    if (writeFileAtomically(written, pathKeyText(productDir)))
        ::link(written.c_str(), claim.c_str());
    ::unlink(written.c_str());
    return installationStateDir(productStateDir, productDir);
}

fs::path installationStateDir(const fs::path& productStateDir, const fs::path& productDir, std::uint64_t maxStateBytes)
{
    if (productStateDir.empty() || productDir.empty())
        return productStateDir;
    const fs::path own = productStateDir / kInstallationStatesDirName / dirKey(productDir);
    if (entryExists(own))
        return own;
    const std::optional<fs::path> recorded = recordedInstallationFolder(productStateDir, maxStateBytes);
    if (!recorded || pathKeyText(*recorded) == pathKeyText(productDir))
        return productStateDir;
    return own;
}

void releaseInstallationStateClaim(const fs::path& productStateDir, const fs::path& productDir)
{
    const fs::path claim = productStateDir / kInstallationClaimFileName;
    const std::optional<std::string> claimed = readRegularFile(claim);
    if (productDir.empty() || !claimed || pathKeyText(*claimed) != pathKeyText(productDir))
        return;
    for (const char* name : {"installed.json", "rollback", "rollback.new", "in-place.journal", kPendingReleaseFileName}) {
        if (entryExists(productStateDir / name))
            return;
    }
    ::unlink(claim.c_str());
}

} // namespace platform
