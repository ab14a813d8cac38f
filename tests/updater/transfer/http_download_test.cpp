/*
 * Runs updater::downloadFile and updater::probeDownloadSpeed against a local server and checks the
 * files on disk, the log and the requests the server saw. A transfer collects its bytes in a part
 * file beside the target; a later attempt, or a later run, can continue from it when size and
 * digest are both known. The fixture gives each test its own folder, package and settings, and
 * JSON rules make the server cut, slow down or refuse its answers. Table tests share one server
 * between cases, so leftover state that would disturb a check is cleared before each case.
 */
#include "updater/transfer/http_download.h"

#include "tests/support/fixture_server.h"
#include "tests/support/test_paths.h"
#include "updater/app/log.h"
#include "updater/manifest/json_readers.h"
#include "updater/manifest/updater_config.h"
#include "updater/transfer/download_settings.h"
#include "updater/transfer/sha256.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <optional>

namespace fs = std::filesystem;
using testserver::FixtureServer;
using testserver::Request;
using testserver::Scheme;

namespace {

std::string readAll(const fs::path& p) { return updater::readTextFile(p); }
// The stream is a temporary, so the file is flushed and closed when the statement ends and can be
// hashed or served straight after.
void writeAll(const fs::path& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; }

std::string upper(std::string s)
{
    // std::toupper is undefined for negative values other than EOF, which a plain char may hold,
    // hence the cast to unsigned char first.
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Bytes that differ at every offset, so that a misplaced range shows in the digest.
std::string packageBytes(std::size_t size)
{
    std::string s(size, '\0');
    // A xorshift generator with a fixed seed gives the same bytes on each run. The state must not
    // start at zero: shifts and xors would then yield zero for ever and the package would be one
    // repeated byte.
    std::uint32_t x = 2463534242u;
    for (auto& c : s) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x & 0xff);
    }
    return s;
}

// The Range headers the server saw, sorted: the server logs a request when it is done with it,
// so a cut request may be logged after the one that resumed it.
std::vector<std::string> ranges(const std::vector<Request>& requests)
{
    // A request without a Range header adds an empty string, so a list holding one empty string
    // means one request for the whole file, and an empty list means no request at all.
    std::vector<std::string> out;
    for (const auto& r : requests)
        out.push_back(r.range);
    std::sort(out.begin(), out.end());
    return out;
}

// Holds what the tests share: a package in the server's folder, its digest, the target with its
// part file, and settings that a test changes before it downloads. The server is left to the
// tests, since they differ in scheme, rules and number of servers.
class HttpDownload : public ::testing::Test {
protected:
    static constexpr std::size_t kSize = 300000; // more than one 256 KiB read buffer

    void SetUp() override
    {
        updater::setLogFilePath(tmp.path() / "updater.log");
        fs::create_directories(root);
        writeAll(root / "pkg.zip", content);
        // Taken from the file the server sends, so it is the digest of a correct download. A test
        // that wants a mismatch changes the bytes on disk, not this value.
        sha = *updater::sha256File(root / "pkg.zip");
        settings.connectTimeoutSec = 30;
        settings.readTimeoutSec = 60;
        // Counts all attempts, not the repeats after the first: 3 logs "1/3" to "3/3", and 0 sends
        // no request.
        settings.downloadRetries = 3;
    }
    // TearDown runs before the members are destroyed, so the log lets go of its path while the
    // temporary folder still exists.
    void TearDown() override { updater::setLogFilePath({}); }

    std::string log() const { return readAll(tmp.path() / "updater.log"); }
    bool logged(const std::string& line) const { return log().find(line) != std::string::npos; }

    // An expected size of 0 means unknown and an empty digest means none was given. Both matter
    // beyond the final check, because a part file is resumed only when the size and the digest are
    // there to check the result.
    bool download(const std::string& url, std::uint64_t expected, const std::string& digest = {})
    {
        return updater::downloadFile(settings, url, target, expected, {}, {}, digest);
    }

    // The members below are initialised in this order and rely on it: root and target are built
    // from tmp, and part from target. The target's folder is not created by SetUp, so a first
    // download has to make it.
    testsupport::TempDir tmp;
    fs::path root = tmp.path() / "server";
    fs::path target = tmp.path() / "config" / "updater-temp" / "pkg.zip";
    fs::path part = fs::path(target.string() + ".part");
    std::string content = packageBytes(kSize);
    std::string sha;
    updater::DownloadSettings settings;
};

