// A session whose test program is killed mid-way (ctest's time limit) leaves nothing behind: its
// session bus, the accessibility bus launcher and its bus end, and its folder goes. The program
// runs itself again as the session's owner, which starts the display and the buses and is killed.
#include "tests/e2e/demo_session.h"
#include "tests/support/c_string_array.h"
#include "tests/support/hang_guard.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr const char* kProbeVariable = "QUORENTIX_E2E_SESSION_PROBE";

// "pid command" of each process started with the session variable naming `folder`.
std::vector<std::string> sessionProcesses(const fs::path& folder)
{
    const std::string entry = std::string(e2e::kSessionVariable) + "=" + folder.string();
    std::vector<std::string> found;
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return found;
    while (const dirent* e = ::readdir(proc)) {
        const std::string name = e->d_name;
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream environ_(fs::path("/proc") / name / "environ", std::ios::binary);
        std::string variable;
        bool carries = false;
        while (!carries && std::getline(environ_, variable, '\0'))
            carries = variable == entry;
        if (!carries)
            continue;
        std::ifstream cmdline(fs::path("/proc") / name / "cmdline", std::ios::binary);
        std::string program;
        std::getline(cmdline, program, '\0');
        found.push_back(name + " " + program);
    }
    ::closedir(proc);
    return found;
}

bool anyRuns(const std::vector<std::string>& processes, const std::string& program)
{
    for (const std::string& p : processes)
        if (p.find(program) != std::string::npos)
            return true;
    return false;
}

// The owner's part: a session with its display and buses, then it waits to be killed.
[[noreturn]] void runOwner(const fs::path& report)
{
    auto* demo = new e2e::DemoSession(); // never ended: its program is killed
    const fs::path folder = demo->sessionFolder();
    fs::create_directories(folder / "run");
    fs::permissions(folder / "run", fs::perms::owner_all, fs::perm_options::replace);
    fs::create_directories(folder / "home");
    std::string error = demo->startDisplay();
    // The accessibility bus, started on the session bus as the launcher's bridge has it started.
    if (error.empty()
        && e2e::capture({"dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
                         "org.a11y.Bus.GetAddress"},
                        demo->sessionEnvironment())
                   .exitCode
               != 0)
        error = "the accessibility bus did not start";
    {
        std::ofstream out(report.string() + ".tmp");
        out << folder.string() << "\n" << error << "\n";
    }
    fs::rename(report.string() + ".tmp", report);
    for (;;)
        ::pause();
}

TEST(DemoSessionEnd, KilledOwnerLeavesNoBusAndNoFolder)
{
    if (const char* report = std::getenv(kProbeVariable); report && *report)
        runOwner(report);

    testsupport::TempDir work;
    const fs::path report = work.path() / "owner";
    std::vector<std::string> args = {fs::read_symlink("/proc/self/exe").string(),
                                     "--gtest_filter=DemoSessionEnd.KilledOwnerLeavesNoBusAndNoFolder"};
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        env.emplace_back(*e);
    env.push_back(std::string(kProbeVariable) + "=" + report.string());
    testsupport::CStringArray argv(std::move(args)), envp(std::move(env));
    pid_t owner = 0;
    ASSERT_EQ(::posix_spawn(&owner, argv.data()[0], nullptr, nullptr, argv.data(), envp.data()), 0);

    const bool reported = e2e::eventually([&] { return fs::exists(report); }, 120);
    std::ifstream in(report);
    std::string folderText, error;
    std::getline(in, folderText);
    std::getline(in, error);
    const fs::path folder = folderText;
    const std::vector<std::string> before = folder.empty() ? std::vector<std::string>() : sessionProcesses(folder);

    ::kill(owner, SIGKILL);
    int status = 0;
    while (::waitpid(owner, &status, 0) < 0 && errno == EINTR) {
    }
    ASSERT_TRUE(reported) << "the owner did not start its session";
    ASSERT_EQ(error, "");
    ASSERT_EQ(folder.filename().string().rfind("quorentix-e2e-", 0), 0u) << folder;
    EXPECT_TRUE(anyRuns(before, "dbus-daemon")) << "no session bus to end";
    EXPECT_TRUE(anyRuns(before, "at-spi-bus-launcher")) << "no accessibility bus launcher to end";

    EXPECT_TRUE(e2e::eventually([&] { return sessionProcesses(folder).empty(); }, 60))
        << "still running: " << ::testing::PrintToString(sessionProcesses(folder));
    EXPECT_TRUE(e2e::eventually([&] { return !fs::exists(folder); }, 60)) << folder << " stays";
    std::error_code ec;
    fs::remove_all(folder, ec);
}

} // namespace
