/*
 * Covers the updater's settings from the JSON file to the URLs that are finally used. One group of
 * tests writes a configuration to a temporary folder and loads it, checking defaults, accepted
 * values, warnings and the size limit. Another calls the channel and URL functions directly, with
 * configurations built in memory. The two differ in one respect: loading already normalises the
 * channel and fills in test URLs, while a configuration built in memory holds just what the test
 * sets. Tests that look for warnings redirect the log to a temporary file and must reset it at the
 * end.
 */
#include "updater/manifest/updater_config.h"

#include "updater/app/log.h"
#include "updater/app/update_options.h"
#include "updater/manifest/json_readers.h"
#include "tests/support/test_paths.h"

#include <fstream>
#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using updater::UpdaterConfig;

const std::string kBase = updater::kUpdateServerBaseUrl;

// Each call overwrites the same file, so only the latest text counts. Binary mode keeps the bytes
// exact, which the byte order mark and size limit cases need. The stream is a temporary that
// closes at the end of its statement, so the text is on disk before the load.
UpdaterConfig loadText(const testsupport::TempDir& dir, const std::string& text)
{
    const auto file = dir.path() / "updater.config.json";
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    return updater::loadUpdaterConfig(file);
}

TEST(UpdaterConfig, MissingOrEmptyFileGivesDefaults)
{
    testsupport::TempDir dir;
    // The loads are compared with a default-constructed configuration, which would still match if
    // a default changed; the literal values further down pin the defaults themselves.
    const UpdaterConfig defaults;
    EXPECT_EQ(updater::loadUpdaterConfig(dir.path() / "missing.json"), defaults);
    EXPECT_EQ(loadText(dir, ""), defaults);
    EXPECT_EQ(loadText(dir, "{}"), defaults);
    EXPECT_EQ(updater::loadUpdaterConfig(dir.path()), defaults) << "a folder";
    // 500 MiB, that is 500 * 1024 * 1024.
    EXPECT_EQ(defaults.maxImmediatePackageSizeBytes, 524288000u);
    EXPECT_EQ(defaults.speedProbeBytes, 1048576u);
    EXPECT_EQ(defaults.minDownloadSpeedKbps, 256);
    EXPECT_EQ(defaults.connectTimeoutSec, 30);
    EXPECT_EQ(defaults.readTimeoutSec, 120);
    EXPECT_EQ(defaults.downloadRetries, 3);
    EXPECT_TRUE(defaults.deferLargeDownloads);
    EXPECT_TRUE(defaults.enableSpeedProbe);
    EXPECT_EQ(defaults.orphanSweep, "delete");
    EXPECT_EQ(defaults.orphanSweepOnRuntimeMigrate, "delete");
    EXPECT_TRUE(defaults.postInstallSelfCheck);
    EXPECT_EQ(defaults.selfCheckTimeoutSec, 90);
    EXPECT_FALSE(defaults.isTestChannel());
}

