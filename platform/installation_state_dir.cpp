#include "platform/installation_state_dir.h"

#include "platform/atomic_file.h"
#include "platform/folder_name_record.h"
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
    const auto member = [&j](const char* name) {
        const auto it = j.find(name);
        return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    return recordedFolderName(member("productDir"), member(kFolderBytesMemberName));
}

// productDir= of a bundle's info.txt (the last such line, as the bundle reader takes it).
std::string productDirOfBundle(const fs::path& bundle)
{
    std::istringstream in(readOwnFile(bundle / "info.txt", kRecordFileMaxBytes).value_or(std::string()));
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

std::optional<fs::path> recordedInstallationFolder(const fs::path& productStateDir)
{
    if (const std::string dir = productDirOfStateText(effectiveInstalledStateText(productStateDir)); !dir.empty())
        return fs::path(dir);
    for (const char* bundle : {"rollback", "rollback.new"}) {
        if (const std::string dir = productDirOfBundle(productStateDir / bundle); !dir.empty())
            return fs::path(dir);
    }
    const std::string claimed =
        readOwnFile(productStateDir / kInstallationClaimFileName, kRecordFileMaxBytes).value_or(std::string());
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

fs::path installationStateDir(const fs::path& productStateDir, const fs::path& productDir)
{
    if (productStateDir.empty())
        return productStateDir;
    // Every state folder is the updater's own: one reached through a link would be written through.
    requireOwnFolderIfPresent(productStateDir.parent_path());
    requireOwnFolderIfPresent(productStateDir);
    if (productDir.empty())
        return productStateDir;
    requireOwnFolderIfPresent(productStateDir / kInstallationStatesDirName);
    const fs::path own = productStateDir / kInstallationStatesDirName / dirKey(productDir);
    requireOwnFolderIfPresent(own);
    if (entryExists(own))
        return own;
    const std::optional<fs::path> recorded = recordedInstallationFolder(productStateDir);
    if (!recorded || pathKeyText(*recorded) == pathKeyText(productDir))
        return productStateDir;
    return own;
}

void releaseInstallationStateClaim(const fs::path& productStateDir, const fs::path& productDir)
{
    const fs::path claim = productStateDir / kInstallationClaimFileName;
    std::optional<std::string> claimed;
    try {
        claimed = readOwnFile(claim, kRecordFileMaxBytes);
    } catch (const OwnFileRefused&) {
        // The run checked the claim file at its start; one changed since stays for a person to look
        // at, and does not turn the work done into a failure.
        return;
    }
    if (productDir.empty() || !claimed || pathKeyText(*claimed) != pathKeyText(productDir))
        return;
    for (const char* name : {"installed.json", "rollback", "rollback.new", "in-place.journal", kPendingReleaseFileName}) {
        if (entryExists(productStateDir / name))
            return;
    }
    ::unlink(claim.c_str());
}

} // namespace platform
