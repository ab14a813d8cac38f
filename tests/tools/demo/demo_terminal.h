#pragma once
// The demo as a user runs it: tools/run-demo.sh typed into an interactive shell on a pty of its
// own, with its own install root, TMPDIR and home in a temporary folder, and what the tests of its
// endings look at: the run's state folder, the programs of the install root and the run's servers.
// The build and the machine set-up are done already (the tests run in the built tree): the
// script's cmake and the package query of tools/setup.sh are stand-ins that report success.
#include "tests/support/test_paths.h"

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace demoterminal {

// A process known by its pid and its start time: a pid given to another process later is not it.
struct Process {
    pid_t pid = 0;
    std::string start;

    static std::string startOf(pid_t pid); // empty for a zombie or no process
    static Process of(pid_t pid) { return {pid, pid > 1 ? startOf(pid) : std::string()}; }
    bool running() const { return pid > 1 && !start.empty() && startOf(pid) == start; }
};

// The process whose pid the file holds.
Process processIn(const std::filesystem::path& pidFile);
// The processes running a program inside the folder.
std::vector<pid_t> programsInside(const std::filesystem::path& folder);
pid_t parentOf(pid_t pid);
// The run's state folders in the demo's TMPDIR.
std::vector<std::filesystem::path> stateFolders(const std::filesystem::path& tmp);

// An interactive shell on a pty of its own, its output drained (and kept for a failure's
// message) so that nothing it runs blocks on a full terminal.
class Terminal {
public:
    explicit Terminal(std::vector<std::string> env);
    ~Terminal();
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    bool started() const { return shell_ > 0; }
    void type(const std::string& text);
    // The terminal window is closed: its side of the pty goes away.
    void close() { closing_ = true; }
    std::string output(); // the last 6000 characters
    // How much it has shown so far, and what it showed after that.
    std::size_t shown();
    std::string shownSince(std::size_t mark);

private:
    void drain();

    int master_ = -1;
    pid_t shell_ = -1;
    std::atomic<bool> closing_{false};
    std::mutex mutex_;
    std::string output_;
    std::thread reader_;
};

// One demo run's folders: demo-root, tmp (the demo's TMPDIR), home (the shell's HOME, which the
// demo must leave alone) and bin (the stand-ins), all in a temporary folder.
class DemoFolders {
public:
    DemoFolders();
    const std::filesystem::path& folder() const { return temp_.path(); }
    std::filesystem::path root() const { return folder() / "demo-root"; }
    std::filesystem::path tmp() const { return folder() / "tmp"; }
    std::filesystem::path home() const { return folder() / "home"; }

    // The shell's environment: this program's, with the demo's folders, a dumb terminal, the
    // built tree, and the given entries ("NAME=value") over it.
    std::vector<std::string> environment(const std::vector<std::string>& overrides) const;

    // Waits until the demo is up (its state folder written, its launcher running): false when it
    // is not within the time. Then state() and launcher() name them.
    bool waitUntilUp();
    const std::filesystem::path& state() const { return state_; }
    pid_t launcher() const { return launcher_; }

    // Whether nothing of the run is left: no program of the install root, no state folder.
    bool nothingLeft() const;
    // Ends what a failed run left (programs of the install root, servers of a state folder).
    void endLeftovers() const;

private:
    testsupport::TempDir temp_;
    std::filesystem::path state_;
    pid_t launcher_ = 0;
};

// The command that starts the demo in the shell.
std::string runDemoCommand();

} // namespace demoterminal
