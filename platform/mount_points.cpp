/*
 * Answers whether one entry is a mount root and which mounts lie below a folder. The entry
 * question goes to statx() first; the text of /proc/self/mountinfo is searched only when the
 * kernel does not report the attribute. The listing reads that table anew on each call and
 * compares it with the folder's resolved path, since the match is made on plain text.
 */
#include "platform/mount_points.h"

#include "platform/posix_file.h"

#include <cerrno>
#include <climits>
#include <optional>
#include <cstdlib>
#include <fcntl.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace platform {

namespace {

fs::path realPath(const fs::path& path)
{
    char buffer[PATH_MAX];
    if (!::realpath(path.c_str(), buffer))
        return {};
    return fs::path(buffer);
}

// The mount table writes blanks, tabs, newlines and backslashes as three octal digits.
std::string unescapeMountField(const std::string& field)
{
    std::string text;
    for (std::size_t i = 0; i < field.size(); ++i) {
        // "my\040disk" becomes "my disk": octal 040 is 32, a blank. A backslash without three
        // octal digits after it is kept as it is.
        if (field[i] == '\\' && i + 3 < field.size()) {
            const std::string digits = field.substr(i + 1, 3);
            if (digits.size() == 3 && digits.find_first_not_of("01234567") == std::string::npos) {
                text.push_back(static_cast<char>(std::stoi(digits, nullptr, 8)));
                i += 3;
                continue;
            }
        }
        text.push_back(field[i]);
    }
    return text;
}

// The mount table's text. A proc file reads short before its end: read until nothing comes.
std::optional<std::string> readMountTable()
{
    UniqueFd fd(::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0)
        return std::nullopt;
    std::string text;
    char buffer[8192];
    while (true) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            return text;
        text.append(buffer, static_cast<std::size_t>(n));
    }
}

std::vector<fs::path> mountTable()
{
    std::vector<fs::path> points;
    const std::optional<std::string> text = readMountTable();
    if (!text)
        return points;
    std::istringstream lines(*text);
    std::string line;
    while (std::getline(lines, line)) {
        // id parent major:minor root mount-point ...
        std::istringstream fields(line);
        // The split comes before unescaping, since a decoded blank would cut the mount point
        // short.
        std::string id, parent, device, root, point;
        if (fields >> id >> parent >> device >> root >> point)
            points.emplace_back(unescapeMountField(point));
    }
    return points;
}

// Whether `path` (resolved) is in the mount table: for a kernel whose status query does not tell.
bool inMountTable(const fs::path& resolved)
{
    if (resolved.empty())
        return false;
    for (const fs::path& point : mountTable()) {
        if (point == resolved)
            return true;
    }
    return false;
}

} // namespace

bool isMountRootAt(int dirFd, const char* name)
{
    struct statx sx {};
    if (::statx(dirFd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_TYPE, &sx) != 0)
        return false;
    // A clear attribute bit means "no mount root" only if the mask says the kernel reports the
    // bit; otherwise the table decides.
    if ((sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0)
        return (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
    if (S_ISLNK(sx.stx_mode))
        return false;
    // An older kernel: the folder's own path, looked up in the mount table.
    const fs::path folder = realPath(fs::path("/proc/self/fd") / std::to_string(dirFd));
    if (folder.empty())
        return false;
    const std::string entry = name;
    return inMountTable(entry.empty() || entry == "." ? folder : (folder / entry).lexically_normal());
}

bool isMountRoot(const fs::path& path)
{
    fs::path normal = path.lexically_normal();
    // "/mnt/disk/" still has an empty last part after normalising, so it is cut to "/mnt/disk";
    // "/" has no relative part and stays whole.
    if (!normal.has_filename() && normal.has_relative_path())
        normal = normal.parent_path();
    if (normal.empty())
        return false;
    if (normal == normal.root_path())
        return true;
    // The last part is examined through its parent, so a link there is not followed; a bare "disk"
    // gets "." as its parent.
    const fs::path parent = normal.has_parent_path() ? normal.parent_path() : fs::path(".");
    // O_PATH needs no read permission on the parent itself.
    UniqueFd dir(::open(parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0)
        return false;
    return isMountRootAt(dir.get(), normal.filename().c_str());
}

std::vector<fs::path> mountPointsBelow(const fs::path& folder)
{
    std::vector<fs::path> below;
    const fs::path base = realPath(folder);
    if (base.empty())
        return below;
    // The closing slash keeps "/mnt/ab" from counting as below "/mnt/a"; the root already ends in
    // one. The size test below leaves out the folder itself.
    const std::string prefix = base == base.root_path() ? base.string() : base.string() + "/";
    for (const fs::path& point : mountTable()) {
        const std::string text = point.string();
        if (text.size() > prefix.size() && text.compare(0, prefix.size(), prefix) == 0)
            below.push_back(point);
    }
    return below;
}

} // namespace platform
