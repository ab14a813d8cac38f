#include "updater/manifest/manifest_v3.h"

#include <gtest/gtest.h>

#include "tests/updater/manifest/manifest_test_support.h"
#include "updater/manifest/latest_release_v3.h"

namespace {

using manifesttest::fixtureText;
using manifesttest::fixtureWith;
using manifesttest::Json;
using manifesttest::LogCapture;
using updater::LatestReleaseV3;
using updater::ManifestV3;
using updater::ManifestV3File;

const std::string kManifestSha = "0123456789abcdefABCDEF0123456789abcdef0123456789abcdef0123456789";

TEST(ParseLatestV3, ReadsTheChannelPointer)
{
    LogCapture log;
    const std::optional<LatestReleaseV3> latest = updater::parseLatestV3(fixtureText("latest-v3.json"));
    ASSERT_TRUE(latest);
    const LatestReleaseV3 expected{"human", "stable", "human-2026.12.1", 42, "1.3.0.0", "rt1", "users-db-3",
                                   "https://updates.test/v3/products/human/releases/human-2026.12.1/manifest.json",
                                   kManifestSha};
    EXPECT_EQ(*latest, expected);
    EXPECT_TRUE(log.lines().empty());
}

struct LatestCase {
    const char* name;
    std::function<void(Json&)> edit;
    std::string refusal; // empty: accepted
};

TEST(ParseLatestV3, RefusesIncompleteOrUncheckablePointers)
{
    const std::vector<LatestCase> cases = {
        {"digest of 63 digits", [](Json& d) { d["manifestSha256"] = kManifestSha.substr(1); },
         "manifestSha256 is not 64 hexadecimal digits"},
        {"digest of 65 digits", [](Json& d) { d["manifestSha256"] = kManifestSha + "0"; },
         "manifestSha256 is not 64 hexadecimal digits"},
        {"digest with a non-hex digit", [](Json& d) { d["manifestSha256"] = "g" + kManifestSha.substr(1); },
         "manifestSha256 is not 64 hexadecimal digits"},
        {"empty digest is never skipped", [](Json& d) { d["manifestSha256"] = ""; },
         "manifestSha256 is not 64 hexadecimal digits"},
        {"no digest", [](Json& d) { d.erase("manifestSha256"); }, "manifestSha256 is not 64 hexadecimal digits"},
        {"upper-case digest", [](Json& d) { d["manifestSha256"] = std::string(64, 'F'); }, ""},
        {"release sequence 0", [](Json& d) { d["releaseSequence"] = 0; }, "releaseSequence missing or 0"},
        {"negative release sequence", [](Json& d) { d["releaseSequence"] = -1; },
         "bad value for \"releaseSequence\""},
        {"no productId", [](Json& d) { d.erase("productId"); },
         "productId, channel, releaseId, version or manifestUrl missing"},
        {"empty channel", [](Json& d) { d["channel"] = ""; },
         "productId, channel, releaseId, version or manifestUrl missing"},
        {"no manifestUrl", [](Json& d) { d.erase("manifestUrl"); },
         "productId, channel, releaseId, version or manifestUrl missing"},
        {"version only in a nested object",
         [](Json& d) {
             d.erase("version");
             d["dataCompatibility"]["version"] = "1.3.0.0";
         },
         "productId, channel, releaseId, version or manifestUrl missing"},
        {"version that is a number", [](Json& d) { d["version"] = 13; }, "bad value for \"version\""},
    };
    for (const LatestCase& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        const std::optional<LatestReleaseV3> latest = updater::parseLatestV3(fixtureWith("latest-v3.json", c.edit));
        EXPECT_EQ(latest.has_value(), c.refusal.empty());
        if (c.refusal.empty())
            EXPECT_TRUE(log.lines().empty());
        else
            EXPECT_EQ(log.lines(), std::vector<std::string>{"[WARN] latest.json refused: " + c.refusal + "."});
    }

    LogCapture log;
    EXPECT_FALSE(updater::parseLatestV3("{\"productId\": \"human\""));
    EXPECT_EQ(log.lines(), std::vector<std::string>{"[WARN] latest.json refused: not a JSON object."});
}

TEST(ParseLatestV3, UsersDbCompatibilityAtTheTopOrInItsBlock)
{
    const std::optional<LatestReleaseV3> top = updater::parseLatestV3(fixtureWith("latest-v3.json", [](Json& d) {
        d["usersDbCompatibilityId"] = "top";
    }));
    ASSERT_TRUE(top);
    EXPECT_EQ(top->usersDbCompatibilityId, "top");
    const std::optional<LatestReleaseV3> none = updater::parseLatestV3(fixtureWith("latest-v3.json", [](Json& d) {
        d.erase("dataCompatibility");
    }));
    ASSERT_TRUE(none);
    EXPECT_EQ(none->usersDbCompatibilityId, "");
}

ManifestV3File file(const std::string& path, const std::string& policy, char digit, std::uint64_t size,
                    const std::string& entry = "payload")
{
    ManifestV3File f;
    f.path = path;
    f.policy = policy;
    f.sha256 = "100000000000000000000000000000000000000000000000000000000000000" + std::string(1, digit);
    f.size = size;
    f.archive.format = "zip";
    f.archive.entry = entry;
    f.archive.url = std::string("https://updates.test/v3/objects/a") + digit + ".zip";
    f.archive.sha256 = "a00000000000000000000000000000000000000000000000000000000000000" + std::string(1, digit);
    f.archive.size = 100 + size;
    return f;
}

TEST(ParseManifestV3, ReadsReleaseRuntimesAndFiles)
{
    LogCapture log;
    const std::optional<ManifestV3> parsed = updater::parseManifestV3(fixtureText("product-v3.json"));
    ASSERT_TRUE(parsed);
    const ManifestV3& m = *parsed;
    EXPECT_EQ(m.schemaVersion, 3);
    EXPECT_EQ(m.productId, "human");
    EXPECT_EQ(m.folderName, "Quorentix Human");
    EXPECT_EQ(m.channel, "stable");
    EXPECT_EQ(m.version, "1.3.0.0");
    EXPECT_EQ(m.releaseId, "human-2026.12.1");
    EXPECT_EQ(m.releaseSequence, 42u);
    EXPECT_EQ(m.publishedAt, "2026-12-01T10:00:00Z");
    EXPECT_EQ(m.releaseNotes, "Caf\xC3\xA9 \xF0\x9F\x98\x80");
    EXPECT_EQ(m.usersDbCompatibilityId, "users-db-3");

    // The runtime without files is dropped; the same path in two runtimes is fine.
    ASSERT_EQ(m.runtimes.size(), 3u);
    EXPECT_EQ(m.runtimes[0].runtimeId, "rt1");
    EXPECT_EQ(m.runtimes[0].platform, "linux-x64");
    EXPECT_EQ(m.runtimes[1].platform, "windows-x64");
    EXPECT_EQ(m.runtimes[1].replacesRuntimeIds, (std::vector<std::string>{"rt0", "legacy"}));
    EXPECT_EQ(m.runtimes[2].runtimeId, "rt2");
    EXPECT_EQ(m.runtimes[2].platform, "");

    EXPECT_EQ(m.runtimes[0].files, std::vector<ManifestV3File>{file("vozurevozev.exe", "managed", '1', 10)});
    ManifestV3File exe = file("vozurevozev.exe", "managed", '2', 20);
    exe.dataId = "exe-13";
    // The users database lists its archive first: its own sha256 and size still win.
    EXPECT_EQ(m.runtimes[1].files,
              (std::vector<ManifestV3File>{exe, file("resources/db/users.db", "installOnly", '3', 30)}));

    EXPECT_EQ(m.runtimeId, "");
    EXPECT_TRUE(m.files.empty());
    EXPECT_TRUE(log.lines().empty());
}

Json& fileEntry(Json& d, int runtime, int index)
{
    return d["runtimes"][runtime]["files"][index];
}

struct ManifestCase {
    const char* name;
    std::function<void(Json&)> edit;
    std::string logLine; // empty: accepted without a log line
};

TEST(ParseManifestV3, RefusesTheWholeReleaseForOneBadEntry)
{
    const std::string incomplete = "[ERROR] Incomplete or unsupported v3 file entry.";
    const std::vector<ManifestCase> cases = {
        {"schemaVersion 2", [](Json& d) { d["schemaVersion"] = 2; },
         "[ERROR] v3 manifest refused: \"schemaVersion\" is not 3."},
        {"schemaVersion 4", [](Json& d) { d["schemaVersion"] = 4; },
         "[ERROR] v3 manifest refused: \"schemaVersion\" is not 3."},
        {"no schemaVersion", [](Json& d) { d.erase("schemaVersion"); },
         "[ERROR] v3 manifest refused: \"schemaVersion\" is not 3."},
        {"archive format ZIP", [](Json& d) { fileEntry(d, 1, 0)["archive"]["format"] = "ZIP"; }, incomplete},
        {"archive entry other than payload", [](Json& d) { fileEntry(d, 1, 0)["archive"]["entry"] = "data"; },
         incomplete},
        {"archive object missing", [](Json& d) { fileEntry(d, 2, 0).erase("archive"); }, incomplete},
        {"archive size 0", [](Json& d) { fileEntry(d, 2, 0)["archive"]["size"] = 0; }, incomplete},
        {"archive url empty", [](Json& d) { fileEntry(d, 2, 0)["archive"]["url"] = ""; }, incomplete},
        {"archive digest of 63 digits",
         [](Json& d) { fileEntry(d, 2, 0)["archive"]["sha256"] = std::string(63, 'a'); }, incomplete},
        {"file digest empty is never skipped", [](Json& d) { fileEntry(d, 1, 1)["sha256"] = ""; }, incomplete},
        {"file digest only in the archive", [](Json& d) { fileEntry(d, 1, 1).erase("sha256"); }, incomplete},
        {"empty path", [](Json& d) { fileEntry(d, 0, 0)["path"] = ""; }, incomplete},
        {"duplicate path in one runtime", [](Json& d) { fileEntry(d, 1, 1)["path"] = "vozurevozev.exe"; },
         "[ERROR] Duplicate path in v3 manifest: vozurevozev.exe"},
        {"paths differing in case", [](Json& d) { fileEntry(d, 1, 1)["path"] = "Vozurevozev.exe"; }, ""},
        {"policy Managed", [](Json& d) { fileEntry(d, 1, 0)["policy"] = "Managed"; },
         "[ERROR] v3 unknown policy 'Managed' for vozurevozev.exe"},
        {"no policy", [](Json& d) { fileEntry(d, 2, 0).erase("policy"); },
         "[ERROR] v3 file entry missing policy: vozurevozev.exe"},
        {"path leading out of the folder", [](Json& d) { fileEntry(d, 1, 1)["path"] = "resources/../../evil.so"; },
         "[ERROR] Unsafe path in v3 manifest: resources/../../evil.so"},
        {"absolute path", [](Json& d) { fileEntry(d, 1, 1)["path"] = "/usr/lib/evil.so"; },
         "[ERROR] Unsafe path in v3 manifest: /usr/lib/evil.so"},
        {"path with a backslash", [](Json& d) { fileEntry(d, 1, 1)["path"] = "resources\\users.db"; },
         "[ERROR] Unsafe path in v3 manifest: resources\\users.db"},
        {"path with a line break", [](Json& d) { fileEntry(d, 1, 1)["path"] = "users.db\n2026 [INFO] fake"; },
         "[ERROR] Unsafe path in v3 manifest: users.db\\x0A2026 [INFO] fake"},
        {"size that is not a number", [](Json& d) { fileEntry(d, 1, 0)["size"] = "big"; },
         "[ERROR] v3 manifest refused: file entry bad value for \"size\"."},
        {"replacesRuntimeIds with a number", [](Json& d) { d["runtimes"][1]["replacesRuntimeIds"].push_back(1); },
         "[ERROR] v3 manifest refused: runtime entry bad value for \"replacesRuntimeIds\"."},
        {"files that are not objects", [](Json& d) { d["runtimes"][3]["files"] = {"a"}; },
         "[ERROR] v3 manifest refused: runtime entry bad value for \"files\"."},
        {"every runtime without files",
         [](Json& d) {
             for (Json& runtime : d["runtimes"])
                 runtime["files"] = Json::array();
         },
         "[ERROR] v3 manifest refused: no runtime with files."},
        {"release sequence 0", [](Json& d) { d["releaseSequence"] = 0; },
         "[ERROR] v3 manifest refused: releaseSequence missing or 0."},
        {"no releaseId", [](Json& d) { d.erase("releaseId"); },
         "[ERROR] v3 manifest refused: productId, channel, version or releaseId missing."},
        {"productId only in a nested object",
         [](Json& d) {
             d.erase("productId");
             d["dataCompatibility"]["productId"] = "human";
         },
         "[ERROR] v3 manifest refused: productId, channel, version or releaseId missing."},
    };
    for (const ManifestCase& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        const std::optional<ManifestV3> m = updater::parseManifestV3(fixtureWith("product-v3.json", c.edit));
        EXPECT_EQ(m.has_value(), c.logLine.empty());
        const std::vector<std::string> expected =
            c.logLine.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.logLine};
        EXPECT_EQ(log.lines(), expected);
    }

