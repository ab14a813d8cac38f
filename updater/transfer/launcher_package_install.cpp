/*
 * Installs an unpacked launcher zip over the existing launcher folder and puts the package's
 * updater in place last. The order matters: extraction comes first, so a bad package leaves the
 * launcher folder untouched, and the backup is made before the first file is copied. From then on
 * a file that cannot be installed, or a failed updater step, copies the backup over the folder
 * again. The updater has its own path, because its file may belong to a running process and then
 * has to be staged and renamed.
 */
#include "updater/transfer/launcher_package_install.h"

#include "platform/posix_file.h"
#include "updater/app/log.h"
#include "updater/app/processes.h"
#include "updater/app/self_replace.h"
#include "updater/manifest/runtime_paths.h"
#include "updater/transfer/file_utilities.h"
#include "updater/transfer/package_filters.h"
#include "updater/transfer/zip_extract.h"

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace updater {

namespace {

// Compares device and inode, so two different paths to one file count as the same. stat follows
// symbolic links, which the /proc/self/exe argument needs; a path that cannot be read makes the
// answer false.
bool sameFile(const fs::path& a, const fs::path& b)
{
    struct stat sa {};
    struct stat sb {};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// A running program's file can be renamed but not written; the running updater is always in use.
bool isInUse(const fs::path& executable)
{
    // /proc/self/exe leads to the file this process was started from, even after another file has
    // been renamed over its path.
    return sameFile(executable, "/proc/self/exe") || isProcessRunningAt(executable);
}

// Keeps the running updater's file under a second name, while updater.exe itself stays in place.
void keepOldImage(const fs::path& updaterExe, const fs::path& old)
{
    ::unlink(old.c_str());
    // A hard link gives the old image a second name without copying it, so the later rename takes
    // away only the first name. link() refuses an existing name, hence the unlink before it; the
    // copy covers file systems without hard links.
    if (::link(updaterExe.c_str(), old.c_str()) != 0)
        copyFileCreatingParents(updaterExe, old);
}

// Brings the package's updater.exe in; false only when it can be neither installed nor staged.
bool installUpdater(const fs::path& newUpdater, const fs::path& updaterExe, const fs::path& backupDir)
{
    std::error_code ec;
    // A failed backup of the previous updater does not stop the installation.
    if (platform::entryExists(updaterExe)) {
        fs::create_directories(backupDir, ec);
        copyFileCreatingParents(updaterExe, backupDir / kUpdaterExeName);
    }
    const fs::path staged = stagedUpdaterPath(updaterExe);
    // The direct copy is tried only on a file that is not in use; if that copy fails, the staging
    // path below still gets its chance.
    if (!isInUse(updaterExe) && copyFileCreatingParents(newUpdater, updaterExe)) {
        logInfo("Updater executable updated: " + updaterExe.string());
        if (platform::entryExists(staged))
            ::unlink(staged.c_str()); // a left-over staged copy
        return true;
    }
    if (!copyFileCreatingParents(newUpdater, staged)) {
        logError("Failed to stage updater executable: " + staged.string());
        logError("Failed to install updater executable from launcher package.");
        return false;
    }
    // One rename puts the new file in place: updater.exe exists at every moment, and the running
    // process keeps its image, reachable as "<updater>.old".
    fs::path old = updaterExe;
    old += ".old";
    if (platform::entryExists(updaterExe))
        keepOldImage(updaterExe, old);
    // When the rename fails, the staged file stays for the next start, and that still counts as
    // success.
    if (std::rename(staged.c_str(), updaterExe.c_str()) == 0) {
        logInfo("Updater executable replaced on disk (active until next start): " + updaterExe.string());
    } else {
        logWarn("Updater executable is in use. Staged replacement for next launch: " + staged.string());
    }
    return true;
}

} // namespace

fs::path launcherBackupDir(const fs::path& backupDir)
{
    return backupDir / kLauncherBackupDirName;
}

bool installLauncherPackage(const fs::path& packagePath, const fs::path& launcherDir, const fs::path& updaterExe,
                            const fs::path& backupDir, const fs::path& stagingDir)
{
    std::error_code ec;
    // Files left from an earlier package would otherwise be installed along with this one.
    removeTree(stagingDir);
    fs::create_directories(stagingDir, ec);
    if (!extractZip(packagePath, stagingDir))
        return false;

    // With launcher/launcher.exe in the package, only the "launcher" folder is walked, and an
    // updater.exe beside it stays out of the launcher files.
    const fs::path source = platform::entryExists(stagingDir / kLauncherDirName / kLauncherExeName) ? stagingDir / kLauncherDirName
                                                                                      : stagingDir;
    fs::create_directories(launcherDir, ec);

    const fs::path backup = launcherBackupDir(backupDir);
    if (!replaceDirectoryContents(launcherDir, backup))
        logWarn("Backup step failed or launcher directory was empty.");
    auto restore = [&] {
        if (!copyTree(backup, launcherDir))
            logError("Restoring the launcher folder from its backup failed: " + backup.string());
    };

    std::vector<TreeEntry> entries;
    if (!walkTree(source, entries)) {
        logError("Cannot read the extracted launcher package: " + source.string());
        return false; // nothing installed yet
    }
    for (const TreeEntry& e : entries) {
        if (e.type == TreeEntryType::Folder)
            continue;
        // Links and other special entries are not installed. Folders appear only as parents of
        // copied files, so an empty folder in the package is not created.
        if (e.type != TreeEntryType::File || isDevelopmentArtifact(e.relativePath))
            continue;
        const fs::path target = launcherDir / e.relativePath;
        // A first installation still gets the package's config/settings.json, because the target
        // does not exist yet.
        if (protectedLauncherFiles().count(genericSlashes(e.relativePath)) && platform::entryExists(target)) {
            logInfo("Skipping protected file: " + target.string());
            continue;
        }
        if (!copyFileCreatingParents(source / e.relativePath, target)) {
            logError("Failed to install file: " + target.string());
            restore();
            return false;
        }
    }

    // Looked up in the staging root, not in `source`, which may be the "launcher" subfolder.
    const fs::path newUpdater = stagingDir / kUpdaterExeName;
    if (!platform::entryExists(newUpdater)) {
        logInfo("Launcher package does not include updater.exe \u2014 bootstrap binary unchanged.");
    } else if (!installUpdater(newUpdater, updaterExe, backupDir)) {
        restore();
        return false;
    }
    logInfo("Launcher package installed successfully.");
    return true;
}

} // namespace updater
