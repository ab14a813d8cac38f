// The demo's update server and news database end with the process that started them, also when
// that process is killed outright (ctest does so to a test at its time-out): nothing keeps running,
// and the run's state folder is removed.
#include "tests/support/c_string_array.h"
#include "tests/support/eventually.h"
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

pid_t spawn(std::vector<std::string> args)
{
    testsupport::CStringArray argv(std::move(args));
    pid_t pid = 0;
    return ::posix_spawnp(&pid, argv.data()[0], nullptr, nullptr, argv.data(), environ) == 0 ? pid : 0;
}

int waitFor(pid_t pid)
{
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

std::string readAll(const fs::path& file)
{
    std::ifstream in(file);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// An owner that names itself, starts the servers and then only waits, as a test would.
class DemoServers : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/quorentix-demo-owner-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        state = folder / "state";
        owner = spawn({"bash", "-c",
                       "QUORENTIX_DEMO_OWNER_PID=$$ bash \"$0\" \"$1\" \"$2\" \"$3\" >/dev/null && exec sleep 600",
                       (testsupport::sourceDir() / "tools/demo/start_demo.sh").string(), testsupport::binaryDir().string(),
                       state.string(), (folder / "root").string()});
        ASSERT_GT(owner, 0);
        ASSERT_TRUE(testsupport::eventually([&] { return fs::exists(state / "demo.env"); }, std::chrono::seconds(180)));
        nginx = pidIn(state / "update-server" / "nginx.pid");
        database = pidIn(state / "news-db" / "mysqld.pid");
        watcher = pidIn(state / "watcher.pid");
        EXPECT_TRUE(running(nginx));
        EXPECT_TRUE(running(database));
        EXPECT_TRUE(running(watcher));
    }
    void TearDown() override
    {
        if (owner > 0) {
            ::kill(owner, SIGKILL);
            waitFor(owner);
        }
        // Whatever the outcome, nothing of this test stays.
        if (const pid_t stopper = spawn({"bash", (testsupport::sourceDir() / "tools/demo/stop_demo.sh").string(), state.string()}))
            waitFor(stopper);
        std::error_code ec;
        fs::remove_all(folder, ec);
    }

    void killOwner()
    {
        ::kill(owner, SIGKILL);
        waitFor(owner);
        owner = 0;
    }
    // Nothing of the run is left: servers, watcher and state folder.
    void expectNothingLeft()
    {
        EXPECT_TRUE(testsupport::eventually([&] { return !running(nginx) && !running(database); },
            std::chrono::seconds(120)))
            << "nginx " << nginx << " or the news database " << database << " still runs";
        EXPECT_TRUE(testsupport::eventually([&] { return !running(watcher); },
            std::chrono::seconds(60))) << "the watcher " << watcher;
        // The state folder holds the release tree, the database and the private keys of the run's
        // CAs: it goes with the run.
        EXPECT_FALSE(fs::exists(state)) << "the state folder stays";
    }

    fs::path folder;
    fs::path state;
    pid_t owner = 0;
    pid_t nginx = 0;
    pid_t database = 0;
    pid_t watcher = 0;
};

TEST_F(DemoServers, StopWhenTheProcessThatStartedThemIsKilled)
{
    killOwner();
    expectNothingLeft();
}

// A release published while the demo ends: the end waits for the publish, which reports that the
// demo ended (not a release no server serves) and fails; the state folder goes all the same. A
// publish started once the demo has ended fails with a message too.
TEST_F(DemoServers, APublishRacingTheEndFailsAndLeavesNoStateFolder)
{
    const std::string publish = (testsupport::sourceDir() / "tools/demo/publish_release.sh").string();
    const fs::path err = folder / "publish.err";
    // The publish is writing its release tree.
    // Started once the demo runs (its marker written just after demo.env).
    testsupport::eventually([&] { return fs::exists(state / "demo.running"); }, std::chrono::seconds(10));
    const std::string current = fs::read_symlink(state / "www").string();
    const pid_t publisher = spawn({"bash", "-c", "exec bash \"$0\" \"$1\" B 2>\"$2\"", publish, state.string(), err.string()});
    ASSERT_GT(publisher, 0);
    ASSERT_TRUE(testsupport::eventually([&] {
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(state, ec)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("www.", 0) == 0 && name != current && name != "www.link")
                return true;
        }
        return false;
    }, std::chrono::seconds(60)));
    killOwner();
    const int status = waitFor(publisher);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << readAll(err);
    EXPECT_NE(readAll(err).find("the demo of " + state.string() + " has ended"), std::string::npos) << readAll(err);
    expectNothingLeft();

    fs::create_directories(state);
    std::ofstream(state / "release-tree.args") << "tree_args=()\n";
    const pid_t late = spawn({"bash", "-c", "exec bash \"$0\" \"$1\" B 2>\"$2\"", publish, state.string(), err.string()});
    const int lateStatus = waitFor(late);
    EXPECT_TRUE(WIFEXITED(lateStatus) && WEXITSTATUS(lateStatus) == 1) << readAll(err);
    EXPECT_NE(readAll(err).find("has ended"), std::string::npos) << readAll(err);
}

} // namespace
