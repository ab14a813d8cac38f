// The demo also ends when the launcher is quit from its tray menu with "Exit and keep downloading"
// while an update it started waits for the product it launched to be closed: that updater would
// wait for good, and nothing but the launcher closes the demo's product. Driven as a user does it,
// through the window on an X display of the test's own (AT-SPI finds what the window shows,
// xdotool clicks it): the product installed, launched, its update found and downloaded, then
// tray Exit and the exit dialog's answer. Within a minute (the updater's 30 s to finish
// included) no program of the install root runs, the servers and the watcher are gone, the state
// folder is removed, the terminal has said what happens, and the shell's home is untouched.
// And when the product ends before the exit dialog is answered, the update finishes and the
// launcher quits as it was asked to, without a question about work that no longer runs.
#include "tests/tools/demo/demo_terminal.h"

#include "tests/support/c_string_array.h"
#include "tests/support/eventually.h"
#include "tests/support/hang_guard.h"
#include "tests/support/test_paths.h"
#include "tests/support/x11/private_x_server.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

using namespace demoterminal;

constexpr const char* kHumanCard = "QUORENTIX HUMAN KT";
constexpr const char* kButton = "push button";
// The processes of the test's desktop session (its bus and the accessibility buses it starts)
// carry this entry, by which tools/e2e/session_watch.py stops them.
constexpr const char* kSessionVariable = "QUORENTIX_E2E_SESSION";

std::chrono::seconds scaledSeconds(int seconds)
{
    return std::chrono::seconds(seconds * testsupport::timeFactor());
}

struct Output {
    int exitCode = -1;
    std::string text;
};

// Runs a program with this environment and returns its exit code and standard output.
Output run(std::vector<std::string> argv, std::vector<std::string> env)
{
    Output out;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return out;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    testsupport::CStringArray args(std::move(argv)), envp(std::move(env));
    pid_t pid = 0;
    const int rc = ::posix_spawnp(&pid, args.data()[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        return out;
    }
    char buffer[4096];
    for (;;) {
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
    out.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return out;
}

std::vector<std::string> environmentWith(const std::vector<std::string>& entries)
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const std::string& own : entries)
            replaced = replaced || own.substr(0, own.find('=')) == name;
        if (!replaced)
            env.push_back(entry);
    }
    env.insert(env.end(), entries.begin(), entries.end());
    return env;
}

// A desktop session of the test's own: an X display with a window manager and a session bus, whose
// accessibility bus the launcher's window is read through. Its programs keep their files in the
// folder given, never in the home the demo is checked not to touch.
class DesktopSession {
public:
    explicit DesktopSession(const fs::path& folder) : folder_(folder), display_(1600, 1000, true)
    {
        fs::create_directories(folder_ / "home");
        fs::create_directories(folder_ / "run");
        fs::permissions(folder_ / "run", fs::perms::owner_all, fs::perm_options::replace);
        if (!display_.ready())
            return;
        const char* dataDirs = std::getenv("XDG_DATA_DIRS");
        const Output bus = run({"dbus-daemon", "--session", "--fork", "--print-address=1", "--print-pid=1",
                                "--address=unix:path=" + (folder_ / "run" / "bus").string()},
                               environment({"XDG_DATA_DIRS=" + std::string(dataDirs && *dataDirs ? dataDirs
                                                                                               : "/usr/local/share:/usr/share"),
                                            std::string(kSessionVariable) + "=" + folder_.string()}));
        std::istringstream lines(bus.text);
        std::string pid;
        if (bus.exitCode == 0 && std::getline(lines, busAddress_) && std::getline(lines, pid) && !pid.empty())
            bus_ = Process::of(static_cast<pid_t>(std::stol(pid)));
    }
    ~DesktopSession()
    {
        if (bus_.running())
            ::kill(bus_.pid, SIGTERM);
        run({"/usr/bin/python3", (testsupport::sourceDir() / "tools/e2e/session_watch.py").string(), "--stop-processes",
             folder_.string()},
            environment({}));
    }

    bool ready() const { return display_.ready() && bus_.running(); }
    // What a program of the session gets: the display, the bus, this session's home and runtime
    // folder, and the given entries over it.
    std::vector<std::string> environment(std::vector<std::string> more) const
    {
        std::vector<std::string> entries = {"DISPLAY=" + display_.name(), "HOME=" + (folder_ / "home").string(),
                                            "XDG_RUNTIME_DIR=" + (folder_ / "run").string()};
        if (!busAddress_.empty())
            entries.push_back("DBUS_SESSION_BUS_ADDRESS=" + busAddress_);
        entries.insert(entries.end(), more.begin(), more.end());
        return environmentWith(entries);
    }
    // What the demo's shell gets beside its own: the display and the bus, the window drawn there
    // with its accessibility bridge on, in English.
    std::vector<std::string> demoEntries() const
    {
        return {"DISPLAY=" + display_.name(), "DBUS_SESSION_BUS_ADDRESS=" + busAddress_, "QT_QPA_PLATFORM=xcb",
                "QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1", "LANG=C.UTF-8", "LC_ALL=C.UTF-8", "LANGUAGE=en"};
    }

