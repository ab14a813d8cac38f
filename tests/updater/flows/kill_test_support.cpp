/*
 * Picks the disk steps at which a test kills the updater, puts an install root back to a saved
 * state between runs, and checks what a killed run left. A test saves the entries once and
 * restores them before another run, since restoring deletes nearly all of the root first. The
 * launcher's view comes from a separate probe program, whose JSON output is read through a pipe
 * and compared with the expected version.
 */
#include "tests/updater/flows/kill_test_support.h"

#include "platform/process.h"
#include "tests/support/test_paths.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace killtest {

std::vector<long> killPoints(long steps)
{
    const char* full = std::getenv("QUORENTIX_KILL_FULL");
    const bool all = full && std::string(full) == "1";
    // Below 80 steps the stride is 1, so every point is taken. With 1000 steps it is 25: the
    // multiples of 25 up to 975 join 1 to 10 and 991 to 1000, 59 points in all.
    const long stride = std::max(1L, steps / 40);
    std::vector<long> points;
    for (long n = 1; n <= steps; ++n) {
        if (all || n <= 10 || n > steps - 10 || n % stride == 0)
            points.push_back(n);
    }
    return points;
}

void saveEntries(const fs::path& root, const fs::path& saved, const std::vector<std::string>& names)
{
    fs::remove_all(saved);
    fs::create_directories(saved);
    for (const std::string& name : names) {
        // A name absent from the root is skipped here and so stays absent after a restore, which
        // lets a state without a product be saved too.
        if (fs::exists(root / name))
            fs::copy(root / name, saved / name, fs::copy_options::recursive);
    }
}

void restoreEntries(const fs::path& root, const fs::path& saved, const std::vector<std::string>& names,
                    const fs::path& mountPoint)
{
    // The mount point is recognised by comparing paths as text, so it must be spelled as `root`
    // plus its name.
    for (const auto& entry : fs::directory_iterator(root)) {
        if (entry.path().filename() != "updater.exe" && entry.path() != mountPoint)
            fs::remove_all(entry.path());
    }
    // A mounted folder cannot be removed itself, so only its contents go. The recursive copy below
    // then fills the existing folder and meets no old files, which it would refuse to overwrite.
    if (!mountPoint.empty()) {
        for (const auto& entry : fs::directory_iterator(mountPoint))
            fs::remove_all(entry.path());
    }
    for (const std::string& name : names) {
        if (fs::exists(saved / name))
            fs::copy(saved / name, root / name, fs::copy_options::recursive);
    }
}

testtree::Snapshot withoutUserData(testtree::Snapshot files)
{
    files.erase("resources/db/users.db");
    // The inner folder goes first: while "resources/db" is still listed, "resources" would not
    // count as empty.
    for (const std::string folder : {"resources/db", "resources"}) {
        const auto inside = files.lower_bound(folder + "/");
        if (inside == files.end() || inside->first.rfind(folder + "/", 0) != 0)
            files.erase(folder);
    }
    return files;
}

std::vector<std::string> leftoversBeside(const fs::path& dir)
{
    std::vector<std::string> found;
    const std::string prefix = "." + dir.filename().string() + ".";
    // A parent folder that cannot be read ends the loop without throwing, and the names found so
    // far are returned.
    std::error_code ec;
    for (fs::directory_iterator it(dir.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.rfind(prefix, 0) == 0)
            found.push_back(name);
    }
    return found;
}

bool productStarts(const fs::path& dir)
{
    const auto run = platform::runAndWait(dir / "vozurevozev.exe", {}, std::chrono::seconds(30));
    return run.started && run.exitCode == 0;
}

std::optional<LauncherView> launcherView(const fs::path& installRoot, const std::string& productId,
                                         const fs::path& folder, std::string* error)
{
    const fs::path probe = testsupport::binaryDir() / "test-tools" / "launcher_core_probe";
    if (!fs::exists(probe)) {
        *error = "no launcher core probe in this build";
        return std::nullopt;
    }
    int out[2];
    if (::pipe(out) != 0) {
        *error = "pipe";
        return std::nullopt;
    }
    // If the probe cannot be executed, the child leaves with 127 instead of running on as a second
    // copy of the test, and the status check below reports it.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::close(out[0]);
        ::close(out[1]);
        ::setenv("QUORENTIX_INSTALL_ROOT", installRoot.c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ::execl(probe.c_str(), probe.c_str(), "product-view", productId.c_str(), folder.c_str(), nullptr);
        ::_exit(127);
    }
    ::close(out[1]);
    std::string text;
    char buffer[4096];
    // Reading ends when no write end of the pipe is open, hence the parent closes its own first.
    // Waiting for the child before reading could hang once its output filled the pipe.
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // With exceptions off, malformed output gives a value that is not an object, so it ends in the
    // same error as a failed exit.
    const nlohmann::json view = nlohmann::json::parse(text, nullptr, false);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !view.is_object()) {
        *error = "probe failed: " + text;
        return std::nullopt;
    }
    LauncherView result;
    result.diskVersion = view.value("diskVersion", "");
    if (view.contains("stateVersion"))
        result.stateVersion = view.value("stateVersion", "");
    return result;
}

std::string launcherViewDisagreement(const fs::path& installRoot, const std::string& productId,
                                     const fs::path& folder, const std::string& version)
{
    std::string error;
    const auto view = launcherView(installRoot, productId, folder, &error);
    // This prefix must match the error text set in launcherView for a missing probe; a caller sees
    // that case as agreement.
    if (!view)
        return error.rfind("no launcher", 0) == 0 ? std::string() : error;
    std::string wrong;
    // The launcher reads "unknown" (or nothing) from a folder without the product program.
    const std::string disk = view->diskVersion == "unknown" ? std::string() : view->diskVersion;
    if (disk != version)
        wrong += " files say '" + disk + "'";
    // No installed state counts as an empty version, so an empty `version` also requires that no
    // state names one.
    const std::string state = view->stateVersion.value_or("");
    if (state != version)
        wrong += " installed state says '" + state + "'";
    return wrong.empty() ? std::string() : "launcher view of " + version + ":" + wrong;
}

} // namespace killtest
