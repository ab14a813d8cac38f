/*
 * Swaps a staged updater binary into place and relaunches it. The name this process runs under
 * picks the path: an ordinary start looks for a staged file beside itself, a start from the staged
 * file promotes itself. Both keep the existing binary under a second name first, then set execute
 * bits, rename and spawn. A step that fails ends the attempt with a warning and false, and the
 * caller carries on with its run.
 */
#include "updater/app/self_replace.h"

#include "platform/posix_file.h"
#include "updater/app/log.h"
#include "updater/app/processes.h"

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace updater {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kStagedSuffix = ".new";
constexpr std::string_view kAsideSuffix = ".old";

void removeQuietly(const fs::path& p)
{
    std::error_code ec;
    fs::remove(p, ec);
}

fs::path withSuffix(const fs::path& p, std::string_view suffix)
{
    // Appended to the whole name, not swapped for the extension: "updater.exe" becomes
    // "updater.exe.new".
    return fs::path(p.string() + std::string(suffix));
}

// Keeps the current binary under the aside name without taking it away from its own name.
// Returns 0 or the errno of the failure.
int keepAside(const fs::path& current, const fs::path& aside)
{
    // link() fails when the new name exists, so a leftover has to go first.
    removeQuietly(aside);
    if (::link(current.c_str(), aside.c_str()) == 0)
        return 0;
    // Saved before the copy, which may change errno; the caller gets the link's error even when
    // the copy fails too.
    const int linkError = errno;
    std::error_code ec;
    if (fs::copy_file(current, aside, fs::copy_options::overwrite_existing, ec))
        return 0;
    return linkError;
}

// A package may leave the staged file without execute bits.
void makeExecutable(const fs::path& p)
{
    struct stat st {};
    // The mask drops the file type and keeps the mode bits: 0644 becomes 0755.
    if (::stat(p.c_str(), &st) == 0)
        ::chmod(p.c_str(), (st.st_mode & 07777) | S_IXUSR | S_IXGRP | S_IXOTH);
}

bool ordinaryStart(const fs::path& exe, const std::vector<std::string>& arguments)
{
    const fs::path staged = stagedUpdaterPath(exe);
    const fs::path aside = withSuffix(exe, kAsideSuffix);
    // The usual case, and also where a relaunched updater arrives: the rename used up the staged
    // name, so it does not swap again and clears the old binary instead.
    if (!platform::entryExists(staged)) {
        if (platform::entryExists(aside))
            removeQuietly(aside); // left by an earlier replacement
        return false;
    }
    logInfo("Applying pending updater replacement from: " + staged.string());
    if (const int err = keepAside(exe, aside)) {
        logWarn("Could not rename running updater.exe aside (err=" + std::to_string(err)
                + "). Close other Quorentix processes and retry, or rename updater.exe.new \xE2\x86\x92 updater.exe manually.");
        return false;
    }
    makeExecutable(staged);
    if (::rename(staged.c_str(), exe.c_str()) != 0) {
        // The rename either happened or did not: updater.exe is still the running binary.
        logWarn("Could not move updater.exe.new into place (err=" + std::to_string(errno) + "); restoring previous name.");
        return false;
    }
    if (spawnDetached(exe, arguments)) {
        logInfo("Pending updater replacement applied; relaunching new updater.exe.");
        return true;
    }
    logWarn("Updater swapped on disk but relaunch failed; next manual start will use the new binary.");
    // The old code is still loaded in this process, so the run can go on with it.
    return false;
}

bool stagedStart(const fs::path& exe, const std::vector<std::string>& arguments)
{
    const std::string text = exe.string();
    // "updater.exe.new" has 15 characters; without the last 4 it is "updater.exe".
    const fs::path target = text.substr(0, text.size() - kStagedSuffix.size());
    const fs::path aside = withSuffix(exe, kAsideSuffix);
    logInfo("Finalizing staged updater: " + text + " \xE2\x86\x92 " + target.string());
    removeQuietly(aside);
    // With no target there is nothing to keep, and the rename below simply creates it.
    if (platform::entryExists(target)) {
        if (const int err = keepAside(target, aside)) {
            logWarn("Could not rename updater.exe aside during finalize (err=" + std::to_string(err) + ").");
            return false;
        }
    }
    makeExecutable(exe);
    if (::rename(exe.c_str(), target.c_str()) != 0) {
        logWarn("Could not promote updater.exe.new (err=" + std::to_string(errno) + ").");
        return false;
    }
    if (spawnDetached(target, arguments)) {
        logInfo("Staged updater finalized; relaunching updater.exe.");
        return true;
    }
    logWarn("Promoted updater.exe but relaunch failed.");
    return false;
}

} // namespace

fs::path stagedUpdaterPath(const fs::path& updaterExe)
{
    return withSuffix(updaterExe, kStagedSuffix);
}

bool applyPendingSelfReplace(const RuntimePaths& paths, const std::vector<std::string>& arguments)
{
    const fs::path& exe = paths.updaterExe;
    if (exe.empty())
        return false;
    const std::string text = exe.string();
    // Strictly longer, so the subtraction cannot wrap and the target name is never empty.
    const bool isStaged = text.size() > kStagedSuffix.size()
        && text.compare(text.size() - kStagedSuffix.size(), kStagedSuffix.size(), kStagedSuffix) == 0;
    return isStaged ? stagedStart(exe, arguments) : ordinaryStart(exe, arguments);
}

} // namespace updater
