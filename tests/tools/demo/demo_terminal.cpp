/*
 * Runs an interactive bash on a pseudo-terminal for one test and finds out, through /proc and pid
 * files, what the demo typed into it has running. DemoFolders makes the folders and builds the
 * environment, Terminal starts the shell with it, and waitUntilUp then records the state folder
 * and the launcher's pid. A reader thread collects what the terminal shows, sharing the text and
 * the descriptor with the callers under one mutex. The checks for leftovers look at the processes
 * and folders afresh instead of relying on what was recorded.
 */
#include "tests/tools/demo/demo_terminal.h"

#include "tests/support/c_string_array.h"
#include "tests/support/eventually.h"
#include "tests/support/hang_guard.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <algorithm>
#include <fstream>
#include <poll.h>
#include <pty.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace fs = std::filesystem;

namespace demoterminal {

namespace {

// A process that is gone gives an empty string, which the callers notice by the missing ')'.
std::string statOf(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeProgram(const fs::path& path, const std::string& text)
{
    std::ofstream(path) << text;
    fs::permissions(path, fs::perms::owner_all);
}

std::string nameOf(const std::string& entry) { return entry.substr(0, entry.find('=')); }

} // namespace

// The start time tells a process from a later one that was given the same pid. Empty means there
// is no such process, or only a zombie, which keeps its /proc entry until it is reaped.
std::string Process::startOf(pid_t pid)
{
    const std::string stat = statOf(pid);
    // The program's name stands in parentheses and may itself hold spaces or ')', so fields are
    // counted from the last one.
    const auto close = stat.rfind(')');
    if (close == std::string::npos)
        return {};
    std::istringstream fields(stat.substr(close + 2));
    std::string field, state;
    fields >> state;
    if (state == "Z")
        return {};
    // The state was field 3, so 19 further reads end on field 22, the start time.
    for (int i = 0; i < 19 && fields >> field; ++i) {
    }
    return field;
}

Process processIn(const fs::path& pidFile)
{
    std::ifstream in(pidFile);
    long pid = 0;
    return in >> pid ? Process::of(static_cast<pid_t>(pid)) : Process{};
}

// The folder must be a resolved path, as the exe links are. An empty one would make the prefix "/"
// and match every program whose link can be read.
std::vector<pid_t> programsInside(const fs::path& folder)
{
    std::vector<pid_t> found;
    // The slash keeps /tmp/root from matching a program in /tmp/root2.
    const std::string prefix = folder.string() + "/";
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::error_code linkError;
        const std::string exe = fs::read_symlink(entry.path() / "exe", linkError).string();
        if (!linkError && exe.rfind(prefix, 0) == 0)
            found.push_back(static_cast<pid_t>(std::stol(name)));
    }
    return found;
}

pid_t parentOf(pid_t pid)
{
    const std::string stat = statOf(pid);
    const auto close = stat.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream fields(stat.substr(close + 2));
    std::string state;
    long parent = 0;
    fields >> state >> parent;
    return static_cast<pid_t>(parent);
}

std::vector<fs::path> stateFolders(const fs::path& tmp)
{
    std::vector<fs::path> found;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(tmp, ec))
        if (entry.path().filename().string().rfind("quorentix-demo.", 0) == 0)
            found.push_back(entry.path());
    return found;
}

Terminal::Terminal(std::vector<std::string> env)
{
    std::vector<std::string> args = {"bash", "--norc", "--noprofile", "-i"};
    // Built before the fork, so that the child has nothing left to do but execve.
    testsupport::CStringArray argv(std::move(args)), envp(std::move(env));
    shell_ = ::forkpty(&master_, nullptr, nullptr, nullptr);
    if (shell_ == 0) {
        ::execve("/bin/bash", argv.data(), envp.data());
        ::_exit(127);
    }
    if (shell_ < 0)
        return;
    ::fcntl(master_, F_SETFD, FD_CLOEXEC);
    reader_ = std::thread([this] { drain(); });
}

// The reader uses the members, so it is joined before they go. An interactive bash ignores
// SIGTERM, hence SIGKILL.
Terminal::~Terminal()
{
    close();
    if (reader_.joinable())
        reader_.join();
    if (shell_ > 0) {
        ::kill(shell_, SIGKILL);
        ::waitpid(shell_, nullptr, 0);
    }
}

// Control characters work as keys do: "\x03" makes the terminal send SIGINT to its foreground job.
// Once the descriptor is closed, the text is dropped.
void Terminal::type(const std::string& text)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (master_ >= 0)
        (void)!::write(master_, text.data(), text.size());
}

// Gives only the last 6000 bytes; text shown earlier is found through shown and shownSince.
std::string Terminal::output()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return output_.size() > 6000 ? output_.substr(output_.size() - 6000) : output_;
}

std::size_t Terminal::shown()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return output_.size();
}

