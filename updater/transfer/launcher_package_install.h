#pragma once
// Installation of a downloaded launcher package (a zip) into the launcher folder, with a backup of
// the previous launcher for a restore when a file cannot be installed. The launcher's settings and
// installation registry are never replaced once they exist, and a new updater executable is put in
// place even while it is the running updater (renamed over, never overwritten: a running binary
// cannot be written on Linux).
#include <filesystem>

namespace updater {

// The launcher's backup lives in a folder of its own below the updater's backup folder, so that the
// product jobs' backups kept there are neither removed nor mixed into a restore.
inline constexpr const char* kLauncherBackupDirName = "launcher";

// The folder that holds the launcher backup for the updater's backup folder `backupDir`.
std::filesystem::path launcherBackupDir(const std::filesystem::path& backupDir);

// Extracts `packagePath` into `stagingDir` (emptied first) and installs it into `launcherDir`: the
// package's files lie in a top-level "launcher" folder (recognised by launcher/launcher.exe) or at
// its top level; a top-level updater.exe replaces `updaterExe`. The previous launcher folder is
// copied to <backupDir>/launcher/ and the previous updater to <backupDir>/updater.exe.
//
// True when the launcher files are installed and the updater is unchanged, replaced, or staged as
// "<updaterExe>.new" for its next start. False when the package cannot be extracted, a launcher file
// cannot be installed, or a new updater can be neither installed nor staged (in the last two cases
// the launcher folder has been restored from its backup).
bool installLauncherPackage(const std::filesystem::path& packagePath, const std::filesystem::path& launcherDir,
                            const std::filesystem::path& updaterExe, const std::filesystem::path& backupDir,
                            const std::filesystem::path& stagingDir);

} // namespace updater
