/*
 * Pins down how the version 3 latest pointer and product manifest are parsed, how a runtime is
 * chosen from a parsed manifest, and how the compact file list stores its entries. Most parser
 * tests take a JSON fixture, change one thing in it, and compare both the outcome and the exact
 * log lines. Manifest texts mostly go through expectParse, which parses each one in three ways and
 * requires the same verdict from them. Tests that need malformed JSON or repeated members edit the
 * fixture as text instead of as a JSON value. The last two tests build file lists by hand and
 * check that copies, moves and selections stay independent of their source.
 */
#include "updater/manifest/manifest_v3.h"

#include <gtest/gtest.h>

#include "tests/updater/manifest/manifest_test_support.h"
#include "updater/manifest/latest_release_v3.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

using manifesttest::fixtureText;
using manifesttest::fixtureWith;
using manifesttest::Json;
using manifesttest::LogCapture;
using updater::LatestReleaseV3;
using updater::ManifestV3;
using updater::ManifestV3File;

// 64 digits in mixed case, so accepting it also shows that both cases of hexadecimal digits are
// allowed. The refusal cases below derive their broken digests from it.
const std::string kManifestSha = "0123456789abcdefABCDEF0123456789abcdef0123456789abcdef0123456789";

TEST(ParseLatestV3, ReadsTheChannelPointer)
{
    // The capture has to exist before the parse, since an accepted pointer must also leave the log
    // empty.
    LogCapture log;
    const std::optional<LatestReleaseV3> latest = updater::parseLatestV3(fixtureText("latest-v3.json"));
    ASSERT_TRUE(latest);
    const LatestReleaseV3 expected{"human", "stable", "human-2026.12.1", 42, "1.3.0.0", "rt1", "users-db-3",
                                   "https://updates.test/v3/products/human/releases/human-2026.12.1/manifest.json",
                                   kManifestSha};
    EXPECT_EQ(*latest, expected);
    EXPECT_TRUE(log.lines().empty());
}

// One edit of the pointer fixture and what must come of it. The refusal holds only the reason; the
// loop adds the "[WARN] latest.json refused: " prefix and the final full stop.
struct LatestCase {
    const char* name;
    std::function<void(Json&)> edit;
    std::string refusal; // empty: accepted
};

TEST(ParseLatestV3, RefusesIncompleteOrUncheckablePointers)
{
    // Each digest case isolates one check: substr(1) leaves 63 digits, adding "0" gives 65, and
    // "g" plus substr(1) keeps the length at 64 so that only the character check can refuse it. A
    // sequence of 0 can be read but not used and is reported like a missing one, while -1 is a bad
    // value. A version given as the number 13 is refused, not converted to text.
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
             // The version still occurs in the text, but one level down. A parser that matched
             // names at any depth would accept this pointer.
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
        // An empty refusal stands for acceptance, so the same field decides the expected result
        // here and the expected log below.
        EXPECT_EQ(latest.has_value(), c.refusal.empty());
        if (c.refusal.empty())
            EXPECT_TRUE(log.lines().empty());
        else
            EXPECT_EQ(log.lines(), std::vector<std::string>{"[WARN] latest.json refused: " + c.refusal + "."});
    }

    // The object is never closed, which fixtureWith cannot produce because it edits a parsed
    // value. The text is therefore written out by hand.
    LogCapture log;
    EXPECT_FALSE(updater::parseLatestV3("{\"productId\": \"human\""));
    EXPECT_EQ(log.lines(), std::vector<std::string>{"[WARN] latest.json refused: not a JSON object."});
}

TEST(ParseLatestV3, UsersDbCompatibilityAtTheTopOrInItsBlock)
{
    // The fixture's block still holds users-db-3 here, so the result "top" shows that the
    // top-level member wins in the pointer. The product manifest has the opposite order; see
    // UsersDbCompatibilityFromItsBlockFirst.
    const std::optional<LatestReleaseV3> top = updater::parseLatestV3(fixtureWith("latest-v3.json", [](Json& d) {
        d["usersDbCompatibilityId"] = "top";
    }));
    ASSERT_TRUE(top);
    EXPECT_EQ(top->usersDbCompatibilityId, "top");
    // Without the block nothing is left to supply the id. That gives an empty id and an accepted
    // pointer, so the member is optional.
    const std::optional<LatestReleaseV3> none = updater::parseLatestV3(fixtureWith("latest-v3.json", [](Json& d) {
        d.erase("dataCompatibility");
    }));
    ASSERT_TRUE(none);
    EXPECT_EQ(none->usersDbCompatibilityId, "");
}