    LogCapture log;
    const std::string whole = fixtureText("product-v3.json");
    EXPECT_FALSE(updater::parseManifestV3(whole.substr(0, whole.size() - 3)));
    EXPECT_EQ(log.lines(), std::vector<std::string>{"[ERROR] v3 manifest refused: not a JSON object."});
}

TEST(ParseManifestV3, UsersDbCompatibilityFromItsBlockFirst)
{
    const auto usersDb = [](const std::function<void(Json&)>& edit) {
        const std::optional<ManifestV3> m = updater::parseManifestV3(fixtureWith("product-v3.json", edit));
        return m ? m->usersDbCompatibilityId : std::string("<refused>");
    };
    EXPECT_EQ(usersDb([](Json& d) { d["usersDbCompatibilityId"] = "top"; }), "users-db-3");
    EXPECT_EQ(usersDb([](Json& d) {
                  d.erase("dataCompatibility");
                  d["usersDbCompatibilityId"] = "top";
              }),
              "top");
    EXPECT_EQ(usersDb([](Json& d) {
                  d["dataCompatibility"] = Json::object();
                  d["usersDbCompatibilityId"] = "top";
              }),
              "top");
    // Only the block and the top level count, not some other object.
    EXPECT_EQ(usersDb([](Json& d) {
                  d.erase("dataCompatibility");
                  d["runtimes"][0]["usersDbCompatibilityId"] = "nested";
              }),
              "");
}

