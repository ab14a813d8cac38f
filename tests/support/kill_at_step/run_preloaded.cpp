/*
 * Forks a child that loads the library through its environment, then waits for it and gathers the
 * outcome. Settings go in as variables, and the change count comes back through a temporary file.
 * That file is made before the fork, so both processes know its name.
 */
#include "tests/support/kill_at_step/run_preloaded.h"

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

bool PreloadedRun::killed() const
{
    // WTERMSIG has a meaning only once WIFSIGNALED holds, hence the order.
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

bool PreloadedRun::exitedWith(int code) const
{
    return WIFEXITED(status) && WEXITSTATUS(status) == code;
}

PreloadedRun runPreloaded(const std::vector<std::string>& argv, const std::filesystem::path& scope, long killAt,
                          const std::vector<std::pair<std::string, std::string>>& environment)
{
    char pattern[] = "/tmp/kill-at-step-count-XXXXXX";
    const int fd = ::mkstemp(pattern);
    if (fd >= 0)
        ::close(fd);
    const std::string countFile = pattern;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv("LD_PRELOAD", QUORENTIX_KILL_AT_STEP_LIB, 1);
        ::setenv("KILL_AT_STEP_SCOPE", scope.c_str(), 1);
        ::setenv("KILL_AT_STEP_N", std::to_string(killAt).c_str(), 1);
        ::setenv("KILL_AT_STEP_COUNT", countFile.c_str(), 1);
        // A sanitizer build's programs would refuse a library loaded ahead of the run-time.
        ::setenv("ASAN_OPTIONS", "verify_asan_link_order=0", 1);
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ::unsetenv("DISPLAY");
        // Set last and overwriting, so a caller's entry replaces a default above.
        for (const auto& [name, value] : environment)
            ::setenv(name.c_str(), value.c_str(), 1);
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        // execv needs the closing null; if it returns, exitedWith(127) holds.
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    PreloadedRun run;
    ::waitpid(pid, &run.status, 0);
    std::ifstream in(countFile);
    // A failed read may store 0 here, so run.steps changes only on success.
    long steps = -1;
    if (in >> steps)
        run.steps = steps;
    ::unlink(countFile.c_str());
    return run;
}

} // namespace testsupport
