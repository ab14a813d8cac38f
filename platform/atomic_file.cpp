#include "platform/atomic_file.h"

#include "platform/posix_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

bool fail(std::string* error, const std::string& what, int err)
{
    if (error)
        *error = what + ": " + std::strerror(err);
    return false;
}

// Makes the rename itself durable; a failure here does not undo the replacement.
void syncFolder(const std::filesystem::path& folder)
{
    const int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
}

// Puts the new file `fresh` in place of the regular file `target` by exchanging the two names,
// then removes the old file, now under the name `fresh`. ext4 starts writing the new content to
// disk at once when a rename replaces a file (so that a power cut cannot leave it empty), a disk
// write per call that content meant for readers only does not need; an exchange is not treated so.
// False, with both names as they were, when the exchange cannot be made (no such call on this file
// system, or the target is gone) or the target has become something else than a file meanwhile:
// the caller then renames.
bool exchangeWithFile(const std::string& fresh, const std::filesystem::path& target)
{
    if (::renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) != 0)
        return false;
    if (::unlink(fresh.c_str()) == 0 || errno == ENOENT)
        return true;
    // A folder took the file's place between the check and the exchange: put it back.
    ::renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE);
    return false;
}

} // namespace

bool writeFileAtomically(const std::filesystem::path& target, std::string_view bytes, std::string* error,
                         Durability durability)
{
    return writeFileAtomically(
        target, [bytes](int fd) { return writeAll(fd, bytes.data(), bytes.size()); }, error, durability);
}

bool writeFileAtomically(const std::filesystem::path& target, const std::function<bool(int fd)>& writeContent,
                         std::string* error, Durability durability)
{
    if (target.filename().empty())
        return fail(error, "no file name in " + target.string(), EINVAL);
    const std::filesystem::path folder = target.parent_path().empty() ? "." : target.parent_path();

    // The temporary name is unique (mkstemp), so concurrent writers never share one.
    std::string name = ".";
    name += target.filename().native();
    name += ".XXXXXX";
    std::string tmpl = (folder / name).string();
    const int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
    if (fd < 0)
        return fail(error, "cannot create a temporary file beside " + target.string(), errno);

    mode_t mode = 0644;
    struct stat st {};
    const bool replacesFile = ::lstat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    if (replacesFile)
        mode = st.st_mode & 07777;

    int err = 0;
    std::string what;
    errno = 0;
    if (!writeContent(fd)) {
        err = errno != 0 ? errno : EIO;
        what = "cannot write " + tmpl;
    } else if (::fchmod(fd, mode) != 0) {
        err = errno;
        what = "cannot set the mode of " + tmpl;
    } else if (durability == Durability::Durable && ::fsync(fd) != 0) {
        err = errno;
        what = "cannot flush " + tmpl;
    }
    if (::close(fd) != 0 && err == 0) {
        err = errno;
        what = "cannot close " + tmpl;
    }
    if (err == 0 && !(durability == Durability::ReadersOnly && replacesFile && exchangeWithFile(tmpl, target))
        && ::rename(tmpl.c_str(), target.c_str()) != 0) {
        err = errno;
        what = "cannot rename " + tmpl + " to " + target.string();
    }
    if (err != 0) {
        ::unlink(tmpl.c_str());
        return fail(error, what, err);
    }
    if (durability == Durability::Durable)
        syncFolder(folder);
    return true;
}

} // namespace platform