TEST_F(HttpDownload, FreshDownloadReportsProgressAndLeavesNoPartFile)
{
    FixtureServer server(root);
    std::vector<updater::DownloadProgress> reports;
    ASSERT_TRUE(updater::downloadFile(settings, server.url("/pkg.zip"), target, kSize,
                                      [&](const updater::DownloadProgress& p) { reports.push_back(p); }, {}, sha));
    EXPECT_EQ(readAll(target), content);
    EXPECT_FALSE(fs::exists(part));
    ASSERT_FALSE(reports.empty());
    // The last report must show the finished state, all 300,000 bytes and a speed of 0, so that a
    // display is not left with the rate of the final chunk.
    EXPECT_EQ(reports.back().bytesDownloaded, kSize);
    EXPECT_EQ(reports.back().bytesTotal, kSize);
    EXPECT_EQ(reports.back().speedKbps, 0);
    EXPECT_TRUE(logged("[INFO] Download attempt 1/3\n"));
    EXPECT_EQ(ranges(server.requests(1)), std::vector<std::string>{""});
}

TEST_F(HttpDownload, CutTransferResumesFromThePartFileAndEndsWithTheRightDigest)
{
    FixtureServer server(root);
    // The rule applies to one request: the first answer breaks off after 100,000 bytes and the
    // second is served normally. The follow-up must therefore ask for "bytes=100000-", and the
    // digest proves that the two pieces join without a gap or overlap.
    server.setRules(R"({"rules":[{"path":"/pkg.zip","times":1,"cutAfter":100000}]})");
    ASSERT_TRUE(download(server.url("/pkg.zip"), kSize, sha)) << log();
    EXPECT_EQ(updater::sha256File(target), sha);
    EXPECT_EQ(ranges(server.requests(2)), (std::vector<std::string>{"", "bytes=100000-"}));
    EXPECT_TRUE(logged("[WARN] Download attempt failed. Resume offset: 100000\n")) << log();
    EXPECT_TRUE(logged("[INFO] Download attempt 2/3\n"));
}

TEST_F(HttpDownload, ATruncatedBodyOfUnknownSizeIsNotAccepted)
{
    FixtureServer server(root);
    server.setRules(R"({"rules":[{"path":"/pkg.zip","cutAfter":5000}]})");
    settings.downloadRetries = 1;
    // With size 0 and no digest there is nothing to compare the 5,000 bytes with, so the failure
    // has to come from the transfer itself. A single attempt keeps a second try out of the result.
    EXPECT_FALSE(download(server.url("/pkg.zip"), 0));
    EXPECT_FALSE(fs::exists(target));
    EXPECT_FALSE(fs::exists(part)) << "a document of unknown size is never resumed";
}

