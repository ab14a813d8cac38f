/*
 * Checks how parseManifest turns a release document into a Manifest, or refuses it and gives the
 * reason in the log. The documents are fixtures; the table test changes product-v2.json for each
 * case and compares the result and all log lines, so the wording of the messages is fixed here
 * too. A LogCapture has to be alive before the parse, since it redirects the log. The last test
 * calls parseManifestPackage and applyDefaultToVersion directly, for reading one package and
 * filling in its target version.
 */
#include "updater/manifest/manifest_v2.h"

#include <gtest/gtest.h>

#include "tests/updater/manifest/manifest_test_support.h"

namespace {

using manifesttest::fixtureText;
using manifesttest::fixtureWith;
using manifesttest::Json;
using manifesttest::LogCapture;
using updater::Manifest;
using updater::ManifestPackage;

std::vector<std::string> urlsOf(const std::vector<ManifestPackage>& packages)
{
    std::vector<std::string> urls;
    for (const ManifestPackage& p : packages)
        urls.push_back(p.url);
    return urls;
}

TEST(ParseManifest, ReadsReleaseRuntimesAndPackages)
{
    LogCapture log;
    const std::optional<Manifest> parsed = updater::parseManifest(fixtureText("product-v2.json"));
    ASSERT_TRUE(parsed);
    const Manifest& m = *parsed;
    EXPECT_EQ(m.productId, "human");
    EXPECT_EQ(m.folderName, "Quorentix Human");
    EXPECT_EQ(m.version, "1.2.0.0");
    EXPECT_EQ(m.releaseNotes, "Schnellere Suche \xE2\x80\x93 neue Modelle");
    EXPECT_EQ(m.dataPreserve, (std::vector<std::string>{"resources/db/users.db", "resources/models4.dat"}));

    // rt3 holds only a linux package and is dropped; the mac and the store package are not taken.
    ASSERT_EQ(m.runtimes.size(), 2u);
    EXPECT_EQ(m.runtimes[0].runtimeId, "rt1");
    EXPECT_EQ(m.runtimes[1].runtimeId, "rt2");
    ASSERT_EQ(m.runtimes[0].packages.size(), 3u);
    // The flat list repeats the packages of the kept runtimes in order: rt1 fills places 0 to 2
    // and rt2 place 3, hence 3 + 1 = 4.
    ASSERT_EQ(m.packages.size(), 4u);
    EXPECT_EQ(m.packages[0], m.runtimes[0].packages[0]);
    EXPECT_EQ(m.packages[3], m.runtimes[1].packages[0]);

    // The package is compared as a whole, so a field not set here, such as fromVersion, must be
    // left at its default by the parser too.
    ManifestPackage full;
    full.url = "https://updates.test/human/human-1.2.0.0-windows-x64.zip";
    full.sha256 = std::string(64, '1');
    full.kind = "full";
    full.format = "zip";
    full.platform = "windows-x64";
    full.runtimeId = "rt1";
    full.toVersion = "1.2.0.0";
    full.size = 5000;
    full.deletePaths = {"resources/old.dat"};
    EXPECT_EQ(m.packages[0], full);

    EXPECT_EQ(m.packages[1].kind, "update"); // "UPDATE" in the document
    EXPECT_EQ(m.packages[1].fromVersion, "1.0.0.0");
    EXPECT_EQ(m.packages[1].toVersion, "1.1.0.0");
    EXPECT_EQ(m.packages[2].toVersion, "1.2.0.0"); // an update without toVersion leaves the release
    EXPECT_EQ(m.packages[2].runtimeId, "rt1");
    EXPECT_EQ(m.packages[3].kind, "runtime");
    EXPECT_EQ(m.packages[3].runtimeId, "rt2");
    // The release version is filled in for an update only; this runtime package names no target
    // version and stays without one.
    EXPECT_EQ(m.packages[3].toVersion, "");

    // Default choice: the last full or runtime package.
    EXPECT_EQ(m.primaryPackage, m.packages[3]);
    EXPECT_EQ(m.packageChain, std::vector<ManifestPackage>{m.packages[3]});
    EXPECT_EQ(log.lines(), std::vector<std::string>{"[INFO] Selected package kind=runtime"});
}

TEST(ParseManifest, PackagesWithoutRuntimeEntriesAreGroupedByTheirRuntime)
{
    LogCapture log;
    const std::optional<Manifest> m = updater::parseManifest(fixtureText("legacy-v2.json"));
    ASSERT_TRUE(m);
    // The groups follow the runtimeId of the parsed packages: three packages with two ids give two
    // entries.
    ASSERT_EQ(m->runtimes.size(), 2u);
    EXPECT_EQ(m->runtimes[0].runtimeId, "legacy");
    EXPECT_EQ(urlsOf(m->runtimes[0].packages),
              (std::vector<std::string>{"https://updates.test/launcher/launcher-1.0.1.95-windows-x64.zip",
                                        "https://updates.test/launcher/launcher-patch.zip"}));
    EXPECT_EQ(m->runtimes[1].runtimeId, "qt6");
    EXPECT_EQ(urlsOf(m->packages),
              (std::vector<std::string>{"https://updates.test/launcher/launcher-1.0.1.95-windows-x64.zip",
                                        "https://updates.test/launcher/launcher-patch.zip",
                                        "https://updates.test/launcher/launcher-qt6.zip"}));
    EXPECT_EQ(m->packages[0].kind, "full");
    EXPECT_EQ(m->packages[0].runtimeId, "legacy");
    EXPECT_EQ(m->packages[0].size, 1234u);
    EXPECT_EQ(m->packages[1].toVersion, "1.0.1.95");
    // packages[0] is full as well, but the later package wins, so the order of the list decides.
    EXPECT_EQ(m->primaryPackage.url, "https://updates.test/launcher/launcher-qt6.zip");
}

// Returns a reference into the document, so an edit through it changes the document itself. The
// indices count the fixture's entries and not those of the parsed result: place 4 of runtime 0 is
// the store package, which the parser leaves out. An index past the end does not fail, because
// operator[] extends the list.
Json& package(Json& d, int runtime, int index)
{
    return d["runtimes"][runtime]["packages"][index];
}

struct DocumentCase {
    const char* name;
    std::function<void(Json&)> edit;
    std::function<void(const Manifest&)> check; // empty: the document is refused
    std::vector<std::string> log;               // all lines the parse writes
};

// Written when the runtime package of rt2 is chosen. Accepted documents that leave that package
// alone expect this line as their whole log.
const std::string kDefaultChoice = "[INFO] Selected package kind=runtime";

TEST(ParseManifest, AcceptsOrRefusesEachDocument)
{
    // Two outcomes have to be kept apart. A package without sha256, without a usable url, or for
    // another platform is skipped and the rest stays usable. A bad value such as kind true or size
    // -5, or an unsafe path in a package that is read, refuses the whole document with a single
    // warning.
    const std::vector<DocumentCase> cases = {
        {"schemaVersion 1", [](Json& d) { d["schemaVersion"] = 1; }, nullptr,
         {"[WARN] Release manifest refused: \"schemaVersion\" missing or below 2."}},
        {"schemaVersion 0", [](Json& d) { d["schemaVersion"] = 0; }, nullptr,
         {"[WARN] Release manifest refused: \"schemaVersion\" missing or below 2."}},
        {"no schemaVersion", [](Json& d) { d.erase("schemaVersion"); }, nullptr,
         {"[WARN] Release manifest refused: \"schemaVersion\" missing or below 2."}},
        {"schemaVersion 7", [](Json& d) { d["schemaVersion"] = 7; },
         [](const Manifest& m) { EXPECT_EQ(m.packages.size(), 4u); }, {kDefaultChoice}},
        {"negative schemaVersion", [](Json& d) { d["schemaVersion"] = -2; }, nullptr,
         {"[WARN] Release manifest refused: bad value for \"schemaVersion\"."}},
        {"no version", [](Json& d) { d.erase("version"); }, nullptr,
         {"[WARN] Release manifest refused: no \"version\"."}},
        {"version only inside a nested object",
         [](Json& d) {
             // The nested "version" must not stand in for the missing one; a plain search of the
             // text for the key would accept 9.9.
             d.erase("version");
             d["meta"] = {{"version", "9.9"}};
         },
         nullptr, {"[WARN] Release manifest refused: no \"version\"."}},
        {"nested keys before the top-level ones change nothing",
         [](Json& d) {
             // Json keeps the order of insertion, so starting with "meta" and adding the rest puts
             // the nested keys ahead of the real ones in the written text. A reader that took the
             // first match would give 0.1 and dog.
             Json front = {{"meta", {{"version", "0.1"}, {"schemaVersion", 1}, {"productId", "dog"}}}};
             front.update(d);
             d = front;
             d["releaseNotes"] = "text with \"version\": \"0.2\" inside";
         },
         [](const Manifest& m) {
             EXPECT_EQ(m.version, "1.2.0.0");
             EXPECT_EQ(m.productId, "human");
         },
         {kDefaultChoice}},
        {"no package for the release platform",
         [](Json& d) {
             for (Json& runtime : d["runtimes"])
                 for (Json& p : runtime["packages"])
                     p["platform"] = "linux-x64";
         },
         nullptr, {"[WARN] Release manifest refused: no usable package for windows-x64."}},
        {"platform compared exactly",
         [](Json& d) { package(d, 1, 0)["platform"] = "Windows-x64"; },
         [](const Manifest& m) { EXPECT_EQ(m.runtimes.size(), 1u); }, {"[INFO] Selected package kind=full"}},
        {"package without sha256 or with an empty url is skipped",
         [](Json& d) {
             package(d, 0, 1).erase("sha256");
             package(d, 0, 2)["url"] = "";
         },
         [](const Manifest& m) { EXPECT_EQ(m.runtimes[0].packages.size(), 1u); }, {kDefaultChoice}},
        {"distribution other than store is taken",
         [](Json& d) { package(d, 0, 4)["distribution"] = "direct"; },
         [](const Manifest& m) { EXPECT_EQ(m.runtimes[0].packages.size(), 4u); }, {kDefaultChoice}},
        {"size written as digits in quotes",
         [](Json& d) { package(d, 0, 0)["size"] = "123"; },
         [](const Manifest& m) { EXPECT_EQ(m.packages[0].size, 123u); }, {kDefaultChoice}},
        {"negative size", [](Json& d) { package(d, 0, 0)["size"] = -5; }, nullptr,
         {"[WARN] Release manifest refused: package bad value for \"size\"."}},
        {"fractional size", [](Json& d) { package(d, 0, 0)["size"] = 1.5; }, nullptr,
         {"[WARN] Release manifest refused: package bad value for \"size\"."}},
        {"object without a url string is no package", [](Json& d) { package(d, 0, 0)["url"] = 5; },
         [](const Manifest& m) { EXPECT_EQ(m.runtimes[0].packages.size(), 2u); }, {kDefaultChoice}},
        {"kind that is not a string", [](Json& d) { package(d, 0, 0)["kind"] = true; }, nullptr,
         {"[WARN] Release manifest refused: package bad value for \"kind\"."}},
        {"null counts as absent", [](Json& d) { package(d, 0, 0)["toVersion"] = nullptr; d["releaseNotes"] = nullptr; },
         [](const Manifest& m) {
             // Package 0 is of kind full, so its absent toVersion stays empty; an update would get
             // the release version 1.2.0.0.
             EXPECT_EQ(m.packages[0].toVersion, "");
             EXPECT_EQ(m.releaseNotes, "");
         },
         {kDefaultChoice}},
        {"dataPreserve leading out of the folder", [](Json& d) { d["dataPreserve"].push_back("../settings.json"); },
         nullptr, {"[WARN] Release manifest refused: unsafe dataPreserve path ../settings.json."}},
        {"dataPreserve with a number", [](Json& d) { d["dataPreserve"].push_back(3); }, nullptr,
         {"[WARN] Release manifest refused: bad value for \"dataPreserve\"."}},
        {"absolute delete path", [](Json& d) { package(d, 0, 0)["delete"].push_back("/home/user"); }, nullptr,
         {"[WARN] Release manifest refused: unsafe delete path /home/user."}},
        {"delete path with a backslash", [](Json& d) { package(d, 0, 0)["delete"] = {"resources\\old.dat"}; },
         nullptr, {"[WARN] Release manifest refused: unsafe delete path resources\\old.dat."}},
        {"delete of the product folder itself", [](Json& d) { package(d, 1, 0)["delete"] = {"./"}; }, nullptr,
         {"[WARN] Release manifest refused: unsafe delete path ./."}},
        {"delete path with a line break", [](Json& d) { package(d, 1, 0)["delete"] = {"a\nb"}; }, nullptr,
         {"[WARN] Release manifest refused: unsafe delete path a\\x0Ab."}},
        {"unsafe delete path of another platform's package is not read",
         [](Json& d) { package(d, 0, 3)["delete"] = {"/etc"}; },
         [](const Manifest& m) { EXPECT_EQ(m.packages.size(), 4u); }, {kDefaultChoice}},
        {"runtimes that are not a list", [](Json& d) { d["runtimes"] = {{"runtimeId", "rt1"}}; }, nullptr,
         {"[WARN] Release manifest refused: bad value for \"runtimes\"."}},
        {"runtime id that is not a string", [](Json& d) { d["runtimes"][1]["runtimeId"] = 2; }, nullptr,
         {"[WARN] Release manifest refused: runtime entry bad value for \"runtimeId\"."}},
        {"package without runtimeId in an entry without one",
         [](Json& d) { d["runtimes"][1].erase("runtimeId"); },
         [](const Manifest& m) {
             // The package has no id of its own and takes that of its entry, rt2 in the unchanged
             // fixture. Without it both are empty, but the entry is still kept.
             EXPECT_EQ(m.runtimes[1].runtimeId, "");
             EXPECT_EQ(m.packages[3].runtimeId, "");
         },
         {kDefaultChoice}},
    };
    for (const DocumentCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new log file and, below, a freshly read fixture, so neither lines nor
        // edits carry over to the next case.
        LogCapture log;
        const std::optional<Manifest> m = updater::parseManifest(fixtureWith("product-v2.json", c.edit));
        // An empty std::function tests as false, which is how nullptr in the table marks a
        // refusal. A failing ASSERT_TRUE leaves the whole test, so *m is not read from an empty
        // optional, but the later cases do not run either.
        if (c.check) {
            ASSERT_TRUE(m);
            c.check(*m);
        } else {
            EXPECT_FALSE(m);
        }
        // An extra line fails as well as a missing one. The line break in a delete path is
        // expected as \x0A; written raw it would split the warning into two lines.
        EXPECT_EQ(log.lines(), c.log);
    }
}

TEST(ParseManifest, RefusesTextThatIsNotAWholeJsonObject)
{
    const std::string whole = fixtureText("product-v2.json");
    // The array holds a complete manifest, yet only an object at the top level counts. The four
    // texts give the same warning, so the log does not tell a cut-off document from an empty one.
    const std::string texts[] = {
        whole.substr(0, whole.size() / 2), // cut off in the middle of the packages
        "[" + whole + "]",
        "",
        "schemaVersion: 2",
    };
    for (const std::string& text : texts) {
        LogCapture log;
        EXPECT_FALSE(updater::parseManifest(text));
        EXPECT_EQ(log.lines(), std::vector<std::string>{"[WARN] Release manifest refused: not a JSON object."});
    }
}

TEST(ParseManifestPackage, ReadsOneObject)
{
    ManifestPackage p;
    EXPECT_TRUE(updater::parseManifestPackage(
        R"({"platform":"windows-x64","url":"u","sha256":"s","kind":"UPDATE","delete":["a","b/c"]})", p));
    EXPECT_EQ(p.kind, "UPDATE"); // lower-cased by the document parser, not here
    EXPECT_EQ(p.deletePaths, (std::vector<std::string>{"a", "b/c"}));

    // Nothing besides url and sha256 is required here: a missing kind becomes full, and a missing
    // platform is no reason to refuse.
    ManifestPackage q;
    EXPECT_TRUE(updater::parseManifestPackage(R"({"url":"u","sha256":"s"})", q));
    EXPECT_EQ(q.kind, "full");
    // Each text has one reason to fail: no sha256, no url, a store package, a path leading out of
    // the folder, or a size that is not a number.
    const char* refused[] = {
        R"({"url":"u"})",
        R"({"sha256":"s"})",
        R"({"url":"u","sha256":"s","distribution":"store"})",
        R"({"url":"u","sha256":"s","delete":["../x"]})",
        R"({"url":"u","sha256":"s","size":"many"})",
    };
    for (const char* text : refused) {
        ManifestPackage r;
        EXPECT_FALSE(updater::parseManifestPackage(text, r)) << text;
    }

    // "Update" counts as an update in spite of its capital letter, so the kind need not be
    // lower-cased before this call.
    ManifestPackage update;
    update.kind = "Update";
    updater::applyDefaultToVersion(update, "2.0");
    EXPECT_EQ(update.toVersion, "2.0");
    ManifestPackage fullPackage;
    updater::applyDefaultToVersion(fullPackage, "2.0");
    EXPECT_EQ(fullPackage.toVersion, "");
}

} // namespace