// Builds the entry expected from the product fixture. The digit ends both digests and names the
// archive, and the archive size is the file size plus 100: file("vozurevozev.exe", "managed", '2',
// 20) expects objects/a2.zip with an archive size of 120. A change to the fixture has to keep this
// pattern or the comparisons fail.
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
    // Runtimes 0 and 1 share the id rt1 and differ only in platform, and runtime 2 names no
    // platform. The selection test relies on this arrangement.
    EXPECT_EQ(m.runtimes[0].runtimeId, "rt1");
    EXPECT_EQ(m.runtimes[0].platform, "linux-x64");
    EXPECT_EQ(m.runtimes[1].platform, "windows-x64");
    EXPECT_EQ(m.runtimes[1].replacesRuntimeIds, (std::vector<std::string>{"rt0", "legacy"}));
    EXPECT_EQ(m.runtimes[2].runtimeId, "rt2");
    EXPECT_EQ(m.runtimes[2].platform, "");

    EXPECT_EQ(m.runtimes[0].files, std::vector<ManifestV3File>{file("vozurevozev.exe", "managed", '1', 10)});
    // dataId is the one field the helper does not set, so it is added by hand for the only entry
    // expected to carry it.
    ManifestV3File exe = file("vozurevozev.exe", "managed", '2', 20);
    exe.dataId = "exe-13";
    // The users database lists its archive first: its own sha256 and size still win.
    EXPECT_EQ(m.runtimes[1].files,
              (std::vector<ManifestV3File>{exe, file("resources/db/users.db", "installOnly", '3', 30)}));

    // The top-level runtime id and file list stay empty after parsing; selectManifestV3Runtime or
    // takeManifestV3Runtime fills them later.
    EXPECT_EQ(m.runtimeId, "");
    EXPECT_TRUE(m.files.empty());
    EXPECT_TRUE(log.lines().empty());
}

// Returns a reference into the document, so assigning to the result or erasing from it edits the
// fixture itself. The runtime index counts runtimes of the raw JSON, where the one without files
// is still present at index 3, although parsing drops it.
Json& fileEntry(Json& d, int runtime, int index)
{
    return d["runtimes"][runtime]["files"][index];
}

// One edit of the product fixture. Unlike LatestCase, the expected log line is complete, with its
// level and punctuation, because manifest refusals do not share one prefix.
struct ManifestCase {
    const char* name;
    std::function<void(Json&)> edit;
    std::string logLine; // empty: accepted without a log line
};

// The text parsed as it is read from a file (whose name is gone by then).
std::optional<ManifestV3> parseFromFile(const std::string& text)
{
    // mkstemp replaces the X characters in place, so the name has to be a writable array and not a
    // pointer to a literal.
    char name[] = "/tmp/quorentix-manifest-v3.XXXXXX";
    const int fd = ::mkstemp(name);
    // EXPECT is used instead of ASSERT because the ASSERT macros return without a value, which
    // does not compile in a function that returns one.
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fd);
    // The document must be opened before the name is unlinked. On POSIX systems an open file stays
    // readable after that, and removing the name at once means no temporary file is left behind,
    // whatever the parse does.
    const std::optional<updater::OpenDocument> document = updater::OpenDocument::open(name);
    ::unlink(name);
    EXPECT_TRUE(document);
    if (!document)
        return std::nullopt;
    // Starts as true so that the later check proves the parser set it. It must become false for
    // refused manifests as well: a refusal is about the content, while this flag reports that the
    // reading itself failed.
    bool readFailed = true;
    std::optional<ManifestV3> parsed = updater::parseManifestV3(*document, updater::ManifestV3Keep::Everything, &readFailed);
    EXPECT_FALSE(readFailed);
    return parsed;
}

