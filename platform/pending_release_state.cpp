#include "platform/pending_release_state.h"

#include "platform/atomic_file.h"
#include "platform/posix_file.h"

#include <iterator>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace platform {

namespace {

constexpr std::string_view kHeader = "quorentix-pending-release 1\n";

std::string readWholeFile(const fs::path& path)
{
    // A folder in the file's place reads as nothing.
    return readRegularFile(path).value_or(std::string());
}

// The identity of a folder (not followed through a link), or nothing.
std::optional<std::pair<unsigned long long, unsigned long long>> folderIdentity(const fs::path& path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return std::nullopt;
    return std::make_pair(static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino));
}

} // namespace

bool writePendingReleaseState(const fs::path& file, const fs::path& productDir, const fs::path& newReleaseFolder,
                              std::string_view installedJson, std::string_view manifestText, std::string* error)
{
    return writePendingReleaseState(
        file, productDir, newReleaseFolder, installedJson, manifestText.size(),
        [manifestText](int fd) { return writeAll(fd, manifestText.data(), manifestText.size()); }, error);
}

bool writePendingReleaseState(const fs::path& file, const fs::path& productDir, const fs::path& newReleaseFolder,
                              std::string_view installedJson, std::uint64_t manifestSize,
                              const std::function<bool(int fd)>& writeManifest, std::string* error)
{
    const auto identity = folderIdentity(newReleaseFolder);
    if (!identity) {
        if (error)
            *error = "not a folder: " + newReleaseFolder.string();
        return false;
    }
    const std::string dir = productDir.string();
    if (dir.find('\n') != std::string::npos) {
        if (error)
            *error = "line break in the product folder name";
        return false;
    }
    std::string text(kHeader);
    text += std::to_string(identity->first) + ' ' + std::to_string(identity->second) + '\n';
    text += dir + '\n';
    text += std::to_string(installedJson.size()) + ' ' + std::to_string(manifestSize) + '\n';
    text += installedJson;
    return writeFileAtomically(
        file, [&](int fd) { return writeAll(fd, text.data(), text.size()) && writeManifest(fd); }, error);
}

std::optional<PendingReleaseState> pendingReleaseInPlace(const fs::path& file)
{
    const std::string text = readWholeFile(file);
    if (text.compare(0, kHeader.size(), kHeader) != 0)
        return std::nullopt;
    std::istringstream in(text.substr(kHeader.size()));
    unsigned long long device = 0;
    unsigned long long inode = 0;
    std::string dir;
    unsigned long long installedSize = 0;
    unsigned long long manifestSize = 0;
    if (!(in >> device >> inode) || in.get() != '\n' || !std::getline(in, dir) || dir.empty()
        || !(in >> installedSize >> manifestSize) || in.get() != '\n')
        return std::nullopt;
    const auto offset = static_cast<std::size_t>(in.tellg());
    const std::string rest = text.substr(kHeader.size() + offset);
    // The sizes account for every byte: a file cut short (or grown) is no pending state.
    if (installedSize > rest.size() || rest.size() - installedSize != manifestSize)
        return std::nullopt;
    const auto identity = folderIdentity(dir);
    if (!identity || identity->first != device || identity->second != inode)
        return std::nullopt;
    return PendingReleaseState{dir, rest.substr(0, installedSize), rest.substr(installedSize)};
}

std::string effectiveInstalledStateText(const fs::path& stateDir)
{
    if (const auto pending = pendingReleaseInPlace(stateDir / kPendingReleaseFileName))
        return pending->installedJson;
    return readWholeFile(stateDir / "installed.json");
}

} // namespace platform