// The numbers and switches here differ from their defaults, so a key that was not read would show
// up as a failed comparison. The unknown key must not disturb the others.
TEST(UpdaterConfig, EveryKeyIsRead)
{
    testsupport::TempDir dir;
    const auto c = loadText(dir, R"({
        "indexUrl": "https://h/index.json", "catalogUrl": "https://h/catalog.json",
        "catalogUrlTest": "https://h/ct.json", "manifestUrl": "https://h/launcher/stable/manifest.json",
        "manifestUrlTest": "https://h/mt.json", "productsCatalogUrl": "https://h/pc.json",
        "updateChannel": "DEV", "maxImmediatePackageSizeBytes": 9000000000, "speedProbeBytes": 4096,
        "minDownloadSpeedKbps": 64, "connectTimeoutSec": 0, "readTimeoutSec": 5, "downloadRetries": 0,
        "deferLargeDownloads": false, "enableSpeedProbe": false, "orphanSweep": "",
        "orphanSweepOnRuntimeMigrate": "keep", "postInstallSelfCheck": false, "selfCheckTimeoutSec": 2,
        "caFile": "/srv/quorentix/ca.pem", "unknownKey": [1, 2]
    })");
    EXPECT_EQ(c.indexUrl, "https://h/index.json");
    EXPECT_EQ(c.catalogUrl, "https://h/catalog.json");
    EXPECT_EQ(c.catalogUrlTest, "https://h/ct.json");
    EXPECT_EQ(c.manifestUrl, "https://h/launcher/stable/manifest.json");
    EXPECT_EQ(c.manifestUrlTest, "https://h/mt.json");
    EXPECT_EQ(c.productsCatalogUrl, "https://h/pc.json");
    // The file says "DEV"; the channel is normalised while loading, so later code only has to
    // compare with "test".
    EXPECT_EQ(c.updateChannel, "test");
    // Larger than 4294967295, so this also fails if the size passes through a 32-bit type.
    EXPECT_EQ(c.maxImmediatePackageSizeBytes, 9000000000u);
    EXPECT_EQ(c.speedProbeBytes, 4096u);
    EXPECT_EQ(c.minDownloadSpeedKbps, 64);
    EXPECT_EQ(c.connectTimeoutSec, 0) << "taken as written";
    EXPECT_EQ(c.readTimeoutSec, 5);
    EXPECT_EQ(c.downloadRetries, 0) << "taken as written";
    EXPECT_FALSE(c.deferLargeDownloads);
    EXPECT_FALSE(c.enableSpeedProbe);
    EXPECT_EQ(c.orphanSweep, "") << "an empty text replaces the default";
    EXPECT_EQ(c.orphanSweepOnRuntimeMigrate, "keep");
    EXPECT_FALSE(c.postInstallSelfCheck);
    EXPECT_EQ(c.selfCheckTimeoutSec, 2);
    EXPECT_EQ(c.caFile, "/srv/quorentix/ca.pem");
}

// An unusable value costs only its own setting and leaves a warning in the log. Text that merely
// looks like a known key, inside a nested object or a string, is neither read nor warned about.
TEST(UpdaterConfig, UnusableValuesKeepTheirDefaultsWithAWarning)
{
    testsupport::TempDir dir;
    const auto log = dir.path() / "updater.log";
    // The log path outlives this test, so it is cleared at the end; otherwise later tests would
    // log into a folder that has been removed.
    updater::setLogFilePath(log);
    struct Case {
        const char* json;
        bool warns;
    };
    // 4294967386 is 2^32 + 90. Cut to 32 bits it would become 90, which is the default, so only
    // the warning reveals a wrong conversion. In the orphanSweep case the number must not be
    // skipped in favour of the next text, "keep".
    const std::vector<Case> cases = {
        {R"({"selfCheckTimeoutSec": 4294967386})", true},  // above the 32-bit range
        {R"({"selfCheckTimeoutSec": 2147483648})", true},
        {R"({"connectTimeoutSec": -5})", true},
        {R"({"readTimeoutSec": 1.5})", true},
        {R"({"downloadRetries": "x"})", true},
        {R"({"deferLargeDownloads": "false"})", true},
        {R"({"orphanSweep": 3, "next": "keep"})", true},
        {R"({"nested": {"downloadRetries": 9, "orphanSweep": "keep"}})", false},
        {R"({"notes": "\"downloadRetries\": 9"})", false},
        {R"({"downloadRetries": 9,})", true},  // not JSON at all
        {R"(["downloadRetries", 9])", true},
        {"\xEF\xBB\xBF{}", false},
    };
    for (const auto& c : cases) {
        // Without this, a warning from an earlier case would be found again and count for this
        // one.
        fs::remove(log);
        // Compares the whole configuration, so a bad value must not change any other setting
        // either.
        EXPECT_EQ(loadText(dir, c.json), UpdaterConfig{}) << c.json;
        EXPECT_EQ(updater::readTextFile(log).find("[WARN] ") != std::string::npos, c.warns) << c.json;
    }
    updater::setLogFilePath({});
}