// Parses the text keeping everything, keeping paths and policies only, and as it is read from a
// file: all accept or refuse it alike, with the same single log line, and the file gives what the
// text gives. The accepted manifest (kept whole) is returned.
std::optional<ManifestV3> expectParse(const std::string& text, const std::string& logLine)
{
    // At most one line is expected. A parser that logged a second fault after the first would fail
    // the comparison even if it refused correctly.
    const std::vector<std::string> expected =
        logLine.empty() ? std::vector<std::string>{} : std::vector<std::string>{logLine};
    LogCapture log;
    std::optional<ManifestV3> whole = updater::parseManifestV3(text);
    EXPECT_EQ(whole.has_value(), logLine.empty());
    EXPECT_EQ(log.lines(), expected);
    // Without clearing, the lines of the first parse would be counted again for the next one.
    log.clear();
    // The reduced form must still judge the fields it does not keep. A bad archive digest, for
    // example, has to refuse the manifest here with the same log line as in the whole parse.
    const std::optional<ManifestV3> reduced = updater::parseManifestV3(text, updater::ManifestV3Keep::PathAndPolicy);
    EXPECT_EQ(reduced.has_value(), logLine.empty());
    EXPECT_EQ(log.lines(), expected);
    log.clear();
    const std::optional<ManifestV3> streamed = parseFromFile(text);
    EXPECT_EQ(streamed.has_value(), logLine.empty());
    EXPECT_EQ(log.lines(), expected);
    // When a parse was refused there is nothing to compare; a difference in verdict has already
    // been reported above.
    if (whole && streamed) {
        EXPECT_EQ(streamed->runtimes, whole->runtimes);
        EXPECT_EQ(streamed->usersDbCompatibilityId, whole->usersDbCompatibilityId);
        EXPECT_EQ(streamed->releaseNotes, whole->releaseNotes);
    }
    if (whole && reduced) {
        EXPECT_EQ(reduced->productId, whole->productId);
        EXPECT_EQ(reduced->releaseSequence, whole->releaseSequence);
        EXPECT_EQ(reduced->runtimes.size(), whole->runtimes.size());
        // The size checks above the loops do not stop the function, so both loops are bounded by
        // the shorter list. A wrong count is then a reported failure and not a read past the end.
        for (std::size_t r = 0; r < whole->runtimes.size() && r < reduced->runtimes.size(); ++r) {
            const updater::ManifestV3Runtime& full = whole->runtimes[r];
            const updater::ManifestV3Runtime& part = reduced->runtimes[r];
            EXPECT_EQ(part.runtimeId, full.runtimeId);
            EXPECT_EQ(part.replacesRuntimeIds, full.replacesRuntimeIds);
            EXPECT_EQ(part.files.size(), full.files.size());
            for (std::size_t f = 0; f < full.files.size() && f < part.files.size(); ++f) {
                // A default entry with just the path and policy filled in. Comparing whole entries
                // also proves that the digest, sizes, dataId and archive fields were left at their
                // defaults.
                ManifestV3File kept;
                kept.path = full.files[f].path;
                kept.policy = full.files[f].policy;
                EXPECT_EQ(part.files[f], kept);
            }
        }
    }
    return whole;
}

// The text with the first occurrence of `from` replaced: for what a JSON writer cannot produce
// (a member given twice) and for members placed at a given point of the text.
std::string replacedOnce(std::string text, const std::string& from, const std::string& to)
{
    // Matching is by exact text, spacing included. If the fixture is reformatted and the pattern
    // no longer occurs, the test fails and prints the pattern; otherwise the case would quietly
    // run on unchanged text.
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

// `levels` nested lists around an empty object.
std::string nested(int levels)
{
    // nested(2) gives [[{}]]. The value is levels + 1 deep, because the object in the middle
    // counts as well.
    return std::string(static_cast<std::size_t>(levels), '[') + "{}" + std::string(static_cast<std::size_t>(levels), ']');
}

TEST(ParseManifestV3, RefusesTheWholeReleaseForOneBadEntry)
{
    const std::string incomplete = "[ERROR] Incomplete or unsupported v3 file entry.";
    // The expected lines also fix how strict the matching is: "ZIP" and "Managed" are refused, so
    // format and policy compare exactly, and "Vozurevozev.exe" beside "vozurevozev.exe" is
    // accepted, so the duplicate check distinguishes case. A line break in a path is logged as
    // \x0A, which keeps the message on one line. Sizes that cannot be read are reported by member
    // name, while a size of 0 or an empty text falls under the general "incomplete" message.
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
             // A single runtime without files is merely dropped, but when this leaves no runtime
             // at all the release is refused.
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
             // Same idea as the nested version in the pointer test: the name counts only at the
             // level where it belongs.
             d.erase("productId");
             d["dataCompatibility"]["productId"] = "human";
         },
         "[ERROR] v3 manifest refused: productId, channel, version or releaseId missing."},
    };
    for (const ManifestCase& c : cases) {
        SCOPED_TRACE(c.name);
        expectParse(fixtureWith("product-v3.json", c.edit), c.logLine);
    }

    LogCapture log;
    const std::string whole = fixtureText("product-v3.json");
    // Cutting the end removes the closing brace, so the text stops inside the object. Everything
    // before the cut is valid, yet no partial manifest may be returned.
    EXPECT_FALSE(updater::parseManifestV3(whole.substr(0, whole.size() - 3)));
    EXPECT_EQ(log.lines(), std::vector<std::string>{"[ERROR] v3 manifest refused: not a JSON object."});
}

