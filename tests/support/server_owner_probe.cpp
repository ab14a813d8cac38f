// A test program in miniature for the test of what outlives a test program: it starts the
// servers tests start (the fixture server, a news database), names them in FOLDER/servers and
// then ends as a test can end without stopping them.
//   server_owner_probe FOLDER wait [SERVERS]   waits until it is killed (ctest at the time limit)
//   server_owner_probe FOLDER hang [SERVERS]   its hang guard ends it after a second
// SERVERS: "fixture,mariadb" (the default) or "fixture".
#include "platform/atomic_file.h"
#include "platform/process.h"
#include "tests/support/fixture_server.h"
#include "tests/support/hang_guard.h"
#include "tests/support/test_paths.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

namespace fs = std::filesystem;

int main(int argc, char** argv)
{
    if (argc < 3 || argc > 4 || (std::string(argv[2]) != "wait" && std::string(argv[2]) != "hang")) {
        std::fprintf(stderr, "usage: server_owner_probe FOLDER wait|hang [fixture|fixture,mariadb]\n");
        return 2;
    }
    const fs::path folder = argv[1];
    const bool withDatabase = argc < 4 || std::string(argv[3]) == "fixture,mariadb";
    testserver::FixtureServer fixture(folder);
    std::string servers = "fixture " + std::to_string(fixture.pid()) + "\n";
    if (withDatabase) {
        const auto db = platform::runAndWait(
            "/bin/bash", {(testsupport::sourceDir() / "tools" / "news-db" / "start_news_db.sh").string(),
                          (folder / "news-db").string()},
            std::chrono::minutes(5) * testsupport::timeFactor());
        if (!db.started || db.exitCode != 0) {
            std::fprintf(stderr, "start_news_db.sh failed\n");
            return 1;
        }
        std::ifstream env(folder / "news-db" / "connection.env");
        std::string database;
        for (std::string line; std::getline(env, line);) {
            if (line.rfind("NEWS_DB_PID=", 0) == 0)
                database = line.substr(12);
        }
        if (database.empty())
            return 1;
        servers += "mariadb " + database + "\n";
    }
    if (!platform::writeFileAtomically(folder / "servers", servers))
        return 1;
    std::unique_ptr<testsupport::HangGuard> guard;
    if (std::string(argv[2]) == "hang")
        guard = std::make_unique<testsupport::HangGuard>("the probe", std::chrono::seconds(1));
    for (;;)
        std::this_thread::sleep_for(std::chrono::hours(1));
}
