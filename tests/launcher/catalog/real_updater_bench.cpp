#include "tests/launcher/catalog/real_updater_bench.h"

#include "launcher/core/ca_file_trust.h"
#include "launcher/core/install_paths.h"
#include "launcher/core/json_file.h"
#include "launcher/core/well_known_files.h"
#include "platform/process.h"
#include "tests/launcher/catalog/catalog_test_env.h"
#include "tests/launcher/catalog/fake_updater.h"

#include <chrono>
#include <filesystem>

namespace fs = std::filesystem;

namespace catalogtest {

void RealUpdaterBench::SetUp()
{
    qputenv(kCaFileEnvironmentVariable, testserver::tlsMaterial().caFile.c_str());
    qputenv("no_proxy", "127.0.0.1,localhost");
    trustCaFileFromEnvironment();
    resetState();
    server = std::make_unique<testserver::FixtureServer>(tree.path(), testserver::Scheme::Https);
    fs::copy_file(testsupport::stageDir() / "updater.exe", updaterPath().toStdString(),
                  fs::copy_options::overwrite_existing);
    fs::permissions(updaterPath().toStdString(), fs::perms(0755));
    ASSERT_TRUE(writeJsonObject(updaterConfigPath(), {{"catalogUrl", QString::fromStdString(server->url("/catalog.json"))},
                                                      {"enableSpeedProbe", false},
                                                      {"selfCheckTimeoutSec", 5}}));
}

void RealUpdaterBench::publish(const std::vector<std::string>& arguments)
{
    ASSERT_TRUE(writeReleaseTree(tree.str(), server->url(""), arguments));
}

QString RealUpdaterBench::latestUrl() const
{
    return QString::fromStdString(server->url("/v3/products/human/channels/stable/latest.json"));
}

void RealUpdaterBench::installDirectly(const QString& folder)
{
    const auto run = platform::runAndWait(
        updaterPath().toStdString(),
        {"--install-product", "human", "--product-dir", folder.toStdString(), "--product-channel", "stable",
         "--latest-url", latestUrl().toStdString(), "--no-ui", "--no-launch"},
        std::chrono::seconds(300), installRoot().toStdString());
    ASSERT_TRUE(run.started);
    ASSERT_EQ(run.exitCode, 0) << readFile(sharedPath("updater.log")).toStdString();
}

int RealUpdaterBench::startedRuns()
{
    return int(readFile(sharedPath("updater.log")).count("Updater started."));
}

int RealUpdaterBench::finishedRuns()
{
    return int(readFile(sharedPath("updater.log")).count("Updater finished with code"));
}

} // namespace catalogtest
