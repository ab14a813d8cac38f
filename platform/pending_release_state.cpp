#include "platform/pending_release_state.h"

#include "platform/atomic_file.h"
#include "platform/posix_file.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace platform {

namespace {

constexpr std::string_view kHeader = "quorentix-pending-release 1\n";

std::string readInstalledStateFile(const fs::path& path)
{
    return readOwnFile(path, kRecordFileMaxBytes).value_or(std::string());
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

namespace {

// The lines before the installed state's text, as writePendingReleaseState writes them.
struct PendingHead {
    unsigned long long device = 0;
    unsigned long long inode = 0;
    std::string dir;
    std::uint64_t installedSize = 0;
    std::uint64_t manifestSize = 0;
    std::uint64_t length = 0; // bytes of these lines
};

// The next line of `text` from `pos` (without its line break), or nothing when none ends there.
std::optional<std::string_view> nextLine(std::string_view text, std::size_t& pos)
{
    const std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos)
        return std::nullopt;
    const std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    return line;
}

// "<number> <number>" and nothing else.
bool parseTwoNumbers(std::string_view line, unsigned long long& first, unsigned long long& second)
{
    const char* end = line.data() + line.size();
    auto [p, ec] = std::from_chars(line.data(), end, first);
    if (ec != std::errc() || p == end || *p != ' ')
        return false;
    auto [q, ec2] = std::from_chars(p + 1, end, second);
    return ec2 == std::errc() && q == end;
}

std::optional<PendingHead> parseHead(std::string_view text)
{
    if (text.substr(0, kHeader.size()) != kHeader)
        return std::nullopt;
    PendingHead head;
    std::size_t pos = kHeader.size();
    const auto identity = nextLine(text, pos);
    const auto dir = identity ? nextLine(text, pos) : std::nullopt;
    const auto sizes = dir ? nextLine(text, pos) : std::nullopt;
    unsigned long long installedSize = 0;
    unsigned long long manifestSize = 0;
    if (!sizes || dir->empty() || !parseTwoNumbers(*identity, head.device, head.inode)
        || !parseTwoNumbers(*sizes, installedSize, manifestSize))
        return std::nullopt;
    head.dir = std::string(*dir);
    head.installedSize = installedSize;
    head.manifestSize = manifestSize;
    head.length = pos;
    return head;
}

// Exactly `size` bytes of the descriptor from `offset` into a string, or nothing.
std::optional<std::string> readAt(int fd, std::uint64_t offset, std::uint64_t size)
{
    std::string bytes(static_cast<std::size_t>(size), '\0');
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::pread(fd, bytes.data() + got, bytes.size() - got, static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return std::nullopt;
        got += static_cast<std::size_t>(n);
    }
    return bytes;
}

// The pending state in `file` when it is in place. The manifest, which is most of the file (tens
// of megabytes for a large release), is read only when asked for: the folder and the installed
// state are read on every look-up of an installation's state folder.
std::optional<PendingReleaseState> readPendingInPlace(const fs::path& file, bool withManifest)
{
    std::uint64_t size = 0;
    const int fd = openOwnFile(file, size);
    if (fd < 0)
        return std::nullopt;
    const UniqueFd owned(fd);
    // The head lines: the header, two numbers, a folder name and two more numbers.
    constexpr std::uint64_t kMostHeadBytes = 8192;
    const auto start = readAt(fd, 0, std::min(size, kMostHeadBytes));
    const auto head = start ? parseHead(*start) : std::nullopt;
    // The sizes account for every byte: a file cut short (or grown) is no pending state.
    if (!head || head->installedSize > size - head->length
        || size - head->length - head->installedSize != head->manifestSize)
        return std::nullopt;
    const auto identity = folderIdentity(head->dir);
    if (!identity || identity->first != head->device || identity->second != head->inode)
        return std::nullopt;
    if (head->installedSize > kRecordFileMaxBytes)
        throw OwnFileRefused(file, "its installed state is larger than " + std::to_string(kRecordFileMaxBytes)
                                       + " bytes");
    PendingReleaseState state;
    state.productDir = head->dir;
    auto installed = readAt(fd, head->length, head->installedSize);
    if (!installed)
        return std::nullopt;
    state.installedJson = std::move(*installed);
    if (withManifest) {
        auto manifest = readAt(fd, head->length + head->installedSize, head->manifestSize);
        if (!manifest)
            return std::nullopt;
        state.manifestText = std::move(*manifest);
    }
    return state;
}

} // namespace

std::optional<PendingReleaseState> pendingReleaseInPlace(const fs::path& file)
{
    return readPendingInPlace(file, true);
}

std::string effectiveInstalledStateText(const fs::path& stateDir)
{
    if (auto pending = readPendingInPlace(stateDir / kPendingReleaseFileName, false))
        return std::move(pending->installedJson);
    return readInstalledStateFile(stateDir / "installed.json");
}

} // namespace platform