TEST_F(HttpDownload, AnswersToARangedRequest)
{
    // The part file an earlier run left: either the true first bytes or bytes that must not stay.
    const std::string truePrefix = content.substr(0, 1000);
    // Used where the part file must be thrown away: if even one of these bytes survived, the
    // comparison with content would fail.
    const std::string wrongPrefix(1000, 'X');
    const struct {
        const char* name;
        std::string rules;
        std::string partBefore;
        std::uint64_t expected;
        // The Range headers expected over the whole download. The 503 case lists "bytes=1000-"
        // twice because the failed attempt leaves the part file at 1,000 bytes, and the complete
        // part file lists none because nothing is left to ask for.
        std::vector<std::string> ranges;
        const char* logLine;
        // Defaults to true so that only the row about a missing digest has to name it. That row
        // and the unknown-size row differ in what is missing, yet both must start again from byte
        // 0.
        bool withDigest = true;
    } cases[] = {
        {"206 appends", R"({"rules":[]})", truePrefix, kSize, {"bytes=1000-"}, nullptr},
        {"200 restarts from byte 0", R"({"rules":[{"ignoreRange":true}]})", wrongPrefix, kSize, {"bytes=1000-"},
         "[WARN] Server did not accept resume request, restarting download.\n"},
        {"error status never reaches the file", R"({"rules":[{"times":1,"status":503}]})", truePrefix, kSize,
         {"bytes=1000-", "bytes=1000-"}, "[ERROR] HTTP status code: 503\n"},
        // An older document's part file must not be spliced with the rest of a newer one.
        {"unknown size never resumes", R"({"rules":[]})", wrongPrefix, 0, {""},
         "[INFO] Discarding partial download that cannot be checked: "},
        {"known size without a digest never resumes", R"({"rules":[]})", wrongPrefix, kSize, {""},
         "[INFO] Discarding partial download that cannot be checked: ", false},
        {"part file already complete", R"({"rules":[]})", content, kSize, {}, nullptr},
        {"part file past the full size", R"({"rules":[]})", content + "trailing junk", kSize, {""},
         "[WARN] Partial download is larger than expected"},
    };
    FixtureServer server(root);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(target.parent_path());
        fs::create_directories(target.parent_path());
        // logged() searches the whole file, so a line left by an earlier case could satisfy a
        // later one.
        fs::remove(tmp.path() / "updater.log");
        writeAll(part, c.partBefore);
        server.clearRequests();
        server.setRules(c.rules);
        ASSERT_TRUE(download(server.url("/pkg.zip"), c.expected, c.withDigest ? sha : "")) << log();
        EXPECT_EQ(readAll(target), content);
        EXPECT_FALSE(fs::exists(part));
        EXPECT_EQ(ranges(server.requests(c.ranges.size())), c.ranges);
        if (c.logLine) {
            EXPECT_TRUE(logged(c.logLine)) << log();
        }
    }
}

// The digest handed back stands in for reading the file again, so it must be the digest of the
// bytes the target holds, whatever they are: a part file's earlier bytes included, a wrong prefix
// included, never the digest that was expected.
TEST_F(HttpDownload, TheDigestHandedBackIsThatOfTheFileOnDisk)
{
    // A correct prefix shows that the bytes of an earlier run are hashed too; the wrong one below
    // tells a computed digest from an echoed one.
    const std::string truePrefix = content.substr(0, 1000);
    const std::string wrongPrefix(1000, 'X');
    const struct {
        const char* name;
        std::string rules;
        std::optional<std::string> partBefore;
        // Written as the finished target, not as the part file, to take the path that reuses a
        // download without a transfer.
        std::optional<std::string> cachedTarget;
        bool withDigest;
        bool digestKnown; // false: the caller has to read the file (nothing was transferred or checked)
        // With a wrong prefix the result is 1,000 wrong bytes plus the remaining 299,000, which is
        // the right size but not the expected digest. downloadFile still returns true there, so
        // the caller must compare the digest handed back before using the file.
        std::string expectedContent;
    } cases[] = {
        {"fresh download", R"({"rules":[]})", std::nullopt, std::nullopt, true, true, content},
        {"cut and resumed by the next attempt", R"({"rules":[{"times":1,"cutAfter":100000}]})", std::nullopt,
         std::nullopt, true, true, content},
        {"resumed from an earlier run's part file", R"({"rules":[]})", truePrefix, std::nullopt, true, true, content},
        {"resumed onto a wrong prefix", R"({"rules":[]})", wrongPrefix, std::nullopt, true, true,
         wrongPrefix + content.substr(1000)},
        {"resumed twice onto a wrong prefix", R"({"rules":[{"times":1,"cutAfter":50000}]})", wrongPrefix,
         std::nullopt, true, true, wrongPrefix + content.substr(1000)},
        {"server restarts from byte 0", R"({"rules":[{"ignoreRange":true}]})", wrongPrefix, std::nullopt, true,
         true, content},
        {"cached target reused", R"({"rules":[]})", std::nullopt, content, true, true, content},
        {"part file already complete", R"({"rules":[]})", content, std::nullopt, true, false, content},
        {"no digest expected", R"({"rules":[]})", std::nullopt, std::nullopt, false, false, content},
    };
    FixtureServer server(root);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(target.parent_path());
        fs::create_directories(target.parent_path());
        if (c.partBefore)
            writeAll(part, *c.partBefore);
        if (c.cachedTarget)
            writeAll(target, *c.cachedTarget);
        server.setRules(c.rules);
        updater::DownloadedFile fetched;
        // A value from an earlier use must not survive: where no digest was computed, the field
        // has to come back empty rather than keep this text.
        fetched.sha256 = "left over";
        ASSERT_TRUE(updater::downloadFile(settings, server.url("/pkg.zip"), target, kSize, {}, {},
                                          c.withDigest ? sha : std::string(), &fetched))
            << log();
        ASSERT_EQ(readAll(target), c.expectedContent);
        if (c.digestKnown) {
            EXPECT_EQ(fetched.sha256, *updater::sha256File(target));
            EXPECT_EQ(fetched.size, fs::file_size(target));
        } else {
            EXPECT_EQ(fetched.sha256, "");
        }
    }
}

