// However the demo ends, nothing of its run stays: the script runs in a terminal (a pty with an
// interactive shell, as a user starts it), and once the launcher is quit, the terminal is closed
// (the shell's hang-up and the kernel's), Ctrl+C is typed, or the script is killed outright,
// within a minute no program of the install root runs (a product started from the launcher
// neither), the servers are gone and the run's state folder (release tree, database, the private
// keys of the run's CAs) is removed.
// The build and the machine set-up are done already (this test runs in the built tree): the
// script's cmake and the package query of tools/setup.sh are stand-ins that report success.
#include "tests/support/c_string_array.h"
#include "tests/support/eventually.h"
#include "tests/support/hang_guard.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

std::chrono::seconds scaledSeconds(int seconds)
{
    return std::chrono::seconds(seconds * testsupport::timeFactor());
}

// A process known by its pid and its start time: a pid given to another process later is not it.
struct Process {
    pid_t pid = 0;
    std::string start;

    static std::string startOf(pid_t pid)
    {
        std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
        std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const auto close = stat.rfind(')');
        if (close == std::string::npos)
            return {};
        std::istringstream fields(stat.substr(close + 2));
        std::string field, state;
        fields >> state;
        if (state == "Z")
            return {};
        for (int i = 0; i < 19 && fields >> field; ++i) {
        }
        return field;
    }
    static Process of(pid_t pid) { return {pid, pid > 1 ? startOf(pid) : std::string()}; }
    bool running() const { return pid > 1 && !start.empty() && startOf(pid) == start; }
};

Process processIn(const fs::path& pidFile)
{
    std::ifstream in(pidFile);
    long pid = 0;
    return in >> pid ? Process::of(static_cast<pid_t>(pid)) : Process{};
}

// The processes running a program inside the folder.
std::vector<pid_t> programsInside(const fs::path& folder)
{
    std::vector<pid_t> found;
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
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto close = stat.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream fields(stat.substr(close + 2));
    std::string state;
    long parent = 0;
    fields >> state >> parent;
    return static_cast<pid_t>(parent);
}

// The run's state folders in the demo's TMPDIR.
std::vector<fs::path> stateFolders(const fs::path& tmp)
{
    std::vector<fs::path> found;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(tmp, ec))
        if (entry.path().filename().string().rfind("quorentix-demo.", 0) == 0)
            found.push_back(entry.path());
    return found;
}

void writeProgram(const fs::path& path, const std::string& text)
{
    std::ofstream(path) << text;
    fs::permissions(path, fs::perms::owner_all);
}

// An interactive shell on a pty of its own, its output drained (and kept for a failure's
// message) so that nothing it runs blocks on a full terminal.
class Terminal {
public:
    explicit Terminal(std::vector<std::string> env)
    {
        std::vector<std::string> args = {"bash", "--norc", "--noprofile", "-i"};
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
    ~Terminal()
    {
        close();
        if (reader_.joinable())
            reader_.join();
        if (shell_ > 0) {
            ::kill(shell_, SIGKILL);
            ::waitpid(shell_, nullptr, 0);
        }
    }

    bool started() const { return shell_ > 0; }
    void type(const std::string& text)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (master_ >= 0)
            (void)!::write(master_, text.data(), text.size());
    }
    // The terminal window is closed: its side of the pty goes away.
    void close() { closing_ = true; }
    std::string output()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return output_.size() > 6000 ? output_.substr(output_.size() - 6000) : output_;
    }

private:
    void drain()
    {
        char buffer[4096];
        while (!closing_) {
            pollfd p{master_, POLLIN, 0};
            if (::poll(&p, 1, 100) > 0) {
                const ssize_t n = ::read(master_, buffer, sizeof buffer);
                if (n > 0) {
                    std::lock_guard<std::mutex> lock(mutex_);
                    output_.append(buffer, static_cast<size_t>(n));
                } else {
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                }
            }
        }
        std::lock_guard<std::mutex> lock(mutex_);
        ::close(master_);
        master_ = -1;
    }

    int master_ = -1;
    pid_t shell_ = -1;
    std::atomic<bool> closing_{false};
    std::mutex mutex_;
    std::string output_;
    std::thread reader_;
};

