// However the demo ends, nothing of its run stays: the script runs in a terminal (a pty with an
// interactive shell, as a user starts it), and once the launcher is quit, the terminal is closed
// (the shell's hang-up and the kernel's), Ctrl+C is typed, or the script is killed outright,
// within a minute no program of the install root runs (a product started from the launcher
// neither), the servers are gone and the run's state folder (release tree, database, the private
// keys of the run's CAs) is removed.
// The build and the machine set-up are done already (this test runs in the built tree): the
// script's cmake and the package query of tools/setup.sh are stand-ins that report success.
#include "tests/tools/demo/demo_terminal.h"

#include "tests/support/c_string_array.h"
#include "tests/support/eventually.h"
#include "tests/support/hang_guard.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

using namespace demoterminal;

std::chrono::seconds scaledSeconds(int seconds)
{
    return std::chrono::seconds(seconds * testsupport::timeFactor());
}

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

// The processes running this program of the install root.
std::vector<pid_t> running(const fs::path& root, const fs::path& program)
{
    std::vector<pid_t> found;
    std::error_code ec;
    const fs::path exe = fs::canonical(root / program, ec);
    for (pid_t pid : programsInside(fs::canonical(root, ec)))
        if (fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec) == exe)
            found.push_back(pid);
    return found;
}

ino_t inodeOf(const fs::path& file)
{
    struct stat st {};
    return ::stat(file.c_str(), &st) == 0 ? st.st_ino : 0;
}

// The launcher quit (from its tray menu: a close request, as SIGTERM makes one), also the one its
// self-update started (the launcher on the test channel) after the demo has run on with it for
// longer than an updater alone is waited for; the terminal closed, Ctrl+C typed in it (also with
// the script's output piped through tee, which the same Ctrl+C ends first), or the script alone
// sent SIGTERM or SIGHUP, or killed outright.
enum class End {
    LauncherQuit,
    RestartedLauncherQuit,
    TerminalClosed,
    CtrlC,
    CtrlCPiped,
    ScriptTerminated,
    ScriptHungUp,
    ScriptKilled
};

struct EndCase {
    const char* name;
    End end;
};

class DemoEnding : public ::testing::TestWithParam<EndCase> {};

TEST_P(DemoEnding, LeavesNoProgramAndNoStateFolder)
{
    DemoFolders demo;
    const fs::path root = demo.root();
    const fs::path tmp = demo.tmp();
    const fs::path home = demo.home();

    // A launcher on the test channel, which offers a newer launcher, updates itself at once.
    if (GetParam().end == End::RestartedLauncherQuit) {
        fs::create_directories(root / "launcher" / "config");
        fs::create_directories(root / "config");
        std::ofstream(root / "launcher" / "config" / "settings.json") << "{\"updateChannel\": \"test\"}\n";
        std::ofstream(root / "config" / "updater.config.json") << "{\"updateChannel\": \"test\"}\n";
    }

    Terminal terminal(demo.environment({}));
    ASSERT_TRUE(terminal.started());
    const std::string runDemo = (testsupport::sourceDir() / "tools/run-demo.sh").string();
    // Its status told by a shell that goes on after Ctrl+C (an interactive one drops the rest of
    // the line once a program of it ended by SIGINT).
    if (GetParam().end == End::CtrlCPiped)
        terminal.type("bash -c 'trap : INT; bash \"$0\" 2>&1 | tee \"$1\"; echo \"EXIT=${PIPESTATUS[0]}.\"' '" + runDemo
                      + "' '" + (demo.folder() / "demo.log").string() + "'\n");
    else
        terminal.type(runDemoCommand());

    // The demo is up: its launcher runs, and the servers with it.
    ASSERT_TRUE(demo.waitUntilUp()) << terminal.output();
    const fs::path state = demo.state();
    const pid_t launcher = demo.launcher();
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

    const ino_t launcherFile = inodeOf(root / "launcher" / "launcher.exe");
    switch (GetParam().end) {
    case End::LauncherQuit:
        ::kill(launcher, SIGTERM);
        break;
    case End::RestartedLauncherQuit: {
        // The updater the launcher started has put the new launcher in its place (a new file: a
        // process of the old one shows it deleted) and started it.
        ASSERT_TRUE(testsupport::eventually([&] {
            return inodeOf(root / "launcher" / "launcher.exe") != launcherFile
                && !running(root, "launcher/launcher.exe").empty();
        }, scaledSeconds(120))) << terminal.output();
        // The demo goes on with the new launcher, past the time an updater alone is given.
        std::this_thread::sleep_for(std::chrono::seconds(40));
        EXPECT_EQ(stateFolders(tmp).size(), 1u) << terminal.output();
        EXPECT_TRUE(nginx.running());
        const std::vector<pid_t> restarted = running(root, "launcher/launcher.exe");
        EXPECT_FALSE(restarted.empty());
        for (pid_t pid : restarted)
            ::kill(pid, SIGTERM);
        break;
    }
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
    if (!ended)
        demo.endLeftovers();
}

INSTANTIATE_TEST_SUITE_P(Endings, DemoEnding,
                         ::testing::Values(EndCase{"LauncherQuit", End::LauncherQuit},
                                           EndCase{"RestartedLauncherQuit", End::RestartedLauncherQuit},
                                           EndCase{"TerminalClosed", End::TerminalClosed},
                                           EndCase{"CtrlC", End::CtrlC},
                                           EndCase{"CtrlCPiped", End::CtrlCPiped},
                                           EndCase{"ScriptTerminated", End::ScriptTerminated},
                                           EndCase{"ScriptHungUp", End::ScriptHungUp},
                                           EndCase{"ScriptKilled", End::ScriptKilled}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
