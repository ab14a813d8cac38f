/*
 * Searches the installed executable for the marker before starting it, so a build that lacks the
 * marker is never launched with an argument it may not know. The launch outcome is then narrowed
 * step by step: started, ended in time, exit code. Each exit logs its reason, and no state is kept
 * between calls.
 */
#include "updater/flows/self_check.h"

#include "platform/posix_file.h"
#include "updater/app/log.h"
#include "updater/app/processes.h"
#include "updater/transfer/product_package_install.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;

namespace updater {

bool hasSelfCheckMarker(const fs::path& executable)
{
    std::ifstream in(executable, std::ios::binary);
    // A file that cannot be opened counts as unmarked, so the caller reports Skipped, not Failed.
    if (!in)
        return false;
    constexpr std::size_t kChunk = 1048576;
    // sizeof counts the closing null, which is left out: 24 - 1 = 23 bytes to find.
    const std::string_view marker(kSelfCheckMarker, sizeof kSelfCheckMarker - 1);
    std::vector<char> buffer(kChunk);
    std::string window;
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        // The last read usually comes up short and ends the loop, but its bytes are still counted
        // here and searched first.
        const std::streamsize got = in.gcount();
        if (got <= 0)
            break;
        window.append(buffer.data(), static_cast<std::size_t>(got));
        if (window.find(marker) != std::string::npos)
            return true;
        // Keep the tail that may hold the start of a marker split across two reads.
        if (window.size() > marker.size())
            window.erase(0, window.size() - marker.size());
    }
    return false;
}

SelfCheckResult runPostInstallSelfCheck(const fs::path& productDir, std::int32_t timeoutSec)
{
    const fs::path executable = productDir / kProductExeName;
    if (!platform::entryExists(executable)) {
        logInfo("Self-check skipped: vozurevozev.exe not present.");
        return SelfCheckResult::Skipped;
    }
    if (!hasSelfCheckMarker(executable)) {
        logInfo("Self-check skipped: this vozurevozev build has no --self-check.");
        return SelfCheckResult::Skipped;
    }
    logInfo("Running post-install self-check: " + executable.string());
    const ProcessRunResult run = runProcessAndWait(executable, {kSelfCheckArgument}, timeoutSec);
    if (!run.started) {
        logError("Self-check could not start vozurevozev.exe.");
        return SelfCheckResult::Failed;
    }
    if (run.timedOut) {
        logError("Self-check timed out after " + std::to_string(timeoutSec) + " s.");
        return SelfCheckResult::Failed;
    }
    if (run.exitCode == 0) {
        logInfo("Self-check passed.");
        return SelfCheckResult::Passed;
    }
    char code[16];
    // The cast prints a negative code as its bit pattern: -1 becomes 0xFFFFFFFF, 10 characters
    // plus the null.
    std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(run.exitCode));
    logError(std::string("Self-check failed, exit code ") + code + ".");
    return SelfCheckResult::Failed;
}

} // namespace updater