TEST(ParseManifestV3, MembersOfTheWrongKindRefuseTheRelease)
{
    // The prefix tells at which level the member was found: file entry, archive, runtime entry or,
    // without any name, the document itself.
    const std::string badFile = "[ERROR] v3 manifest refused: file entry bad value for ";
    const std::string badArchive = "[ERROR] v3 manifest refused: archive bad value for ";
    const std::string badRuntime = "[ERROR] v3 manifest refused: runtime entry bad value for ";
    const std::string badDocument = "[ERROR] v3 manifest refused: bad value for ";
    // Integers may also be given as strings of digits, so "3" is a valid schemaVersion, but they
    // must fit in 64 bits: 18446744073709551615 is the largest unsigned value and is accepted, and
    // one more is refused. Fractions, negative numbers and booleans are refused and not rounded or
    // converted. A null optional member is treated as absent and does no harm, whereas a null
    // archive leaves its entry incomplete.
    const std::vector<ManifestCase> cases = {
        {"path that is a number", [](Json& d) { fileEntry(d, 1, 0)["path"] = 7; }, badFile + "\"path\"."},
        {"policy that is a list", [](Json& d) { fileEntry(d, 1, 0)["policy"] = {"managed"}; },
         badFile + "\"policy\"."},
        {"file digest that is an object", [](Json& d) { fileEntry(d, 1, 0)["sha256"] = Json::object(); },
         badFile + "\"sha256\"."},
        {"archive that is a string", [](Json& d) { fileEntry(d, 1, 0)["archive"] = "a2.zip"; },
         badFile + "\"archive\"."},
        {"archive url that is a list", [](Json& d) { fileEntry(d, 1, 0)["archive"]["url"] = {"https://x"}; },
         badArchive + "\"url\"."},
        {"negative archive size", [](Json& d) { fileEntry(d, 1, 0)["archive"]["size"] = -120; },
         badArchive + "\"size\"."},
        {"fractional size", [](Json& d) { fileEntry(d, 1, 0)["size"] = 1.5; }, badFile + "\"size\"."},
        {"size that is true", [](Json& d) { fileEntry(d, 1, 0)["size"] = true; }, badFile + "\"size\"."},
        {"size beyond 64 bits", [](Json& d) { fileEntry(d, 1, 0)["size"] = 18446744073709551616.0; },
         badFile + "\"size\"."},
        {"size in digits beyond 64 bits", [](Json& d) { fileEntry(d, 1, 0)["size"] = "18446744073709551616"; },
         badFile + "\"size\"."},
        {"size in digits at 64 bits", [](Json& d) { fileEntry(d, 1, 0)["size"] = "18446744073709551615"; }, ""},
        {"schemaVersion in digits", [](Json& d) { d["schemaVersion"] = "3"; }, ""},
        {"releaseSequence that is false", [](Json& d) { d["releaseSequence"] = false; },
         badDocument + "\"releaseSequence\"."},
        {"runtimes that is an object", [](Json& d) { d["runtimes"] = Json::object(); }, badDocument + "\"runtimes\"."},
        {"runtimes with a string", [](Json& d) { d["runtimes"].push_back("rt9"); }, badDocument + "\"runtimes\"."},
        {"dataCompatibility that is a string", [](Json& d) { d["dataCompatibility"] = "users-db-3"; },
         badDocument + "\"dataCompatibility\"."},
        {"users database id that is a number", [](Json& d) { d["dataCompatibility"]["usersDbCompatibilityId"] = 3; },
         "[ERROR] v3 manifest refused: dataCompatibility bad value for \"usersDbCompatibilityId\"."},
        {"platform that is a number", [](Json& d) { d["runtimes"][2]["platform"] = 64; }, badRuntime + "\"platform\"."},
        {"replacesRuntimeIds that is a string", [](Json& d) { d["runtimes"][1]["replacesRuntimeIds"] = "rt0"; },
         badRuntime + "\"replacesRuntimeIds\"."},
        {"null members count as absent",
         [](Json& d) {
             // One optional member is set to null at each of three levels: document, runtime and
             // file entry.
             d["folderName"] = nullptr;
             d["runtimes"][1]["replacesRuntimeIds"] = nullptr;
             fileEntry(d, 1, 0)["dataId"] = nullptr;
         },
         ""},
        {"null archive", [](Json& d) { fileEntry(d, 2, 0)["archive"] = nullptr; },
         "[ERROR] Incomplete or unsupported v3 file entry."},
        // The faults are taken in the order of the document's members, not of the text.
        {"bad document member written after a bad file entry",
         [](Json& d) {
             // Two faults are present, and only the one in productId may be logged. Erasing the
             // member before setting it again moves it behind the runtimes, so a parser that reads
             // the text in order meets the bad path first and has to hold that fault back.
             fileEntry(d, 0, 0)["path"] = "/etc/passwd";
             d.erase("productId");
             d["productId"] = 7;
         },
         badDocument + "\"productId\"."},
        {"bad file entry of a runtime before a bad runtime entry",
         [](Json& d) {
             // Runtimes are judged one after the other. The bad path in runtime 0 is therefore
             // reported before the bad platform in runtime 1, although platform is a member of the
             // runtime itself.
             fileEntry(d, 0, 0)["path"] = "/etc/passwd";
             d["runtimes"][1]["platform"] = 64;
         },
         "[ERROR] Unsafe path in v3 manifest: /etc/passwd"},
        {"bad runtime member written after its bad file entry",
         [](Json& d) {
             // Within one runtime the order is the other way round from the case above: the
             // runtime's own members are judged before its file entries, so the bad runtimeId
             // hides the bad path.
             fileEntry(d, 2, 0)["path"] = "/etc/passwd";
             d["runtimes"][2]["runtimeId"] = 2;
         },
         badRuntime + "\"runtimeId\"."},
    };
    for (const ManifestCase& c : cases) {
        SCOPED_TRACE(c.name);
        expectParse(fixtureWith("product-v3.json", c.edit), c.logLine);
    }
}

