#pragma once
// A launcher install tree under a temporary folder (root/updater/updater.exe,
// root/launcher/launcher.exe, root/config) with fake programs in place of the launcher and the
// updater, and a launcher release (manifest.json and a zip package) served over HTTPS by the
// fixture server on 127.0.0.1.
#include "tests/support/fake_product.h"
#include "tests/support/test_paths.h"
#include "tests/support/fixture_server.h"
#include "updater/manifest/runtime_paths.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace launchertest {

// The bytes of a fake program with this version stamp and behaviour.
std::string fakeProgramBytes(const std::string& version, const std::map<std::string, std::string>& behaviour);

// A zip holding launcher/launcher.exe with these bytes (mode 0755).
std::string launcherPackageBytes(const std::string& launcherBytes);

struct Release {
    std::string version = "1.1.0.0";
    std::string packageBytes;   // served as /launcher.zip
    std::string manifestSha256; // empty: the package's own digest
    std::uint64_t manifestSize = 0; // 0: the package's size
};

class LauncherFixture {
public:
    LauncherFixture();
    ~LauncherFixture(); // stops every launcher still running from the tree

    // Serves the release as /manifest.json and /launcher.zip.
    void publish(const Release& release);
    std::string manifestUrl() const { return server->url("/manifest.json"); }
    std::string packageUrl() const { return server->url("/launcher.zip"); }
    // GETs of a path the server answered so far.
    int gets(const std::string& path) const;

    // Writes updater.config.json (speed probe off unless the text turns it on).
    void writeConfig(const std::string& json);
    // Starts the installed launcher and waits until it has written its record.
    void startInstalledLauncher();
    bool launcherRuns() const;
    std::vector<std::string> logLines() const; // "[LEVEL] text"

    testsupport::TempDir tmp;
    testsupport::TempDir logDir;
    std::filesystem::path root, serveDir, log;
    std::filesystem::path oldLauncherRecord; // written by the installed 1.0.0.0 launcher at each start
    std::filesystem::path newLauncherRecord; // written by the launcher of the package
    std::filesystem::path updaterRecord;     // written by the fake updater.exe at each start
    updater::RuntimePaths paths;
    std::unique_ptr<testserver::FixtureServer> server;
};

} // namespace launchertest
