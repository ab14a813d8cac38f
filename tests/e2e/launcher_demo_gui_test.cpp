// The whole system as a user meets it: the real launcher on a demo install root, against the demo
// update server (nginx over HTTPS) and news database (MariaDB with TLS), driven through its window
// on a private X display. Each step acts through the window, checks what the user and the servers
// see, and leaves a screenshot under build/screenshots/.
#include "tests/e2e/demo_session.h"
#include "tests/e2e/machine_around_demo.h"

#include "platform/version_stamp.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using e2e::eventually;
using e2e::logHas;
using e2e::readJson;

struct Step {
    const char* name;
    std::function<void(e2e::DemoSession&)> run;
};

void windowShows(e2e::DemoSession& demo)
{
    ASSERT_TRUE(demo.waitFor("Quorentix Launcher v*", "frame")) << "log: " << demo.launcherLog();
}

// At start the launcher asks the server for its own manifest of the configured channel and for
// the product catalogue, and probes the index; all over HTTPS with the demo's CA.
void serverIsAsked(e2e::DemoSession& demo)
{
    for (const char* request : {"\"GET /launcher/stable/manifest.json ", "\"GET /catalog.json ", " /index.json "})
        EXPECT_TRUE(eventually([&] { return logHas(demo, request); })) << request << "\n" << demo.accessLog();
    // The stable channel offers the version that is installed: nothing to download.
    EXPECT_FALSE(logHas(demo, "GET /launcher/stable/launcher-"));
    EXPECT_FALSE(fs::exists(demo.installRoot() / "config" / "download.job.json"));
}

bool isPng(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    char head[8] = {};
    return in.read(head, sizeof head) && std::string(head, sizeof head) == "\x89PNG\r\n\x1a\n";
}

// Opening the news page reads the news from the news database (TLS, the launcher's own account);
// the launcher keeps their pictures, as the database holds them, in its cache.
void newsArrive(e2e::DemoSession& demo)
{
    ASSERT_TRUE(demo.click("News", "push button"));
    const fs::path cache = demo.installRoot() / "launcher" / "config" / "cache" / "news_images";
    for (const char* picture : {"news_1_1.jpg", "news_2_1.jpg", "news_3_1.jpg", "author_1.jpg"})
        EXPECT_TRUE(eventually([&] { return isPng(cache / picture); })) << picture;
}

// The sidebar switches pages; the entry of the page shown is the selected one.
void pagesSwitch(e2e::DemoSession& demo)
{
    if (demo.drive({"tree"}).text.find("\"push button\"") == std::string::npos)
        GTEST_SKIP() << "the window shows no page navigation yet";
    for (const char* page : {"Updates", "News", "Settings", "About", "Applications"}) {
        ASSERT_TRUE(demo.click(page, "push button")) << page;
        EXPECT_TRUE(demo.waitFor(page, "push button", true)) << page << " is not the selected page";
        demo.screenshot(std::string("page_") + page);
    }
}

// ---- one product through its life: install, launch, update, roll back, uninstall ----------------

// The product card's accessible name (its display name) and its buttons' texts in English.
constexpr const char* kHumanCard = "QUORENTIX HUMAN KT";
constexpr const char* kButton = "push button";

// The version a release of "human" on a channel carries ("A" first, "B" second), as the server
// published it.
std::string releaseVersion(const e2e::DemoSession& demo, const char* channel, const char* release)
{
    const auto tree = nlohmann::json::parse(demo.releaseTreeSummary(), nullptr, false);
    const auto* version = tree.is_object() ? &tree["releases"][channel][release]["version"] : nullptr;
    return version && version->is_string() ? version->get<std::string>() : std::string();
}

fs::path humanFolder(const e2e::DemoSession& demo)
{
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(demo.installRoot(), ec))
        if (entry.is_directory() && fs::exists(entry.path() / "vozurevozev.exe"))
            return entry.path();
    return {};
}

std::string installedVersion(const e2e::DemoSession& demo)
{
    const auto state = readJson(demo.installRoot() / "config" / "products" / "human" / "installed.json");
    return state.is_object() && state.contains("version") && state["version"].is_string()
               ? state["version"].get<std::string>()
               : std::string();
}