// A product as the launcher starts one: in a session of its own (out of reach of the terminal's
// signals), with the run's runtime folder. Reaped here once it has ended.
struct Product {
    pid_t pid = 0;
    bool ended()
    {
        if (pid <= 0)
            return true;
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid)
            pid = 0;
        return pid == 0;
    }
    ~Product()
    {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
};

pid_t startProduct(const fs::path& program, const fs::path& state)
{
    std::vector<std::string> args = {program.string(), "600"};
    std::vector<std::string> env = {"XDG_RUNTIME_DIR=" + (state / "run").string(), "PATH=/usr/bin:/bin"};
    testsupport::CStringArray argv(std::move(args)), envp(std::move(env));
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, program.c_str(), nullptr, &attr, argv.data(), envp.data());
    posix_spawnattr_destroy(&attr);
    return rc == 0 ? pid : 0;
}

// The launcher quit (from its tray menu: a close request, as SIGTERM makes one), the terminal
// closed, Ctrl+C typed in it (also with the script's output piped through tee, which the same
// Ctrl+C ends first), or the script alone sent SIGTERM or SIGHUP, or killed outright.
enum class End { LauncherQuit, TerminalClosed, CtrlC, CtrlCPiped, ScriptTerminated, ScriptHungUp, ScriptKilled };

struct EndCase {
    const char* name;
    End end;
};

class DemoEnding : public ::testing::TestWithParam<EndCase> {};

