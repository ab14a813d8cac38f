#include "updater/flows/folder_swap.h"

#include "platform/posix_file.h"
#include "updater/app/log.h"
#include "updater/transfer/file_utilities.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace updater {

namespace {

fs::path asideFolder(const fs::path& productDir)
{
    return productDir.parent_path() / ("." + productDir.filename().string() + ".v3-previous");
}

} // namespace

fs::path nextReleaseFolder(const fs::path& productDir)
{
    return productDir.parent_path() / ("." + productDir.filename().string() + ".v3-next");
}

bool prepareNextReleaseFolder(const fs::path& productDir, const fs::path& next)
{
    std::error_code ec;
    const fs::path aside = asideFolder(productDir);
    if (!platform::entryExists(productDir) && platform::entryExists(aside))
        ::rename(aside.c_str(), productDir.c_str());
    else if (platform::entryExists(aside))
        removeTree(aside, aside.parent_path());
    if (fs::exists(fs::symlink_status(next, ec)) && !removeTree(next, next.parent_path())) {
        logWarn("Cannot remove the leftover folder " + next.string());
        return false;
    }
    struct stat root {};
    const bool hasProduct = ::lstat(productDir.c_str(), &root) == 0 && S_ISDIR(root.st_mode);
    if (::mkdir(next.c_str(), 0700) != 0) {
        logWarn("Cannot create " + next.string() + ": " + std::strerror(errno));
        return false;
    }
    ::chmod(next.c_str(), hasProduct ? (root.st_mode & 07777) : 0755);
    if (!hasProduct)
        return true;
    for (auto it = fs::recursive_directory_iterator(productDir, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const fs::path from = it->path();
        const fs::path to = next / from.lexically_relative(productDir);
        struct stat st {};
        if (::lstat(from.c_str(), &st) != 0) {
            ec = std::error_code(errno, std::generic_category());
            break;
        }
        bool made = false;
        if (S_ISDIR(st.st_mode)) {
            // The mode exactly as it was, whatever the umask.
            made = ::mkdir(to.c_str(), 0700) == 0 && ::chmod(to.c_str(), st.st_mode & 07777) == 0;
        } else if (S_ISLNK(st.st_mode)) {
            std::error_code linkError;
            const fs::path target = fs::read_symlink(from, linkError);
            made = !linkError && ::symlink(target.c_str(), to.c_str()) == 0;
        } else if (S_ISREG(st.st_mode)) {
            // The package replaces a file by renaming a new one over it, so a shared link never
            // changes the file the product folder still holds.
            made = ::link(from.c_str(), to.c_str()) == 0 || copyFileCreatingParents(from, to);
        } else {
            made = true; // no special files in a product folder
        }
        if (!made) {
            logWarn("Cannot prepare " + to.string() + ": " + std::strerror(errno));
            removeTree(next, next.parent_path());
            return false;
        }
    }
    if (ec) {
        logWarn("Cannot read all of " + productDir.string() + ": " + ec.message());
        removeTree(next, next.parent_path());
        return false;
    }
    return true;
}

bool exchangeReleaseFolders(const fs::path& next, const fs::path& productDir)
{
    if (!platform::entryExists(productDir))
        return ::rename(next.c_str(), productDir.c_str()) == 0;
    if (::renameat2(AT_FDCWD, next.c_str(), AT_FDCWD, productDir.c_str(), RENAME_EXCHANGE) == 0)
        return true;
    if (errno == EINVAL || errno == ENOSYS) {
        // A file system without the exchange: two renames; prepareNextReleaseFolder puts the old
        // folder back when a run dies between them.
        const fs::path aside = asideFolder(productDir);
        if (::rename(productDir.c_str(), aside.c_str()) != 0)
            return false;
        if (::rename(next.c_str(), productDir.c_str()) != 0) {
            ::rename(aside.c_str(), productDir.c_str());
            return false;
        }
        // The old release takes the sibling's place, as after an exchange (a leftover is
        // removed by the next prepareNextReleaseFolder).
        ::rename(aside.c_str(), next.c_str());
        return true;
    }
    logError("Cannot exchange " + next.string() + " with " + productDir.string() + ": " + std::strerror(errno));
    return false;
}

} // namespace updater
