/*
 * Finds, starts, signals and waits for Linux processes through /proc, pidfds and posix_spawn.
 * Signalling and waiting by identity both open a pidfd first and compare the start time
 * afterwards, so a pid that was reused in between is noticed; where the kernel has no pidfds, they
 * fall back to checking /proc and using the plain pid. The two ways of starting a program share
 * the helpers for signals, arguments and working folder. They differ in who reaps the child: a
 * background thread for a detached one, the calling thread for one that is waited for.
 */
#include "platform/process.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace platform {

namespace {

// The kernel adds this to the link text of /proc/<pid>/exe; the leading blank belongs to it.
constexpr std::string_view kDeletedMark = " (deleted)";

// Two fields of /proc/<pid>/stat: the state (field 3) and the start time (field 22).
struct ProcStat {
    char state = '?';
    unsigned long long startTime = 0;
};

// Read with read(2): the process can exit between open and read, and the read then fails with
// ESRCH, which a C++ stream turns into an exception.
std::optional<std::string> readProcFile(const std::string& path)
{
    // Close-on-exec keeps the descriptor out of a child that another thread may start meanwhile.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::string text;
    char buf[4096];
    // A single read may return only part of the text, so it goes on until read gives 0.
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            text.append(buf, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        ::close(fd);
        // A failed read drops what was gathered so far: callers get the whole text or nothing.
        if (n < 0)
            return std::nullopt;
        return text;
    }
}

std::optional<ProcStat> readStat(pid_t pid)
{
    const auto read = readProcFile("/proc/" + std::to_string(pid) + "/stat");
    if (!read)
        return std::nullopt;
    const std::string& text = *read;
    // The command name (field 2) is in parentheses and may itself hold blanks and ')'.
    const auto close = text.rfind(')');
    if (close == std::string::npos)
        return std::nullopt;
    // What follows the last ')' starts with field 3, as in " S 1 ...", so field numbers can be
    // counted from there.
    std::istringstream rest(text.substr(close + 1));
    ProcStat stat;
    rest >> stat.state;
    std::string skip;
    // Skips fields 4 to 21, 18 words in all, which leaves the stream in front of field 22.
    for (int field = 4; field < 22 && rest; ++field)
        rest >> skip;
    // A text that is cut short gives nothing, not a start time of 0 that could be taken for a real
    // one.
    if (!(rest >> stat.startTime))
        return std::nullopt;
    return stat;
}

// The exit code a shell would report: the program's own, or 128 + the signal that ended it.
int exitCodeOf(int status)
{
    // For example, exit(3) gives 3 and an end by SIGKILL (9) gives 128 + 9 = 137.
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : 1;
}

// A zombie keeps its /proc entry and its start time until it is reaped. Without this test it would
// still match its identity, and a wait for a child that nobody reaps would run to its time-out.
bool isGoneState(char state) { return state == 'Z' || state == 'X' || state == 'x'; }

// The process still is the one we mean: same start time and not yet exited.
bool matches(const ProcessIdentity& process)
{
    auto stat = readStat(process.pid);
    return stat && !isGoneState(stat->state) && stat->startTime == process.startTime;
}

// Gives -1 with errno set on failure. Callers read errno right away: ENOSYS sends them to the
// fallback by pid, so a build without the call number reports the same value.
int openPidfd(pid_t pid)
{
#ifdef SYS_pidfd_open
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    errno = ENOSYS;
    return -1;
#endif
}

// Waits until the pidfd reports the exit; false on time-out.
bool pollPidfd(int fd, std::chrono::milliseconds timeout)
{
    // The end is fixed once, so that retries after EINTR do not lengthen the wait.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        // poll takes an int and waits forever on a negative value. A deadline already passed must
        // therefore become 0, and a very long wait is cut to INT32_MAX.
        const int r = ::poll(&p, 1, static_cast<int>(std::max<long long>(0, std::min<long long>(left.count(), INT32_MAX))));
        if (r > 0)
            return true;
        if (r == 0)
            return false;
        // Any other poll error is reported like a time-out; waitForExit then checks the identity
        // once more.
        if (errno != EINTR)
            return false;
    }
}

