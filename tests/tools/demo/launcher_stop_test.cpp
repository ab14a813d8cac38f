// Ctrl+C in the demo's terminal ends every program of the run: also the launcher the updater
// started after the launcher's self-update, a hung updater and a product, each in a process group
// (and session) of its own. Programs of another run of the same install root keep running.
#include "tests/support/c_string_array.h"
#include "tests/support/eventually.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A child that is reaped here: gone once waitpid says so.
struct Child {
    pid_t pid = 0;
    bool reaped = false;

    bool gone()
    {
        if (reaped)
            return true;
        int status = 0;
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        reaped = r == pid || (r < 0 && errno == ECHILD);
        return reaped;
    }
    ~Child()
    {
        if (pid > 0 && !gone()) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
};

// Runs `program seconds` in a session of its own with the run's runtime folder, as the updater
// starts the new launcher. A hung one has SIGINT and SIGTERM blocked: only SIGKILL ends it.
// The environment is given in full (an entry may come twice, as execve allows).
pid_t spawnDetachedWithEnv(const fs::path& program, std::vector<std::string> env, bool hung = false)
{
    std::vector<std::string> args = {program.string(), "600"};
    testsupport::CStringArray argv(std::move(args)), envp(std::move(env));
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    short flags = POSIX_SPAWN_SETSID;
    if (hung) {
        sigset_t blocked;
        sigemptyset(&blocked);
        sigaddset(&blocked, SIGINT);
        sigaddset(&blocked, SIGTERM);
        posix_spawnattr_setsigmask(&attr, &blocked);
        flags |= POSIX_SPAWN_SETSIGMASK;
    }
    posix_spawnattr_setflags(&attr, flags);
    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, program.c_str(), nullptr, &attr, argv.data(), envp.data());
    posix_spawnattr_destroy(&attr);
    return rc == 0 ? pid : 0;
}

pid_t spawnDetached(const fs::path& program, const fs::path& runtimeDir, bool hung = false)
{
    return spawnDetachedWithEnv(program, {"XDG_RUNTIME_DIR=" + runtimeDir.string(), "PATH=/usr/bin:/bin"}, hung);
}

// The install root as demo.env names it: as made, or with blanks and reached through a link (a
// checkout below a linked folder), while the processes' programs are named by their real paths.
// The state folder as the demo hands it over: as made, or spelled with a double slash (made in a
// TMPDIR that ends in a slash) while the programs' runtime folder names it cleanly.
struct RootCase {
    const char* name;
    const char* folder;
    const char* link;
    const char* stateSeparator = "/";
    // QUORENTIX_DEMO_UPDATER_WAIT as the user set it, if set.
    const char* updaterWait = nullptr;
};

class DemoLaunchers : public ::testing::TestWithParam<RootCase> {};

TEST_P(DemoLaunchers, CtrlCEndsTheRelaunchedLauncherOfTheRunOnly)
{
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/quorentix-demo-launchers-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path folder = pattern;
    const fs::path realRoot = folder / GetParam().folder;
    fs::create_directories(realRoot / "launcher");
    if (*GetParam().link)
        fs::create_directory_symlink(realRoot.filename(), folder / GetParam().link);
    const fs::path root = folder / (*GetParam().link ? GetParam().link : GetParam().folder);
    const fs::path state = folder / "state";
    const fs::path otherState = folder / "other-state";
    fs::create_directories(state / "run");
    fs::create_directories(otherState / "run");
    // A program that runs until it is ended, in the launcher's place.
    const fs::path launcher = root / "launcher" / "launcher.exe";
    fs::copy_file("/bin/sleep", launcher);
    fs::permissions(launcher, fs::perms::owner_all);
    std::ofstream(state / "demo.env") << "QUORENTIX_INSTALL_ROOT=" << root.string() << "\n"
                                      << "XDG_RUNTIME_DIR=" << (state / "run").string() << "\n";

    Child relaunched{spawnDetached(launcher, state / "run")};
    Child otherRun{spawnDetached(launcher, otherState / "run")};
    ASSERT_GT(relaunched.pid, 0);
    ASSERT_GT(otherRun.pid, 0);
    // Both run the launcher's file before the script looks for them.
    ASSERT_TRUE(testsupport::eventually([&] {
        std::error_code ec;
        const fs::path real = fs::canonical(launcher, ec);
        return fs::read_symlink("/proc/" + std::to_string(relaunched.pid) + "/exe", ec) == real
            && fs::read_symlink("/proc/" + std::to_string(otherRun.pid) + "/exe", ec) == real;
    }, std::chrono::seconds(10), std::chrono::milliseconds(50)));

    const std::string wait = GetParam().updaterWait
        ? std::string("QUORENTIX_DEMO_UPDATER_WAIT=") + GetParam().updaterWait + " " : std::string();
    const std::string command = wait + "bash '" + (testsupport::sourceDir() / "tools/demo/stop_launchers.sh").string()
                                + "' '" + folder.string() + GetParam().stateSeparator + "state' 2>'"
                                + (folder / "stop.err").string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
    // The script's own lines start with its name; a shell error ("...: line N: ...") means a step
    // was skipped, such as the wait for the updater.
    std::ifstream errors(folder / "stop.err");
    for (std::string line; std::getline(errors, line);)
        EXPECT_EQ(line.find(": line "), std::string::npos) << line;

    EXPECT_TRUE(testsupport::eventually([&] { return relaunched.gone(); },
        std::chrono::seconds(10), std::chrono::milliseconds(50)))
        << "the run's launcher " << relaunched.pid << " still runs";
    EXPECT_FALSE(otherRun.gone()) << "a launcher of another run was ended";

    std::error_code ec;
    fs::remove_all(folder, ec);
}