// Holds finished text in place of an edit function, since a JSON value cannot carry the same
// member twice or be malformed.
struct TextCase {
    const char* name;
    std::string text;
    std::string logLine; // empty: accepted, with the fixture's runtimes
};

TEST(ParseManifestV3, MembersGivenTwiceCountWithTheirLastValueAndOthersAreSkipped)
{
    const std::string fixture = fixtureText("product-v3.json");
    const std::string notObject = "[ERROR] v3 manifest refused: not a JSON object.";
    // The start of the last archive, recognisable by a4.zip. Its opening is matched so that
    // another "archive" member can be placed directly in front of it.
    const std::string rt2Archive = "\"archive\": {\"format\": \"zip\", \"url\": \"https://updates.test/v3/objects/a4.zip\"";
    // A repeated member replaces the earlier one completely, faults included: "big" followed by 20
    // is accepted, 20 followed by "big" is refused, and a second archive holding only a format
    // does not inherit the url of the first. Unknown members are skipped with all they contain,
    // but their depth still counts. With nested(62) the document object, 62 lists and the inner
    // object make 64 levels, which is accepted; nested(63) makes 65 and is refused. In the UTF-8
    // case, C3 announces a second byte and "(" cannot be one.
    const std::vector<TextCase> cases = {
        {"bad size written before a good one",
         replacedOnce(fixture, "\"size\": 20,", "\"size\": \"big\", \"size\": 20,"), ""},
        {"good size written before a bad one",
         replacedOnce(fixture, "\"size\": 20,", "\"size\": 20, \"size\": \"big\","),
         "[ERROR] v3 manifest refused: file entry bad value for \"size\"."},
        {"schemaVersion 3 then 4", replacedOnce(fixture, "\"schemaVersion\": 3,", "\"schemaVersion\": 3, \"schemaVersion\": 4,"),
         "[ERROR] v3 manifest refused: \"schemaVersion\" is not 3."},
        {"productId a number then a string",
         replacedOnce(fixture, "\"productId\": \"human\",", "\"productId\": 7, \"productId\": \"human\","), ""},
        {"archive a number then an object", replacedOnce(fixture, rt2Archive, "\"archive\": 5, " + rt2Archive), ""},
        {"archive replaced by an incomplete one",
         replacedOnce(fixture, "\"size\": 140}}", "\"size\": 140}, \"archive\": {\"format\": \"zip\"}}"),
         "[ERROR] Incomplete or unsupported v3 file entry."},
        {"files with a bad entry replaced by good ones",
         replacedOnce(fixture, "\"runtimeId\": \"rt2\",", "\"runtimeId\": \"rt2\", \"files\": [{\"path\": \"/evil\"}, 3],"), ""},
        {"runtimes with junk replaced by the real ones",
         replacedOnce(fixture, "\"runtimes\": [", "\"runtimes\": [{\"files\": [\"junk\"]}, 3], \"runtimes\": ["), ""},
        {"real runtimes replaced by an object", replacedOnce(fixture, "\n  ]\n}", "\n  ], \"runtimes\": {}\n}"),
         "[ERROR] v3 manifest refused: bad value for \"runtimes\"."},
        {"known names inside unknown members",
         replacedOnce(fixture, "\"releaseNotes\"",
                      "\"extra\": {\"productId\": 5, \"schemaVersion\": \"no\", \"runtimes\": [[[{\"path\": \"/x\"}]]]}, "
                      "\"releaseNotes\""),
         ""},
        {"known names inside an unknown member of a file entry",
         replacedOnce(fixture, "\"dataId\": \"exe-13\",",
                      "\"dataId\": \"exe-13\", \"meta\": {\"path\": \"/evil\", \"archive\": 1, \"size\": [\"big\"]},"),
         ""},
        {"known names inside an unknown member of an archive",
         replacedOnce(fixture, "\"entry\": \"payload\",", "\"entry\": \"payload\", \"mirrors\": [{\"url\": 5}, null],"), ""},
        {"nesting at the limit", replacedOnce(fixture, "\"releaseNotes\"", "\"deep\": " + nested(62) + ", \"releaseNotes\""),
         ""},
        {"nesting beyond the limit",
         replacedOnce(fixture, "\"releaseNotes\"", "\"deep\": " + nested(63) + ", \"releaseNotes\""), notObject},
        {"text after the object", fixture + " {}", notObject},
        {"a list around the object", "[" + fixture + "]", notObject},
        {"a string that is not UTF-8", replacedOnce(fixture, "Caf\\u00e9", "Caf\xC3("), notObject},
        {"an unterminated member in a file entry", replacedOnce(fixture, "\"size\": 20,", "\"size\": 20"), notObject},
    };
    // Accepted cases are compared with the untouched fixture, so a replaced or skipped value that
    // leaked into the result would show up here.
    const std::optional<ManifestV3> reference = updater::parseManifestV3(fixture);
    ASSERT_TRUE(reference);
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<ManifestV3> m = expectParse(c.text, c.logLine);
        if (m) {
            EXPECT_EQ(m->productId, reference->productId);
            EXPECT_EQ(m->releaseNotes, reference->releaseNotes);
            EXPECT_EQ(m->runtimes, reference->runtimes);
        }
    }
}

