#pragma once
// One run of the whole system as a user has it: the demo update server (nginx) and news database
// (MariaDB) started by tools/demo/start_demo.sh, an install root pointed at them, a private X
// display with openbox, a D-Bus session for the accessibility interface, and the real launcher
// process on them. The window is driven by tools/e2e/launcher_driver.py: AT-SPI finds what the
// window shows by accessible names, xdotool clicks it. Everything lives in one temporary folder
// and is stopped (by identity) and removed when the session goes.
#include "platform/process.h"
#include "tests/support/x11/private_x_server.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace e2e {

// Every process of a session is started with this variable naming the session's folder.
inline constexpr const char* kSessionVariable = "QUORENTIX_E2E_SESSION";

// Stops every process started with the session variable naming `folder` (SIGTERM, then SIGKILL).
void stopSessionProcesses(const std::filesystem::path& folder);

struct Output {
    bool started = false;
    int exitCode = -1;
    std::string text; // standard output; standard error goes to the test's own
};

// Runs a program (searched in PATH) with the given environment ("NAME=value"; empty: the test's
// own), waits for it and returns what it wrote to standard output.
Output capture(const std::vector<std::string>& argv, const std::vector<std::string>& environment = {});

class DemoSession {
public:
    DemoSession();
    ~DemoSession();
    DemoSession(const DemoSession&) = delete;
    DemoSession& operator=(const DemoSession&) = delete;

    // Each step returns an empty string when it worked, else what went wrong.
    std::string startServers();
    std::string startDisplay();
    std::string startLauncher();

    // Runs the window driver with these arguments (--pid is added for commands that need it).
    Output drive(const std::vector<std::string>& arguments) const;
    // Waits for a showing element with this accessible name (and role, when given), searched only
    // inside the showing element named `within` when that is given (a product card, a dialog).
    bool waitFor(const std::string& name, const std::string& role = {}, bool selected = false,
                 const std::string& within = {}) const;
    bool waitGone(const std::string& name, const std::string& role = {}, const std::string& within = {}) const;
    bool click(const std::string& name, const std::string& role = {}, const std::string& within = {}) const;
    // Clicks the text field of this accessible name, selects its text and types `text` over it.
    bool typeInto(const std::string& name, const std::string& text, const std::string& role = {},
                  const std::string& within = {}) const;
    // Presses a tab or tile until it is the selected one: a first press may only close a notice,
    // as any press outside a notice does. True when it is selected.
    bool select(const std::string& name, const std::string& role) const;
    // Presses a tab or tile whose selection ends in the launcher's restart (a channel switch that
    // installs an update) and follows the restarted launcher. On a loaded machine the restart can
    // come before the driver sees the tile selected, so a second press follows only when neither
    // came of the first (it closed a notice). Empty when it worked, else what went wrong.
    std::string selectUntilRestart(const std::string& name, const std::string& role);
    // The whole screen as build/screenshots/e2e_<step>.png.
    bool screenshot(const std::string& step) const;

    // The update server publishes other product releases (publish_release.sh LATEST).
    bool publishRelease(const std::string& latest) const;
    // What make_release_tree.py wrote about the served tree (tree.json).
    std::string releaseTreeSummary() const;

    std::string accessLog() const;
    // Written by the fake product at each start: its pid, working folder and arguments.
    std::filesystem::path productRecord() const { return folder_ / "product.record"; }
    std::filesystem::path installRoot() const { return folder_ / "root"; }
    // The session's folder: around the install root it stands for the rest of the machine (the
    // home folder, system drive and program folders of the session's own environment).
    std::filesystem::path sessionFolder() const { return folder_; }
    std::string updateServerUrl() const { return url_; }
    std::filesystem::path launcherLog() const;
    // The environment the session's programs get ("NAME=value").
    std::vector<std::string> sessionEnvironment() const { return environment({}); }

    // The launcher after it restarted itself (its update): waits until a launcher process other
    // than the one followed so far runs from the install root, and follows that one from then on
    // (the driver's --pid, the stop at the end). Empty when it worked, else what went wrong.
    std::string followRestartedLauncher(std::chrono::seconds within = std::chrono::seconds(180));
    std::optional<pid_t> launcherPid() const;
    // Asks the launcher to close as the updater does (SIGTERM) and waits for it: empty when it
    // ended without a crash (no crash line in its log, no crash report), else what went wrong.
    std::string closeLauncher();
    // The release tree the update server serves.
    std::filesystem::path serverTree() const { return folder_ / "state" / "www"; }

private:
    std::vector<std::string> environment(const std::map<std::string, std::string>& overrides) const;

    std::filesystem::path folder_;
    std::string url_;
    std::map<std::string, std::string> demoEnvironment_;
    std::unique_ptr<testsupport::PrivateXServer> display_;
    std::optional<platform::ProcessIdentity> bus_;
    std::string busAddress_;
    std::optional<platform::ProcessIdentity> launcher_;
    bool serversStarted_ = false;
};

// Waits until `condition` holds; false when it still does not after a generous time (the
// launcher's requests run in the background).
bool eventually(const std::function<bool()>& condition, int seconds = 90);
// The file's JSON, or a discarded value when it is missing or not JSON.
nlohmann::json readJson(const std::filesystem::path& file);
// Whether the update server's access log holds this request line part.
bool logHas(const DemoSession& demo, const std::string& request);

} // namespace e2e
