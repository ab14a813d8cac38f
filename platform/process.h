#pragma once
// Processes on Linux: start with an argument vector (never a command string through a shell),
// find a running program by the path of its executable, wait for it, ask it to close and end it.
//
// A running process is named by its identity, the pid together with its start time, so that a
// pid that has been reused by another program is never signalled. pid 1 and below, and the
// calling process itself, are never signalled.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace platform {

struct ProcessIdentity {
    pid_t pid = 0;
    unsigned long long startTime = 0; // field 22 of /proc/<pid>/stat (clock ticks since boot)
    bool operator==(const ProcessIdentity&) const = default;
};

// Full path of the running program (/proc/self/exe); empty when it cannot be read.
std::filesystem::path currentExecutablePath();

// The executable of a process (/proc/<pid>/exe) without the " (deleted)" mark that a replaced or
// renamed-over binary carries. Empty for a process that is gone, a zombie, or one we may not read.
std::filesystem::path executablePathOf(pid_t pid);

// The start time of a process; empty when it is gone.
std::optional<unsigned long long> processStartTime(pid_t pid);

// The path in the form used to compare executables: weakly canonical; empty on error.
std::filesystem::path canonicalForCompare(const std::filesystem::path& path);

// Every running process (the caller excluded) whose executable is `executable`, compared in
// canonical form, case-sensitively; ordered by pid.
std::vector<ProcessIdentity> findProcessesByExecutable(const std::filesystem::path& executable);

// The first of them, or nothing.
std::optional<ProcessIdentity> findProcessByExecutable(const std::filesystem::path& executable);

// True while the process with this identity exists and has not exited.
bool isRunning(const ProcessIdentity& process);

// Sends a signal to exactly this process. False (nothing sent) for pid <= 1, the caller itself, or
// a process whose identity no longer matches.
bool sendSignal(const ProcessIdentity& process, int signal);

// Polite close (SIGTERM) and forced end (SIGKILL) of exactly this process.
bool requestClose(const ProcessIdentity& process);
bool forceTerminate(const ProcessIdentity& process);

// Waits until the process has exited (also when it is not our child). True when it is gone,
// false when it still runs after the time-out.
bool waitForExit(const ProcessIdentity& process, std::chrono::milliseconds timeout);

// Starts `executable` with `arguments` (argv[1..]) in `workingDirectory` (empty: the folder of the
// executable), detached: its own session, standard streams on /dev/null, signal dispositions and
// mask reset, and reaped in the background so that no zombie stays. Returns the pid once the
// program image has been loaded; empty (with `error`) when it could not be started.
// `environment` ("NAME=value" entries) replaces the caller's environment when given.
std::optional<pid_t> spawnDetached(const std::filesystem::path& executable,
                                   const std::vector<std::string>& arguments,
                                   const std::filesystem::path& workingDirectory = {},
                                   std::string* error = nullptr,
                                   const std::vector<std::string>* environment = nullptr);

// The caller's environment ("NAME=value" entries) without the variables named in `names`.
std::vector<std::string> environmentWithout(const std::vector<std::string>& names);

struct RunResult {
    bool started = false;
    bool timedOut = false;
    int exitCode = 0; // the exit status; 128 + signal number when it was ended by a signal
};

// Runs `executable` as a child in its own process group (standard input on /dev/null, output
// inherited) and waits up to `timeout`. When it has not ended by then, the whole group is killed
// and the result is timed out with exit code 1.
RunResult runAndWait(const std::filesystem::path& executable, const std::vector<std::string>& arguments,
                     std::chrono::milliseconds timeout, const std::filesystem::path& workingDirectory = {},
                     std::string* error = nullptr);

} // namespace platform