    // The window driver (tools/e2e/launcher_driver.py) on the launcher with this pid.
    Output drive(std::vector<std::string> arguments, pid_t launcher) const
    {
        std::vector<std::string> argv = {"/usr/bin/python3",
                                         (testsupport::sourceDir() / "tools/e2e/launcher_driver.py").string()};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        if (launcher > 0)
            argv.insert(argv.end(), {"--pid", std::to_string(launcher)});
        return run(argv, environment({}));
    }
    bool click(pid_t launcher, const std::string& name, const std::string& within = {}) const
    {
        std::vector<std::string> args = {"click", "--name", name, "--role", kButton, "--timeout", "90"};
        if (!within.empty())
            args.insert(args.end(), {"--within", within});
        return drive(args, launcher).exitCode == 0;
    }
    bool waitFor(pid_t launcher, const std::string& name, const std::string& role, const std::string& within = {},
                 int seconds = 90) const
    {
        std::vector<std::string> args = {"wait", "--name", name, "--role", role, "--timeout", std::to_string(seconds)};
        if (!within.empty())
            args.insert(args.end(), {"--within", within});
        return drive(args, launcher).exitCode == 0;
    }
    void screenshot(const std::string& step) const
    {
        const fs::path dir = testsupport::binaryDir() / "screenshots";
        std::error_code ec;
        fs::create_directories(dir, ec);
        drive({"screenshot", "--out", (dir / ("demo_ending_" + step + ".png")).string()}, 0);
    }

private:
    fs::path folder_;
    testsupport::PrivateXServer display_;
    std::string busAddress_;
    Process bus_;
};

// The statuses of the product's job files (one per installation folder).
std::vector<std::string> jobStatuses(const fs::path& root)
{
    std::vector<std::string> statuses;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(root / "config", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("product-download.human.", 0) != 0 || name.size() < 9
            || name.compare(name.size() - 9, 9, ".job.json") != 0)
            continue;
        std::ifstream in(entry.path());
        const auto job = nlohmann::json::parse(in, nullptr, false);
        if (job.is_object() && job.contains("status") && job["status"].is_string())
            statuses.push_back(job["status"].get<std::string>());
    }
    return statuses;
}

// The processes running this program of the install root.
std::vector<pid_t> running(const fs::path& root, const std::string& program)
{
    std::vector<pid_t> found;
    std::error_code ec;
    const fs::path realRoot = fs::canonical(root, ec);
    for (pid_t pid : programsInside(realRoot))
        if (fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec).filename() == program)
            found.push_back(pid);
    return found;
}

// The demo started from a terminal of a desktop session of its own, its launcher's window up.
class DemoEndingThroughWindow : public ::testing::Test {
protected:
    void startDemo()
    {
        ASSERT_TRUE(desktop.ready()) << "the X server, openbox or the session bus did not start";
        ASSERT_TRUE(terminal.started());
        terminal.type(runDemoCommand());
        ASSERT_TRUE(demo.waitUntilUp()) << terminal.output();
        launcher = demo.launcher();
    }

    DemoFolders demo;
    DesktopSession desktop{demo.folder() / "desktop"};
    Terminal terminal{demo.environment(desktop.demoEntries())};
    pid_t launcher = 0;
};

// The first release installed from the card and launched, the second published on stable and
// found by the card's check: with the default settings it is downloaded at once, and the updater
// waits for the product to be closed.
void bringAnUpdateThatWaitsForTheProduct(DemoFolders& demo, DesktopSession& desktop, Terminal& terminal,
                                         pid_t launcher)
{
    ASSERT_TRUE(desktop.waitFor(launcher, "Quorentix Launcher v*", "frame")) << terminal.output();
    ASSERT_TRUE(desktop.click(launcher, "Applications"));
    ASSERT_TRUE(desktop.click(launcher, "Install", kHumanCard)) << desktop.drive({"tree"}, launcher).text;
    ASSERT_TRUE(desktop.waitFor(launcher, "Install product", "dialog"));
    ASSERT_TRUE(desktop.click(launcher, "Install", "Install product"));
    ASSERT_TRUE(desktop.waitFor(launcher, "Launch", kButton, kHumanCard, 180 * testsupport::timeFactor()));
    ASSERT_TRUE(desktop.click(launcher, "Launch", kHumanCard));
    ASSERT_TRUE(testsupport::eventually([&] { return !running(demo.root(), "vozurevozev.exe").empty(); },
                                        scaledSeconds(30)));

    EXPECT_EQ(run({"bash", (testsupport::sourceDir() / "tools/demo/publish_release.sh").string(), demo.state().string(),
                   "B"},
                  environmentWith({}))
                  .exitCode,
              0);
    ASSERT_TRUE(desktop.click(launcher, "Check for updates", kHumanCard)) << desktop.drive({"tree"}, launcher).text;
    const bool waiting = testsupport::eventually([&] {
        const auto statuses = jobStatuses(demo.root());
        return !running(demo.root(), "updater.exe").empty() && statuses.size() == 1 && statuses[0] == "ready";
    }, scaledSeconds(180));
    desktop.screenshot("update_waits_for_product");
    ASSERT_TRUE(waiting) << "job statuses: " << jobStatuses(demo.root()).size() << "\n" << terminal.output();
}

