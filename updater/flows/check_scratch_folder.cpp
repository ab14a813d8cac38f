#include "updater/flows/check_scratch_folder.h"

#include "updater/app/log.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace updater {

int folderWriteError(const fs::path& folder)
{
    std::error_code ec;
    fs::create_directories(folder, ec);
    // A name of this run, made exclusively: nothing that stands there already is opened.
    std::string probe = (folder / ".write-probe-XXXXXX").string();
    const int fd = ::mkstemp(probe.data());
    if (fd < 0)
        return errno;
    ::close(fd);
    ::unlink(probe.c_str());
    return 0;
}

CheckScratchFolder::CheckScratchFolder()
{
    std::error_code ec;
    fs::path base = fs::temp_directory_path(ec);
    if (ec)
        base = "/tmp";
    // mkdtemp makes it with mode 0700 under a name nobody could plant beforehand.
    std::string name = (base / "quorentix-check-XXXXXX").string();
    if (::mkdtemp(name.data()) == nullptr) {
        logWarn("Cannot make a temporary folder for the check in " + base.string() + ": " + std::strerror(errno));
        return;
    }
    path_ = name;
}

CheckScratchFolder::~CheckScratchFolder()
{
    if (path_.empty())
        return;
    std::error_code ec;
    fs::remove_all(path_, ec);
}

} // namespace updater