TEST_F(HttpDownload, APartFileTheServerCannotContinueIsDropped)
{
    // The server's file is shorter than the part file: "bytes=N-" earns a 416.
    FixtureServer server(root);
    fs::create_directories(target.parent_path());
    // The part holds 300,050 bytes and the expected size below is 300,100. Being shorter than
    // expected, the part is resumed rather than discarded up front, and the request starts past
    // the 300,000 bytes the server has.
    writeAll(part, content + std::string(50, 'p'));
    settings.downloadRetries = 1;
    EXPECT_FALSE(download(server.url("/pkg.zip"), kSize + 100, sha));
    EXPECT_EQ(ranges(server.requests(1)), std::vector<std::string>{"bytes=300050-"});
    EXPECT_TRUE(logged("[WARN] Server cannot continue the partial download (status 416)")) << log();
    EXPECT_FALSE(fs::exists(part));
    EXPECT_FALSE(fs::exists(target));
}

TEST_F(HttpDownload, ABodyLongerThanTheKnownSizeIsNotStored)
{
    FixtureServer server(root);
    const std::string declared = content.substr(0, 1000);
    writeAll(root / "declared.bin", declared);
    // The server offers 300,000 bytes where 1,000 are expected. The download counts as a success
    // because the first 1,000 match the digest given for them.
    ASSERT_TRUE(download(server.url("/pkg.zip"), declared.size(), *updater::sha256File(root / "declared.bin")))
        << log();
    EXPECT_EQ(readAll(target), declared) << "the file stops at its known size; the digest decides";
    EXPECT_TRUE(logged("[WARN] Server sent more than the expected 1000 bytes; the rest is not read.\n")) << log();

    // A resumed transfer stops at the same place.
    fs::remove(target);
    // The request is open-ended, so the server offers everything from byte 600 on. The limit has
    // to count the bytes already in the part: 600 + 400 = 1,000, not 1,000 more.
    writeAll(part, content.substr(0, 600));
    server.clearRequests();
    ASSERT_TRUE(download(server.url("/pkg.zip"), declared.size(), *updater::sha256File(root / "declared.bin")));
    EXPECT_EQ(readAll(target), declared);
    EXPECT_EQ(ranges(server.requests(1)), std::vector<std::string>{"bytes=600-"});
}

TEST_F(HttpDownload, ATransferThatStaysBelowTheLowSpeedEndsAfterTheReadTimeout)
{
    FixtureServer server(root);
    // The body is 42 bytes, about 21 seconds at 2 bytes a second, so the transfer is still running
    // when the one-second limit applies. Bytes keep trickling in, and that alone must not keep the
    // download alive.
    writeAll(root / "latest.json", std::string(40, ' ') + "{}");
    server.setRules(R"({"rules":[{"path":"/latest.json","rate":2}]})"); // 2 bytes a second
    settings.readTimeoutSec = 1;
    settings.downloadRetries = 1;
    EXPECT_FALSE(download(server.url("/latest.json"), 0));
    EXPECT_TRUE(logged("[WARN] Download request failed: Timeout was reached")) << log();
    EXPECT_FALSE(fs::exists(target));
}

