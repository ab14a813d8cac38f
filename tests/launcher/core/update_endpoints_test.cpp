// Update endpoints and channel: defaults, updater.config.json overrides, channel precedence,
// address rules and the channel writers.
#include "launcher/core/json_file.h"
#include "launcher/core/update_endpoints.h"
#include "launcher/core/well_known_files.h"
#include "tests/launcher/core/core_test_env.h"
#include "tests/support/test_paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

using coretest::readObject;
using coretest::writeBytes;

// Writes chosen contents into settings.json and updater.config.json, checks which channel and
// addresses are resolved from them, and then checks the two writers that store a channel in those
// files. The fixture removes both files before a test and holds the built-in server address, from
// which the expected defaults are put together. The channel comes from the argument, then the
// settings, then the updater file, and is stable if none names one. Addresses come from the
// updater file or the defaults, and the channel selects the stable or the test one. The table test
// calls SetUp again for every row, so rows do not see each other's files.
class UpdateEndpointsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QFile::remove(settingsFilePath());
        // The channel sync test leaves a folder at this path, so it is cleared as a folder first
        // and then as a file.
        QDir(updaterConfigPath()).removeRecursively();
        QFile::remove(updaterConfigPath());
    }
    QString base = updateServerBaseUrl();
};

} // namespace

TEST_F(UpdateEndpointsTest, ChannelWordsAndTestAddresses)
{
    // Letter case and outer blanks do not count; test, beta and dev all end up as test.
    for (const char* word : {"test", " Beta ", "DEV", "tEsT"})
        EXPECT_EQ(normalizeUpdateChannel(word), "test") << word;
    // The whole word has to match: testing and beta2 begin with a known word and still give
    // stable, as do unknown and empty texts.
    for (const char* word : {"stable", "", "  ", "nightly", "testing", "beta2"})
        EXPECT_EQ(normalizeUpdateChannel(word), "stable") << word;
    EXPECT_TRUE(isTestUpdateChannel("dev"));
    EXPECT_FALSE(isTestUpdateChannel("prod"));

    EXPECT_EQ(testCatalogUrlFor(""), defaultTestCatalogUrl());
    // The test address comes from swapping the file name catalog.json for catalog-test.json.
    // Another name, or the same name in different case, is returned unchanged, so one address then
    // serves both channels.
    EXPECT_EQ(testCatalogUrlFor("https://h.example/a/catalog.json"), "https://h.example/a/catalog-test.json");
    EXPECT_EQ(testCatalogUrlFor("https://h.example/a/products.json"), "https://h.example/a/products.json");
    EXPECT_EQ(testCatalogUrlFor("https://h.example/a/Catalog.JSON"), "https://h.example/a/Catalog.JSON");
    EXPECT_EQ(testManifestUrlFor(""), defaultTestLauncherManifestUrl());
    // For manifests the folder is swapped instead: /stable/ in the path becomes /test/, and an
    // address without it is returned as it is.
    EXPECT_EQ(testManifestUrlFor("https://h.example/l/stable/manifest.json"), "https://h.example/l/test/manifest.json");
    EXPECT_EQ(testManifestUrlFor("https://h.example/l/manifest.json"), "https://h.example/l/manifest.json");

    EXPECT_TRUE(base.startsWith("https://"));
    EXPECT_EQ(defaultIndexUrl(), base + "/index.json");
    EXPECT_EQ(defaultCatalogUrl(), base + "/catalog.json");
    EXPECT_EQ(defaultTestCatalogUrl(), base + "/catalog-test.json");
    EXPECT_EQ(defaultLauncherManifestUrl(), base + "/launcher/stable/manifest.json");
    EXPECT_EQ(defaultTestLauncherManifestUrl(), base + "/launcher/test/manifest.json");
}

