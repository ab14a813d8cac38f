/*
 * Answers volume questions for paths that may not exist yet: both queries climb to an existing
 * entry, then ask the system about it, and a failure gives an empty value.
 */
#include "platform/disk_space.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <system_error>

namespace platform {

namespace {

std::optional<dev_t> deviceOf(const std::filesystem::path& path)
{
    const std::filesystem::path existing = nearestExistingAncestor(path);
    struct stat st {};
    if (existing.empty() || ::stat(existing.c_str(), &st) != 0)
        return std::nullopt;
    return st.st_dev;
}

} // namespace

std::filesystem::path nearestExistingAncestor(const std::filesystem::path& path)
{
    std::error_code ec;
    std::filesystem::path p = path.empty() ? std::filesystem::current_path(ec) : std::filesystem::absolute(path, ec);
    if (ec)
        return {};
    // Resolves ".." by text before the climb; otherwise /a/missing/../../b could stop at /a
    // instead of climbing from /b.
    p = p.lexically_normal();
    while (true) {
        struct stat st {};
        // A dangling link counts as existing here, so the climb stops at it; the callers' stat and
        // statvfs follow links and then give an empty answer.
        if (::lstat(p.c_str(), &st) == 0)
            return p;
        const std::filesystem::path parent = p.parent_path();
        if (parent.empty() || parent == p)
            return {};
        p = parent;
    }
}

std::optional<std::uint64_t> availableBytes(const std::filesystem::path& path)
{
    const std::filesystem::path existing = nearestExistingAncestor(path);
    struct statvfs vfs {};
    if (existing.empty() || ::statvfs(existing.c_str(), &vfs) != 0)
        return std::nullopt;
    // Widened before multiplying, so the product cannot wrap in a narrower type.
    return static_cast<std::uint64_t>(vfs.f_bavail) * static_cast<std::uint64_t>(vfs.f_frsize);
}

std::optional<bool> sameVolume(const std::filesystem::path& a, const std::filesystem::path& b)
{
    const auto da = deviceOf(a);
    const auto db = deviceOf(b);
    if (!da || !db)
        return std::nullopt;
    return *da == *db;
}

} // namespace platform