TEST_F(HttpDownload, ACachedTargetIsReusedOnlyWhenSizeAndDigestMatch)
{
    // Same length as the package but other bytes, so the size check passes and only the digest can
    // reject it.
    const std::string sameSizeOtherBytes(kSize, 'o');
    const struct {
        const char* name;
        std::string cached;
        // The upper-case row requires the comparison to ignore the case of the hex digits. With an
        // empty digest a matching size is enough, and the bytes are not checked.
        std::string digest;
        bool requested;
        const char* logLine;
    } cases[] = {
        {"size and upper-case digest match", content, upper(sha), false,
         "[INFO] Using cached download (exact size+SHA256 match): "},
        {"size matches, no digest given", content, "", false, "[INFO] Using cached download (exact size match): "},
        {"size matches, digest differs", sameSizeOtherBytes, sha, true,
         "[WARN] Discarding cached download (size matches but SHA256 differs): "},
        {"size differs", content.substr(10), sha, true, "[INFO] Discarding cached download (size 299990 != expected 300000)."},
    };
    FixtureServer server(root);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::create_directories(target.parent_path());
        fs::remove(tmp.path() / "updater.log");
        writeAll(target, c.cached);
        // Tells the two outcomes apart: reusing the target leaves this part file alone, while
        // discarding the target must remove it too, or the new request would carry "bytes=10-".
        writeAll(part, "stale part");
        server.clearRequests();
        ASSERT_TRUE(download(server.url("/pkg.zip"), kSize, c.digest)) << log();
        EXPECT_TRUE(logged(c.logLine)) << log();
        if (c.requested) {
            EXPECT_EQ(readAll(target), content);
            EXPECT_EQ(ranges(server.requests(1)), std::vector<std::string>{""}) << "the stale part went too";
        } else {
            EXPECT_TRUE(server.requests().empty());
            EXPECT_EQ(readAll(part), "stale part");
        }
    }
}

TEST_F(HttpDownload, AttemptsAreCountedAndTheLastFailureKeepsThePart)
{
    FixtureServer server(root);
    server.setRules(R"({"rules":[{"status":500}]})");
    // Zero attempts is a failure, not a success without work, and the server must not be
    // contacted.
    settings.downloadRetries = 0;
    EXPECT_FALSE(download(server.url("/pkg.zip"), kSize));
    EXPECT_TRUE(server.requests().empty());

    settings.downloadRetries = 3;
    EXPECT_FALSE(download(server.url("/pkg.zip"), kSize));
    // A status of 500 does not end the download early: all three attempts reach the server before
    // downloadFile gives up.
    EXPECT_EQ(server.requests(3).size(), 3u);
    for (const char* line : {"Download attempt 1/3\n", "Download attempt 2/3\n", "Download attempt 3/3\n"})
        EXPECT_TRUE(logged(line)) << line;
    EXPECT_TRUE(logged("[ERROR] HTTP status code: 500\n"));
    EXPECT_FALSE(fs::exists(target));
    EXPECT_FALSE(fs::exists(part)) << "an error page is never written";
}

TEST_F(HttpDownload, PlainHttpOnlyToThisMachineAndRedirectsOnlyToHttps)
{
    FixtureServer plain(root);
    FixtureServer tls(root, Scheme::Https);
    // The https server's certificate is checked against this file, so without it the allowed
    // redirect would fail for a reason this test is not about.
    settings.caFile = testserver::tlsMaterial().caFile.string();
    settings.downloadRetries = 1;

    // Never connected: refused before any request.
    EXPECT_FALSE(download("http://192.0.2.1:" + std::to_string(plain.port()) + "/pkg.zip", 0));
    EXPECT_TRUE(logged("[ERROR] Refusing download URL: https is required")) << log();
    EXPECT_FALSE(download("ftp://127.0.0.1/pkg.zip", 0));
    EXPECT_FALSE(download("not a url", 0));
    EXPECT_TRUE(logged("[ERROR] Invalid download URL.\n"));

    // A loopback http server may redirect to https, never to http (not even to itself).
    plain.setRules(R"({"rules":[{"path":"/to-http","redirect":")" + plain.url("/pkg.zip") +
                   R"("},{"path":"/to-https","redirect":")" + tls.url("/pkg.zip") + R"("}]})");
    EXPECT_FALSE(download(plain.url("/to-http"), 0));
    EXPECT_FALSE(fs::exists(target));
    ASSERT_TRUE(download(plain.url("/to-https"), 0)) << log();
    EXPECT_EQ(readAll(target), content);
    EXPECT_EQ(tls.requests(1).size(), 1u);
    // The two are /to-http and /to-https. Had the http redirect been followed, /pkg.zip would have
    // been a third.
    EXPECT_EQ(plain.requests(2).size(), 2u) << "the refused redirect was not followed";
}

