// Release resolution against a real update-server tree served over HTTPS on 127.0.0.1.
#include "updater/flows/release_v3.h"

#include "tests/support/tree_files.h"
#include "tests/updater/flows/flow_test_support.h"
#include "updater/transfer/installed_state.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

namespace fs = std::filesystem;

namespace {

using flowtest::LogCapture;
using flowtest::ReleaseServer;

// The inputs of one resolution: a temporary folder as install root, with the configuration folder
// in it and the updater's temp folder below that. The tests that loop over cases build a new one
// for each case, so a configuration file, an installed state or a cache file of one case cannot
// steer the next.
struct Resolution {
    testsupport::TempDir dir;
    updater::RuntimePaths paths;
    updater::UpdateOptions options;

    Resolution()
    {
        // Just path values are set here. The tests put files below them where a case needs some,
        // and otherwise the resolver meets an install without configuration or recorded state.
        paths.installRoot = dir.path();
        paths.configDir = dir.path() / "config";
        paths.tempDir = paths.configDir / "updater-temp";
        options.productId = "human";
    }
};

std::string v2Url(const ReleaseServer& server)
{
    // The schema v2 address is what the caller hands over; the resolver works out the v3 address
    // from it. This one has no channel part, and with no other setting the first test expects it
    // to lead to the stable channel.
    return server.url("/products/human/manifest.json");
}

TEST(ResolveReleaseV3, FindsTheChannelsReleaseAndPlansOnlyWhatChanged)
{
    ReleaseServer server;
    Resolution run;
    LogCapture log;
    // Starts as the opposite of the expected value, so the check below passes only if the call has
    // set it.
    bool fetched = false;
    auto release = updater::resolveReleaseV3(run.paths, run.options, v2Url(server), fetched);
    ASSERT_TRUE(release);
    EXPECT_TRUE(fetched);
    const auto& b = server.tree()["releases"]["stable"]["B"];
    EXPECT_EQ(release->manifest.version, "1.0.0.2");
    EXPECT_EQ(release->manifest.runtimeId, "qt6-win64");
    EXPECT_TRUE(log.has("[INFO] Using schema v3 release human-stable-1.0.0.2 version 1.0.0.2 channel=stable "
                        "runtime=qt6-win64 files=7"));
    // The run's cache files are gone once it has read them.
    EXPECT_TRUE(testtree::snapshot(run.paths.tempDir).empty());
    // The manifest is held open, not as text: read back after its cache file is gone, it is the
    // served one byte for byte.
    EXPECT_EQ(release->manifestText.readAll(),
              testtree::readFile(server.root() / b["manifestPath"].get<std::string>().substr(1)));

    // Release A installed: B's plan fetches the changed and the added file, deletes the dropped one,
    // and reuses the rest (the server sees no object request at all while planning).
    const fs::path productDir = run.dir.path() / "Human";
    // The folder has to hold release A before the plan is made, since the plan compares the
    // release with what is on disk.
    flowtest::installReleaseFiles(server, "stable", "A", productDir);
    testtree::writeFile(productDir / "resources/db/users.db", "the user's own data");
    const auto& a = server.tree()["releases"]["stable"]["A"];
    // The paths in the tree begin with a slash. It is cut off with substr(1), because a path
    // joined with an absolute one would drop the server root on its left.
    auto previous = updater::parseManifestV3(
        testtree::readFile(server.root() / a["manifestPath"].get<std::string>().substr(1)));
    ASSERT_TRUE(previous);
    // A's manifest was parsed here directly and has not gone through the resolver, so its runtime
    // is chosen by hand. It must be the one release B resolved to, or the two file lists would not
    // be comparable.
    ASSERT_TRUE(updater::selectManifestV3Runtime(*previous, "qt6-win64", "windows-x64"));

    // The last argument is false: files that already match the release are left out of the fetch
    // list. With true they would be fetched as well.
    const updater::ObjectPlanV3 plan = updater::buildObjectPlanV3(release->manifest, productDir, previous, false);
    std::set<std::string> fetch;
    for (const auto& f : plan.files)
        fetch.insert(f.path);
    // users.db was overwritten above and is still absent from this set, so a user's database does
    // not count as a changed file.
    EXPECT_EQ(fetch, (std::set<std::string>{"vozurevozev.exe", "resources/strings.dat", "resources/textures.dat"}));
    EXPECT_EQ(plan.removePaths, std::vector<std::string>{"legacy.dll"});
    // The list is compared in order and in full: first latest.json, then the manifest it names. A
    // repeated request or an object fetched during planning would make it longer and fail the
    // test.
    EXPECT_EQ(server.gets(), (std::vector<std::string>{server.tree()["latest"]["stable"]["path"],
                                                       b["manifestPath"].get<std::string>()}));
}

// One way a release can be unusable, or look so and still be accepted. The fault comes either from
// the generated server tree or from the run's options and configuration.
struct FaultCase {
    const char* name;
    // Arguments for the generator of the server tree; an empty list gives the tree without a
    // fault.
    std::vector<std::string> generator;
    // Called once the server is up, because some cases need its addresses. It may be null.
    std::function<void(Resolution&, const ReleaseServer&)> setup;
    std::string logLine; // expected among the log lines; the result is empty unless it is a "[INFO] Using" line
    // Whether latest.json was downloaded, which is a separate matter from whether it was usable:
    // the truncated one counts as fetched, the missing one does not.
    bool latestFetched;
};

// Each case checks three results together: whether a release comes back, the fetched flag and the
// log line. The flag matters because a refused release and a server without v3 documents both
// return nothing.
TEST(ResolveReleaseV3, UnusableReleasesAreRefusedWithTheirReason)
{
    // Gives the full address of a channel's latest.json, for cases that point a run at a document
    // which does not fit its own product or channel.
    const auto latestOf = [](const ReleaseServer& s, const char* channel) {
        return s.tree()["latest"][channel]["url"].get<std::string>();
    };
    const std::vector<FaultCase> cases = {
        {"no latest.json on the channel", {},
         [](Resolution& r, const ReleaseServer& s) { r.options.latestUrl = s.url("/v3/products/human/channels/beta/latest.json"); },
         "[INFO] schema v3 latest unavailable \xE2\x80\x94 using v2 path.", false},
        {"truncated latest.json", {"--fault", "truncated-latest"}, nullptr,
         "[WARN] schema v3 latest.json parse failed.", true},
        {"manifest digest differs", {"--fault", "wrong-manifest-digest"}, nullptr,
         "[ERROR] schema v3 manifest sha256 mismatch.", true},
        {"path escaping the folder", {"--fault", "unsafe-path"}, nullptr, "[WARN] schema v3 manifest parse failed.",
         true},
        {"two paths differing in letter case", {"--fault", "case-duplicate"}, nullptr,
         "[ERROR] Duplicate case-insensitive path in v3 manifest: Runtime.dll", true},
        {"channel asked for, latest.json names another",
         {},
         [&](Resolution& r, const ReleaseServer& s) {
             // A channel set in the options is binding: it is compared with the channel
             // latest.json states about itself, and a difference refuses the release. The next
             // case has the same difference but succeeds.
             r.options.productChannel = "test";
             r.options.latestUrl = latestOf(s, "stable");
         },
         "[ERROR] schema v3 latest channel mismatch: expected test got stable", true},
        {"channel only from the configuration: another channel is accepted",
         {},
         [](Resolution& r, const ReleaseServer&) {
             // Here "test" stands in the configuration file alone, while the v2 address leads to
             // the stable channel. The stable release is taken, so a configured channel is a
             // preference and not a condition.
             testtree::writeFile(r.paths.configDir / "updater.config.json", R"({"updateChannel": "test"})");
         },
         "[INFO] Using schema v3 release human-stable-1.0.0.2 version 1.0.0.2 channel=stable runtime=qt6-win64 "
         "files=7",
         true},
        {"latest.json of another product",
         {},
         [&](Resolution& r, const ReleaseServer& s) {
             // The run asks for one product and is pointed at the document of another. Without the
             // identity check the files of "human" would be planned for "dog".
             r.options.productId = "dog";
             r.options.latestUrl = latestOf(s, "stable");
         },
         "[ERROR] schema v3 latest/manifest identity mismatch.", true},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The generator arguments shape the whole tree, so a server cannot be shared between these
        // cases.
        ReleaseServer server(c.generator);
        Resolution run;
        // Calling an empty std::function throws, hence the test before the call.
        if (c.setup)
            c.setup(run, server);
        LogCapture log;
        // Set to the opposite of what is expected, so a call that leaves the flag alone fails in
        // every case.
        bool fetched = !c.latestFetched;
        const auto release = updater::resolveReleaseV3(run.paths, run.options, v2Url(server), fetched);
        // True if the line begins with this text. "[INFO] schema v3 latest unavailable" is an INFO
        // line too, but it does not begin with "[INFO] Using", so that case expects no release.
        const bool expectRelease = c.logLine.rfind("[INFO] Using", 0) == 0;
        EXPECT_EQ(release.has_value(), expectRelease);
        EXPECT_EQ(fetched, c.latestFetched);
        EXPECT_TRUE(log.has(c.logLine)) << testing::PrintToString(log.lines());
    }
}

// The runtime recorded for the installation decides which runtime of the release is taken. Both
// cases end at "rt-new", but by different ways: the first through the replacement that the release
// declares, the second through the fallback for the platform.
TEST(ResolveReleaseV3, ChannelAndRuntimeFollowTheInstalledState)
{
    struct Case {
        const char* name;
        std::string installedRuntime;
        std::string expectedRuntime;
    };
    // Release B moves to runtime "rt-new", which declares that it replaces "qt6-win64".
    ReleaseServer server({"--runtime-b", "rt-new", "--latest", "B"});
    const std::vector<Case> cases = {
        {"installed runtime replaced by the release's", "qt6-win64", "rt-new"},
        {"installed runtime nobody replaces: the first windows-x64 runtime", "rt-gone", "rt-new"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Resolution run;
        updater::ProductInstalledState state;
        // The state is written to the configuration folder before the call, since the resolver is
        // given no state and has to read it there.
        state.present = true;
        state.runtimeId = c.installedRuntime;
        state.channel = "test";
        ASSERT_TRUE(updater::writeInstalledState(run.paths.configDir, "human", state));
        LogCapture log;
        bool fetched = false;
        // Both the recorded state and this address say "test", so the two sources of the channel
        // agree, and the log line below shows the v3 address made from them.
        const auto release = updater::resolveReleaseV3(run.paths, run.options,
                                                       server.url("/products/human/test/manifest.json"), fetched);
        ASSERT_TRUE(release);
        EXPECT_EQ(release->manifest.channel, "test");
        EXPECT_EQ(release->manifest.runtimeId, c.expectedRuntime);
        EXPECT_TRUE(log.has("[INFO] Trying schema v3 latest: " + server.url("/v3/products/human/channels/test/latest.json")
                            + " channel=test"));
    }
}

// With an empty manifest address the resolver has to get the server from the configured catalogue
// address. The channel is "test" if the address has a /test/ part or updateChannel says so, and
// "stable" in the other two cases.
TEST(ResolveReleaseV3, WithoutAManifestUrlTheConfiguredCatalogueNamesTheServer)
{
    struct Case {
        const char* name;
        std::string config; // "SERVER" stands for the fixture server's address
        std::string channel;
    };
    const std::vector<Case> cases = {
        {"stable catalogue", R"({"catalogUrl": "SERVER/catalog.json"})", "stable"},
        {"a catalogue under /test/", R"({"catalogUrl": "SERVER/test/catalog.json"})", "test"},
        {"test channel", R"({"updateChannel": "test", "catalogUrl": "SERVER/catalog.json"})", "test"},
        {"products catalogue", R"({"productsCatalogUrl": "SERVER/catalog.json"})", "stable"},
    };
    ReleaseServer server;
    const std::string origin = server.url("");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Resolution run;
        std::string config = c.config;
        // The search starts again from the beginning after each replacement. It ends because the
        // server's address does not contain the word "SERVER" itself; 6 is the length of that
        // word.
        for (std::size_t at = config.find("SERVER"); at != std::string::npos; at = config.find("SERVER"))
            config.replace(at, 6, origin);
        testtree::writeFile(run.paths.configDir / "updater.config.json", config);
        LogCapture log;
        bool fetched = false;
        const auto release = updater::resolveReleaseV3(run.paths, run.options, "", fetched);
        // Checked before the ASSERT below, so that a run which finds no release still prints its
        // log lines.
        EXPECT_TRUE(log.has("[INFO] Trying schema v3 latest: "
                            + server.url("/v3/products/human/channels/" + c.channel + "/latest.json")
                            + " channel=" + c.channel))
            << testing::PrintToString(log.lines());
        ASSERT_TRUE(release);
        EXPECT_EQ(release->manifest.channel, c.channel);
    }
}

// Cache files carry the id of the process that wrote them. A run clears away those of its own
// product whose process is gone, and leaves every name that does not fit this pattern.
TEST(ResolveReleaseV3, TheNextRunRemovesTheDocumentsOfARunThatWasKilled)
{
    ReleaseServer server;
    Resolution run;
    // Names of runs that are gone: no process has such an id.
    const std::vector<std::string> leftovers = {"product-latest-v3-human.99999999.json.part",
                                                "product-latest-v3-human.99999999.json",
                                                "product-manifest-v3-human.99999998.json.part"};
    // Three near misses: another product's document, a name without a process id, and "12ab",
    // which is not a number. Removing one of them would mean the name is matched too loosely.
    const std::vector<std::string> kept = {"product-latest-v3-dog.99999999.json.part", "product-latest-v3-human.json",
                                           "product-latest-v3-human.12ab.json"};
    for (const auto& names : {leftovers, kept}) {
        for (const std::string& name : names)
            testtree::writeFile(run.paths.tempDir / name, "{");
    }
    bool fetched = false;
    ASSERT_TRUE(updater::resolveReleaseV3(run.paths, run.options, v2Url(server), fetched));
    std::set<std::string> left;
    for (const auto& entry : fs::directory_iterator(run.paths.tempDir))
        left.insert(entry.path().filename().string());
    // The folder must hold exactly the kept names. This also shows that the run has removed the
    // documents it downloaded itself.
    EXPECT_EQ(left, std::set<std::string>(kept.begin(), kept.end()));
}

// An endless answer never ends by itself, so the size limit has to stop the download. An endless
// latest.json counts as no v3 release at all, an endless manifest as a failed download after
// latest.json was fetched.
TEST(ResolveReleaseV3, DocumentsWithoutEndStopAtTheirLimit)
{
    ReleaseServer server;
    const std::string latest = server.tree()["latest"]["stable"]["path"];
    const std::string manifest = server.tree()["releases"]["stable"]["B"]["manifestPath"];
    const struct {
        const char* name;
        std::string path;
        // In bytes: 1048576 is 1 MiB for latest.json, 167772160 is 160 MiB for the manifest.
        std::uint64_t limit;
        std::string logLine;
        bool latestFetched;
    } cases[] = {
        {"latest.json", latest, 1048576, "[INFO] schema v3 latest unavailable \xE2\x80\x94 using v2 path.", false},
        {"manifest", manifest, 167772160, "[WARN] schema v3 manifest download failed.", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Resolution run;
        testtree::writeFile(run.paths.configDir / "updater.config.json", R"({"downloadRetries": 1})");
        // The nested braces build an object whose "rules" is an array with one rule. The server is
        // shared by both cases, and the second can reach the manifest only if the rule for
        // latest.json no longer holds.
        server.server().setRules(nlohmann::json({{"rules", {{{"path", c.path}, {"endless", true}}}}}).dump());
        LogCapture log;
        bool fetched = !c.latestFetched;
        EXPECT_FALSE(updater::resolveReleaseV3(run.paths, run.options, v2Url(server), fetched));
        EXPECT_EQ(fetched, c.latestFetched);
        EXPECT_TRUE(log.has("[ERROR] Download stopped: " + server.url(c.path) + " is larger than the limit of "
                            + std::to_string(c.limit) + " bytes for this document."))
            << testing::PrintToString(log.lines());
        EXPECT_TRUE(log.has(c.logLine)) << testing::PrintToString(log.lines());
        // The part received before the stop is removed too; nothing stays behind in the temp
        // folder.
        EXPECT_TRUE(testtree::snapshot(run.paths.tempDir).empty());
    }
}

} // namespace
