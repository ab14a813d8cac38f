#pragma once
// Where the updater is and where everything else of the install tree lies.
#include <filesystem>

namespace updater {

inline constexpr const char* kUpdaterExeName = "updater.exe";
inline constexpr const char* kLauncherExeName = "launcher.exe";
inline constexpr const char* kLauncherDirName = "launcher";
inline constexpr const char* kConfigDirName = "config";
inline constexpr const char* kLogFileName = "updater.log";
inline constexpr const char* kTempDirName = "updater-temp";
inline constexpr const char* kBackupDirName = "updater-backup";
inline constexpr const char* kConfigFileName = "updater.config.json";

// The paths of one run, computed once by main.
struct RuntimePaths {
    std::filesystem::path updaterExe;  // the running updater; empty when it cannot be obtained
    std::filesystem::path installRoot;
    std::filesystem::path launcherDir; // installRoot/launcher
    std::filesystem::path launcherExe; // launcherDir/launcher.exe, else installRoot/launcher.exe
    std::filesystem::path configDir;   // installRoot/config, shared with the launcher
    std::filesystem::path logFile;     // configDir/updater.log
    std::filesystem::path tempDir;     // configDir/updater-temp
    std::filesystem::path backupDir;   // configDir/updater-backup
};

// The paths for the running updater. Creates nothing.
RuntimePaths resolveRuntimePaths();

// The same rules for an updater executable at `updaterExe`:
//  - in a folder named "updater" (or "Updater") whose parent holds launcher/launcher.exe, the
//    install root is that parent;
//  - otherwise the executable's own folder is the install root, and the launcher is
//    <root>/launcher/launcher.exe, or <root>/launcher.exe when only that one exists.
// An empty path gives an empty install root, so that every other path is relative.
RuntimePaths runtimePathsFor(const std::filesystem::path& updaterExe);

} // namespace updater
