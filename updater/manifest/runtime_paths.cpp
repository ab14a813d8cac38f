/*
 * Derives the install tree's paths from the location of the updater executable. The launcher's
 * presence on disk decides between two layouts, and the config, log, temp and backup paths then
 * follow from the chosen root. The file system is only queried, never changed.
 */
#include "updater/manifest/runtime_paths.h"

#include "platform/posix_file.h"
#include "platform/process.h"

namespace updater {

namespace {

// "updater" exactly, or with a capital first letter; the install tree is named so on every
// machine, and other spellings are somebody else's folder.
bool isUpdaterFolderName(const std::string& name)
{
    return name == "updater" || name == "Updater";
}

} // namespace

RuntimePaths runtimePathsFor(const std::filesystem::path& updaterExe)
{
    RuntimePaths p;
    p.updaterExe = updaterExe;
    const std::filesystem::path exeDir = updaterExe.parent_path();
    const std::filesystem::path parent = exeDir.parent_path();

    // The folder name alone is not enough: without launcher/launcher.exe beside it, a folder
    // called "updater" is itself taken as the install root.
    if (!updaterExe.empty() && isUpdaterFolderName(exeDir.filename().string()) && parent != exeDir
        && platform::entryExists(parent / kLauncherDirName / kLauncherExeName)) {
        p.installRoot = parent;
        p.launcherDir = p.installRoot / kLauncherDirName;
        p.launcherExe = p.launcherDir / kLauncherExeName;
    } else {
        p.installRoot = exeDir;
        p.launcherDir = p.installRoot / kLauncherDirName;
        p.launcherExe = p.launcherDir / kLauncherExeName;
        // When neither launcher exists, launcherExe keeps the path inside the launcher folder, so
        // it may name a missing file.
        if (!platform::entryExists(p.launcherExe) && platform::entryExists(p.installRoot / kLauncherExeName))
            p.launcherExe = p.installRoot / kLauncherExeName;
    }
    p.configDir = p.installRoot / kConfigDirName;
    p.logFile = p.configDir / kLogFileName;
    p.tempDir = p.configDir / kTempDirName;
    p.backupDir = p.configDir / kBackupDirName;
    return p;
}

RuntimePaths resolveRuntimePaths()
{
    return runtimePathsFor(platform::currentExecutablePath());
}

} // namespace updater