// Ties the two spawn objects to a scope, so that early returns release them too.
struct SpawnSetup {
    posix_spawnattr_t attr;
    posix_spawn_file_actions_t actions;
    SpawnSetup()
    {
        posix_spawnattr_init(&attr);
        posix_spawn_file_actions_init(&actions);
    }
    ~SpawnSetup()
    {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
    }
};

// Children start with an empty signal mask and default dispositions: the updater ignores SIGPIPE,
// and an ignored signal would otherwise be inherited across exec.
void resetSignals(SpawnSetup& s, short& flags)
{
    // Sets the values and adds their bits to `flags`. They take effect only when the caller passes
    // `flags` to posix_spawnattr_setflags afterwards, so this must come before that call.
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&s.attr, &none);
    sigset_t all;
    sigfillset(&all);
    // The dispositions of SIGKILL and SIGSTOP cannot be changed, so they are left out of the set.
    sigdelset(&all, SIGKILL);
    sigdelset(&all, SIGSTOP);
    posix_spawnattr_setsigdefault(&s.attr, &all);
    flags |= POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
}

// The result points into `arg0` and `arguments` and copies neither. Both must stay alive and
// unchanged until posix_spawn has returned, which is why the caller supplies the string for
// `arg0`.
std::vector<char*> makeArgv(const std::filesystem::path& executable, const std::vector<std::string>& arguments,
                            std::string& arg0)
{
    arg0 = executable.string();
    std::vector<char*> argv;
    // Two more than the arguments: the program's path in front and the closing null pointer.
    argv.reserve(arguments.size() + 2);
    argv.push_back(arg0.data());
    for (const auto& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    return argv;
}

// With nothing given, /opt/app/run starts in /opt/app, and a bare name without a folder starts in
// ".".
std::filesystem::path workingFolderFor(const std::filesystem::path& executable, const std::filesystem::path& given)
{
    if (!given.empty())
        return given;
    const auto parent = executable.parent_path();
    return parent.empty() ? std::filesystem::path(".") : parent;
}

// `err` is passed in because posix_spawn returns its error number and does not report it through
// errno.
void setError(std::string* error, const std::string& what, int err)
{
    if (error)
        *error = what + ": " + std::strerror(err);
}

} // namespace

std::filesystem::path currentExecutablePath()
{
    // Goes through the pid, so that the removal of the deleted mark applies to the caller's own
    // path as well.
    return executablePathOf(::getpid());
}

std::filesystem::path executablePathOf(pid_t pid)
{
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    // readlink neither ends the text with a null nor tells that it was cut. A completely filled
    // buffer may hold a cut path, so it is doubled (256, 512, ...) until some room is left over.
    std::string buffer(256, '\0');
    for (;;) {
        const ssize_t n = ::readlink(link.c_str(), buffer.data(), buffer.size());
        if (n < 0)
            return {};
        if (static_cast<std::size_t>(n) < buffer.size()) {
            buffer.resize(static_cast<std::size_t>(n));
            break;
        }
        buffer.resize(buffer.size() * 2);
    }
    // The mark is removed only when something stands in front of it, so the result does not become
    // empty here.
    if (buffer.size() > kDeletedMark.size()
        && buffer.compare(buffer.size() - kDeletedMark.size(), kDeletedMark.size(), kDeletedMark) == 0)
        buffer.resize(buffer.size() - kDeletedMark.size());
    return buffer;
}

std::optional<unsigned long long> processStartTime(pid_t pid)
{
    auto stat = readStat(pid);
    // A zombie counts as gone, the same rule as in matches().
    if (!stat || isGoneState(stat->state))
        return std::nullopt;
    return stat->startTime;
}

std::filesystem::path canonicalForCompare(const std::filesystem::path& path)
{
    if (path.empty())
        return {};
    std::error_code ec;
    // The weak form resolves the part that exists and keeps the rest, so the path of a program
    // whose file was deleted can still be compared.
    auto result = std::filesystem::weakly_canonical(path, ec);
    if (ec)
        return {};
    return result;
}