TEST_F(DemoEndingThroughWindow, ExitAndKeepDownloadingWhileTheUpdateWaitsForTheProduct)
{
    ASSERT_NO_FATAL_FAILURE(startDemo());
    const Process launcherProcess = Process::of(launcher);
    const Process nginx = processIn(demo.state() / "update-server" / "nginx.pid");
    const Process database = processIn(demo.state() / "news-db" / "mysqld.pid");
    const Process watcher = processIn(demo.state() / "watcher.pid");

    ASSERT_NO_FATAL_FAILURE(bringAnUpdateThatWaitsForTheProduct(demo, desktop, terminal, launcher));

    // Tray Exit (a close request, which takes the tray's way) asks what to do with the update.
    const std::size_t shownBefore = terminal.shown();
    ::kill(launcher, SIGTERM);
    ASSERT_TRUE(desktop.waitFor(launcher, "Operation in progress", "dialog"));
    desktop.screenshot("exit_dialog");
    ASSERT_TRUE(desktop.click(launcher, "Exit and keep downloading", "Operation in progress"));
    EXPECT_TRUE(testsupport::eventually([&] { return !launcherProcess.running(); }, scaledSeconds(30)));

    const bool ended = testsupport::eventually([&] {
        return demo.nothingLeft() && !nginx.running() && !database.running() && !watcher.running();
    }, scaledSeconds(60));
    EXPECT_TRUE(ended) << "left: " << running(demo.root(), "vozurevozev.exe").size() << " product(s), "
                       << running(demo.root(), "updater.exe").size() << " updater(s), nginx " << nginx.running()
                       << ", database " << database.running() << ", watcher " << watcher.running() << ", state folders "
                       << stateFolders(demo.tmp()).size() << "\n"
                       << terminal.output();
    // The terminal tells that the demo ends although an updater is still at work.
    EXPECT_NE(terminal.shownSince(shownBefore).find("updater"), std::string::npos) << terminal.output();
    EXPECT_TRUE(fs::is_empty(demo.home())) << "the demo wrote into the home of the shell that ran it";

    terminal.close();
    if (!ended)
        demo.endLeftovers();
}

// The same quit asked while the update waits for the product, which then ends by itself: the
// updater installs, and the question about work that no longer runs does not stay open (the
// update's notice would come up over it and take the click meant for its answer). The launcher
// quits as asked, the update installed, and the demo ends with it.
TEST_F(DemoEndingThroughWindow, QuitAskedWhileTheUpdateFinishesGoesAheadOnceItHasFinished)
{
    ASSERT_NO_FATAL_FAILURE(startDemo());
    const Process launcherProcess = Process::of(launcher);

    ASSERT_NO_FATAL_FAILURE(bringAnUpdateThatWaitsForTheProduct(demo, desktop, terminal, launcher));

    ::kill(launcher, SIGTERM);
    ASSERT_TRUE(desktop.waitFor(launcher, "Operation in progress", "dialog"));
    // The product ends while the question waits: nothing holds the update back any longer.
    for (pid_t product : running(demo.root(), "vozurevozev.exe"))
        ::kill(product, SIGTERM);

    const bool quit = testsupport::eventually([&] { return !launcherProcess.running(); }, scaledSeconds(60));
    if (!quit)
        desktop.screenshot("question_left_open");
    EXPECT_TRUE(quit) << "the launcher still asks about an update that has ended; job statuses: "
                      << (jobStatuses(demo.root()).empty() ? std::string("none") : jobStatuses(demo.root())[0]) << "\n"
                      << desktop.drive({"tree"}, launcher).text;
    EXPECT_EQ(jobStatuses(demo.root()), std::vector<std::string>{"completed"}) << "the update was installed";
    const bool ended = testsupport::eventually([&] { return demo.nothingLeft(); }, scaledSeconds(60));
    EXPECT_TRUE(ended) << terminal.output();

    terminal.close();
    if (!ended || !quit)
        demo.endLeftovers();
}

} // namespace