TEST(UpdaterConfig, AFileBeyondTheSizeOfAnyConfigurationIsNotRead)
{
    testsupport::TempDir dir;
    const auto log = dir.path() / "updater.log";
    updater::setLogFilePath(log);
    // A timeout of 5 differs from the default of 30 and so shows whether the file was read.
    const std::string start = R"({"connectTimeoutSec": 5, "padding": ")";
    const std::string end = "\"}";
    // Tests both sides of the limit: a file of exactly the maximum size is read, one byte more is
    // refused.
    for (const std::uint64_t size : {updater::kMaxConfigFileBytes, updater::kMaxConfigFileBytes + 1}) {
        SCOPED_TRACE(size);
        fs::remove(log);
        // The padding makes up whatever the fixed start and end leave over, so the file is valid
        // JSON of exactly the wanted size and only its length can cause a refusal.
        const std::string text = start + std::string(size - start.size() - end.size(), 'x') + end;
        ASSERT_EQ(text.size(), size);
        const bool read = size <= updater::kMaxConfigFileBytes;
        EXPECT_EQ(loadText(dir, text).connectTimeoutSec, read ? 5 : 30);
        const std::string lines = updater::readTextFile(log);
        // The warning must appear exactly when the file is refused, so a file at the limit must
        // not produce it.
        EXPECT_EQ(lines.find("[WARN] " + (dir.path() / "updater.config.json").string() + " is larger than 1048576 bytes; "
                             "it is not read, using the default settings.")
                      != std::string::npos,
                  !read)
            << lines;
    }
    updater::setLogFilePath({});
}

TEST(UpdaterConfig, DerivedTestUrls)
{
    testsupport::TempDir dir;
    struct Case {
        std::string json;
        std::string catalogUrlTest;
        std::string manifestUrlTest;
    };
    // A test URL from the file wins over a derived one, and a URL without the expected pattern is
    // copied unchanged. With no stable URL the test URL stays empty after loading; the built-in
    // address only comes in when the URL is finally asked for.
    const std::vector<Case> cases = {
        {R"({"catalogUrl": "https://h/x/catalog.json", "manifestUrl": "https://h/launcher/stable/manifest.json"})",
         "https://h/x/catalog-test.json", "https://h/launcher/test/manifest.json"},
        {R"({"catalogUrl": "https://h/index.json", "manifestUrl": "https://h/m.json"})", "https://h/index.json",
         "https://h/m.json"},
        {R"({"catalogUrl": "https://h/catalog.json", "catalogUrlTest": "https://h/own.json"})", "https://h/own.json",
         ""},
        {R"({"updateChannel": "test"})", "", ""},
    };
    for (const auto& c : cases) {
        const auto config = loadText(dir, c.json);
        EXPECT_EQ(config.catalogUrlTest, c.catalogUrlTest) << c.json;
        EXPECT_EQ(config.manifestUrlTest, c.manifestUrlTest) << c.json;
    }
}

// The whole word has to match, whatever its case: test, beta and dev mean the test channel.
// Anything else falls back to stable, even " test" with a leading blank.
TEST(UpdaterConfig, ChannelNormalisation)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"stable", "stable"}, {"", "stable"}, {"test", "test"}, {"TEST", "test"}, {"Beta", "test"},
        {"dev", "test"},      {"lts-2024", "stable"}, {" test", "stable"}, {"testing", "stable"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(updater::normalizeChannel(in), out) << in;
}

