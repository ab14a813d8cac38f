#include "updater/flows/folder_claim.h"

#include "platform/installation_state_dir.h"
#include "platform/posix_file.h"
#include "updater/app/command_line.h"
#include "updater/app/log.h"
#include "updater/manifest/ascii_case.h"
#include "updater/transfer/installed_state.h"
#include "updater/transfer/job_file.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace updater {

namespace {

std::string lowerId(std::string id)
{
    for (char& c : id)
        c = lowerAscii(c);
    return id;
}

// Why the lock file cannot be taken as a lock (errno of the failed open or lock kept).
std::string lockFileProblem(const fs::path& lockFile, int error)
{
    struct stat st {};
    if (::lstat(lockFile.c_str(), &st) == 0) {
        if (S_ISLNK(st.st_mode))
            return "a link stands in place of the lock file";
        if (S_ISDIR(st.st_mode))
            return "a folder stands in place of the lock file";
        if (!S_ISREG(st.st_mode))
            return "something other than a file (a FIFO or a device) stands in place of the lock file";
    }
    return std::string("the lock cannot be taken: ") + std::strerror(error);
}

// The errors of an open that could not make a file in a folder that cannot be written.
bool cannotWriteFolder(int error)
{
    return error == EACCES || error == EPERM || error == EROFS || error == ENOENT || error == ENOTDIR
           || error == ENOSPC || error == EDQUOT;
}

} // namespace

ConfigFolderNotWritable::ConfigFolderNotWritable(const fs::path& folder, const std::string& reason)
    : std::runtime_error(folder.string() + ": " + reason), folder_(folder), reason_(reason)
{
}

void logConfigFolderNotWritable(const ConfigFolderNotWritable& refused)
{
    logError("The updater cannot write its config folder " + refused.folder().string() + " (" + refused.reason()
             + "). The run stops and changes nothing; a check for updates still works.");
}

fs::path productFolderClaimPath(const fs::path& configDir, const std::string& productId, const fs::path& productDir)
{
    const fs::path jobFile = productJobFilePath(configDir, lowerId(productId), productDir);
    return fs::path(jobFile.string() + ".lock");
}

platform::FileLock claimProductFolder(const fs::path& configDir, const std::string& productId, const fs::path& productDir)
{
    const fs::path lockFile = productFolderClaimPath(configDir, productId, productDir);
    std::error_code ec;
    fs::create_directories(lockFile.parent_path(), ec); // the job files' folder; a failure shows below
    errno = 0;
    platform::FileLock lock(lockFile, platform::FileLock::Mode::TryOnce);
    const int error = errno;
    if (lock.busy())
        return lock;
    if (!lock.locked()) {
        // No lock file there, or a plain one, and it could not be made or opened for writing: the
        // folder is not the updater's to write, which says nothing about any file in it.
        struct stat st {};
        const bool plain = ::lstat(lockFile.c_str(), &st) != 0 || S_ISREG(st.st_mode);
        if (plain && cannotWriteFolder(error))
            throw ConfigFolderNotWritable(lockFile.parent_path(), std::strerror(error));
        throw platform::OwnFileRefused(lockFile, lockFileProblem(lockFile, error));
    }
    // The claim file tells which folder the product's state folder serves; one the updater did not
    // write would stop the run at its end, after its work. Read now, it stops it before.
    for (const std::string& id : {productId, lowerId(productId)}) {
        if (!isValidProductId(id))
            continue;
        const fs::path claim = configDir / kProductsDirName / id / platform::kInstallationClaimFileName;
        // A folder there reads as no file, yet no run could write the claim over it.
        if (!platform::readOwnFile(claim, platform::kRecordFileMaxBytes) && platform::entryExists(claim))
            throw platform::OwnFileRefused(claim, "a folder stands in place of the claim file");
    }
    return lock;
}

} // namespace updater