TEST_F(HttpDownload, HttpsVerifiesTheServerAgainstTheGivenCa)
{
    settings.downloadRetries = 1;
    settings.caFile = testserver::tlsMaterial().caFile.string();
    {
        FixtureServer server(root, Scheme::Https);
        // Resuming has to work over TLS as well: the first answer stops after 70,000 bytes, and
        // the second attempt opens the way for the rest.
        server.setRules(R"({"rules":[{"times":1,"cutAfter":70000}]})");
        settings.downloadRetries = 2;
        ASSERT_TRUE(download(server.url("/pkg.zip"), kSize, sha)) << log();
        EXPECT_EQ(updater::sha256File(target), sha);
        EXPECT_EQ(ranges(server.requests(2)), (std::vector<std::string>{"", "bytes=70000-"}));
    }
    // A target with matching size and digest is reused without a connection, so leaving it here
    // would make the next download succeed without looking at the certificate.
    fs::remove(target);
    {
        // This server shares the folder with the good one, so size and digest would match. Only
        // the certificate can make the download fail.
        FixtureServer rogue(root, Scheme::HttpsRogueCertificate);
        EXPECT_FALSE(download(rogue.url("/pkg.zip"), kSize, sha));
        EXPECT_FALSE(fs::exists(target));
        EXPECT_FALSE(fs::exists(part));
    }
    // Without the test CA the system store does not know the server either.
    settings.caFile.clear();
    ::unsetenv(updater::kCaFileEnvironmentVariable);
    // Both sources of the CA file are empty at this point, the setting and the environment
    // variable. The same server is then asked again with the variable set, so the CA file is the
    // one thing that differs between the failure and the success.
    FixtureServer server(root, Scheme::Https);
    EXPECT_FALSE(download(server.url("/pkg.zip"), kSize, sha));
    ::setenv(updater::kCaFileEnvironmentVariable, testserver::tlsMaterial().caFile.c_str(), 1);
    EXPECT_TRUE(download(server.url("/pkg.zip"), kSize, sha)) << "the CA file may come from the environment";
    ::unsetenv(updater::kCaFileEnvironmentVariable);
}

TEST_F(HttpDownload, DownloadsInAReuseScopeShareTheConnectionsTheServerKeepsOpen)
{
    settings.caFile = testserver::tlsMaterial().caFile.string();
    // Each download needs a name of its own: it keeps the requests apart in the server's list and
    // avoids a cached target.
    for (const char* name : {"a.zip", "b.zip", "c.zip", "d.zip"})
        fs::copy_file(root / "pkg.zip", root / name);
    FixtureServer server(root, Scheme::Https, testserver::Connections::KeepAlive);
    server.setRules(R"({"rules":[{"path":"/b.zip","times":1,"cutAfter":70000}]})");
    const auto fetch = [&](const std::string& name) {
        const fs::path file = tmp.path() / "objects" / name;
        EXPECT_TRUE(updater::downloadFile(settings, server.url("/" + name), file, kSize, {}, {}, sha)) << log();
        EXPECT_EQ(updater::sha256File(file), sha) << name;
    };
    {
        // The scope is not passed to fetch; being alive while the downloads run is what lets them
        // share connections. Its closing brace therefore matters, and d.zip is fetched after it on
        // purpose.
        const updater::ConnectionReuseScope reuse;
        fetch("a.zip");
        fetch("b.zip"); // cut once, then resumed
        fetch("c.zip");
    }
    fetch("d.zip");

    std::map<std::string, int> port; // "<path>[ <range>]" -> the client's port
    // The client's port identifies the connection, so equal ports mean a reused one. Path and
    // range together form the key because b.zip is requested twice and the list has no reliable
    // order: a, b, b resumed, c and d make five entries.
    for (const Request& r : server.requests(5))
        port[r.path + (r.range.empty() ? "" : " " + r.range)] = r.peerPort;
    ASSERT_EQ(port.size(), 5u);
    EXPECT_EQ(port["/b.zip"], port["/a.zip"]) << "a.zip's connection carries the next request";
    EXPECT_NE(port["/b.zip bytes=70000-"], port["/b.zip"]) << "a cut connection is never reused";
    EXPECT_EQ(port["/c.zip"], port["/b.zip bytes=70000-"]);
    EXPECT_NE(port["/d.zip"], port["/c.zip"]) << "the scope's end closes its connections";
}