std::vector<ProcessIdentity> findProcessesByExecutable(const std::filesystem::path& executable)
{
    std::vector<ProcessIdentity> found;
    const auto wanted = canonicalForCompare(executable);
    // An empty result also stands for a failed lookup. Going on with it would match each process
    // whose own path cannot be resolved.
    if (wanted.empty())
        return found;
    const pid_t self = ::getpid();
    std::error_code ec;
    // The error code overloads keep the scan from throwing; an error ends it with what was found
    // so far.
    for (std::filesystem::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // Process folders have purely numeric names; others, such as "self" or "sys", are passed
        // over. The test also makes sure that stoll below gets digits only.
        if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        const pid_t pid = static_cast<pid_t>(std::stoll(name));
        if (pid == self)
            continue;
        const auto exe = executablePathOf(pid);
        if (exe.empty() || canonicalForCompare(exe) != wanted)
            continue;
        // A process that exited after its path was read has no start time any more and is left
        // out.
        if (auto start = processStartTime(pid))
            found.push_back({pid, *start});
    }
    // The order of a directory scan is not specified. Sorting makes findProcessByExecutable return
    // the lowest pid.
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.pid < b.pid; });
    return found;
}

std::optional<ProcessIdentity> findProcessByExecutable(const std::filesystem::path& executable)
{
    auto all = findProcessesByExecutable(executable);
    if (all.empty())
        return std::nullopt;
    return all.front();
}

bool isRunning(const ProcessIdentity& process)
{
    // A default ProcessIdentity has pid 0 and so counts as not running.
    return process.pid > 0 && matches(process);
}

bool sendSignal(const ProcessIdentity& process, int signal)
{
    // To kill(2), 0 and negative numbers mean process groups or everything reachable, so such a
    // pid must not get that far.
    if (process.pid <= 1 || process.pid == ::getpid())
        return false;
    const int fd = openPidfd(process.pid);
    if (fd >= 0) {
        // The pidfd pins this process: once it is open and the identity still matches, the pid
        // cannot be handed to another program before the signal arrives.
        bool ok = matches(process);
#ifdef SYS_pidfd_send_signal
        if (ok)
            ok = ::syscall(SYS_pidfd_send_signal, fd, signal, nullptr, 0) == 0;
#else
        if (ok)
            ok = ::kill(process.pid, signal) == 0;
#endif
        ::close(fd);
        return ok;
    }
    // The fallback is for kernels without pidfds only. With another error, such as ESRCH for a pid
    // that is gone, nothing is sent.
    if (errno != ENOSYS)
        return false;
    return matches(process) && ::kill(process.pid, signal) == 0;
}

bool requestClose(const ProcessIdentity& process) { return sendSignal(process, SIGTERM); }
bool forceTerminate(const ProcessIdentity& process) { return sendSignal(process, SIGKILL); }

