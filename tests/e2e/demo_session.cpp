/*
 * Builds a throwaway machine in one temporary folder and drives the launcher's window on it. The
 * start steps build on each other: the servers' step makes the folders and reads the demo's
 * environment, the display step adds the screen and the bus, and the launcher then inherits all of
 * it through the environment put together for each program. Window actions each run the driver
 * script once and judge it by its exit code, with the process currently followed as their target.
 * That followed process changes when the launcher restarts itself, and the destructor ends
 * whichever one is followed last. Helper programs that are waited for go through one function that
 * collects their output.
 */
#include "tests/e2e/demo_session.h"

#include <cctype>
#include <gtest/gtest.h>

#include "tests/support/test_paths.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <iostream>
#include <sstream>
#include <thread>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace fs = std::filesystem;

namespace e2e {

namespace {

// Time for one window step; the driver waits for the condition and returns as soon as it holds.
constexpr const char* kStepTimeoutSeconds = "90";
// Time for a press to show its effect when it may have been spent on closing a notice: the
// effect of a press that landed shows within a frame or two, so a shorter wait tells the two
// apart without the whole step's time.
constexpr const char* kPressEffectSeconds = "20";

// The pointers lead into the given strings, which therefore must outlive the result and stay
// unchanged while it is used. The null at the end is how the spawn call finds the end of the list.
std::vector<char*> pointers(std::vector<std::string>& strings)
{
    std::vector<char*> out;
    for (std::string& s : strings)
        out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// Splits at the first '=', so "A=b=c" gives A the value "b=c". Lines without a name or without '='
// are skipped, and a missing file gives an empty map.
std::map<std::string, std::string> readEnvFile(const fs::path& path)
{
    std::map<std::string, std::string> values;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        const auto eq = line.find('=');
        if (eq != std::string::npos && eq > 0)
            values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return values;
}

// Counts from zero: for "a\nb", index 1 gives "b" and index 2 gives an empty string. Callers take
// empty as "the program did not print this".
std::string lineOf(const std::string& text, int index)
{
    std::istringstream in(text);
    std::string line;
    for (int i = 0; i <= index; ++i) {
        if (!std::getline(in, line))
            return {};
    }
    return line;
}

// Pairs the pid with its start time, because the system may hand the same number to another
// process later. Gives nothing for a process that is already gone, and for pids up to 1, which are
// never a session's own (kill treats 0 and -1 as whole groups).
std::optional<platform::ProcessIdentity> identityOf(pid_t pid)
{
    const auto start = platform::processStartTime(pid);
    if (pid <= 1 || !start)
        return std::nullopt;
    return platform::ProcessIdentity{pid, *start};
}

fs::path sessionWatchScript()
{
    return testsupport::sourceDir() / "tools" / "e2e" / "session_watch.py";
}

// Asks first and forces after ten seconds, then waits up to ten more, so one call can take about
// twenty. The identity is cleared in every case, which makes a second call do nothing.
void stop(std::optional<platform::ProcessIdentity>& process)
{
    if (!process)
        return;
    if (platform::isRunning(*process)) {
        platform::requestClose(*process);
        if (!platform::waitForExit(*process, std::chrono::seconds(10))) {
            platform::forceTerminate(*process);
            platform::waitForExit(*process, std::chrono::seconds(10));
        }
    }
    process.reset();
}

} // namespace

void stopSessionProcesses(const fs::path& folder)
{
    // The folder is empty when the constructor could not make one; the destructor still comes
    // through here.
    if (folder.empty())
        return;
    capture({"/usr/bin/python3", sessionWatchScript().string(), "--stop-processes", folder.string()});
}

// Reads the output to its end before waiting for the exit, since a child that fills the pipe would
// otherwise block forever while this side waits for it. If the program cannot be started,
// `started` stays false and exitCode stays -1, so callers that compare with 0 see a failure.
Output capture(const std::vector<std::string>& argv, const std::vector<std::string>& environment)
{
    Output out;
    int fds[2];
    // Close-on-exec keeps the pipe's own descriptors out of the child. The copy made on descriptor
    // 1 does not carry the flag and stays open there.
    if (argv.empty() || ::pipe2(fds, O_CLOEXEC) != 0)
        return out;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    // A program that reads its input gets end of file at once instead of waiting on the test's
    // terminal.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // Copies, because the spawn call wants writable character pointers and the parameters are
    // const.
    std::vector<std::string> args = argv;
    std::vector<std::string> env = environment;
    std::vector<char*> argp = pointers(args);
    std::vector<char*> envp = pointers(env);
    pid_t pid = 0;
    // A non-empty environment replaces the test's own completely; nothing is merged in. Callers
    // that want to add a variable must pass the whole set.
    const int rc = ::posix_spawnp(&pid, argp[0], &actions, nullptr, argp.data(), environment.empty() ? environ : envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    // The parent's write end is closed by now. Left open, it would keep the read loop below from
    // ever seeing the end of the output.
    if (rc != 0) {
        ::close(fds[0]);
        return out;
    }
    out.started = true;
    char buffer[4096];
    for (;;) {
        // Zero means every holder of the write end has closed it, including processes the child
        // started that kept its standard output. An interrupted read is tried again.
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n > 0)
            out.text.append(buffer, static_cast<std::size_t>(n));
        else if (n == 0 || errno != EINTR)
            break;
    }
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Death by a signal is reported the way a shell does it: SIGKILL, number 9, gives 137.
    out.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return out;
}

DemoSession::DemoSession()
{
    const char* tmp = std::getenv("TMPDIR");
    // An unset and an empty TMPDIR both fall back to /tmp. mkdtemp writes the final name over the
    // X's, so the pattern has to be a writable string.
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/quorentix-e2e-XXXXXX";
    if (!::mkdtemp(pattern.data()))
        return;
    // Set only on success. An empty folder_ is the sign of failure that startServers reports, as a
    // constructor has no result to return.
    folder_ = pattern;
    // A test program killed at its time limit runs no destructor: a watcher of its own ends the
    // session's processes and removes its folder once the program is gone. It is left out of what
    // the program's own end stops (QUORENTIX_TEST_PROGRAM), since it has to outlive the program.
    const auto start = platform::processStartTime(::getpid());
    // The session variable is taken out too: stopSessionProcesses finds its targets by it, and an
    // inherited value would mark the watcher as part of a session.
    const std::vector<std::string> env = platform::environmentWithout({"QUORENTIX_TEST_PROGRAM", kSessionVariable});
    std::string error;
    if (!start
        || !platform::spawnDetached("/usr/bin/python3",
                                    {sessionWatchScript().string(), "--owner", std::to_string(::getpid()),
                                     std::to_string(*start), folder_.string()},
                                    {}, &error, &env))
        std::cerr << "the session's watcher did not start: " << error << std::endl;
}

// The order matters: the programs end before their logs are copied, the logs are copied before the
// servers' stop script runs, and the folder goes last because all of these read from it.
DemoSession::~DemoSession()
{
    stop(launcher_);
    // A product the steps started and did not close (a step failed half-way).
    std::ifstream record(productRecord());
    long productPid = 0;
    // Reading a number stops at the first character that is no digit, so the fields after the pid
    // do not disturb it. With no record, no product was started and the block is skipped.
    if (record >> productPid) {
        std::error_code ec;
        const fs::path exe = fs::read_symlink("/proc/" + std::to_string(productPid) + "/exe", ec);
        auto product = identityOf(static_cast<pid_t>(productPid));
        // The record may be old and its pid in use by something else, so only a process whose
        // executable lies in the session's folder is stopped. The added "/" keeps a folder whose
        // name merely begins the same from matching.
        if (!ec && exe.string().rfind(folder_.string() + "/", 0) == 0)
            stop(product);
    }
    // The session bus and what it started (the accessibility bus launcher and its bus) do not end
    // with each other: every process of the session is stopped, by the environment it carries.
    stop(bus_);
    stopSessionProcesses(folder_);
    display_.reset();
    // What the launcher and the server wrote stays for a look after the run.
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    // Named after the test suite, so a later session of the same suite replaces these logs.
    // Outside a running test there is no test info and "session" is used.
    const fs::path logs = testsupport::binaryDir() / "e2e-logs" / (test ? test->test_suite_name() : "session");
    std::error_code ec;
    fs::create_directories(logs, ec);
    fs::copy_file(launcherLog(), logs / "launcher.log", fs::copy_options::overwrite_existing, ec);
    fs::copy_file(folder_ / "state" / "update-server" / "access.log", logs / "access.log",
                  fs::copy_options::overwrite_existing, ec);
    // Removes the report of an earlier run first, so one found here afterwards belongs to this
    // session. Usually there is none to copy, and the error code takes that quietly.
    fs::remove(logs / "launcher-crash.RPT", ec);
    fs::copy_file(installRoot() / "config" / "launcher-crash.RPT", logs / "launcher-crash.RPT", ec);
    if (serversStarted_)
        capture({"bash", (testsupport::sourceDir() / "tools/demo/stop_demo.sh").string(), (folder_ / "state").string()});
    // remove_all follows whatever path it is given, so it runs only on a folder that carries the
    // prefix the constructor uses.
    if (!folder_.empty() && folder_.filename().string().rfind("quorentix-e2e-", 0) == 0) {
        fs::remove_all(folder_, ec);
        if (ec)
            std::cerr << "the session folder " << folder_ << " stays: " << ec.message() << std::endl;
    }
}

// Built in layers where the later one wins: the test's own environment, the session's folders,
// display and bus, the demo's values, then the caller's overrides. The map keeps one value per
// name, so the result holds no duplicates.
std::vector<std::string> DemoSession::environment(const std::map<std::string, std::string>& overrides) const
{
    std::map<std::string, std::string> values;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const auto eq = entry.find('=');
        if (eq != std::string::npos)
            values[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    // Nothing of the user's session: home, runtime folder, configuration and the folders the
    // launcher searches for installs all lie in the session's own folder. They stand for the
    // machine the demo runs on; the demo's own environment (demo.env: home, system drive and
    // program folders inside the install root) goes over them, as run-demo.sh gives it.
    const std::string home = (folder_ / "home").string();
    values["HOME"] = home;
    values["XDG_CONFIG_HOME"] = home + "/.config";
    values["XDG_DATA_HOME"] = home + "/.local/share";
    values["XDG_CACHE_HOME"] = home + "/.cache";
    values["XDG_RUNTIME_DIR"] = (folder_ / "run").string();
    values["ProgramFiles"] = (folder_ / "programs").string();
    values["ProgramFiles(x86)"] = (folder_ / "programs").string();
    values["SystemDrive"] = (folder_ / "drive").string();
    values["PUBLIC"] = (folder_ / "public").string();
    values["LANG"] = "C.UTF-8";
    // LC_ALL would outrank the LANG set above, and LANGUAGE can choose other translations; the
    // tests look for English button texts.
    values.erase("LC_ALL");
    values.erase("LANGUAGE");
    if (display_)
        values["DISPLAY"] = display_->name();
    // Empty while startDisplay is starting the bus itself, which is the one call that runs before
    // there is an address.
    if (!busAddress_.empty())
        values["DBUS_SESSION_BUS_ADDRESS"] = busAddress_;
    values[kSessionVariable] = folder_.string();
    // Goes over the session's folders set above, so a HOME in demo.env wins over the one in
    // folder_.
    for (const auto& [key, value] : demoEnvironment_)
        values[key] = value;
    for (const auto& [key, value] : overrides)
        values[key] = value;
    std::vector<std::string> out;
    for (const auto& [key, value] : values)
        out.push_back(key + "=" + value);
    return out;
}

// Has to come first: it makes the folders the other steps use, among them "run", where the bus
// puts its socket, and fills the demo environment that environment() adds.
std::string DemoSession::startServers()
{
    if (folder_.empty())
        return "no temporary folder";
    for (const char* dir : {"home", "programs", "drive", "public"})
        fs::create_directories(folder_ / dir);
    fs::create_directories(folder_ / "run");
    // The XDG rules ask for a runtime folder that only its owner can enter. Replacing the mode
    // makes it so whatever the umask was.
    fs::permissions(folder_ / "run", fs::perms::owner_all, fs::perm_options::replace);

    // Set before the script runs, so the destructor also stops servers from a start that failed
    // half-way.
    serversStarted_ = true;
    // The servers stop with this process even when ctest kills it at its time-out.
    std::vector<std::string> env;
    // The whole environment is copied because capture passes a non-empty list on as it is; the
    // owner variable alone would leave the script without PATH.
    for (char** e = environ; *e; ++e)
        env.emplace_back(*e);
    env.push_back("QUORENTIX_DEMO_OWNER_PID=" + std::to_string(::getpid()));
    const Output started = capture({"bash", (testsupport::sourceDir() / "tools/demo/start_demo.sh").string(),
                                    testsupport::binaryDir().string(), (folder_ / "state").string(),
                                    installRoot().string()},
                                   env);
    if (started.exitCode != 0)
        return "start_demo.sh failed with exit code " + std::to_string(started.exitCode);
    // The script's first output line is the server's address; everything else comes from the file
    // it writes.
    url_ = lineOf(started.text, 0);
    demoEnvironment_ = readEnvFile(folder_ / "state" / "demo.env");
    demoEnvironment_.erase("QUORENTIX_DEMO_URL");
    // An exit code of 0 is not enough: without a local HTTPS address and the CA file the launcher
    // could not reach these servers, and the failure would show only much later.
    if (url_.rfind("https://127.0.0.1:", 0) != 0 || !demoEnvironment_.count("QUORENTIX_CA_FILE"))
        return "start_demo.sh wrote no server address: " + started.text;
    return {};
}

std::string DemoSession::startDisplay()
{
    // Made before the bus, so environment() already names the private display and the services the
    // bus starts inherit it.
    display_ = std::make_unique<testsupport::PrivateXServer>(1920, 1080, true);
    if (!display_->ready())
        return "the X server or openbox did not start";
    // The bus is the desktop's, not the demo's: it finds the services it starts (the accessibility
    // bus) in the system's data folders.
    const char* dataDirs = std::getenv("XDG_DATA_DIRS");
    // Both values are printed to standard output, address first and pid second. With --fork the
    // started process ends while the daemon lives on, so the printed pid is the one to follow.
    const Output bus = capture({"dbus-daemon", "--session", "--fork", "--print-address=1", "--print-pid=1",
                                "--address=unix:path=" + (folder_ / "run" / "bus").string()},
                               environment({{"XDG_DATA_DIRS", dataDirs && *dataDirs ? dataDirs
                                                                                    : "/usr/local/share:/usr/share"}}));
    const std::string address = lineOf(bus.text, 0);
    const std::string pid = lineOf(bus.text, 1);
    // Checked before the conversion below, which throws on empty text.
    if (bus.exitCode != 0 || address.empty() || pid.empty())
        return "dbus-daemon did not start";
    bus_ = identityOf(static_cast<pid_t>(std::stol(pid)));
    busAddress_ = address;
    return bus_ ? std::string() : "dbus-daemon ended at once";
}

// Needs startServers and startDisplay behind it: the install root, the display and the bus address
// all come from them. Success means only that the process exists; whether a window appeared is for
// waitFor to find out.
std::string DemoSession::startLauncher()
{
    const fs::path exe = installRoot() / "launcher" / "launcher.exe";
    // The accessibility bridge is on without a screen reader, so the driver can read the window.
    // The products it starts record themselves and run until closed (at most five minutes).
    const std::vector<std::string> env =
        environment({{"QT_QPA_PLATFORM", "xcb"}, {"QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1"},
                     {"QUORENTIX_FAKE_RECORD", productRecord().string()}, {"QUORENTIX_FAKE_RUN_MS", "300000"}});
    std::string error;
    const auto pid = platform::spawnDetached(exe, {}, {}, &error, &env);
    if (!pid)
        return "the launcher did not start: " + error;
    launcher_ = identityOf(*pid);
    return launcher_ ? std::string() : "the launcher ended at once (log: " + launcherLog().string() + ")";
}

std::string DemoSession::closeLauncher()
{
    if (!launcher_ || !platform::isRunning(*launcher_))
        return "the launcher is not running";
    // launcher_ is cleared only once the process has ended, so after a time-out the destructor
    // still has it to stop.
    platform::requestClose(*launcher_);
    if (!platform::waitForExit(*launcher_, std::chrono::seconds(60)))
        return "the launcher did not end within a minute of the close request";
    launcher_.reset();
    // Read only after the exit, when the launcher can add nothing more to its log.
    std::ifstream log(launcherLog());
    const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    if (text.find("[CRASH]") != std::string::npos)
        return "the launcher crashed while closing (see " + launcherLog().string() + ")";
    if (fs::exists(installRoot() / "config" / "launcher-crash.RPT"))
        return "the launcher wrote a crash report";
    return {};
}

Output DemoSession::drive(const std::vector<std::string>& arguments) const
{
    std::vector<std::string> argv = {"/usr/bin/python3",
                                     (testsupport::sourceDir() / "tools/e2e/launcher_driver.py").string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    // Screenshots go without the pid because they take the whole screen, which also lets them work
    // after the launcher was closed. Before a launcher is followed, the other commands go without
    // it as well.
    if (!arguments.empty() && arguments.front() != "screenshot" && launcher_)
        argv.insert(argv.end(), {"--pid", std::to_string(launcher_->pid)});
    return capture(argv, environment({}));
}

namespace {

// An empty role or container is left out altogether rather than passed as an empty value, so the
// driver gets only the conditions the caller set.
std::vector<std::string> findArguments(const char* command, const std::string& name, const std::string& role,
                                       const std::string& within, const char* timeoutSeconds = kStepTimeoutSeconds)
{
    std::vector<std::string> args = {command, "--name", name, "--timeout", timeoutSeconds};
    if (!role.empty())
        args.insert(args.end(), {"--role", role});
    if (!within.empty())
        args.insert(args.end(), {"--within", within});
    return args;
}

} // namespace

bool DemoSession::waitFor(const std::string& name, const std::string& role, bool selected,
                          const std::string& within) const
{
    std::vector<std::string> args = findArguments("wait", name, role, within);
    if (selected)
        args.push_back("--selected");
    return drive(args).exitCode == 0;
}

// The same search as waitFor with the result turned round: it succeeds when nothing matches, so a
// misspelt name passes too. Pair it with a check that the element was there.
bool DemoSession::waitGone(const std::string& name, const std::string& role, const std::string& within) const
{
    std::vector<std::string> args = findArguments("wait", name, role, within);
    args.push_back("--gone");
    return drive(args).exitCode == 0;
}

bool DemoSession::click(const std::string& name, const std::string& role, const std::string& within) const
{
    if (drive(findArguments("click", name, role, within)).exitCode == 0)
        return true;
    // What the window showed when the element did not: beside the driver's report of its tree.
    std::string step = "failed_click_" + name + (within.empty() ? "" : "_in_" + within);
    // Names hold spaces and signs that do not suit a file name. "Install" within "Install product"
    // becomes "failed_click_Install_in_Install_product". The cast is needed because isalnum is
    // undefined for negative values.
    for (char& c : step) {
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    }
    screenshot(step);
    return false;
}

// The text travels as one argument with no shell between, so spaces and quotes in it need no
// escaping.
bool DemoSession::typeInto(const std::string& name, const std::string& text, const std::string& role,
                           const std::string& within) const
{
    std::vector<std::string> args = findArguments("type", name, role, within);
    args.push_back("--text");
    args.push_back(text);
    return drive(args).exitCode == 0;
}

// The first check gets 20 seconds, as the press may have gone into closing a notice. Only then
// does it press again and allow the full 90 for the selection, so a press that worked is not
// repeated.
bool DemoSession::select(const std::string& name, const std::string& role) const
{
    if (!click(name, role))
        return false;
    std::vector<std::string> args = findArguments("wait", name, role, {}, kPressEffectSeconds);
    args.push_back("--selected");
    if (drive(args).exitCode == 0)
        return true;
    return click(name, role) && waitFor(name, role, true);
}

bool DemoSession::publishRelease(const std::string& latest) const
{
    return capture({"bash", (testsupport::sourceDir() / "tools/demo/publish_release.sh").string(),
                    (folder_ / "state").string(), latest})
               .exitCode == 0;
}

// Read anew on each call, so it shows the tree as the last publishRelease left it. A missing file
// gives empty text.
std::string DemoSession::releaseTreeSummary() const
{
    std::ifstream in(folder_ / "state" / "www" / "tree.json");
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool DemoSession::screenshot(const std::string& step) const
{
    const fs::path dir = testsupport::binaryDir() / "screenshots";
    fs::create_directories(dir);
    return drive({"screenshot", "--out", (dir / ("e2e_" + step + ".png")).string()}).exitCode == 0;
}

// Returns the whole log each time. Callers that wait for a new request compare counts or search
// again, as lines from earlier steps are still in it.
std::string DemoSession::accessLog() const
{
    std::ifstream in(folder_ / "state" / "update-server" / "access.log");
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

fs::path DemoSession::launcherLog() const
{
    return installRoot() / "launcher" / "launcher.log";
}

// Three ways lead to the end: selected within 20 seconds, then the full wait for the restart; not
// selected but restarted within 15 more; or neither, and then a second press with the full wait.
std::string DemoSession::selectUntilRestart(const std::string& name, const std::string& role)
{
    if (!click(name, role))
        return "no '" + name + "' to press";
    std::vector<std::string> args = findArguments("wait", name, role, {}, kPressEffectSeconds);
    args.push_back("--selected");
    if (drive(args).exitCode == 0)
        return followRestartedLauncher();
    // Not seen selected: the launcher may already be closing for the update.
    if (followRestartedLauncher(std::chrono::seconds(15)).empty())
        return {};
    // The result is ignored on purpose: the window may be closing at this moment, and the wait for
    // the new process decides.
    click(name, role);
    return followRestartedLauncher();
}

// The old process need not be gone: while both run, the old one is passed over and the other
// taken. When no launcher is followed yet, the first one found counts.
std::string DemoSession::followRestartedLauncher(std::chrono::seconds within)
{
    const fs::path exe = installRoot() / "launcher" / "launcher.exe";
    const auto deadline = std::chrono::steady_clock::now() + within;
    for (;;) {
        for (const platform::ProcessIdentity& process : platform::findProcessesByExecutable(exe)) {
            if (!launcher_ || !(process == *launcher_)) {
                launcher_ = process;
                return {};
            }
        }
        // Checked after the search, so even a zero wait looks once.
        if (std::chrono::steady_clock::now() >= deadline)
            break;
        ::usleep(200 * 1000);
    }
    return "no new launcher process started from " + exe.string();
}

std::optional<pid_t> DemoSession::launcherPid() const
{
    if (!launcher_)
        return std::nullopt;
    return launcher_->pid;
}

// The condition is tried before the clock is read, so it runs at least once, and once more after
// the last pause. The limit is only looked at between tries: a condition that itself takes long is
// not cut short.
bool eventually(const std::function<bool()>& condition, int seconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return true;
}

// Parse errors raise no exception, so a file caught half-written during polling is simply no
// object yet; test `is_object` before reading fields.
nlohmann::json readJson(const fs::path& file)
{
    std::ifstream in(file);
    return nlohmann::json::parse(in, nullptr, false);
}

// A plain substring search. End the request with its following space, as in "GET /catalog.json ",
// or a longer path that begins the same would match too.
bool logHas(const DemoSession& demo, const std::string& request)
{
    return demo.accessLog().find(request) != std::string::npos;
}

} // namespace e2e
