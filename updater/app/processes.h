#pragma once
// The processes the updater starts, waits for and stops, all keyed by the path of an executable:
// a background copy of itself, its staged replacement, the launcher and the product's self-check.
// Arguments travel as a vector, each one reaching the child exactly as given.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace updater {

struct ProcessRunResult {
    bool started = false;
    bool timedOut = false;   // the time-out expired and the process was ended
    std::uint32_t exitCode = 0; // 0 when not started; 1 after a time-out; 128 + signal when killed
};

// Starts the program detached, working folder = its own folder. Logs
// "Failed to spawn detached process." and answers false when it cannot be started.
bool spawnDetached(const std::filesystem::path& executable, const std::vector<std::string>& arguments);

// Runs the program (working folder = its own folder) and waits up to `timeoutSec` seconds; a
// program still running then is ended with everything it started. Logs
// "Failed to start process: <path>" when it cannot be started.
ProcessRunResult runProcessAndWait(const std::filesystem::path& executable, const std::vector<std::string>& arguments,
                                   std::int32_t timeoutSec);

// The pid of the first running process (lowest pid) whose executable is this file, 0 if none.
std::int32_t findProcessByImagePath(const std::filesystem::path& executable);
bool isProcessRunningAt(const std::filesystem::path& executable);

// Asks the first such process to close (SIGTERM); does not wait. Always true.
bool closeProcessWindows(const std::filesystem::path& executable);

// True when no such process runs or it exited within the time.
bool waitForProcessExit(const std::filesystem::path& executable, std::int32_t seconds);

// Ends the first such process (SIGKILL, then up to 5 s for it to be gone); true when none runs
// or it was ended.
bool terminateProcessAt(const std::filesystem::path& executable);

} // namespace updater
