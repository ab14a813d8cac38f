// The demo's update server and news database end with the process that started them, also when
// that process is killed outright (ctest does so to a test at its time-out): nothing keeps running,
// and the run's state folder is removed.
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

bool eventually(const std::function<bool()>& condition, std::chrono::seconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return true;
}

pid_t pidIn(const fs::path& file)
{
    std::ifstream in(file);
    long pid = 0;
    return in >> pid ? static_cast<pid_t>(pid) : 0;
}

bool running(pid_t pid)
{
    return pid > 1 && ::kill(pid, 0) == 0;
}

TEST(DemoServers, StopWhenTheProcessThatStartedThemIsKilled)
{
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/quorentix-demo-owner-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path folder = pattern;
    const fs::path state = folder / "state";
    const std::string startDemo = (testsupport::sourceDir() / "tools/demo/start_demo.sh").string();

    // The owner names itself, starts the servers and then only waits, as a test would.
    std::vector<std::string> args = {
        "bash", "-c", "QUORENTIX_DEMO_OWNER_PID=$$ bash \"$0\" \"$1\" \"$2\" \"$3\" >/dev/null && exec sleep 600",
        startDemo, testsupport::binaryDir().string(), state.string(), (folder / "root").string()};
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t owner = 0;
    ASSERT_EQ(::posix_spawnp(&owner, "bash", nullptr, nullptr, argv.data(), environ), 0);

    const bool started = eventually([&] { return fs::exists(state / "demo.env"); }, std::chrono::seconds(180));
    const pid_t nginx = pidIn(state / "update-server" / "nginx.pid");
    const pid_t database = pidIn(state / "news-db" / "mysqld.pid");
    const pid_t watcher = pidIn(state / "watcher.pid");
    EXPECT_TRUE(started);
    EXPECT_TRUE(running(nginx));
    EXPECT_TRUE(running(database));
    EXPECT_TRUE(running(watcher));

    ::kill(owner, SIGKILL);
    int status = 0;
    while (::waitpid(owner, &status, 0) < 0 && errno == EINTR) {
    }
    EXPECT_TRUE(eventually([&] { return !running(nginx) && !running(database); }, std::chrono::seconds(120)))
        << "nginx " << nginx << " or the news database " << database << " still runs";
    EXPECT_TRUE(eventually([&] { return !running(watcher); }, std::chrono::seconds(30))) << "the watcher " << watcher;
    // The state folder holds the release tree, the database and the private keys of the run's CAs:
    // it goes with the run.
    EXPECT_FALSE(fs::exists(state)) << "the state folder stays";

    // Whatever the outcome, nothing of this test stays.
    std::vector<std::string> stop = {"bash", (testsupport::sourceDir() / "tools/demo/stop_demo.sh").string(),
                                     state.string()};
    std::vector<char*> stopArgv;
    for (std::string& a : stop)
        stopArgv.push_back(a.data());
    stopArgv.push_back(nullptr);
    pid_t stopper = 0;
    if (::posix_spawnp(&stopper, "bash", nullptr, nullptr, stopArgv.data(), environ) == 0)
        ::waitpid(stopper, &status, 0);
    std::error_code ec;
    fs::remove_all(folder, ec);
}

} // namespace