// A hung updater of the run (it ignores SIGINT and SIGTERM) is waited for, then ended with the
// launcher it started and a product started from the launcher; another run's updater stays.
TEST(DemoRunPrograms, CtrlCEndsAHungUpdaterAndEveryOtherProgramOfTheRun)
{
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/quorentix-demo-updater-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path folder = pattern;
    const fs::path root = folder / "root";
    const fs::path state = folder / "state";
    const fs::path otherState = folder / "other-state";
    for (const fs::path& f : {root / "launcher", root / "QUORENTIX HUMAN KT", state / "run", otherState / "run"})
        fs::create_directories(f);
    const fs::path updater = root / "updater.exe";
    const fs::path launcher = root / "launcher" / "launcher.exe";
    const fs::path product = root / "QUORENTIX HUMAN KT" / "vozurevozev.exe";
    for (const fs::path& program : {updater, launcher, product}) {
        fs::copy_file("/bin/sleep", program);
        fs::permissions(program, fs::perms::owner_all);
    }
    std::ofstream(state / "demo.env") << "QUORENTIX_INSTALL_ROOT=" << root.string() << "\n"
                                      << "XDG_RUNTIME_DIR=" << (state / "run").string() << "\n";

    Child hungUpdater{spawnDetached(updater, state / "run", true)};
    Child relaunched{spawnDetached(launcher, state / "run")};
    Child productRun{spawnDetached(product, state / "run")};
    Child otherUpdater{spawnDetached(updater, otherState / "run")};
    for (const Child* c : {&hungUpdater, &relaunched, &productRun, &otherUpdater})
        ASSERT_GT(c->pid, 0);
    ASSERT_TRUE(testsupport::eventually([&] {
        std::error_code ec;
        const auto runs = [&](pid_t pid, const fs::path& program) {
            return fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec) == fs::canonical(program, ec);
        };
        return runs(hungUpdater.pid, updater) && runs(relaunched.pid, launcher) && runs(productRun.pid, product)
            && runs(otherUpdater.pid, updater);
    }, std::chrono::seconds(10), std::chrono::milliseconds(50)));

    const std::string command = "QUORENTIX_DEMO_UPDATER_WAIT=1 bash '"
                                + (testsupport::sourceDir() / "tools/demo/stop_launchers.sh").string() + "' '"
                                + state.string() + "' 2>/dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0);

    EXPECT_TRUE(testsupport::eventually([&] { return hungUpdater.gone(); },
        std::chrono::seconds(10), std::chrono::milliseconds(50)))
        << "the run's hung updater " << hungUpdater.pid << " still runs";
    EXPECT_TRUE(testsupport::eventually([&] { return relaunched.gone(); },
        std::chrono::seconds(10), std::chrono::milliseconds(50)))
        << "the run's launcher " << relaunched.pid << " still runs";
    EXPECT_TRUE(testsupport::eventually([&] { return productRun.gone(); },
        std::chrono::seconds(10), std::chrono::milliseconds(50)))
        << "the run's product " << productRun.pid << " still runs";
    EXPECT_FALSE(otherUpdater.gone()) << "an updater of another run was ended";

    std::error_code ec;
    fs::remove_all(folder, ec);
}