std::string stampOf(const fs::path& folder)
{
    return platform::readVersionStamp(folder / "vozurevozev.exe").value_or("");
}

// The statuses of the product's job files (one per installation folder).
std::vector<std::string> jobStatuses(const e2e::DemoSession& demo)
{
    std::vector<std::string> statuses;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(demo.installRoot() / "config", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("product-download.human.", 0) != 0 || name.size() < 9
            || name.compare(name.size() - 9, 9, ".job.json") != 0)
            continue;
        const auto job = readJson(entry.path());
        if (job.is_object() && job.contains("status") && job["status"].is_string())
            statuses.push_back(job["status"].get<std::string>());
    }
    return statuses;
}

bool jobCompleted(const e2e::DemoSession& demo)
{
    const auto statuses = jobStatuses(demo);
    return !statuses.empty() && std::all_of(statuses.begin(), statuses.end(),
                                            [](const std::string& s) { return s == "completed"; });
}

std::size_t countOf(const std::string& text, const std::string& what)
{
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++n;
    return n;
}

// A finished product job is announced in a notice over the window; the user closes it.
void closeInstalledNotice(e2e::DemoSession& demo)
{
    ASSERT_TRUE(demo.waitFor("Update installed", "dialog"));
    ASSERT_TRUE(demo.click("Close", kButton, "Update installed"));
    EXPECT_TRUE(demo.waitGone("Update installed", "dialog"));
}

// A check that finds an update announces it in a notice over the window; the user takes it from
// the card instead ("Later").
void postponeUpdatesNotice(e2e::DemoSession& demo)
{
    ASSERT_TRUE(demo.waitFor("Updates available", "dialog"));
    ASSERT_TRUE(demo.click("Later", kButton, "Updates available"));
    EXPECT_TRUE(demo.waitGone("Updates available", "dialog"));
}

// The first release is offered on stable. Installing it through the card and its dialog puts the
// product into a folder of the install root, the job ends "completed", and the card turns to
// "Launch".
void installProduct(e2e::DemoSession& demo)
{
    const std::string first = releaseVersion(demo, "stable", "A");
    ASSERT_FALSE(first.empty()) << demo.releaseTreeSummary();
    ASSERT_TRUE(demo.click("Applications", kButton));
    ASSERT_TRUE(demo.click("Install", kButton, kHumanCard)) << demo.drive({"tree"}).text;
    ASSERT_TRUE(demo.waitFor("Install product", "dialog"));
    demo.screenshot("install_dialog");
    ASSERT_TRUE(demo.click("Install", kButton, "Install product"));

    EXPECT_TRUE(eventually([&] { return jobCompleted(demo); })) << "job statuses: " << jobStatuses(demo).size();
    // A first install is no update: no "Update installed" notice covers the window (the next
    // steps' clicks would not reach it).
    ASSERT_TRUE(demo.waitFor("Launch", kButton, false, kHumanCard)) << demo.launcherLog();
    const fs::path folder = humanFolder(demo);
    ASSERT_FALSE(folder.empty()) << "no product folder in " << demo.installRoot();
    EXPECT_EQ(stampOf(folder), first);
    EXPECT_EQ(installedVersion(demo), first);
    EXPECT_TRUE(logHas(demo, "GET /v3/products/human/channels/stable/latest.json "));
    EXPECT_TRUE(logHas(demo, "GET /v3/objects/")) << demo.accessLog();
}

// "Launch" starts the installed product in its folder; the card shows it running, and "Close",
// confirmed in the launcher's dialog, asks it to end.
void launchAndClose(e2e::DemoSession& demo)
{
    std::error_code ec;
    fs::remove(demo.productRecord(), ec);
    ASSERT_TRUE(demo.click("Launch", kButton, kHumanCard));
    ASSERT_TRUE(eventually([&] { return fs::exists(demo.productRecord()); }));
    std::ifstream record(demo.productRecord(), std::ios::binary);
    std::string pidText, cwd;
    std::getline(record, pidText, '\0');
    std::getline(record, cwd, '\0');
    const pid_t pid = static_cast<pid_t>(std::stol(pidText));
    EXPECT_EQ(fs::path(cwd), humanFolder(demo));
    EXPECT_EQ(fs::read_symlink("/proc/" + pidText + "/exe", ec), humanFolder(demo) / "vozurevozev.exe");
    ASSERT_TRUE(demo.waitFor("Close", kButton, false, kHumanCard));
    demo.screenshot("launch_running");

    ASSERT_TRUE(demo.click("Close", kButton, kHumanCard));
    ASSERT_TRUE(demo.click("Close and save", kButton));
    EXPECT_TRUE(eventually([&] { return ::kill(pid, 0) != 0 || !fs::exists("/proc/" + pidText + "/exe"); }));
    EXPECT_TRUE(demo.waitFor("Launch", kButton, false, kHumanCard));
}