std::string Terminal::shownSince(std::size_t mark)
{
    std::lock_guard<std::mutex> lock(mutex_);
    return output_.substr(std::min(mark, output_.size()));
}

void Terminal::drain()
{
    char buffer[4096];
    while (!closing_) {
        // The 100 ms limit lets the loop notice closing_ while the terminal is silent; the read
        // stays outside the lock so that callers are not held up.
        pollfd p{master_, POLLIN, 0};
        if (::poll(&p, 1, 100) > 0) {
            const ssize_t n = ::read(master_, buffer, sizeof buffer);
            if (n > 0) {
                std::lock_guard<std::mutex> lock(mutex_);
                output_.append(buffer, static_cast<size_t>(n));
            } else {
                // With no process left on the terminal, poll returns at once and read fails; the
                // pause keeps this from spinning.
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        }
    }
    // Closing the master hangs the terminal up. Under the lock, type cannot write to a descriptor
    // number already closed.
    std::lock_guard<std::mutex> lock(mutex_);
    ::close(master_);
    master_ = -1;
}

DemoFolders::DemoFolders()
{
    for (const fs::path& f : {tmp(), home(), folder() / "bin"})
        fs::create_directories(f);
    // These hide the system's programs only because environment puts this folder first in PATH.
    writeProgram(folder() / "bin" / "cmake", "#!/bin/sh\nexit 0\n");
    writeProgram(folder() / "bin" / "dpkg-query", "#!/bin/sh\nprintf 'install ok installed'\n");
}

std::vector<std::string> DemoFolders::environment(const std::vector<std::string>& overrides) const
{
    const char* path = std::getenv("PATH");
    std::vector<std::string> own = {
        "PATH=" + (folder() / "bin").string() + ":" + (path ? path : "/usr/bin:/bin"),
        "HOME=" + home().string(),
        "TMPDIR=" + tmp().string(),
        "TERM=dumb",
        // No display unless one is given: the launcher draws off screen.
        "QT_QPA_PLATFORM=offscreen",
        "HISTFILE=/dev/null",
        "QUORENTIX_BUILD_DIR=" + testsupport::binaryDir().string(),
        "QUORENTIX_DEMO_ROOT=" + root().string(),
    };
    own.insert(own.end(), overrides.begin(), overrides.end());
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string name = nameOf(*e);
        // Demo settings of the surrounding environment are dropped even where nothing replaces
        // them.
        bool replaced = name.rfind("QUORENTIX_DEMO", 0) == 0;
        for (const std::string& entry : own)
            replaced = replaced || nameOf(entry) == name;
        if (!replaced)
            env.emplace_back(*e);
    }
    // A later entry of the same name wins.
    for (auto it = own.begin(); it != own.end(); ++it) {
        // With QT_QPA_PLATFORM=offscreen followed by an override of xcb, the first is skipped and
        // only xcb is passed on.
        bool later = false;
        for (auto next = it + 1; next != own.end(); ++next)
            later = later || nameOf(*next) == nameOf(*it);
        if (!later)
            env.push_back(*it);
    }
    return env;
}

bool DemoFolders::waitUntilUp()
{
    return testsupport::eventually([&] {
        const auto states = stateFolders(tmp());
        if (states.size() != 1 || !fs::exists(states[0] / "demo.env"))
            return false;
        state_ = states[0];
        std::error_code ec;
        const fs::path exe = fs::canonical(root() / "launcher" / "launcher.exe", ec);
        for (pid_t pid : programsInside(fs::canonical(root(), ec)))
            if (fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec) == exe)
                launcher_ = pid;
        return launcher_ > 0;
    }, std::chrono::seconds(300 * testsupport::timeFactor()));
}

bool DemoFolders::nothingLeft() const
{
    std::error_code ec;
    const fs::path realRoot = fs::canonical(root(), ec);
    // A root that cannot be resolved counts as having no programs.
    return (ec || programsInside(realRoot).empty()) && stateFolders(tmp()).empty();
}

void DemoFolders::endLeftovers() const
{
    std::error_code ec;
    const fs::path realRoot = fs::canonical(root(), ec);
    // Without this check an unresolved root would be an empty path, and programsInside would list
    // processes outside the test to be killed.
    if (!ec)
        for (pid_t pid : programsInside(realRoot))
            ::kill(pid, SIGKILL);
    for (const fs::path& s : stateFolders(tmp()))
        (void)!std::system(("bash '" + (testsupport::sourceDir() / "tools/demo/stop_demo.sh").string() + "' '"
                            + s.string() + "'").c_str());
}

std::string runDemoCommand()
{
    // The newline is the Enter key that makes the shell run the line.
    return "bash '" + (testsupport::sourceDir() / "tools/run-demo.sh").string() + "'\n";
}

} // namespace demoterminal
