#include "platform/atomic_file.h"

#include "platform/posix_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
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
    std::string tmpl = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
    if (fd < 0)
        return fail(error, "cannot create a temporary file beside " + target.string(), errno);

    mode_t mode = 0644;
    struct stat st {};
    if (::lstat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode))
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
    if (err == 0 && ::rename(tmpl.c_str(), target.c_str()) != 0) {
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