// Runtime 1 of the fixture with `count` entries: copies of its first one at data/f00000.dat,
// data/f00001.dat ...
Json withManyFiles(std::size_t count)
{
    Json d = Json::parse(fixtureText("product-v3.json"));
    // A copy, not a reference, because every generated entry starts from it and only the path is
    // changed.
    const Json first = fileEntry(d, 1, 0);
    Json files = Json::array();
    for (std::size_t i = 0; i < count; ++i) {
        // The prefix and suffix take 10 characters, so even a 20-digit index with the terminating
        // null needs 31 bytes and fits.
        char path[32];
        std::snprintf(path, sizeof path, "data/f%05zu.dat", i);
        Json entry = first;
        entry["path"] = path;
        files.push_back(entry);
    }
    d["runtimes"][1]["files"] = files;
    return d;
}

// The duplicate check over lists longer than a few entries, and what counts as the list: the
// runtime's last "files" member only, each runtime on its own.
TEST(ParseManifestV3, DuplicatePathsAmongManyEntries)
{
    // 3,000 entries, numbered f00000 to f02999.
    const Json many = withManyFiles(3000);
    Json repeated = many;
    // Index 2998 is the 2,999th entry, and f00017 is the path of the 18th. The two lie far apart,
    // so comparing only neighbours or a recent few would miss the repetition.
    fileEntry(repeated, 1, 2998)["path"] = "data/f00017.dat";
    Json sameInTwoRuntimes = many;
    // Runtime 2 receives the very same paths. This must be accepted, because a path has to be
    // unique only within its own runtime.
    sameInTwoRuntimes["runtimes"][2]["files"] = many["runtimes"][1]["files"];
    // The first "files" of runtime 1 is replaced by a second one that lists the same paths again.
    const std::string list = many["runtimes"][1]["files"].dump();
    // dump() without arguments writes no spaces, so this pattern has none, unlike those applied to
    // the fixture text. Paths remembered from the discarded list would make every entry of the
    // second one look like a duplicate.
    const std::string givenTwice =
        replacedOnce(many.dump(), "\"platform\":\"windows-x64\"", "\"platform\":\"windows-x64\",\"files\":" + list);

    const std::vector<TextCase> cases = {
        {"3,000 different paths", many.dump(), ""},
        {"the 2,999th repeating the 18th", repeated.dump(), "[ERROR] Duplicate path in v3 manifest: data/f00017.dat"},
        {"the same paths in two runtimes", sameInTwoRuntimes.dump(), ""},
        {"files given twice with the same paths", givenTwice, ""},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<ManifestV3> m = expectParse(c.text, c.logLine);
        if (m) {
            // An ASSERT, because the next lines index runtime 1 and call back() on its files.
            ASSERT_GE(m->runtimes.size(), 2u);
            EXPECT_EQ(m->runtimes[1].files.size(), 3000u);
            EXPECT_EQ(m->runtimes[1].files.back().path, "data/f02999.dat");
        }
    }
}

