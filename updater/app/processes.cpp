/*
 * Looks processes up by the path of their executable and starts, waits for or ends them through
 * the platform layer. Each call searches anew and keeps no handle afterwards, so an answer holds
 * only for the moment of the search. Where nothing matches, the closing, waiting and terminating
 * calls report success, because the state the caller wants already holds.
 */
#include "updater/app/processes.h"

#include "platform/process.h"
#include "updater/app/log.h"

#include <csignal>

namespace updater {

bool spawnDetached(const std::filesystem::path& executable, const std::vector<std::string>& arguments)
{
    std::string error;
    if (!platform::spawnDetached(executable, arguments, {}, &error)) {
        logError("Failed to spawn detached process. (" + error + ")");
        return false;
    }
    return true;
}

ProcessRunResult runProcessAndWait(const std::filesystem::path& executable, const std::vector<std::string>& arguments,
                                   std::int32_t timeoutSec)
{
    ProcessRunResult result;
    // A negative time counts as 0. The product is formed in 64 bits: 3,000,000 s gives
    // 3,000,000,000 ms, more than an int32 can hold.
    const auto timeout = std::chrono::milliseconds(static_cast<std::int64_t>(std::max(timeoutSec, 0)) * 1000);
    const auto r = platform::runAndWait(executable, arguments, timeout);
    if (!r.started) {
        logError("Failed to start process: " + executable.string());
        // Still the defaults: exitCode is 0 here too, so a caller has to read started before it
        // takes 0 for success.
        return result;
    }
    result.started = true;
    result.timedOut = r.timedOut;
    result.exitCode = static_cast<std::uint32_t>(r.exitCode);
    return result;
}

std::int32_t findProcessByImagePath(const std::filesystem::path& executable)
{
    auto found = platform::findProcessByExecutable(executable);
    return found ? static_cast<std::int32_t>(found->pid) : 0;
}

bool isProcessRunningAt(const std::filesystem::path& executable)
{
    return platform::findProcessByExecutable(executable).has_value();
}

bool closeProcessWindows(const std::filesystem::path& executable)
{
    if (auto found = platform::findProcessByExecutable(executable))
        platform::requestClose(*found);
    return true;
}

bool waitForProcessExit(const std::filesystem::path& executable, std::int32_t seconds)
{
    auto found = platform::findProcessByExecutable(executable);
    if (!found)
        return true;
    // The wait is bound to the process found above; the path is not searched again once that one
    // ends.
    const auto timeout = std::chrono::milliseconds(static_cast<std::int64_t>(std::max(seconds, 0)) * 1000);
    return platform::waitForExit(*found, timeout);
}

bool terminateProcessAt(const std::filesystem::path& executable)
{
    auto found = platform::findProcessByExecutable(executable);
    if (!found)
        return true;
    if (platform::forceTerminate(*found)) {
        // SIGKILL is delivered asynchronously; callers go on to replace the files at once.
        platform::waitForExit(*found, std::chrono::seconds(5));
        return true;
    }
    // It may have ended on its own between the search and the signal.
    return !platform::isRunning(*found);
}

} // namespace updater