TEST_F(UpdateEndpointsTest, ChannelPrecedenceAndConfiguredAddresses)
{
    const QString b = base;
    // The expected addresses are those in effect for the row's channel, so a row that ends on test
    // lists test addresses.
    const struct {
        const char* name;
        // Unreadable text here gives no channel and lets the updater file decide. An unknown word
        // does count as a choice: nightly becomes stable and beats test in the updater file.
        QByteArray settings;  // null: no settings.json
        // A value of the wrong type, such as a number for catalogUrl or an array for
        // updateChannel, is treated as not set.
        QByteArray config;    // null: no updater.config.json
        // An empty argument means none was given and leaves the choice to the files. Three blanks
        // are an argument: they normalise to stable and override test in both files.
        QString argument;
        QString channel;
        QString catalog;
        QString manifest;
        QString index;
    } cases[] = {
        {"defaults", {}, {}, "", "stable", b + "/catalog.json", b + "/launcher/stable/manifest.json", b + "/index.json"},
        {"settings Beta", R"({"updateChannel": " Beta "})", {}, "",
         "test", b + "/catalog-test.json", b + "/launcher/test/manifest.json", b + "/index.json"},
        {"settings unknown word wins over the file", R"({"updateChannel": "nightly"})", R"({"updateChannel": "test"})", "",
         "stable", b + "/catalog.json", b + "/launcher/stable/manifest.json", b + "/index.json"},
        {"file channel when settings has none", R"({"themeMode": "dark"})", R"({"updateChannel": "dev"})", "",
         "test", b + "/catalog-test.json", b + "/launcher/test/manifest.json", b + "/index.json"},
        {"argument of blanks means stable", R"({"updateChannel": "test"})", R"({"updateChannel": "test"})", "   ",
         "stable", b + "/catalog.json", b + "/launcher/stable/manifest.json", b + "/index.json"},
        {"argument wins", R"({"updateChannel": "stable"})", {}, "TEST",
         "test", b + "/catalog-test.json", b + "/launcher/test/manifest.json", b + "/index.json"},
        {"damaged settings fall back to the file", "{oops", R"({"updateChannel": "beta"})", "",
         "test", b + "/catalog-test.json", b + "/launcher/test/manifest.json", b + "/index.json"},
        {"products catalogue with its test variant",
         {}, R"({"productsCatalogUrl": " https://cdn.example/p/catalog.json ", "updateChannel": "test"})", "",
         "test", "https://cdn.example/p/catalog-test.json", b + "/launcher/test/manifest.json", b + "/index.json"},
        {"products catalogue without a test variant",
         {}, R"({"productsCatalogUrl": "https://cdn.example/p/products.json"})", "test",
         "test", "https://cdn.example/p/products.json", b + "/launcher/test/manifest.json", b + "/index.json"},
        {"catalogUrl before productsCatalogUrl",
         {}, R"({"catalogUrl": "https://a.example/catalog.json", "productsCatalogUrl": "https://b.example/catalog.json"})", "",
         "stable", "https://a.example/catalog.json", b + "/launcher/stable/manifest.json", b + "/index.json"},
        {"manifest without /stable/ serves both channels",
         {}, R"({"manifestUrl": "https://m.example/launcher.json", "indexUrl": "https://m.example/i.json"})", "test",
         "test", b + "/catalog-test.json", "https://m.example/launcher.json", "https://m.example/i.json"},
        {"explicit test addresses",
         {}, R"({"catalogUrlTest": "https://t.example/c.json", "manifestUrlTest": "https://t.example/m.json"})", "dev",
         "test", "https://t.example/c.json", "https://t.example/m.json", b + "/index.json"},
        {"http only to this machine",
         {}, R"({"catalogUrl": "http://127.0.0.1:8443/catalog.json", "manifestUrl": "http://updates.example/launcher/stable/manifest.json", "indexUrl": "file:///etc/passwd"})", "",
         "stable", "http://127.0.0.1:8443/catalog.json", b + "/launcher/stable/manifest.json", b + "/index.json"},
        {"plain http test catalogue refused",
         {}, R"({"catalogUrlTest": "http://evil.example/c.json", "catalogUrl": "https://ok.example/catalog.json"})", "test",
         "test", "https://ok.example/catalog-test.json", b + "/launcher/test/manifest.json", b + "/index.json"},
        {"non-string values ignored", {}, R"({"catalogUrl": 5, "updateChannel": ["test"]})", "",
         "stable", b + "/catalog.json", b + "/launcher/stable/manifest.json", b + "/index.json"},
        {"damaged file gives the defaults", {}, "not json", "",
         "stable", b + "/catalog.json", b + "/launcher/stable/manifest.json", b + "/index.json"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // gtest runs SetUp once per test, not per row. Without this call, a row with null content
        // would still read the file an earlier row wrote.
        SetUp();
        if (!c.settings.isNull())
            writeBytes(settingsFilePath(), c.settings);
        if (!c.config.isNull())
            writeBytes(updaterConfigPath(), c.config);
        const UpdateEndpoints e = resolveUpdateEndpoints(c.argument);
        EXPECT_EQ(e.updateChannel, c.channel);
        EXPECT_EQ(e.catalogUrl, c.catalog);
        EXPECT_EQ(e.manifestUrl, c.manifest);
        EXPECT_EQ(e.indexUrl, c.index);
        // The result carries the addresses of both channels beside the one in effect, and the two
        // must agree for the row's channel.
        EXPECT_EQ(c.channel == "test" ? e.catalogUrlTest : e.catalogUrlStable, c.catalog);
        // The plain load always puts the stable pair in effect.
        const UpdateEndpoints loaded = loadUpdateEndpoints();
        // This must hold even in rows whose files ask for test: applying the channel is the job of
        // resolveUpdateEndpoints.
        EXPECT_EQ(loaded.catalogUrl, loaded.catalogUrlStable);
        EXPECT_EQ(loaded.manifestUrl, loaded.manifestUrlStable);
    }
}

TEST_F(UpdateEndpointsTest, ExplicitConfigurationPath)
{
    testsupport::TempDir tmp;
    const QString path = QString::fromStdString(tmp.str()) + "/elsewhere.json";
    writeBytes(path, R"({"indexUrl": "https://x.example/index.json", "updateChannel": "test"})");
    // The given path is read in place of the shared updater file, which does not exist here. With
    // an empty argument and no settings, the channel comes from that file as well.
    const UpdateEndpoints e = resolveUpdateEndpoints("", path);
    EXPECT_EQ(e.indexUrl, "https://x.example/index.json");
    EXPECT_EQ(e.updateChannel, "test");
}

TEST_F(UpdateEndpointsTest, ChannelSettingIsWrittenNormalisedBesideOtherKeys)
{
    // A missing file and an empty value both read as empty text, which lets a caller tell "not
    // set" from a stored stable.
    EXPECT_EQ(readUpdateChannelSetting(), "");
    writeBytes(settingsFilePath(), R"({"language": "cs", "updateChannel": ""})");
    EXPECT_EQ(readUpdateChannelSetting(), "");
    // The normalised word is stored, not the caller's text: " Beta" is saved as test, and further
    // down "whatever" is saved as stable rather than refused.
    ASSERT_TRUE(writeUpdateChannelSetting(" Beta"));
    EXPECT_EQ(readObject(settingsFilePath()), (QJsonObject{{"language", "cs"}, {"updateChannel", "test"}}));
    EXPECT_EQ(readUpdateChannelSetting(), "test");
    ASSERT_TRUE(writeUpdateChannelSetting("whatever"));
    EXPECT_EQ(readUpdateChannelSetting(), "stable");
}

TEST_F(UpdateEndpointsTest, ChannelSyncIntoTheUpdaterConfiguration)
{
    const QString path = updaterConfigPath();
    // A file that is not JSON is replaced by a full configuration, with the three default stable
    // addresses beside the channel. A missing file gets the channel alone.
    QJsonObject replaced{{"indexUrl", defaultIndexUrl()},
                         {"catalogUrl", defaultCatalogUrl()},
                         {"manifestUrl", defaultLauncherManifestUrl()},
                         {"updateChannel", "test"}};
    const struct {
        const char* name;
        QByteArray before;  // null: no file (and no shared config folder)
        QJsonObject after;
    } cases[] = {
        {"no file", {}, {{"updateChannel", "test"}}},
        {"not JSON", "garbage", replaced},
        {"valid file keeps the updater's keys",
         R"({"updateChannel": "stable", "maxRetries": 7, "indexUrl": "https://k.example/i"})",
         {{"updateChannel", "test"}, {"maxRetries", 7}, {"indexUrl", "https://k.example/i"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The whole folder goes, not just the file, so in the first row the writer has to create
        // the folder too.
        QDir(coretest::underRoot("config")).removeRecursively();
        if (!c.before.isNull())
            writeBytes(path, c.before);
        ASSERT_TRUE(syncUpdateChannelToUpdaterConfig("beta"));
        EXPECT_EQ(readObject(path), c.after);
    }

    // A configuration that exists but cannot be read is left alone.
    QDir(coretest::underRoot("config")).removeRecursively();
    // The inner folder serves as a witness: if the writer had moved or replaced the path, keep
    // would be gone.
    QDir().mkpath(path + "/keep");
    EXPECT_FALSE(syncUpdateChannelToUpdaterConfig("test"));
    EXPECT_TRUE(QFileInfo(path + "/keep").isDir());
}
