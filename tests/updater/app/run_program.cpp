/*
 * Starts a program with posix_spawn and sends its standard output into a temporary file, which is
 * read back once the program has ended. Using a file instead of a pipe means a large output cannot
 * block the child, and a process it leaves running cannot delay the read. The second function puts
 * an executable copy of the staged updater where a test wants it, ready to be passed to the first.
 */
#include "tests/updater/app/run_program.h"

#include "platform/process.h"
#include "tests/support/test_paths.h"

#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

ProgramRun runProgram(const std::filesystem::path& exe, const std::vector<std::string>& arguments,
                      const std::filesystem::path& workingDirectory)
{
    char outName[] = "/tmp/quorentix-run-XXXXXX";
    const int outFd = ::mkstemp(outName);
    if (outFd < 0)
        throw std::runtime_error("mkstemp");
    // envp holds pointers into the strings of env, so env must stay alive and unchanged until the
    // spawn has returned.
    std::vector<std::string> env = platform::environmentWithout({"DISPLAY"});
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string arg0 = exe.string();
    std::vector<char*> argv{arg0.data()};
    for (const auto& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outFd, 1);
    // The child changes folder before the exec, so a relative exe is looked up from
    // workingDirectory, not from the caller's folder.
    posix_spawn_file_actions_addchdir_np(&actions, workingDirectory.c_str());
    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, arg0.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(outFd);
    ProgramRun run;
    // When the spawn itself fails there is no child to wait for: exitCode keeps its -1 and out is
    // empty.
    if (rc == 0) {
        int status = 0;
        // Waits again when a signal interrupts the call.
        while (::waitpid(pid, &status, 0) < 0) {
        }
        run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    std::ifstream in(outName, std::ios::binary);
    run.out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    ::unlink(outName);
    return run;
}

void installUpdaterCopy(const std::filesystem::path& target)
{
    namespace fs = std::filesystem;
    fs::create_directories(target.parent_path());
    fs::copy_file(stageDir() / "updater.exe", target, fs::copy_options::overwrite_existing);
    fs::permissions(target, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec
                                | fs::perms::others_read | fs::perms::others_exec);
}

} // namespace testsupport
