// A test program that ends without stopping its servers (killed by ctest at its time limit, ended
// by its hang guard) leaves none of them running: the fixture server and the news database end
// with it.
#include "platform/process.h"
#include "tests/support/c_string_array.h"
#include "tests/support/hang_guard.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <ostream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

bool eventually(const std::function<bool()>& condition, std::chrono::seconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit * testsupport::timeFactor();
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

// "fixture <pid>" and "mariadb <pid>", as the probe wrote them.
std::map<std::string, platform::ProcessIdentity> serversIn(const fs::path& file)
{
    std::map<std::string, platform::ProcessIdentity> servers;
    std::ifstream in(file);
    std::string name;
    long pid = 0;
    while (in >> name >> pid) {
        const auto start = platform::processStartTime(static_cast<pid_t>(pid));
        if (start)
            servers[name] = platform::ProcessIdentity{static_cast<pid_t>(pid), *start};
    }
    return servers;
}

struct Ending {
    const char* how;      // the probe's argument
    bool killedHere;      // killed by the test (as ctest does at the time limit), or ending by itself
    const char* servers;  // what the probe starts
};

void PrintTo(const Ending& e, std::ostream* out)
{
    *out << e.how << " with " << e.servers;
}

class LeftoverServers : public ::testing::TestWithParam<Ending> {};

TEST_P(LeftoverServers, EndWithTheTestProgram)
{
    const Ending ending = GetParam();
    testsupport::TempDir folder;
    std::vector<std::string> args = {(testsupport::binaryDir() / "tests" / "server_owner_probe").string(),
                                     folder.str(), ending.how, ending.servers};
    testsupport::CStringArray argv(std::move(args));
    pid_t probe = 0;
    ASSERT_EQ(::posix_spawn(&probe, argv.data()[0], nullptr, nullptr, argv.data(), environ), 0);

    // A first MariaDB start on a loaded machine is slow.
    const bool started = eventually([&] { return fs::exists(folder.path() / "servers"); }, std::chrono::seconds(300));
    const auto servers = serversIn(folder.path() / "servers");
    if (ending.killedHere)
        ::kill(probe, SIGKILL);
    int status = 0;
    while (::waitpid(probe, &status, 0) < 0 && errno == EINTR) {
    }
    ASSERT_TRUE(started) << "the probe did not start its servers";
    ASSERT_EQ(servers.size(), std::string(ending.servers) == "fixture" ? 1u : 2u);
    if (!ending.killedHere)
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << "status " << status;
    else
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;

    for (const auto& [name, server] : servers) {
        EXPECT_TRUE(eventually([&] { return !platform::isRunning(server); }, std::chrono::seconds(60)))
            << name << " (pid " << server.pid << ") still runs after the probe ended";
    }
    // Whatever the outcome, nothing of this test stays.
    for (const auto& [name, server] : servers) {
        if (platform::forceTerminate(server))
            platform::waitForExit(server, std::chrono::seconds(10));
    }
}

INSTANTIATE_TEST_SUITE_P(Endings, LeftoverServers,
                         // The database starts only once: how the program ends is the same for both.
                         ::testing::Values(Ending{"wait", true, "fixture,mariadb"}, Ending{"hang", false, "fixture"}),
                         [](const auto& info) { return std::string(info.param.killedHere ? "Killed" : "HangGuard"); });

} // namespace