TEST_F(HttpDownload, SettingsFromTheConfigurationFileVerifyTheServerWithItsCaFile)
{
    ::unsetenv(updater::kCaFileEnvironmentVariable);
    const fs::path config = tmp.path() / "config" / "updater.config.json";
    fs::create_directories(config.parent_path());
    // The environment variable is cleared above, so the CA file can only come from this
    // configuration. The four numbers all differ, so a value that lands in the wrong setting shows
    // up.
    writeAll(config, R"({"connectTimeoutSec": 7, "readTimeoutSec": 9, "downloadRetries": 2,
                         "speedProbeBytes": 2048, "caFile": ")" + testserver::tlsMaterial().caFile.string() + "\"}");
    const auto fromConfig = updater::downloadSettingsFrom(updater::loadUpdaterConfig(config));
    EXPECT_EQ(fromConfig.connectTimeoutSec, 7u);
    EXPECT_EQ(fromConfig.readTimeoutSec, 9u);
    EXPECT_EQ(fromConfig.downloadRetries, 2u);
    EXPECT_EQ(fromConfig.speedProbeBytes, 2048u);

    FixtureServer server(root, Scheme::Https);
    ASSERT_TRUE(updater::downloadFile(fromConfig, server.url("/pkg.zip"), target, kSize, {}, {}, sha)) << log();
    EXPECT_EQ(updater::sha256File(target), sha);

    // Without this the rogue server would never be contacted: the file from the first download
    // matches in size and digest and would be reused.
    fs::remove(target);
    FixtureServer rogue(root, Scheme::HttpsRogueCertificate);
    EXPECT_FALSE(updater::downloadFile(fromConfig, rogue.url("/pkg.zip"), target, kSize, {}, {}, sha));
}

TEST_F(HttpDownload, SpeedProbeReadsOnlyItsBytesAndLeavesNoFile)
{
    FixtureServer server(root);
    // Temporary files are sent to a folder of their own, so the emptiness check at the end sees
    // only what the probes left. The variable holds for the whole process and is removed again
    // when the test ends.
    testsupport::TempDir probeTemp;
    ::setenv("TMPDIR", probeTemp.str().c_str(), 1);
    settings.speedProbeBytes = 4096;

    EXPECT_TRUE(updater::probeDownloadSpeed(settings, server.url("/pkg.zip")).has_value());
    auto requests = server.requests(1);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].range, "bytes=0-4095");
    // The range 0-4095 is 4,096 bytes, and the server must have sent exactly that many.
    EXPECT_EQ(requests[0].sent, 4096);

    // A server that ignores the Range is not read to the end: the probe stops at its limit.
    server.clearRequests();
    // At 100,000 bytes a second the whole file would take about three seconds. An unthrottled
    // server could have handed everything to the socket buffers before noticing that the probe had
    // closed the connection.
    server.setRules(R"({"rules":[{"ignoreRange":true,"rate":100000}]})");
    EXPECT_TRUE(updater::probeDownloadSpeed(settings, server.url("/pkg.zip")).has_value());
    requests = server.requests(1);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].status, 200);
    EXPECT_LT(requests[0].sent, static_cast<long long>(kSize));

    // A missing file gives no value at all, so an error page is not measured as if it were the
    // download.
    EXPECT_FALSE(updater::probeDownloadSpeed(settings, server.url("/missing.zip")).has_value());
    EXPECT_TRUE(fs::is_empty(probeTemp.path())) << "no probe file stays behind";
    ::unsetenv("TMPDIR");
}

