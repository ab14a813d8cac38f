// The launcher updates itself as a user has it do: on the demo servers the stable channel offers
// the installed version and the test channel one build more. Through the window the user keeps
// downloads in the foreground, switches the launcher to the test channel, follows the notice to
// the launcher's card, installs the update, and meets the restarted launcher of the new version.
// Then the test channel offers one build more, and the second update goes the silent way: the
// user turns background downloads back on and the launcher downloads, installs and restarts by
// itself, although the job file still holds the first update's final status.
// Each step checks what the window, the job file, the server and the disk show, and leaves a
// screenshot under build/screenshots/.
#include "tests/e2e/demo_session.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

namespace fs = std::filesystem;

namespace {

using e2e::eventually;
using e2e::logHas;
using e2e::readJson;

// The version stamped into a program of the install tree.
std::string stampedVersion(const fs::path& program)
{
    std::ifstream in(program, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string prefix = "QUORENTIX_FILE_VERSION:";
    const auto at = bytes.find(prefix);
    if (at == std::string::npos)
        return {};
    const auto start = at + prefix.size();
    return bytes.substr(start, bytes.find('\0', start) - start);
}

struct Versions {
    std::string installed; // the stable channel's, and the one the demo installs
    std::string offered;   // the test channel's
};

Versions demoVersions(const e2e::DemoSession& demo)
{
    const auto stable = readJson(demo.serverTree() / "launcher" / "stable" / "manifest.json");
    const auto test = readJson(demo.serverTree() / "launcher" / "test" / "manifest.json");
    return {stable.is_object() ? stable.value("version", "") : "", test.is_object() ? test.value("version", "") : ""};
}

// Publishes on the test channel the launcher package of one build above `offered` (its launcher
// and updater stamped anew); the version, or empty when it failed.
std::string publishNextTestLauncher(const e2e::DemoSession& demo, const std::string& offered)
{
    const fs::path tools = testsupport::sourceDir() / "tools" / "release-tree";
    const e2e::Output next = e2e::capture({"python3", (tools / "next_version.py").string(), offered});
    if (!next.started || next.exitCode != 0)
        return {};
    std::string version = next.text;
    while (!version.empty() && (version.back() == '\n' || version.back() == ' '))
        version.pop_back();
    const char* const script = R"PY(
import json, os, sys, zipfile
sys.path.insert(0, sys.argv[1])
import make_release_tree as tree
folder, old, new = os.path.join(sys.argv[2], "launcher", "test"), sys.argv[3], sys.argv[4]
with zipfile.ZipFile(os.path.join(folder, "launcher-%s.zip" % old)) as z:
    entries = [(name, tree.stamped(z.read(name), new, room=None), 0o755) for name in z.namelist()]
data = tree.zip_bytes(entries)
with open(os.path.join(folder, "launcher-%s.zip" % new), "wb") as f:
    f.write(data)
with open(os.path.join(folder, "manifest.json")) as f:
    manifest = json.load(f)
manifest["version"] = new
for runtime in manifest["runtimes"]:
    for package in runtime["packages"]:
        package.update(url=package["url"].replace("launcher-%s.zip" % old, "launcher-%s.zip" % new),
                       sha256=tree.sha256(data), size=len(data))
with open(os.path.join(folder, "manifest.json.new"), "w") as f:
    json.dump(manifest, f)
os.replace(os.path.join(folder, "manifest.json.new"), os.path.join(folder, "manifest.json"))
)PY";
    const e2e::Output published = e2e::capture(
        {"python3", "-c", script, tools.string(), demo.serverTree().string(), offered, version});
    return published.started && published.exitCode == 0 ? version : std::string();
}

TEST(LauncherSelfUpdateDemo, TheLauncherUpdatesItselfFromTheTestChannelThroughTheWindow)
{
    e2e::DemoSession demo;
    ASSERT_EQ(demo.startServers(), "");
    ASSERT_EQ(demo.startDisplay(), "");
    ASSERT_EQ(demo.startLauncher(), "");
    const Versions v = demoVersions(demo);
    ASSERT_FALSE(v.installed.empty());
    ASSERT_FALSE(v.offered.empty());
    ASSERT_NE(v.installed, v.offered);
    const fs::path launcherExe = demo.installRoot() / "launcher" / "launcher.exe";
    const fs::path jobFile = demo.installRoot() / "config" / "download.job.json";
    ASSERT_EQ(stampedVersion(launcherExe), v.installed);
    const auto firstPid = demo.launcherPid();

    const auto step = [&](const char* name, const std::function<void()>& run) {
        SCOPED_TRACE(name);
        run();
        demo.screenshot(std::string("selfupdate_") + name);
    };

    step("window", [&] {
        ASSERT_TRUE(demo.waitFor("Quorentix Launcher v" + v.installed, "frame")) << "log: " << demo.launcherLog();
        // On the stable channel the installed version is the newest: nothing is fetched.
        EXPECT_TRUE(eventually([&] { return logHas(demo, "\"GET /launcher/stable/manifest.json "); }));
        EXPECT_FALSE(logHas(demo, "GET /launcher/stable/launcher-"));
    });
    if (HasFatalFailure())
        return;

    // Downloads stay in the foreground, so the update waits for the user's install.
    step("settings", [&] {
        ASSERT_TRUE(demo.click("Settings", "push button"));
        ASSERT_TRUE(demo.waitFor("Settings", "push button", true));
        // A switch: on, as every fresh install has it.
        ASSERT_TRUE(demo.waitFor("Download updates in the background", "check box"));
        ASSERT_TRUE(demo.click("Download updates in the background", "check box"));
        ASSERT_TRUE(eventually([&] {
            const auto settings = readJson(demo.installRoot() / "launcher" / "config" / "settings.json");
            return settings.is_object() && settings.value("silentUpdateDownload", true) == false;
        }));
    });
    if (HasFatalFailure())
        return;

    // The test channel's manifest offers the next build: the window says so in its notice.
    step("channel_test", [&] {
        ASSERT_TRUE(demo.click("Test", "push button"));
        EXPECT_TRUE(demo.waitFor("Test", "push button", true)) << "the Test tile is not the selected one";
        EXPECT_TRUE(eventually([&] { return logHas(demo, "\"GET /launcher/test/manifest.json "); }))
            << demo.accessLog();
        ASSERT_TRUE(demo.waitFor("A new launcher version is available: " + v.offered));
        const auto settings = readJson(demo.installRoot() / "launcher" / "config" / "settings.json");
        EXPECT_EQ(settings.value("updateChannel", ""), "test");
        // Only the check ran: nothing downloaded yet.
        EXPECT_FALSE(logHas(demo, "GET /launcher/test/launcher-"));
    });
    if (HasFatalFailure())
        return;

    step("launcher_card", [&] {
        ASSERT_TRUE(demo.click("View", "push button"));
        // The notice opens the updates page on the launcher's card.
        ASSERT_TRUE(demo.waitFor("Updates", "push button", true));
        ASSERT_TRUE(demo.waitFor("New version: " + v.offered)) << "the launcher's card is not shown";
        ASSERT_TRUE(demo.click("Update", "push button"));
    });
    if (HasFatalFailure())
        return;

    // Confirmed, the updater downloads the package, closes the launcher, replaces its files and
    // starts the new launcher.
    step("install", [&] {
        ASSERT_TRUE(demo.click("Update", "push button", "Update available"));
        ASSERT_EQ(demo.followRestartedLauncher(), "") << "log: " << demo.launcherLog();
    });
    if (HasFatalFailure())
        return;

    step("restarted", [&] {
        EXPECT_NE(demo.launcherPid(), firstPid);
        ASSERT_TRUE(demo.waitFor("Quorentix Launcher v" + v.offered, "frame")) << "log: " << demo.launcherLog();
        EXPECT_TRUE(demo.waitFor("The launcher has been updated to version " + v.offered +
                                     " and is now running the latest version."));
        EXPECT_EQ(stampedVersion(launcherExe), v.offered);
        // The package's updater replaces the running one in a hand-over of its own.
        EXPECT_TRUE(eventually([&] { return stampedVersion(demo.installRoot() / "updater.exe") == v.offered; }));
        const auto job = readJson(jobFile);
        ASSERT_TRUE(job.is_object()) << jobFile;
        EXPECT_EQ(job.value("status", ""), "completed") << job.dump();
        EXPECT_EQ(job.value("version", ""), v.offered) << job.dump();
        // The package came whole from the test channel, once (besides the updater's short speed
        // probe, a range request).
        const std::string whole = "\"GET /launcher/test/launcher-" + v.offered + ".zip HTTP/1.1\" 200 ";
        const std::string log = demo.accessLog();
        const auto first = log.find(whole);
        ASSERT_NE(first, std::string::npos) << log;
        EXPECT_EQ(log.find(whole, first + 1), std::string::npos) << log;
    });
    if (HasFatalFailure())
        return;

    // The second update: the job file still says "completed" for the first one.
    const std::string third = publishNextTestLauncher(demo, v.offered);
    ASSERT_FALSE(third.empty());
    const auto secondPid = demo.launcherPid();
    step("second_update_silent", [&] {
        // The first press may only close the installed-update notice, as a press outside it does.
        ASSERT_TRUE(demo.select("Settings", "push button"));
        ASSERT_TRUE(demo.waitFor("Download updates in the background", "check box"));
        ASSERT_TRUE(demo.click("Download updates in the background", "check box"));
        ASSERT_TRUE(eventually([&] {
            const auto settings = readJson(demo.installRoot() / "launcher" / "config" / "settings.json");
            return settings.is_object() && settings.value("silentUpdateDownload", false) == true;
        }));
        // A switch of the channel checks again: stable has nothing newer, test has the next build,
        // which is downloaded in the background, announced as ready and installed from the window.
        // Each switch's check may end with a notice that the next press only closes.
        ASSERT_TRUE(demo.select("Production", "push button"));
        ASSERT_EQ(demo.selectUntilRestart("Test", "push button"), "") << "log: " << demo.launcherLog();
    });
    if (HasFatalFailure())
        return;

    step("second_restarted", [&] {
        EXPECT_NE(demo.launcherPid(), secondPid);
        ASSERT_TRUE(demo.waitFor("Quorentix Launcher v" + third, "frame")) << "log: " << demo.launcherLog();
        EXPECT_EQ(stampedVersion(launcherExe), third);
        const auto job = readJson(jobFile);
        ASSERT_TRUE(job.is_object()) << jobFile;
        EXPECT_EQ(job.value("status", ""), "completed") << job.dump();
        EXPECT_EQ(job.value("version", ""), third) << job.dump();
        // Downloaded once in the background; the updater was not started for it again and again.
        const std::string whole = "\"GET /launcher/test/launcher-" + third + ".zip HTTP/1.1\" 200 ";
        const std::string log = demo.accessLog();
        const auto first = log.find(whole);
        ASSERT_NE(first, std::string::npos) << log;
        EXPECT_EQ(log.find(whole, first + 1), std::string::npos) << log;
    });
}

} // namespace
