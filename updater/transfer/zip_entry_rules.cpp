/*
 * Turns an archive entry's stored name and raw attributes into a verdict, a relative path and
 * permission bits, without touching the disk. The attributes are first reduced to a Unix mode,
 * which classifyZipEntry then weighs together with the name. Links already present in the
 * destination are not seen here; the extractor checks for those itself.
 */
#include "updater/transfer/zip_entry_rules.h"

#include <sys/stat.h>

namespace updater {

namespace {

constexpr std::uint8_t kOpsysUnix = 3;

ZipEntryDecision refused(std::string reason)
{
    ZipEntryDecision d;
    d.reason = std::move(reason);
    return d;
}

bool isProgramFile(std::string_view fileName)
{
    return fileName == "launcher.exe" || fileName == "updater.exe" || fileName == "vozurevozev.exe";
}

} // namespace

std::optional<std::uint32_t> unixModeFromExternalAttributes(std::uint8_t opsys, std::uint32_t attributes)
{
    // The mode sits in the upper 16 bits: 0x81A40000 gives 0100644, a regular file with 0644.
    const std::uint32_t mode = attributes >> 16;
    if (opsys != kOpsysUnix || mode == 0)
        return std::nullopt;
    return mode;
}

ZipEntryDecision classifyZipEntry(std::string_view name, std::optional<std::uint32_t> unixMode)
{
    if (name.empty())
        return refused("empty name");
    if (name.find('\\') != std::string_view::npos)
        return refused("backslash in name");
    if (name.find('\0') != std::string_view::npos)
        return refused("NUL in name");
    if (name.front() == '/')
        return refused("absolute name");
    if (name.size() >= 2 && name[1] == ':' &&
        ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')))
        return refused("drive letter in name");

    bool directory = false;
    std::string_view rest = name;
    // Only one slash is dropped, so "a//" leaves "a/" and is refused below for its empty element.
    if (rest.back() == '/') {
        directory = true;
        rest.remove_suffix(1);
    }

    std::filesystem::path relative;
    std::string_view last;
    while (true) {
        const std::size_t slash = rest.find('/');
        const std::string_view part = rest.substr(0, slash);
        if (part.empty())
            return refused("empty path element");
        if (part == "." || part == "..")
            return refused("relative path element");
        // No part holds a slash, so this append cannot restart the path at the root.
        relative /= std::string(part);
        last = part;
        if (slash == std::string_view::npos)
            break;
        rest.remove_prefix(slash + 1);
    }

    if (unixMode) {
        const std::uint32_t type = *unixMode & S_IFMT;
        if (type == S_IFLNK)
            return refused("symbolic link");
        if (type == S_IFCHR || type == S_IFBLK || type == S_IFIFO || type == S_IFSOCK)
            return refused("device or special file");
        // A folder mode makes a folder even without a trailing slash; a regular-file mode does not
        // undo one.
        if (type == S_IFDIR)
            directory = true;
        else if (type != 0 && type != S_IFREG)
            return refused("unknown file type");
    }

    ZipEntryDecision d;
    d.accepted = true;
    d.directory = directory;
    d.relativePath = std::move(relative);
    d.mode = directory ? 0755 : extractedFileMode(last, unixMode);
    return d;
}

mode_t extractedFileMode(std::string_view outputFileName, std::optional<std::uint32_t> unixMode)
{
    if (isProgramFile(outputFileName))
        return 0755;
    // Drops set-id, sticky and group or other write bits: 0100666 becomes 0644, and 0555 ends as
    // 0755 once the owner bits are added.
    mode_t perms = unixMode ? static_cast<mode_t>(*unixMode & 0755) : 0;
    if (perms != 0)
        perms |= 0600; // the owner must be able to read and later replace the file
    return perms != 0 ? perms : 0644;
}

} // namespace updater