TEST(ParseManifestV3, UsersDbCompatibilityFromItsBlockFirst)
{
    // Returns a marker for a refused manifest, so that a refusal cannot pass for an accepted
    // manifest with an empty id, which the last check expects.
    const auto usersDb = [](const std::function<void(Json&)>& edit) {
        const std::optional<ManifestV3> m = updater::parseManifestV3(fixtureWith("product-v3.json", edit));
        return m ? m->usersDbCompatibilityId : std::string("<refused>");
    };
    // Both places are filled here and the block wins, the reverse of the pointer's order.
    EXPECT_EQ(usersDb([](Json& d) { d["usersDbCompatibilityId"] = "top"; }), "users-db-3");
    EXPECT_EQ(usersDb([](Json& d) {
                  d.erase("dataCompatibility");
                  d["usersDbCompatibilityId"] = "top";
              }),
              "top");
    EXPECT_EQ(usersDb([](Json& d) {
                  // The block exists but holds no id, so the top level is used just as if the
                  // block were absent.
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

// One request and the runtime it must lead to. runtimeIndex refers to the parsed runtimes and is
// -1 where nothing is chosen; the test then does not use it.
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
    // The fixture offers rt1 for linux-x64, rt1 for windows-x64 and rt2 without a platform, in
    // that order. Asking for rt1 on windows-x64 skips index 0 and gives 1. Asking for rt1 on
    // macos-arm64 matches no platform, so the first rt1 at index 0 is taken. An unknown id such as
    // rt9 is refused even though windows-x64 is available: the fallback gives up the platform but
    // not a requested id.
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
        // A marker value: after a refused selection it must still be there, which shows that the
        // manifest was not partly overwritten.
        m.runtimeId = "before";
        // A separate copy, since taking strips the files from the runtimes while selecting must
        // leave them in place.
        ManifestV3 taken = m;
        EXPECT_EQ(updater::selectManifestV3Runtime(m, c.runtimeId, c.platform), c.chosen);
        // Taking chooses alike; the runtimes then keep no files of their own.
        EXPECT_EQ(updater::takeManifestV3Runtime(taken, c.runtimeId, c.platform), c.chosen);
        if (c.chosen) {
            const updater::ManifestV3Runtime& runtime = parsed->runtimes[c.runtimeIndex];
            EXPECT_EQ(m.runtimeId, runtime.runtimeId);
            EXPECT_EQ(m.replacesRuntimeIds, runtime.replacesRuntimeIds);
            EXPECT_EQ(m.files, runtime.files);
            // Selecting copies the files, so the same manifest can be used for another selection
            // afterwards.
            EXPECT_EQ(m.runtimes, parsed->runtimes);
            EXPECT_EQ(taken.runtimeId, runtime.runtimeId);
            EXPECT_EQ(taken.replacesRuntimeIds, runtime.replacesRuntimeIds);
            EXPECT_EQ(taken.files, runtime.files);
            ASSERT_EQ(taken.runtimes.size(), parsed->runtimes.size());
            // The runtimes that were not chosen are emptied too, while their ids and number
            // remain.
            for (std::size_t i = 0; i < taken.runtimes.size(); ++i) {
                EXPECT_EQ(taken.runtimes[i].runtimeId, parsed->runtimes[i].runtimeId);
                EXPECT_TRUE(taken.runtimes[i].files.empty());
            }
        } else {
            EXPECT_EQ(m.runtimeId, "before");
            EXPECT_TRUE(m.files.empty());
            EXPECT_EQ(taken.runtimeId, "before");
            // A failed take must not have emptied anything, so the complete runtimes are compared,
            // files included.
            EXPECT_EQ(taken.runtimes, parsed->runtimes);
        }
    }

    // A release for another platform only is still chosen when no runtime id is asked for.
    ManifestV3 linuxOnly = *parsed;
    // Keeps only the rt1 entry for linux-x64.
    linuxOnly.runtimes.resize(1);
    EXPECT_TRUE(updater::selectManifestV3Runtime(linuxOnly, "", "windows-x64"));
    EXPECT_EQ(linuxOnly.files, parsed->runtimes[0].files);

    ManifestV3 none = *parsed;
    // With no runtimes there is nothing to fall back on, so even the request without id and
    // platform fails.
    none.runtimes.clear();
    EXPECT_FALSE(updater::selectManifestV3Runtime(none, "", ""));
}

TEST(ManifestV3FileList, HoldsEveryFieldOfEveryEntry)
{
    // Entries with empty fields between full ones (the fields share one buffer), and fields longer
    // than the buffer's first size.
    ManifestV3File empty;
    // The path comes to 5,009 characters and the url to 3,021, which forces the shared buffer to
    // grow. The size, 1,099,511,627,776, does not fit in 32 bits and would expose a narrower
    // field.
    ManifestV3File full;
    full.path = "data/" + std::string(5000, 'p') + ".dat";
    full.policy = "installOnly";
    full.dataId = "d-1";
    full.sha256 = std::string(64, 'A');
    full.size = 1ull << 40;
    full.archive = {"zip", "payload", "https://example.test/" + std::string(3000, 'u'), std::string(64, 'b'), 77};
    // Differs from the full entry by a one-character path and an empty field in the middle, so a
    // mistake in one field's bounds would shift the fields after it.
    ManifestV3File other = full;
    other.path = "x";
    other.archive.entry.clear();
    const std::vector<ManifestV3File> entries = {full, empty, other, empty, full};

    updater::ManifestV3FileList list(entries);
    ASSERT_EQ(list.size(), entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // Whole entries are compared first, then the accessors that read a single field, so both
        // ways of reading must agree.
        EXPECT_EQ(list[i], entries[i]) << i;
        EXPECT_EQ(list.path(i), entries[i].path);
        EXPECT_EQ(list.policy(i), entries[i].policy);
        EXPECT_EQ(list.sha256(i), entries[i].sha256);
        EXPECT_EQ(list.fileSize(i), entries[i].size);
    }
    EXPECT_EQ(list.toVector(), entries);

    // Copies are apart from their source; a list moved from or cleared is empty.
    updater::ManifestV3FileList copy = list;
    // The copy was made before this append. It must still equal the five original entries while
    // the source now holds six.
    list.push_back(other);
    EXPECT_EQ(copy, entries);
    EXPECT_EQ(list.back(), other);
    updater::ManifestV3FileList moved = std::move(list);
    EXPECT_EQ(moved.size(), entries.size() + 1);
    EXPECT_TRUE(list.empty()); // NOLINT: the state after the move is what is checked
    copy.clear();
    EXPECT_TRUE(copy.empty());
    // A cleared list has to be usable again, with its first new entry at the front.
    copy.push_back(full);
    EXPECT_EQ(copy.front(), full);
}

TEST(ManifestV3FileList, ASelectionSharingTheTextStaysApartFromItsSource)
{
    // Hides the function of the same name above within this test. This one takes only a path,
    // gives every entry the same digests and archive size, and builds the url from the path.
    const auto file = [](const std::string& path) {
        ManifestV3File f;
        f.path = path;
        f.policy = "managed";
        f.sha256 = std::string(64, 'a');
        f.archive = {"zip", "payload", "https://example.test/" + path, std::string(64, 'B'), 9};
        return f;
    };
    const std::vector<ManifestV3File> entries = {file("a.dll"), file("b/c.dat"), file("d.exe"), file("e.bin")};
    // Each call builds a new list with its own text. Two results hold equal entries but do not
    // share storage, which the last block depends on.
    const auto release = [&] { return updater::ManifestV3FileList(entries); };
    // Expects exactly entries 1 and 3, in that order. The ASSERT leaves only this lambda, so the
    // calling block carries on after a failure.
    const auto expectSelection = [&](const updater::ManifestV3FileList& selection) {
        ASSERT_EQ(selection.size(), 2u);
        EXPECT_EQ(selection[0], entries[1]);
        EXPECT_EQ(selection[1], entries[3]);
        EXPECT_EQ(selection.archiveSha256(1), entries[3].archive.sha256);
        EXPECT_EQ(selection.archiveSize(1), 9u);
    };

    // The source goes (and another list takes its place in memory): the selection still reads
    // its own entries.
    {
        updater::ManifestV3FileList source = release();
        updater::ManifestV3FileList selection;
        selection.appendFrom(source, 1);
        selection.appendFrom(source, 3);
        // If the selection merely pointed into the source without keeping the text alive, its
        // reads would now be invalid. The list built next, with a path of 300 characters, makes it
        // likelier that released memory is overwritten and the error becomes visible.
        source.clear();
        const updater::ManifestV3FileList other({file(std::string(300, 'x'))});
        expectSelection(selection);
    }
    // A write to either list leaves the other as it was.
    {
        updater::ManifestV3FileList source = release();
        updater::ManifestV3FileList selection;
        selection.appendFrom(source, 1);
        selection.appendFrom(source, 3);
        // Both lists are extended while they may still share text. Each must end up with its own
        // addition only: f.txt in the selection and g.txt in the source.
        selection.push_back(file("f.txt"));
        source.push_back(file("g.txt"));
        EXPECT_EQ(source.toVector(),
                  (std::vector<ManifestV3File>{entries[0], entries[1], entries[2], entries[3], file("g.txt")}));
        ASSERT_EQ(selection.size(), 3u);
        EXPECT_EQ(selection[2], file("f.txt"));
        // The selection has been written to and is now emptied and filled from the source again,
        // which checks that earlier writes do not spoil later selections.
        selection.clear();
        selection.appendFrom(source, 1);
        selection.appendFrom(source, 3);
        expectSelection(selection);
    }
    // A selection that takes its own copy keeps the same entries; appended from a list of other
    // text, an entry is copied.
    {
        updater::ManifestV3FileList source = release();
        updater::ManifestV3FileList selection;
        selection.appendFrom(source, 1);
        // Called between two appends, so the entry already selected has to survive the move to its
        // own text, and appending has to go on working afterwards.
        selection.keepOwnText();
        // Equal in content to the source but stored separately. Entry 3 can therefore not be taken
        // over as a position in the text the selection already has.
        const updater::ManifestV3FileList elsewhere = release();
        selection.appendFrom(elsewhere, 3);
        source.clear();
        expectSelection(selection);
        // A second call must change nothing in the entries, this time with entries that came from
        // two different lists.
        selection.keepOwnText();
        expectSelection(selection);
    }
}

} // namespace