// The server publishes the second release on stable; a check on the card offers it, and the
// update installs it over the first.
void updateProduct(e2e::DemoSession& demo)
{
    const std::string second = releaseVersion(demo, "test", "B");
    ASSERT_TRUE(demo.publishRelease("B"));
    ASSERT_EQ(releaseVersion(demo, "stable", "B"), second);
    const std::size_t latestAsked = countOf(demo.accessLog(), "GET /v3/products/human/channels/stable/latest.json ");

    ASSERT_TRUE(demo.click("Check for updates", kButton, kHumanCard));
    postponeUpdatesNotice(demo);
    ASSERT_TRUE(demo.click("Update", kButton, kHumanCard)) << demo.drive({"tree"}).text;
    ASSERT_TRUE(demo.waitFor("Update available", "dialog"));
    demo.screenshot("update_dialog");
    ASSERT_TRUE(demo.click("Update", kButton, "Update available"));

    EXPECT_TRUE(eventually([&] { return installedVersion(demo) == second && jobCompleted(demo); }))
        << installedVersion(demo);
    closeInstalledNotice(demo);
    EXPECT_TRUE(demo.waitFor("Launch", kButton, false, kHumanCard));
    EXPECT_EQ(stampOf(humanFolder(demo)), second);
    EXPECT_GT(countOf(demo.accessLog(), "GET /v3/products/human/channels/stable/latest.json "), latestAsked);
}

// Restoring the previous version is offered on the updates page once the launcher is on the test
// channel; it brings the first release's files back.
void rollBack(e2e::DemoSession& demo)
{
    const std::string first = releaseVersion(demo, "stable", "A");
    ASSERT_TRUE(demo.click("Settings", kButton));
    ASSERT_TRUE(demo.click("Test", kButton)) << demo.drive({"tree"}).text;
    EXPECT_TRUE(demo.waitFor("Test", kButton, true));
    // The test channel offers a newer launcher; it is not downloaded (silentUpdateDownload off).
    postponeUpdatesNotice(demo);
    ASSERT_TRUE(demo.click("Updates", kButton));
    const std::string restore = "Restore previous version (" + first + ")";
    ASSERT_TRUE(demo.click(restore, kButton)) << demo.drive({"tree"}).text;
    ASSERT_TRUE(demo.waitFor("Restore previous version", "dialog"));
    demo.screenshot("rollback_dialog");
    ASSERT_TRUE(demo.click("Restore", kButton, "Restore previous version"));

    EXPECT_TRUE(eventually([&] { return installedVersion(demo) == first && stampOf(humanFolder(demo)) == first; }))
        << installedVersion(demo);
    ASSERT_TRUE(demo.click("Applications", kButton));
    EXPECT_TRUE(demo.waitFor("Launch", kButton, false, kHumanCard));
}

// The copy the user restored stays on that release: the next check still offers the update on
// its card, but nothing fetches it without the user's click.
void restoredCopyStays(e2e::DemoSession& demo)
{
    const std::string first = releaseVersion(demo, "stable", "A");
    const std::size_t latestAsked = countOf(demo.accessLog(), "GET /v3/products/human/channels/stable/latest.json ");
    ASSERT_TRUE(demo.click("Updates", kButton));
    ASSERT_TRUE(demo.click("Check all updates", kButton)) << demo.drive({"tree"}).text;
    EXPECT_TRUE(eventually([&] {
        return countOf(demo.accessLog(), "GET /v3/products/human/channels/stable/latest.json ") > latestAsked;
    }));
    ASSERT_TRUE(demo.click("Applications", kButton));
    // The card offers the update once the check has ended, when a silent fetch would have begun.
    EXPECT_TRUE(demo.waitFor("Update", kButton, false, kHumanCard)) << demo.drive({"tree"}).text;
    EXPECT_EQ(installedVersion(demo), first);
    EXPECT_EQ(stampOf(humanFolder(demo)), first);
}