bool waitForExit(const ProcessIdentity& process, std::chrono::milliseconds timeout)
{
    if (process.pid <= 0)
        return true;
    const int fd = openPidfd(process.pid);
    if (fd >= 0) {
        // The pid may have passed to another program before the pidfd was opened. Waiting on that
        // one would be wrong, and ours is gone already.
        if (!matches(process)) {
            ::close(fd);
            return true;
        }
        const bool exited = pollPidfd(fd, timeout);
        ::close(fd);
        // After a time-out or a poll error the identity decides, so an exit right at the deadline
        // still counts.
        return exited || !matches(process);
    }
    if (errno == ESRCH)
        return true;
    // Without a usable pidfd, /proc is looked at every 20 ms. A time-out of 0 still makes one
    // check before giving up.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (matches(process)) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

std::optional<pid_t> spawnDetached(const std::filesystem::path& executable, const std::vector<std::string>& arguments,
                                   const std::filesystem::path& workingDirectory, std::string* error,
                                   const std::vector<std::string>* environment)
{
    SpawnSetup s;
    // A new session takes the child away from the caller's terminal and process group.
    short flags = POSIX_SPAWN_SETSID;
    resetSignals(s, flags);
    posix_spawnattr_setflags(&s.attr, flags);
    // The child carries out these actions in order before the program is loaded; the caller's own
    // streams are not touched.
    posix_spawn_file_actions_addopen(&s.actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&s.actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&s.actions, 2, "/dev/null", O_WRONLY, 0);
    const std::string cwd = workingFolderFor(executable, workingDirectory).string();
    posix_spawn_file_actions_addchdir_np(&s.actions, cwd.c_str());
    std::string arg0;
    auto argv = makeArgv(executable, arguments, arg0);
    std::vector<char*> envp;
    // An `environment` that is given but empty starts the child with no variables at all; only a
    // null pointer passes on the caller's.
    if (environment) {
        envp.reserve(environment->size() + 1);
        for (const auto& entry : *environment)
            envp.push_back(const_cast<char*>(entry.c_str()));
        envp.push_back(nullptr);
    }
    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, arg0.c_str(), &s.actions, &s.attr, argv.data(),
                                 environment ? envp.data() : environ);
    if (rc != 0) {
        setError(error, "cannot start " + arg0, rc);
        return std::nullopt;
    }
    // Nobody waits for a detached child; reap it when it ends so that no zombie stays behind.
    std::thread([pid] {
        // Once this thread has reaped the child, its pid can be reused. A caller that wants to
        // follow the child needs the start time as well.
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return pid;
}

std::vector<std::string> environmentWithout(const std::vector<std::string>& names)
{
    std::vector<std::string> result;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string_view text(*entry);
        // "LANG=C" gives "LANG". An entry without '=' is taken whole as its name, since substr
        // accepts npos as a length.
        const std::string_view name = text.substr(0, text.find('='));
        // Whole names are compared, so "LANG" does not remove "LANGUAGE".
        if (std::find(names.begin(), names.end(), name) == names.end())
            result.emplace_back(text);
    }
    return result;
}

RunResult runAndWait(const std::filesystem::path& executable, const std::vector<std::string>& arguments,
                     std::chrono::milliseconds timeout, const std::filesystem::path& workingDirectory,
                     std::string* error)
{
    RunResult result;
    SpawnSetup s;
    short flags = POSIX_SPAWN_SETPGROUP;
    // Group 0 means a new group numbered like the child's own pid; the kill(-pid) at the time-out
    // depends on it.
    posix_spawnattr_setpgroup(&s.attr, 0);
    resetSignals(s, flags);
    posix_spawnattr_setflags(&s.attr, flags);
    posix_spawn_file_actions_addopen(&s.actions, 0, "/dev/null", O_RDONLY, 0);
    const std::string cwd = workingFolderFor(executable, workingDirectory).string();
    posix_spawn_file_actions_addchdir_np(&s.actions, cwd.c_str());
    std::string arg0;
    auto argv = makeArgv(executable, arguments, arg0);
    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, arg0.c_str(), &s.actions, &s.attr, argv.data(), environ);
    if (rc != 0) {
        setError(error, "cannot start " + arg0, rc);
        return result;
    }
    result.started = true;

    bool exited = false;
    // No identity check is needed here: the child is not reaped yet, so its pid cannot be reused.
    const int fd = openPidfd(pid);
    if (fd >= 0) {
        // The pidfd only tells that the child has ended. It stays a zombie until the waitpid at
        // the end fetches its status.
        exited = pollPidfd(fd, timeout);
        ::close(fd);
    } else {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            int status = 0;
            // Gives 0 while the child still runs. Once it gives the pid the status is used up, and
            // a second waitpid would fail, hence the direct return.
            const pid_t r = ::waitpid(pid, &status, WNOHANG);
            if (r == pid) {
                // Already reaped here: take the status now.
                result.exitCode = exitCodeOf(status);
                return result;
            }
            if (std::chrono::steady_clock::now() >= deadline)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    if (!exited) {
        // The child leads its own process group: end the helpers it started along with it.
        ::kill(-pid, SIGKILL);
        result.timedOut = true;
    }
    int status = 0;
    pid_t r;
    // Reaps the child in both cases; after the SIGKILL it also waits until the child has really
    // ended.
    while ((r = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    // A timed-out run reports 1, not the 137 that the SIGKILL would give.
    if (result.timedOut)
        result.exitCode = 1;
    else if (r == pid)
        result.exitCode = exitCodeOf(status);
    return result;
}

} // namespace platform
