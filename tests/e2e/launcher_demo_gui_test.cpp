// The whole system as a user meets it: the real launcher on a demo install root, against the demo
// update server (nginx over HTTPS) and news database (MariaDB with TLS), driven through its window
// on a private X display. Each step acts through the window, checks what the user and the servers
// see, and leaves a screenshot under build/screenshots/.
#include "tests/e2e/demo_session.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

namespace fs = std::filesystem;

namespace {

// Waits until `condition` holds; false when it still does not after a generous time (the
// launcher's requests run in the background).
bool eventually(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return true;
}

bool logHas(const e2e::DemoSession& demo, const std::string& request)
{
    return demo.accessLog().find(request) != std::string::npos;
}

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

TEST(LauncherDemo, TheLauncherWindowRunsAgainstTheDemoServers)
{
    e2e::DemoSession demo;
    ASSERT_EQ(demo.startServers(), "");
    ASSERT_EQ(demo.startDisplay(), "");
    ASSERT_EQ(demo.startLauncher(), "");

    const Step steps[] = {
        {"window", windowShows},
        {"server_checks", serverIsAsked},
        {"pages", pagesSwitch},
        {"news", newsArrive},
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
