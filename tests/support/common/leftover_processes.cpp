// Every process a test program starts, itself or through others (the fixture server, MariaDB, an
// X server, the programs under test and what they start in turn), ends with the test program,
// however it ends: killed by ctest at its time limit, ended by its hang guard, crashed. Before the
// tests run, the program names itself in an environment variable that whatever it starts
// inherits, and forks a watcher that waits for it to end and then stops each process that still
// carries the name: SIGTERM, and SIGKILL after a grace period. A process that was not started
// with the name (its environment cleared, or a watcher of its own that must outlive the test
// program, see tools/demo/start_demo.sh) is left alone.
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char* kVariable = "QUORENTIX_TEST_PROGRAM";

// Field 22 of /proc/PID/stat: with the pid it names one process for the whole uptime. The name in
// field 2 may hold spaces and parentheses, so the fields are counted after its last ")".
std::string startTimeOf(pid_t pid)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    char buffer[1024];
    const ssize_t n = ::read(fd, buffer, sizeof buffer - 1);
    ::close(fd);
    if (n <= 0)
        return {};
    buffer[n] = '\0';
    const char* at = std::strrchr(buffer, ')');
    if (!at)
        return {};
    ++at; // " S ppid ..." : the state is field 3, the start time field 22
    for (int field = 2; field < 21 && at; ++field)
        at = std::strchr(at + 1, ' ');
    if (!at)
        return {};
    return std::string(at + 1, std::strcspn(at + 1, " "));
}

// Whether the environment the process PID was started with holds ENTRY ("NAME=value").
bool startedWith(pid_t pid, const std::string& entry)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/environ", static_cast<int>(pid));
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    std::string text;
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find('\0', at);
        const std::size_t length = (end == std::string::npos ? text.size() : end) - at;
        if (length == entry.size() && text.compare(at, length, entry) == 0)
            return true;
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    return false;
}

// The processes, other than this one, started with ENTRY in their environment; each as a pidfd
// (which keeps naming that process even if it ends and its pid is given out again), or -1 with the
// pid where the kernel has no pidfds.
struct Carrier {
    pid_t pid;
    int pidfd;
};

std::vector<Carrier> carriersOf(const std::string& entry)
{
    std::vector<Carrier> found;
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return found;
    const pid_t self = ::getpid();
    while (const dirent* e = ::readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(e->d_name, &end, 10);
        if (pid <= 1 || *end != '\0' || pid == self)
            continue;
        const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
        // Checked after the pidfd is open: the process the pidfd names is the one that carries it.
        if (startedWith(static_cast<pid_t>(pid), entry))
            found.push_back({static_cast<pid_t>(pid), pidfd});
        else if (pidfd >= 0)
            ::close(pidfd);
    }
    ::closedir(proc);
    return found;
}

void signalAll(const std::vector<Carrier>& carriers, int signal)
{
    for (const Carrier& c : carriers) {
        if (c.pidfd >= 0)
            ::syscall(SYS_pidfd_send_signal, c.pidfd, signal, nullptr, 0);
        else
            ::kill(c.pid, signal);
    }
}

void closeAll(std::vector<Carrier>& carriers)
{
    for (const Carrier& c : carriers) {
        if (c.pidfd >= 0)
            ::close(c.pidfd);
    }
    carriers.clear();
}

[[noreturn]] void watch(int endOfProgram, const std::string& entry)
{
    // The watcher outlives the test program by a moment: a terminal's Ctrl-C or ctest's
    // signals to the program must not end it first.
    std::signal(SIGINT, SIG_IGN);
    std::signal(SIGTERM, SIG_IGN);
    std::signal(SIGHUP, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
    ::prctl(PR_SET_NAME, "test-leftovers", 0, 0, 0);
    // Only standard error stays open (for the one line below): no other descriptor of the test
    // program, a pipe that ctest reads to its end among them, is held by the watcher.
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null >= 0) {
        ::dup2(null, 0);
        ::dup2(null, 1);
    }
    ::dup2(endOfProgram, 3);
    ::syscall(SYS_close_range, 4U, ~0U, 0U);
    char c = 0;
    while (::read(3, &c, 1) < 0 && errno == EINTR) {
    }
    std::vector<Carrier> left = carriersOf(entry);
    if (left.empty())
        std::_Exit(0);
    std::string pids;
    for (const Carrier& p : left)
        pids += " " + std::to_string(p.pid);
    std::fprintf(stderr, "The test program ended with processes of its own still running; stopping them:%s\n",
                 pids.c_str());
    std::fflush(stderr);
    signalAll(left, SIGTERM);
    closeAll(left);
    // A server shutting down cleanly takes a moment, a loaded machine makes it longer.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!(left = carriersOf(entry)).empty() && std::chrono::steady_clock::now() < deadline) {
        closeAll(left);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    signalAll(left, SIGKILL);
    closeAll(left);
    std::_Exit(0);
}

struct WatchThisProgram {
    WatchThisProgram()
    {
        const std::string name = std::to_string(::getpid()) + "." + startTimeOf(::getpid());
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return;
        // Forked before main: no other thread of the program runs yet.
        const pid_t watcher = ::fork();
        if (watcher == 0) {
            ::close(fds[1]);
            watch(fds[0], std::string(kVariable) + "=" + name);
        }
        ::close(fds[0]);
        if (watcher < 0) {
            ::close(fds[1]);
            return;
        }
        // The write end stays open in this program until it ends (closed on exec in its children).
        ::setenv(kVariable, name.c_str(), 1);
    }
};

} // namespace

// Referenced by the link options of test_support_common, so that every test program has it.
extern "C" {
extern const int quorentix_test_program_watched;
const int quorentix_test_program_watched = [] {
    static WatchThisProgram watch;
    return 1;
}();
}