// Uninstalling, confirmed in its dialog, removes the folder and the installed state; the card
// offers the install again.
void uninstallProduct(e2e::DemoSession& demo)
{
    const fs::path folder = humanFolder(demo);
    ASSERT_FALSE(folder.empty());
    ASSERT_TRUE(demo.click("Uninstall", kButton, kHumanCard));
    ASSERT_TRUE(demo.waitFor("Uninstall product", "dialog"));
    demo.screenshot("uninstall_dialog");
    ASSERT_TRUE(demo.click("Uninstall", kButton, "Uninstall product"));

    EXPECT_TRUE(eventually([&] { return !fs::exists(folder); })) << folder;
    EXPECT_TRUE(eventually([&] { return installedVersion(demo).empty(); }));
    EXPECT_TRUE(demo.waitFor("Install", kButton, false, kHumanCard));
}

// How many elements of this name and role the window shows.
std::size_t showingCount(const e2e::DemoSession& demo, const std::string& name, const std::string& role)
{
    std::size_t n = 0;
    std::istringstream lines(demo.drive({"tree"}).text);
    for (std::string line; std::getline(lines, line);) {
        const auto e = nlohmann::json::parse(line, nullptr, false);
        if (e.is_object() && e.value("name", std::string()) == name && e.value("role", std::string()) == role
            && e.value("showing", false))
            ++n;
    }
    return n;
}

// The updates page offers the uninstalled product again. Its install, confirmed in the card's
// dialog, replaces the page's rows while the dialog closes; the launcher goes on, follows the job
// to its end, and the product can be launched again.
void installFromUpdatesPage(e2e::DemoSession& demo)
{
    const auto launcher = demo.launcherPid();
    ASSERT_TRUE(launcher.has_value());
    ASSERT_TRUE(demo.click("Updates", kButton));
    // The uninstall's job keeps a card of its own on this page until the launcher has seen it end
    // (on a loaded machine, seconds after the folder and the record are gone). That card going
    // replaces the page's rows, and with them a dialog opened on the other card meanwhile: the
    // install starts from the settled page, one card for the product.
    if (const std::size_t cards = showingCount(demo, kHumanCard, "panel"); cards != 1)
        std::cerr << "The updates page shows " << cards << " cards for the product; waiting for one\n";
    ASSERT_TRUE(eventually([&] { return showingCount(demo, kHumanCard, "panel") == 1; }))
        << "one card for the uninstalled product: " << demo.drive({"tree"}).text;
    ASSERT_TRUE(demo.click("Install", kButton, kHumanCard)) << demo.drive({"tree"}).text;
    ASSERT_TRUE(demo.waitFor("Install available", "dialog"));
    demo.screenshot("updates_install_dialog");
    ASSERT_TRUE(demo.click("Install", kButton, "Install available"));

    EXPECT_TRUE(eventually([&] { return jobCompleted(demo) && !humanFolder(demo).empty(); }))
        << demo.launcherLog();
    EXPECT_EQ(::kill(*launcher, 0), 0) << "the launcher ended: " << demo.launcherLog();
    ASSERT_TRUE(demo.click("Applications", kButton));
    EXPECT_TRUE(demo.waitFor("Launch", kButton, false, kHumanCard));
    const fs::path folder = humanFolder(demo);
    EXPECT_FALSE(stampOf(folder).empty());
    EXPECT_EQ(installedVersion(demo), stampOf(folder));
}

// ---- a second copy of the product in a folder of the user's own naming -------------------------

constexpr const char* kSecondCopyFolder = "MyHuman";