// Programs of the install root that only look like the run's by their environment keep running:
// the run's runtime folder in another variable's value (after a line break) or named after the
// process's own. The run's launcher beside them is ended.
TEST(DemoRunStrangers, ProgramsWhoseEnvironmentImitatesTheRunsKeepRunning)
{
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/quorentix-demo-env-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path folder = pattern;
    const fs::path root = folder / "root";
    const fs::path state = folder / "state";
    for (const fs::path& f : {root / "launcher", root / "product", state / "run", folder / "user-run"})
        fs::create_directories(f);
    const fs::path launcher = root / "launcher" / "launcher.exe";
    const fs::path product = root / "product" / "product.exe";
    for (const fs::path& program : {launcher, product}) {
        fs::copy_file("/bin/sleep", program);
        fs::permissions(program, fs::perms::owner_all);
    }
    std::ofstream(state / "demo.env") << "QUORENTIX_INSTALL_ROOT=" << root.string() << "\n";
    const std::string runs = "XDG_RUNTIME_DIR=" + (state / "run").string();
    const std::string users = "XDG_RUNTIME_DIR=" + (folder / "user-run").string();

    struct Stranger {
        const char* name;
        std::vector<std::string> env;
    };
    const std::vector<Stranger> strangers = {
        {"run's folder after a line break in a value", {users, "NOTE=x\n" + runs}},
        {"run's folder named after the process's own", {users, runs}},
    };
    Child runLauncher{spawnDetached(launcher, state / "run")};
    std::vector<Child> others(strangers.size());
    for (std::size_t i = 0; i < strangers.size(); ++i)
        others[i].pid = spawnDetachedWithEnv(product, strangers[i].env);
    ASSERT_GT(runLauncher.pid, 0);
    for (const Child& c : others)
        ASSERT_GT(c.pid, 0);
    ASSERT_TRUE(testsupport::eventually([&] {
        std::error_code ec;
        const auto runsProgram = [&](pid_t pid, const fs::path& program) {
            return fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec) == fs::canonical(program, ec);
        };
        bool all = runsProgram(runLauncher.pid, launcher);
        for (const Child& c : others)
            all = all && runsProgram(c.pid, product);
        return all;
    }, std::chrono::seconds(10), std::chrono::milliseconds(50)));

    const std::string command = "bash '" + (testsupport::sourceDir() / "tools/demo/stop_launchers.sh").string()
                                + "' '" + state.string() + "' 2>/dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0);

    EXPECT_TRUE(testsupport::eventually([&] { return runLauncher.gone(); },
        std::chrono::seconds(10), std::chrono::milliseconds(50)))
        << "the run's launcher " << runLauncher.pid << " still runs";
    for (std::size_t i = 0; i < strangers.size(); ++i)
        EXPECT_FALSE(others[i].gone()) << "ended a program outside the run: " << strangers[i].name;

    std::error_code ec;
    fs::remove_all(folder, ec);
}

// A product of the run ends at once, and its pid is given to a program of the user while the
// launcher (which ignores SIGINT) holds the script in its 5 s wait: the SIGKILL that follows goes
// to the launcher alone. Pids are handed out on purpose in a pid namespace of the test's own.
TEST(DemoRunStrangers, AProgramGivenTheFreedPidOfARunProgramKeepsRunning)
{
    if (std::system("unshare -Urpf --mount-proc true >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no user and pid namespaces here";
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/quorentix-demo-pid-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path folder = pattern;
    // Exit 0: the user's program still runs; 1: it was killed; 3: its pid could not be arranged.
    // The namespace's first process (this shell) ends last: every process of it ends with it.
    const std::string scenario = R"SH(
set -u
script="$1" t="$(cd "$2" && pwd -P)"
R="$t/root" S="$t/state"
mkdir -p "$R/launcher" "$R/product" "$S/run"
cp /bin/sleep "$R/launcher/launcher.exe"; cp /bin/sleep "$R/product/product.exe"
printf 'QUORENTIX_INSTALL_ROOT=%s\n' "$R" >"$S/demo.env"
(trap '' INT; XDG_RUNTIME_DIR="$S/run" exec "$R/launcher/launcher.exe" 600) &
L=$!
XDG_RUNTIME_DIR="$S/run" "$R/product/product.exe" 600 &
P=$!
until [ "$(readlink /proc/$L/exe)" = "$R/launcher/launcher.exe" ] \
  && [ "$(readlink /proc/$P/exe)" = "$R/product/product.exe" ]; do sleep 0.05; done
bash "$script" "$S" 2>/dev/null &
K=$!
wait "$P"
U=
for ((i = 0; i < 50; i++)); do
  [ -e "/proc/$P" ] && { sleep 0.01; continue; }
  echo $((P - 1)) >/proc/sys/kernel/ns_last_pid
  /bin/sleep 600 &
  U=$!
  [ "$U" = "$P" ] && break
  kill "$U"; wait "$U"; U=
done
[ -n "$U" ] || exit 3
wait "$K"
sleep 0.2
kill -0 "$U" 2>/dev/null || exit 1
exit 0
)SH";
    std::ofstream(folder / "scenario.sh") << scenario;
    const std::string command = "unshare -Urpf --mount-proc bash '" + (folder / "scenario.sh").string() + "' '"
                                + (testsupport::sourceDir() / "tools/demo/stop_launchers.sh").string() + "' '"
                                + folder.string() + "'";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_NE(WEXITSTATUS(status), 3) << "the freed pid was not handed to the user's program";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the user's program that took a freed pid of the run was killed";

    std::error_code ec;
    fs::remove_all(folder, ec);
}

INSTANTIATE_TEST_SUITE_P(Roots, DemoLaunchers,
                         ::testing::Values(RootCase{"AsMade", "root", ""},
                                           RootCase{"LinkedWithBlanks", "real root", "demo root"},
                                           RootCase{"StateWithDoubleSlash", "root", "", "//"},
                                           // Read as a number in base 10, not as a bad octal one.
                                           RootCase{"UpdaterWaitWithALeadingZero", "root", "", "/", "08"}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