struct SelectCase {
    const char* runtimeId;
    const char* platform;
    bool chosen;
    int runtimeIndex; // which runtime's files were copied
};

TEST(SelectManifestV3Runtime, ChoosesByRuntimeAndPlatform)
{
    const std::optional<ManifestV3> parsed = updater::parseManifestV3(fixtureText("product-v3.json"));
    ASSERT_TRUE(parsed);
    const SelectCase cases[] = {
        {"rt1", "windows-x64", true, 1},
        {"", "windows-x64", true, 1},  // the first runtime for the platform, whatever its id
        {"rt2", "windows-x64", true, 2}, // no platform named: any platform
        {"rt1", "", true, 0},
        {"", "", true, 0},
        {"rt1", "macos-arm64", true, 0}, // no runtime for that platform: the id alone decides
        {"rt9", "windows-x64", false, -1},
        {"rt9", "", false, -1},
    };
    for (const SelectCase& c : cases) {
        SCOPED_TRACE(std::string(c.runtimeId) + " / " + c.platform);
        ManifestV3 m = *parsed;
        m.runtimeId = "before";
        EXPECT_EQ(updater::selectManifestV3Runtime(m, c.runtimeId, c.platform), c.chosen);
        if (c.chosen) {
            const updater::ManifestV3Runtime& runtime = parsed->runtimes[c.runtimeIndex];
            EXPECT_EQ(m.runtimeId, runtime.runtimeId);
            EXPECT_EQ(m.replacesRuntimeIds, runtime.replacesRuntimeIds);
            EXPECT_EQ(m.files, runtime.files);
        } else {
            EXPECT_EQ(m.runtimeId, "before");
            EXPECT_TRUE(m.files.empty());
        }
    }

    // A release for another platform only is still chosen when no runtime id is asked for.
    ManifestV3 linuxOnly = *parsed;
    linuxOnly.runtimes.resize(1);
    EXPECT_TRUE(updater::selectManifestV3Runtime(linuxOnly, "", "windows-x64"));
    EXPECT_EQ(linuxOnly.files, parsed->runtimes[0].files);

    ManifestV3 none = *parsed;
    none.runtimes.clear();
    EXPECT_FALSE(updater::selectManifestV3Runtime(none, "", ""));
}

} // namespace