TEST_P(DemoEnding, LeavesNoProgramAndNoStateFolder)
{
    testsupport::TempDir folder;
    const fs::path root = folder.path() / "demo-root";
    const fs::path tmp = folder.path() / "tmp";
    const fs::path home = folder.path() / "home";
    const fs::path bin = folder.path() / "bin";
    for (const fs::path& f : {tmp, home, bin})
        fs::create_directories(f);
    writeProgram(bin / "cmake", "#!/bin/sh\nexit 0\n");
    writeProgram(bin / "dpkg-query", "#!/bin/sh\nprintf 'install ok installed'\n");

    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        if (name != "HOME" && name != "TMPDIR" && name != "PATH" && name != "TERM" && name != "HISTFILE"
            && name != "QT_QPA_PLATFORM"
            && name.rfind("QUORENTIX_DEMO", 0) != 0 && name != "QUORENTIX_BUILD_DIR")
            env.push_back(entry);
    }
    const char* path = std::getenv("PATH");
    env.push_back("PATH=" + bin.string() + ":" + (path ? path : "/usr/bin:/bin"));
    env.push_back("HOME=" + home.string());
    env.push_back("TMPDIR=" + tmp.string());
    env.push_back("TERM=dumb");
    // No display here: the launcher draws off screen.
    env.push_back("QT_QPA_PLATFORM=offscreen");
    env.push_back("HISTFILE=/dev/null");
    env.push_back("QUORENTIX_BUILD_DIR=" + testsupport::binaryDir().string());
    env.push_back("QUORENTIX_DEMO_ROOT=" + root.string());

    Terminal terminal(env);
    ASSERT_TRUE(terminal.started());
    const std::string runDemo = (testsupport::sourceDir() / "tools/run-demo.sh").string();
    // Its status told by a shell that goes on after Ctrl+C (an interactive one drops the rest of
    // the line once a program of it ended by SIGINT).
    if (GetParam().end == End::CtrlCPiped)
        terminal.type("bash -c 'trap : INT; bash \"$0\" 2>&1 | tee \"$1\"; echo \"EXIT=${PIPESTATUS[0]}.\"' '" + runDemo
                      + "' '" + (folder.path() / "demo.log").string() + "'\n");
    else
        terminal.type("bash '" + runDemo + "'\n");

    // The demo is up: its launcher runs, and the servers with it.
    fs::path state;
    pid_t launcher = 0;
    const bool up = testsupport::eventually([&] {
        const auto states = stateFolders(tmp);
        if (states.size() != 1 || !fs::exists(states[0] / "demo.env"))
            return false;
        state = states[0];
        std::error_code ec;
        const fs::path exe = fs::canonical(root / "launcher" / "launcher.exe", ec);
        for (pid_t pid : programsInside(fs::canonical(root, ec)))
            if (fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec) == exe)
                launcher = pid;
        return launcher > 0;
    }, scaledSeconds(300));
    ASSERT_TRUE(up) << terminal.output();
    const Process nginx = processIn(state / "update-server" / "nginx.pid");
    const Process database = processIn(state / "news-db" / "mysqld.pid");
    const Process watcher = processIn(state / "watcher.pid");
    EXPECT_TRUE(nginx.running());
    EXPECT_TRUE(database.running());
    EXPECT_TRUE(watcher.running());
    // A product started from the launcher runs beside it.
    const fs::path productProgram = root / "QUORENTIX HUMAN KT" / "product.exe";
    fs::create_directories(productProgram.parent_path());
    fs::copy_file("/bin/sleep", productProgram, fs::copy_options::overwrite_existing);
    Product product{startProduct(productProgram, state)};
    ASSERT_GT(product.pid, 0);
    ASSERT_TRUE(testsupport::eventually([&] {
        std::error_code ec;
        return fs::read_symlink("/proc/" + std::to_string(product.pid) + "/exe", ec) == fs::canonical(productProgram, ec);
    }, scaledSeconds(10)));

    switch (GetParam().end) {
    case End::LauncherQuit:
        ::kill(launcher, SIGTERM);
        break;
    case End::TerminalClosed:
        terminal.close();
        break;
    case End::CtrlC:
    case End::CtrlCPiped:
        terminal.type("\x03");
        break;
    case End::ScriptTerminated:
    case End::ScriptHungUp:
    case End::ScriptKilled: {
        // The script waits for the launcher it started: its parent.
        const pid_t script = parentOf(launcher);
        ASSERT_GT(script, 1);
        const End end = GetParam().end;
        ::kill(script, end == End::ScriptTerminated ? SIGTERM : end == End::ScriptHungUp ? SIGHUP : SIGKILL);
        break;
    }
    }

    const fs::path realRoot = fs::canonical(root);
    const bool ended = testsupport::eventually([&] {
        return product.ended() && programsInside(realRoot).empty() && !nginx.running() && !database.running() && !watcher.running()
            && stateFolders(tmp).empty();
    }, scaledSeconds(60));
    EXPECT_TRUE(ended) << "left: product " << !product.ended() << ", " << programsInside(realRoot).size() << " program(s) of the install root, nginx "
                       << nginx.running() << ", database " << database.running() << ", watcher "
                       << watcher.running() << ", state folders " << stateFolders(tmp).size() << "\n"
                       << terminal.output();
    EXPECT_TRUE(fs::is_empty(home)) << "the demo wrote into the home of the shell that ran it";
    // Ctrl+C ends the script with 130 also when its reader is gone before its clean-up is done.
    if (GetParam().end == End::CtrlCPiped) {
        EXPECT_TRUE(testsupport::eventually([&] { return terminal.output().find("EXIT=1") != std::string::npos; },
            scaledSeconds(30)));
        EXPECT_NE(terminal.output().find("EXIT=130."), std::string::npos) << terminal.output();
    }

    // Whatever the outcome, nothing of this test stays.
    terminal.close();
    if (!ended) {
        for (pid_t pid : programsInside(realRoot))
            ::kill(pid, SIGKILL);
        for (const fs::path& s : stateFolders(tmp))
            (void)!std::system(("bash '" + (testsupport::sourceDir() / "tools/demo/stop_demo.sh").string() + "' '"
                                + s.string() + "'").c_str());
    }
}

INSTANTIATE_TEST_SUITE_P(Endings, DemoEnding,
                         ::testing::Values(EndCase{"LauncherQuit", End::LauncherQuit},
                                           EndCase{"TerminalClosed", End::TerminalClosed},
                                           EndCase{"CtrlC", End::CtrlC},
                                           EndCase{"CtrlCPiped", End::CtrlCPiped},
                                           EndCase{"ScriptTerminated", End::ScriptTerminated},
                                           EndCase{"ScriptHungUp", End::ScriptHungUp},
                                           EndCase{"ScriptKilled", End::ScriptKilled}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
