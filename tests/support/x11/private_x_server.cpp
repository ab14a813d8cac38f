#include "tests/support/x11/private_x_server.h"

#include "tests/support/hang_guard.h"
#include "tests/support/x11/window_manager_probe.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace testsupport {

using namespace std::chrono_literals;

PrivateXServer::PrivateXServer(int width, int height, bool withWindowManager)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    const char* argv[] = {"/usr/bin/Xvfb", "-displayfd", "3", "-screen", "0", screen.c_str(), "-nolisten", "tcp",
                          nullptr};
    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, argv[0], &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc == 0)
        server_ = platform::ProcessIdentity{pid, platform::processStartTime(pid).value_or(0)};
    // Xvfb writes the number once it accepts connections; a loaded machine makes it slow to start.
    std::string number;
    char c = 0;
    pollfd p{fds[0], POLLIN, 0};
    while (rc == 0 && ::poll(&p, 1, scaledMs(20000)) > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    ::close(fds[0]);
    if (number.empty() || c != '\n')
        return;
    number_ = number;
    if (!withWindowManager) {
        ready_ = true;
        return;
    }
    // openbox finds its theme and rc.xml in the machine's own data and config folders, not in
    // those of the temporary machine a test program may have set up (it ends at once without a theme).
    std::vector<std::string> env = platform::environmentWithout({"DISPLAY", "XDG_DATA_DIRS", "XDG_CONFIG_DIRS"});
    env.push_back("DISPLAY=" + name());
    if (const auto wm = platform::spawnDetached("/usr/bin/openbox", {}, {}, nullptr, &env))
        windowManager_ = platform::ProcessIdentity{*wm, platform::processStartTime(*wm).value_or(0)};
    ready_ = windowManager_ && windowManagerManagesWindows(name(), 60s * timeFactor());
}

PrivateXServer::~PrivateXServer()
{
    if (windowManager_ && platform::forceTerminate(*windowManager_))
        platform::waitForExit(*windowManager_, 5s);
    // SIGTERM lets Xvfb remove its socket and lock file.
    if (server_ && platform::requestClose(*server_) && !platform::waitForExit(*server_, 5s))
        platform::forceTerminate(*server_);
    if (server_) {
        waitpid(server_->pid, nullptr, WNOHANG);
        // A server that was killed leaves its lock file and socket behind.
        const std::string lock = "/tmp/.X" + number_ + "-lock";
        std::ifstream in(lock);
        long owner = 0;
        if (!number_.empty() && in >> owner && owner == server_->pid) {
            std::error_code ec;
            std::filesystem::remove(lock, ec);
            std::filesystem::remove("/tmp/.X11-unix/X" + number_, ec);
        }
    }
}

} // namespace testsupport