TEST(UpdaterConfig, TestUrlDerivations)
{
    // Only a URL that ends in "catalog.json" is changed, so a query string after it prevents the
    // change. An empty input gives the built-in test catalogue.
    const std::vector<std::pair<std::string, std::string>> catalog = {
        {"https://h/catalog.json", "https://h/catalog-test.json"},
        {"https://h/v2/mycatalog.json", "https://h/v2/mycatalog-test.json"},
        {"https://h/index.json", "https://h/index.json"},
        {"https://h/catalog.json?x=1", "https://h/catalog.json?x=1"},
        {"", kBase + "/catalog-test.json"},
    };
    for (const auto& [in, out] : catalog)
        EXPECT_EQ(updater::testCatalogUrlFrom(in), out) << in;
    // Only the first "/stable/" is replaced, and it needs both slashes: a URL that ends in
    // "/stable" stays as it is.
    const std::vector<std::pair<std::string, std::string>> manifest = {
        {"https://h/launcher/stable/manifest.json", "https://h/launcher/test/manifest.json"},
        {"https://h/stable/a/stable/m.json", "https://h/test/a/stable/m.json"},
        {"https://h/launcher/stable", "https://h/launcher/stable"},
        {"", kBase + "/launcher/test/manifest.json"},
    };
    for (const auto& [in, out] : manifest)
        EXPECT_EQ(updater::testManifestUrlFrom(in), out) << in;
}

TEST(UpdaterConfig, LauncherManifestAndCatalogueUrls)
{
    struct Case {
        const char* name;
        UpdaterConfig config;
        std::string optionUrl;
        std::string manifest;
        std::string catalogue;
    };
    // Lets a table row build a configuration with a few changed fields in a single expression.
    auto cfg = [](auto&& setup) {
        UpdaterConfig c;
        setup(c);
        return c;
    };
    // For the manifest the command option comes first, then the channel's own URL, then for the
    // test channel one derived from the stable URL, and last the built-in address. The option does
    // not affect the catalogue, which still follows the channel.
    const std::vector<Case> cases = {
        {"built-in stable", {}, "", kBase + "/launcher/stable/manifest.json", kBase + "/catalog.json"},
        {"built-in test", cfg([](auto& c) { c.updateChannel = "test"; }), "", kBase + "/launcher/test/manifest.json",
         kBase + "/catalog-test.json"},
        {"option wins", cfg([](auto& c) { c.updateChannel = "test"; c.manifestUrlTest = "https://h/t.json"; }),
         "https://o/m.json", "https://o/m.json", kBase + "/catalog-test.json"},
        {"stable configured",
         cfg([](auto& c) { c.manifestUrl = "https://h/stable/m.json"; c.productsCatalogUrl = "https://h/p/catalog.json"; }),
         "", "https://h/stable/m.json", "https://h/p/catalog.json"},
        {"test from stable urls",
         cfg([](auto& c) {
             c.updateChannel = "test";
             c.manifestUrl = "https://h/stable/m.json";
             c.productsCatalogUrl = "https://h/p/catalog.json";
         }),
         "", "https://h/test/m.json", "https://h/p/catalog-test.json"},
        {"catalogUrl before productsCatalogUrl",
         cfg([](auto& c) { c.catalogUrl = "https://h/a/catalog.json"; c.productsCatalogUrl = "https://h/b.json"; }), "",
         kBase + "/launcher/stable/manifest.json", "https://h/a/catalog.json"},
        {"test channel own urls",
         cfg([](auto& c) {
             c.updateChannel = "test";
             c.manifestUrlTest = "https://h/mt.json";
             c.catalogUrlTest = "https://h/ct.json";
             c.catalogUrl = "https://h/catalog.json";
         }),
         "", "https://h/mt.json", "https://h/ct.json"},
    };
    for (const auto& c : cases) {
        updater::UpdateOptions options;
        options.manifestUrl = c.optionUrl;
        EXPECT_EQ(updater::launcherManifestUrl(c.config, options), c.manifest) << c.name;
        EXPECT_EQ(updater::productsCatalogUrl(c.config), c.catalogue) << c.name;
    }
}

// Takes a channel alias the whole way: loading turns "Beta" into "test", no manifest URL is
// configured, and so the built-in test address is used.
TEST(UpdaterConfig, BetaChannelFileUsesTheBuiltInTestManifest)
{
    testsupport::TempDir dir;
    const auto config = loadText(dir, R"({"updateChannel": "Beta"})");
    EXPECT_EQ(config.updateChannel, "test");
    EXPECT_EQ(updater::launcherManifestUrl(config, {}), kBase + "/launcher/test/manifest.json");
}

} // namespace
