/*
 * Runs a Python fixture server as a child process and exchanges files with it in a work directory
 * of its own. The constructor passes the paths on the command line and returns once a port number
 * can be read from the port file. After that, setRules writes the rules file, and the request
 * methods read the log and the in-flight count. The destructor ends the child before it deletes
 * the directory.
 */
#include "tests/support/fixture_server.h"

#include "platform/atomic_file.h"
#include "platform/process.h"
#include "tests/support/c_string_array.h"
#include "tests/support/hang_guard.h"
#include "tests/support/test_paths.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace fs = std::filesystem;

namespace testserver {

namespace {

fs::path serverScript() { return testsupport::sourceDir() / "tools" / "fixture-server" / "fixture_server.py"; }

fs::path makeWorkDir()
{
    // mkdtemp replaces the six X in place, so it needs a writable string, which then holds the
    // real path.
    std::string pattern = (fs::temp_directory_path() / "quorentix-fixture-server-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    return pattern;
}

// A proxy in the environment must not see loopback requests. Set while the program is loaded,
// before main and before any thread that may read the environment starts: a change later could
// free the text a reading thread holds.
const bool g_proxiesBypassed = [] {
    ::setenv("NO_PROXY", "127.0.0.1,localhost,::1", 1);
    ::setenv("no_proxy", "127.0.0.1,localhost,::1", 1);
    return true;
}();

} // namespace

// Created on the first call and shared by later ones, since the script may take long. If it fails,
// the exception leaves the static unset and the next call tries again.
const TlsMaterial& tlsMaterial()
{
    static const TlsMaterial material = [] {
        // Lives as long as the test program; removed at exit.
        static std::unique_ptr<testsupport::TempDir> dir = std::make_unique<testsupport::TempDir>();
        const auto result = platform::runAndWait(
            "/bin/bash", {(testsupport::sourceDir() / "tools" / "fixture-server" / "make_test_ca.sh").string(),
                          dir->str()},
            std::chrono::seconds(300));
        if (!result.started || result.exitCode != 0)
            throw std::runtime_error("make_test_ca.sh failed");
        const fs::path d = dir->path();
        return TlsMaterial{d / "ca.pem", d / "server.pem", d / "server.key", d / "rogue-server.pem",
                           d / "rogue-server.key"};
    }();
    return material;
}

FixtureServer::FixtureServer(const fs::path& root, Scheme scheme, Connections connections)
    : work_(makeWorkDir()), scheme_(scheme == Scheme::Http ? "http" : "https")
{
    (void)g_proxiesBypassed; // set before main
    const fs::path portFile = work_ / "port";
    std::vector<std::string> args = {"python3",
                                     serverScript().string(),
                                     "--root",
                                     root.string(),
                                     "--port-file",
                                     portFile.string(),
                                     "--rules",
                                     (work_ / "rules.json").string(),
                                     "--log",
                                     (work_ / "requests.log").string()};
    if (connections == Connections::KeepAlive)
        args.push_back("--keep-alive");
    if (scheme != Scheme::Http) {
        // Asked for only with TLS, so tests over plain HTTP do not run the certificate script.
        const TlsMaterial& tls = tlsMaterial();
        const bool rogue = scheme == Scheme::HttpsRogueCertificate;
        args.insert(args.end(), {"--tls-cert", (rogue ? tls.rogueCert : tls.serverCert).string(), "--tls-key",
                                 (rogue ? tls.rogueKey : tls.serverKey).string()});
    }
    // Owns the argument strings and must outlive the spawn call that reads its pointers.
    testsupport::CStringArray argv(std::move(args));
    pid_t pid = 0;
    if (::posix_spawnp(&pid, "python3", nullptr, nullptr, argv.data(), environ) != 0)
        throw std::runtime_error("cannot start python3");
    pid_ = pid;

    // Python can take long to start on a busy machine: a minute, times the test time factor, unless
    // the server has already ended (then it says why on standard error).
    int status = 0;
    bool ended = false;
    // 1200 rounds of 50 ms are the minute, before the time factor.
    for (int i = 0; i < 1200 * testsupport::timeFactor() && port_ == 0 && !ended; ++i) {
        std::ifstream in(portFile);
        // The file may be missing or still empty; a failed read sets the port back to 0, and the
        // next round tries again.
        if (!(in >> port_))
            port_ = 0;
        if (port_ == 0) {
            // With WNOHANG, waitpid returns 0 while the child runs and its process id once it has
            // ended.
            ended = ::waitpid(pid_, &status, WNOHANG) == pid_;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    if (port_ == 0) {
        // A child that has ended was already collected by the waitpid above, and its id may belong
        // to another process by now, so only a running one is killed. This has to happen here,
        // because no destructor runs when a constructor throws.
        if (!ended) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        throw std::runtime_error(ended ? "fixture server ended before it listened (status " + std::to_string(status) + ")"
                                       : std::string("fixture server did not start"));
    }
}

FixtureServer::~FixtureServer()
{
    // kill with 0 or a negative number would reach a whole group of processes. Waiting after the
    // signal collects the child and keeps it from using the directory while that is removed.
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    // The error code form reports a failed removal without an exception, which must not leave a
    // destructor.
    std::error_code ec;
    fs::remove_all(work_, ec);
}

std::string FixtureServer::url(const std::string& path) const
{
    return scheme_ + "://127.0.0.1:" + std::to_string(port_) + path;
}

void FixtureServer::setRules(const std::string& json)
{
    if (!platform::writeFileAtomically(work_ / "rules.json", json))
        throw std::runtime_error("cannot write rules");
}

void FixtureServer::waitUntilIdle() const
{
    // At most 3000 rounds of 10 ms, about 30 seconds; after that it returns without an error even
    // if requests are still open.
    for (int i = 0; i < 3000; ++i) {
        std::ifstream in(work_ / "requests.log.in-flight");
        int inFlight = 0;
        // A missing or unreadable count is taken as idle.
        if (!(in >> inFlight) || inFlight <= 0)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::vector<Request> FixtureServer::requestsWhenIdle() const
{
    waitUntilIdle();
    return requests();
}

void FixtureServer::clearRequests()
{
    // A request is logged once it has been answered: let the last ones land before forgetting them.
    waitUntilIdle();
    // The temporary stream empties the file and closes it at once.
    std::ofstream(work_ / "requests.log", std::ios::trunc);
}

std::vector<Request> FixtureServer::requests(std::size_t atLeast) const
{
    std::vector<Request> out;
    // Waits up to 600 rounds of 50 ms, about 30 seconds, for `atLeast` entries, then returns what
    // there is, so callers must check the size. With 0 the log is read just once.
    for (int i = 0; i < 600; ++i) {
        // Each round reads the log from its start, so entries of the round before would otherwise
        // be counted twice.
        out.clear();
        std::ifstream in(work_ / "requests.log");
        std::string line;
        while (std::getline(in, line)) {
            // Parsing without exceptions lets a line that is only partly written be skipped; a
            // later round can read it whole.
            const auto j = nlohmann::json::parse(line, nullptr, false);
            if (j.is_discarded())
                continue;
            out.push_back({j.value("method", ""), j.value("path", ""), j.value("range", ""), j.value("status", 0),
                           j.value("sent", 0LL), j.value("peerPort", 0)});
        }
        if (out.size() >= atLeast)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return out;
}

} // namespace testserver