TEST_F(HttpDownload, ADocumentOfUnknownSizeStopsAtItsLimit)
{
    constexpr std::uint64_t kLimit = 65536;
    // Exactly 65,536 bytes, to show that the limit itself is still accepted.
    writeAll(root / "small.json", std::string(kLimit, ' '));
    const struct {
        const char* name;
        std::string path;
        std::string rules;
        bool accepted;
    } cases[] = {
        {"at the limit", "/small.json", R"({"rules":[]})", true},
        {"announced larger than the limit", "/pkg.zip", R"({"rules":[]})", false},
        {"larger without a length", "/pkg.zip", R"({"rules":[{"endless":true}]})", false},
        {"endless", "/small.json", R"({"rules":[{"endless":true}]})", false},
    };
    FixtureServer server(root);
    // Stays set for the last download of the test too, where 300,000 bytes of known size must pass
    // although they exceed it.
    settings.maxUnsizedBytes = kLimit;
    settings.downloadRetries = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(target.parent_path());
        fs::remove(tmp.path() / "updater.log");
        server.setRules(c.rules);
        // Keeps the highest byte count reported, so a body that overshoots the limit and is
        // discarded afterwards would still be noticed.
        std::uint64_t largest = 0;
        const auto progress = [&](const updater::DownloadProgress& p) {
            largest = std::max<std::uint64_t>(largest, p.bytesDownloaded);
        };
        EXPECT_EQ(updater::downloadFile(settings, server.url(c.path), target, 0, progress, {}, {}), c.accepted) << log();
        EXPECT_LE(largest, kLimit);
        if (c.accepted) {
            EXPECT_EQ(fs::file_size(target), kLimit);
        } else {
            EXPECT_FALSE(fs::exists(target));
            EXPECT_FALSE(fs::exists(part));
            EXPECT_TRUE(logged("[ERROR] Download stopped: " + server.url(c.path)
                               + " is larger than the limit of 65536 bytes for this document.\n"))
                << log();
        }
    }
    // A file of known size is not a document: the limit does not apply.
    fs::remove_all(target.parent_path());
    server.setRules(R"({"rules":[]})");
    EXPECT_TRUE(download(server.url("/pkg.zip"), kSize, sha)) << log();
}

TEST_F(HttpDownload, SpeedProbeMadeAsTheStartOfADownloadIsNotFetchedAgain)
{
    FixtureServer server(root);
    settings.speedProbeBytes = 100000;
    const struct {
        const char* name;
        std::string rules;
        // With a target and size given, the probe stores its bytes for the download to continue.
        // From a 5,000-byte part it covers 5,000 to 104,999 and the download fetches the remaining
        // 195,000. A probe of 300,000 bytes leaves nothing to request, hence the single request in
        // that row.
        std::uint64_t probeBytes;
        std::string partBefore;
        std::size_t requests;
    } cases[] = {
        {"probe, then the rest", R"({"rules":[]})", 100000, "", 2},
        {"probe continues a part file", R"({"rules":[]})", 100000, content.substr(0, 5000), 2},
        {"probe takes the whole file", R"({"rules":[]})", kSize, "", 1},
        {"server ignores the range", R"({"rules":[{"ignoreRange":true}]})", 100000, "", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(target.parent_path());
        fs::create_directories(target.parent_path());
        if (!c.partBefore.empty())
            writeAll(part, c.partBefore);
        server.clearRequests();
        server.setRules(c.rules);
        settings.speedProbeBytes = c.probeBytes;
        EXPECT_TRUE(updater::probeDownloadSpeed(settings, server.url("/pkg.zip"), target, kSize).has_value()) << log();
        ASSERT_TRUE(download(server.url("/pkg.zip"), kSize, sha)) << log();
        EXPECT_EQ(readAll(target), content);
        long long sent = 0;
        const auto requests = server.requests(c.requests);
        EXPECT_EQ(requests.size(), c.requests);
        for (const Request& r : requests)
            sent += r.sent;
        // A server that ignores the range sends from byte 0 again, so bytes may arrive twice and
        // the total is not fixed. Otherwise probe and download together must send just what the
        // part file lacked, for example 300,000 - 5,000 = 295,000.
        if (c.rules.find("ignoreRange") == std::string::npos) {
            EXPECT_EQ(sent, static_cast<long long>(kSize - c.partBefore.size())) << "every byte is fetched once";
        }
    }
    // Nothing is probed for a file that is there already.
    server.clearRequests();
    // The target is still in place from the last case, complete and with the expected size.
    EXPECT_FALSE(updater::probeDownloadSpeed(settings, server.url("/pkg.zip"), target, kSize).has_value());
    EXPECT_TRUE(server.requests().empty());
}

} // namespace