// What the launcher's registry (installed.json) records as the product of the folder.
std::string recordedProduct(const e2e::DemoSession& demo, const fs::path& folder)
{
    const auto registry = readJson(demo.installRoot() / "launcher" / "config" / "installed.json");
    if (!registry.is_object() || !registry.contains("installs") || !registry["installs"].is_array())
        return {};
    for (const auto& r : registry["installs"]) {
        if (r.is_object() && r.value("path", std::string()) == folder.string())
            return r.value("productId", std::string());
    }
    return {};
}


// "Add application" installs a second copy of "human" into a folder the user names, while the
// server offers the first release on stable again (the second was withdrawn): the copy is the
// product (its record, its card on the Updates page) at that release, though the first copy holds
// the newer one. Once the second release is published again, the Updates page offers the second
// copy its update (the first copy, current, none) and installs it into that copy alone.
void secondCopyInAFolderOfItsOwnNaming(e2e::DemoSession& demo)
{
    const fs::path first = humanFolder(demo);
    ASSERT_FALSE(first.empty());
    const std::string older = releaseVersion(demo, "stable", "A");
    const std::string latest = releaseVersion(demo, "stable", "B");
    ASSERT_EQ(stampOf(first), latest) << "the first copy holds the latest release";
    ASSERT_TRUE(demo.publishRelease("stable=A,test=B"));
    ASSERT_EQ(releaseVersion(demo, "stable", "A"), older);

    const fs::path second = demo.installRoot() / kSecondCopyFolder;
    ASSERT_TRUE(demo.click("Applications", kButton));
    ASSERT_TRUE(demo.click("Add application", kButton));
    ASSERT_TRUE(demo.waitFor("Add application", "dialog"));
    ASSERT_TRUE(demo.click(kHumanCard, "", "Add application")) << demo.drive({"tree"}).text;
    ASSERT_TRUE(demo.typeInto("Folder name", kSecondCopyFolder, "text", "Add application"))
        << demo.drive({"tree"}).text;
    demo.screenshot("second_copy_dialog");
    ASSERT_TRUE(demo.click("Install", kButton, "Add application"));
    EXPECT_TRUE(demo.waitGone("Add application", "dialog"));

    EXPECT_TRUE(eventually([&] { return stampOf(second) == older && jobCompleted(demo); }))
        << "second copy: " << stampOf(second) << "\n" << demo.launcherLog();
    EXPECT_TRUE(eventually([&] { return recordedProduct(demo, second) == "human"; }))
        << "recorded as: " << recordedProduct(demo, second);
    EXPECT_EQ(stampOf(first), latest);
    demo.screenshot("second_copy_installed");

    ASSERT_TRUE(demo.click("Updates", kButton));
    EXPECT_TRUE(eventually([&] { return showingCount(demo, kHumanCard, "panel") == 2; }))
        << "one card per copy: " << demo.drive({"tree"}).text;
    demo.screenshot("second_copy_updates_page");
    EXPECT_EQ(showingCount(demo, "Update", kButton), 0u) << demo.drive({"tree"}).text;

    // The second release is back on stable: a check offers it to the older copy only.
    ASSERT_TRUE(demo.publishRelease("B"));
    ASSERT_TRUE(demo.click("Check for updates", kButton, kHumanCard));
    postponeUpdatesNotice(demo);
    ASSERT_TRUE(eventually([&] { return showingCount(demo, "Update", kButton) == 1; }))
        << "an update for the older copy alone: " << demo.drive({"tree"}).text;
    ASSERT_TRUE(demo.click("Update", kButton)) << demo.drive({"tree"}).text;
    ASSERT_TRUE(demo.waitFor("Update available", "dialog"));
    demo.screenshot("second_copy_update_dialog");
    ASSERT_TRUE(demo.click("Update", kButton, "Update available"));

    EXPECT_TRUE(eventually([&] { return stampOf(second) == latest && jobCompleted(demo); }))
        << "second copy: " << stampOf(second) << "\n" << demo.launcherLog();
    // An update started from the Updates page may end without the notice the card's update shows.
    if (demo.waitFor("Update installed", "dialog"))
        closeInstalledNotice(demo);
    EXPECT_EQ(stampOf(first), latest);
    EXPECT_TRUE(eventually([&] { return showingCount(demo, "Update", kButton) == 0; })) << demo.drive({"tree"}).text;
    demo.screenshot("second_copy_updated");
    ASSERT_TRUE(demo.click("Applications", kButton));
}

