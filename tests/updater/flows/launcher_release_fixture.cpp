/*
 * Builds the scene for launcher update tests: an installed tree of fake programs, a release to
 * download and the helpers that read back what happened. The constructor lays out the tree,
 * derives the runtime paths from it, points the log and the CA setting at test files and starts
 * the server. Publishing then writes the package before the manifest that describes it. The fake
 * programs report through record files, and the log file is the other source of evidence. The
 * destructor clears the log setting and ends the launchers before the folders disappear.
 */
#include "tests/updater/flows/launcher_release_fixture.h"

#include "platform/process.h"
#include "tests/support/tree_files.h"
#include "tests/updater/transfer/zip_builder.h"
#include "updater/app/log.h"
#include "updater/manifest/json_readers.h"
#include "updater/transfer/sha256.h"

#include <cstdlib>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace launchertest {

std::string fakeProgramBytes(const std::string& version, const std::map<std::string, std::string>& behaviour)
{
    testsupport::TempDir dir;
    const fs::path file = dir.path() / "program";
    testsupport::writeFakeProduct(file, {.version = version, .selfCheckMarker = false, .behaviour = behaviour});
    return testtree::readFile(file);
}

std::string launcherPackageBytes(const std::string& launcherBytes)
{
    testsupport::TempDir dir;
    const fs::path zip = dir.path() / "package.zip";
    testzip::writeZip(zip, {{"launcher/", "", 040755}, {"launcher/launcher.exe", launcherBytes, 0100755}});
    return testtree::readFile(zip);
}

LauncherFixture::LauncherFixture()
{
    root = tmp.path() / "install";
    serveDir = tmp.path() / "serve";
    fs::create_directories(serveDir);
    oldLauncherRecord = tmp.path() / "old-launcher";
    newLauncherRecord = tmp.path() / "new-launcher";
    updaterRecord = tmp.path() / "updater-started";
    testsupport::writeFakeProduct(root / "launcher" / "launcher.exe",
                                  {.version = "1.0.0.0",
                                   .behaviour = {{"run_ms", "forever"}, {"record", oldLauncherRecord.string()}}});
    testsupport::writeFakeProduct(root / "updater" / "updater.exe",
                                  {.version = "1.0.0.21", .behaviour = {{"record", updaterRecord.string()}}});
    // Comes before writeConfig, which writes into paths.configDir.
    paths = updater::runtimePathsFor(root / "updater" / "updater.exe");
    fs::create_directories(paths.configDir);
    writeConfig("{}");
    log = logDir.path() / "updater.log";
    updater::setLogFilePath(log);
    ::setenv("QUORENTIX_CA_FILE", testserver::tlsMaterial().caFile.c_str(), 1);
    server = std::make_unique<testserver::FixtureServer>(serveDir, testserver::Scheme::Https);
}

LauncherFixture::~LauncherFixture()
{
    updater::setLogFilePath({});
    // Waiting for the exit matters because the temporary folders are removed after this body, when
    // the members are destroyed.
    for (const auto& p : platform::findProcessesByExecutable(paths.launcherExe)) {
        platform::forceTerminate(p);
        platform::waitForExit(p, std::chrono::seconds(10));
    }
}

void LauncherFixture::publish(const Release& release)
{
    testtree::writeFile(serveDir / "launcher.zip", release.packageBytes);
    // The digest is read from the file just written, so the zip has to come first. A digest or
    // size given in the release goes into the manifest unchecked, which lets a test publish a
    // mismatch.
    const std::string sha = release.manifestSha256.empty()
                                ? updater::sha256File(serveDir / "launcher.zip").value_or("")
                                : release.manifestSha256;
    const std::uint64_t size = release.manifestSize != 0 ? release.manifestSize : release.packageBytes.size();
    std::ostringstream manifest;
    manifest << R"({"schemaVersion": 2, "productId": "launcher", "version": ")" << release.version
             << R"(", "runtimes": [{"runtimeId": "rt1", "packages": [{"platform": "windows-x64", "kind": "full", )"
             << R"("url": ")" << packageUrl() << R"(", "sha256": ")" << sha << R"(", "size": )" << size << "}]}]}";
    testtree::writeFile(serveDir / "manifest.json", manifest.str());
}

int LauncherFixture::gets(const std::string& path) const
{
    int n = 0;
    for (const auto& r : server->requestsWhenIdle())
        n += r.method == "GET" && r.path == path;
    return n;
}

void LauncherFixture::writeConfig(const std::string& json)
{
    std::string text = json;
    // The text must open with its brace, as the setting goes in at position 1: {"downloadRetries":
    // 1} becomes {"enableSpeedProbe": false, "downloadRetries": 1}, and a bare {} gets no comma.
    if (text.find("enableSpeedProbe") == std::string::npos)
        text.insert(1, text.size() > 2 ? R"("enableSpeedProbe": false, )" : R"("enableSpeedProbe": false)");
    testtree::writeFile(paths.configDir / "updater.config.json", text);
}

void LauncherFixture::startInstalledLauncher()
{
    // A record left by an earlier start would satisfy the wait below before the new process has
    // written its own.
    fs::remove(oldLauncherRecord);
    if (!platform::spawnDetached(paths.launcherExe, {}))
        throw std::runtime_error("cannot start the fake launcher");
    if (!testsupport::waitForFakeProductRecord(oldLauncherRecord))
        throw std::runtime_error("the fake launcher did not start");
}

bool LauncherFixture::launcherRuns() const
{
    return platform::findProcessByExecutable(paths.launcherExe).has_value();
}

std::vector<std::string> LauncherFixture::logLines() const
{
    std::vector<std::string> out;
    std::istringstream in(updater::readTextFile(log));
    // The first 20 characters of a line, ahead of its level, are cut so that tests can compare
    // exact text; a line no longer than that is kept whole.
    for (std::string line; std::getline(in, line);)
        out.push_back(line.size() > 20 ? line.substr(20) : line);
    return out;
}

} // namespace launchertest