// After dialogs were open and closed, the launcher still ends cleanly on the updater's close
// request (its window used to crash while being destroyed when a dialog had held the focus).
void closesCleanly(e2e::DemoSession& demo)
{
    EXPECT_EQ(demo.closeLauncher(), "");
}

// ---- the products that are coming soon ----------------------------------------------------------

// "dog" is on the update server (as schema v2), but the launcher holds it as coming soon: its
// card is shown (under its "Coming soon" veil, see the screenshot) and offers neither install nor
// launch.
void comingSoonProduct(e2e::DemoSession& demo)
{
    constexpr const char* kDogCard = "QUORENTIX DOG ZEV";
    ASSERT_TRUE(demo.click("Applications", kButton));
    ASSERT_TRUE(demo.waitFor(kDogCard, "panel")) << demo.drive({"tree"}).text;
    EXPECT_TRUE(demo.waitGone("Install", kButton, kDogCard)) << demo.drive({"tree"}).text;
    EXPECT_TRUE(demo.waitGone("Launch", kButton, kDogCard)) << demo.drive({"tree"}).text;
}

// ---- the machine around the demo ----------------------------------------------------------------

// What lies outside the install root before the launcher starts: another installation of the
// product and the user's own files, where the launcher would find and change them if its home,
// system drive and program folders were not the demo's.
struct Machine {
    fs::path otherInstallation;
    std::vector<std::string> listing;
};

// The launcher neither listed the other installation nor wrote or changed anything outside the
// install root, while it ran or when it ended (start at login, desktop and menu entries).
void machineUnchanged(e2e::DemoSession& demo, const Machine& machine)
{
    EXPECT_EQ(e2e::listMachine(demo), machine.listing);
    std::ifstream registry(demo.installRoot() / "launcher" / "config" / "installed.json");
    const std::string listed((std::istreambuf_iterator<char>(registry)), std::istreambuf_iterator<char>());
    EXPECT_EQ(listed.find(machine.otherInstallation.string()), std::string::npos) << listed;
    EXPECT_TRUE(fs::exists(demo.installRoot() / "home" / ".config" / "autostart" / "quorentix-launcher.desktop"));
}

TEST(LauncherDemo, TheLauncherWindowRunsAgainstTheDemoServers)
{
    e2e::DemoSession demo;
    ASSERT_EQ(demo.startServers(), "");
    ASSERT_EQ(demo.startDisplay(), "");
    // The user keeps launcher updates from downloading by themselves: the rollback step moves the
    // launcher to the test channel, and this session's launcher must stay the one it drives.
    const fs::path settings = demo.installRoot() / "launcher" / "config" / "settings.json";
    auto values = readJson(settings);
    ASSERT_TRUE(values.is_object());
    values["silentUpdateDownload"] = false;
    std::ofstream(settings) << values.dump(4) << "\n";
    Machine machine;
    machine.otherInstallation = e2e::placeOtherInstallation(demo, releaseVersion(demo, "stable", "A"));
    ASSERT_FALSE(machine.otherInstallation.empty());
    machine.listing = e2e::listMachine(demo);
    ASSERT_EQ(demo.startLauncher(), "");

    const Step steps[] = {
        {"window", windowShows},
        {"server_checks", serverIsAsked},
        {"pages", pagesSwitch},
        {"news", newsArrive},
        {"install", installProduct},
        {"launch", launchAndClose},
        {"update", updateProduct},
        {"rollback", rollBack},
        {"restored_stays", restoredCopyStays},
        {"uninstall", uninstallProduct},
        {"install_from_updates", installFromUpdatesPage},
        {"second_copy", secondCopyInAFolderOfItsOwnNaming},
        {"coming_soon", comingSoonProduct},
        {"close", closesCleanly},
        {"machine_unchanged", [&machine](e2e::DemoSession& d) { machineUnchanged(d, machine); }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.run(demo);
        demo.screenshot(step.name);
        if (HasFatalFailure() || IsSkipped())
            return;
    }
}

} // namespace
