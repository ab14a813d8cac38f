/*
 * Pins down the JSON job file that carries a download's status and progress between the updater
 * and the launcher: its exact text, its status names, what a read takes over, and how the file is
 * named. Most tests start from the filled record of sample(). A read fills a record the caller
 * passes in and replaces only members it finds with a fitting type, so several tests begin with
 * known values and check which of them survive. File names combine the product id with a key of
 * the product folder, so that both programs arrive at the same file however the folder is spelled.
 */
#include "updater/transfer/job_file.h"

#include "platform/path_key.h"
#include "platform/posix_file.h"
#include "tests/support/test_paths.h"
#include "updater/manifest/json_readers.h"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

namespace fs = std::filesystem;
using updater::DownloadJobState;
using updater::JobStatus;

namespace {

// Bypasses the updater's own writer, so broken or foreign text can be put in place. The temporary
// stream closes at the end of the statement, which flushes the text before the next read.
void writeAll(const fs::path& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; }

// bytesTotal is larger than 4294967295, so any step through 32 bits would lose it. productDir
// mixes non-ASCII bytes with quotes, which the file must keep as they are and escape,
// respectively.
DownloadJobState sample()
{
    DownloadJobState s;
    s.status = JobStatus::Cancelled;
    s.product = "human";
    s.version = "1.4.0.7";
    s.packageUrl = "https://updates.example.com/v2/human/human-1.4.0.7.zip";
    s.packagePath = "/opt/Quorentix/config/updater-temp/product-download.human.4549fc5e.job-package-0.zip";
    s.productDir = "/home/user/\xd0\x98\xd0\xb3\xd1\x80\xd1\x8b/Human \"KT\"";
    s.bytesDownloaded = 1000;
    s.bytesTotal = 5000000000ull;
    s.speedKbps = 512;
    s.message = "Product update cancelled.";
    return s;
}

TEST(JobFile, LayoutIsFixedOrderTwoSpacesAndFullEscaping)
{
    const std::string expected = "{\n"
                                 "  \"status\": \"cancelled\",\n"
                                 "  \"product\": \"human\",\n"
                                 "  \"version\": \"1.4.0.7\",\n"
                                 "  \"packageUrl\": \"https://updates.example.com/v2/human/human-1.4.0.7.zip\",\n"
                                 "  \"packagePath\": \"/opt/Quorentix/config/updater-temp/"
                                 "product-download.human.4549fc5e.job-package-0.zip\",\n"
                                 "  \"productDir\": \"/home/user/\xd0\x98\xd0\xb3\xd1\x80\xd1\x8b/Human \\\"KT\\\"\",\n"
                                 "  \"bytesDownloaded\": 1000,\n"
                                 "  \"bytesTotal\": 5000000000,\n"
                                 "  \"speedKbps\": 512,\n"
                                 "  \"message\": \"Product update cancelled.\",\n"
                                 "  \"updatedAt\": \"2023-11-14T22:13:20Z\"\n"
                                 "}\n";
    // The time is passed in as seconds since the epoch, which makes updatedAt predictable and lets
    // the whole text be compared.
    EXPECT_EQ(updater::formatJobFile(sample(), 1700000000), expected);
}

TEST(JobFile, StatusNamesBothWays)
{
    // -1 and 10 lie just outside the named range and must still give a name, since a status can
    // come from a cast integer.
    const struct {
        std::int32_t value;
        const char* name;
    } cases[] = {{-1, "idle"}, {0, "idle"}, {1, "queued"}, {2, "downloading"}, {3, "paused"}, {4, "ready"},
                 {5, "installing"}, {6, "uninstalling"}, {7, "completed"}, {8, "failed"}, {9, "cancelled"},
                 {10, "idle"}};
    for (const auto& c : cases) {
        EXPECT_EQ(updater::jobStatusName(static_cast<JobStatus>(c.value)), c.name) << c.value;
        // The way back is checked for 1 to 9 only: "idle" stands for -1, 0 and 10 alike, so it
        // cannot lead back to each of them.
        if (c.value >= 1 && c.value <= 9) {
            EXPECT_EQ(static_cast<std::int32_t>(updater::jobStatusFromName(c.name)), c.value) << c.name;
        }
    }
    for (const char* unknown : {"Paused", "CANCELLED", "", "idle", "done"})
        EXPECT_EQ(updater::jobStatusFromName(unknown), JobStatus::Idle) << unknown;
}

TEST(JobFile, WhatIsWrittenIsReadBackUnchanged)
{
    testsupport::TempDir dir;
    const fs::path path = dir.path() / "config" / "download.job.json"; // folder created on write
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"windows folder", "C:\\Games\\Human\\"},
        {"quotes", "say \"hi\""},
        {"control characters", "line\nbreak\ttab\r\x01\x1f"},
        {"cyrillic and emoji", "\xd0\x98\xd0\xb3\xd1\x80\xd1\x8b \xf0\x9f\x98\x80"},
        {"empty", ""},
    };
    for (const auto& c : cases) {
        DownloadJobState written = sample();
        // The same text goes into a path and a message, so both members pass through the escaping.
        // Bytes such as 0x01 and 0x1f have no short escape in JSON and may not appear raw in a
        // string.
        written.productDir = c.text;
        written.message = c.text;
        ASSERT_TRUE(updater::writeJobFile(path, written)) << c.name;
        // Valid JSON for any reader, and the same record for ours, also after a second cycle.
        const std::string text = updater::readTextFile(path);
        // With exceptions switched off, parse() returns a discarded value for bad input, so a
        // failure names its case instead of ending the test.
        EXPECT_FALSE(nlohmann::json::parse(text, nullptr, false).is_discarded()) << c.name;
        // This record starts out empty because a read leaves missing members alone; a prefilled
        // one would hide a member that was never written.
        DownloadJobState read;
        ASSERT_TRUE(updater::readJobFile(path, read)) << c.name;
        EXPECT_EQ(read, written) << c.name;
        ASSERT_TRUE(updater::writeJobFile(path, read));
        DownloadJobState again;
        ASSERT_TRUE(updater::readJobFile(path, again));
        EXPECT_EQ(again, written) << c.name;
    }

    // A byte that is not UTF-8 never makes the file invalid.
    DownloadJobState odd = sample();
    // The literal is split because a hex escape takes in every hex digit that follows, and the "b"
    // of "byte" is one.
    odd.productDir = "/srv/bad\xff" "byte";
    ASSERT_TRUE(updater::writeJobFile(path, odd));
    DownloadJobState read;
    ASSERT_TRUE(updater::readJobFile(path, read));
    // The lone byte 0xff comes back as U+FFFD, the three bytes ef bf bd. The file stays valid, but
    // this folder path does not survive the round trip.
    EXPECT_EQ(read.productDir, "/srv/bad\xef\xbf\xbd" "byte");
}

TEST(JobFile, ReadingTakesWhatIsThereAndLeavesTheRest)
{
    testsupport::TempDir dir;
    const fs::path path = dir.path() / "product-download.human.job.json";
    DownloadJobState before = sample();
    const std::string full = updater::formatJobFile(sample(), 0);

    // Missing, or not a file: false, record untouched.
    DownloadJobState state = before;
    EXPECT_FALSE(updater::readJobFile(path, state));
    fs::create_directory(path);
    EXPECT_FALSE(updater::readJobFile(path, state));
    fs::remove(path);
    // A FIFO planted under the name is refused at once, not waited on for a writer: the run ends.
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    EXPECT_THROW(updater::readJobFile(path, state), platform::OwnFileRefused);
    fs::remove(path);
    // Covers all three refusals at once, the one that throws included: none may change the
    // caller's record.
    EXPECT_EQ(state, before);

    // Each text must leave all members alone. The half-written one is dropped as a whole, although
    // its status member is complete. 4294967296 is one more than an unsigned 32-bit value can hold
    // and would wrap to 0 if it were simply cut down.
    const struct {
        const char* name;
        std::string text;
    } untouched[] = {
        {"empty object", "{}"},
        {"empty file", ""},
        {"half written", full.substr(0, full.size() / 2)},
        {"not json", "<html>error</html>"},
        {"wrong types", R"({"status": 3, "product": ["dog"], "bytesTotal": "many", "speedKbps": -4})"},
        {"speed beyond 32 bits", R"({"speedKbps": 4294967296})"},
        {"nested members do not count", R"({"job": {"status": "paused", "message": "x"}})"},
    };
    for (const auto& c : untouched) {
        writeAll(path, c.text);
        DownloadJobState s = before;
        // true says only that the file could be read, not that anything was taken from it.
        EXPECT_TRUE(updater::readJobFile(path, s)) << c.name;
        EXPECT_EQ(s, before) << c.name;
    }

    // What the launcher writes: its markers, its own members, keys in another order.
    writeAll(path, R"({"bytesTotal": 10, "launcherQueuedAt": 1700000000, "message": "", "status": "paused"})");
    DownloadJobState s = before;
    ASSERT_TRUE(updater::readJobFile(path, s));
    EXPECT_EQ(s.status, JobStatus::Paused);
    // An empty string that is present counts as a value and replaces the old message, while the
    // product, missing from the file, keeps its earlier one.
    EXPECT_EQ(s.message, "");
    EXPECT_EQ(s.bytesTotal, 10u);
    EXPECT_EQ(s.product, before.product);

    // An unknown name behaves differently from a value of the wrong type: it sets Idle, here over
    // the Paused left by the read before, instead of leaving the status as it was.
    writeAll(path, R"({"status": "Paused"})");
    ASSERT_TRUE(updater::readJobFile(path, s));
    EXPECT_EQ(s.status, JobStatus::Idle) << "status names are case-sensitive";
}

TEST(JobFile, FileNamesAndTheFolderKey)
{
    testsupport::TempDir dir;
    const fs::path config = dir.path() / "config";
    // The temporary folder may itself be reached through a symbolic link. The expected key is
    // computed from plain text, so that text has to be the resolved path.
    const fs::path root = fs::canonical(dir.path());
    fs::create_directories(root / "games" / "Human");
    fs::create_directory_symlink(root / "games", root / "link");

    EXPECT_EQ(updater::launcherJobFilePath(config), config / "download.job.json");
    EXPECT_EQ(updater::productJobFilePath(config, "human", ""), config / "product-download.human.job.json");
    // A space, a colon, both kinds of slash and a quote each become one underscore, so an id
    // cannot add a folder level to the file name.
    EXPECT_EQ(updater::jobFileProductId("a b:c/d\\e\"f"), "a_b_c_d_e_f");
    EXPECT_EQ(updater::productDirKey(""), "");

    // The key is the launcher's key of the same folder: one folder, however it is written.
    const std::string key = platform::dirKeyOfKeyText((root / "games" / "Human").string());
    ASSERT_EQ(key.size(), 8u);
    const fs::path expected = config / ("product-download.human." + key + ".job.json");
    // The spellings differ by a trailing slash, a symbolic link, and a ".." behind a folder "x"
    // that was never created. The last one must resolve without "x" existing.
    for (const fs::path& spelling : {root / "games" / "Human", root / "games" / "Human/", root / "link" / "Human",
                                     root / "games" / "x" / ".." / "Human"}) {
        EXPECT_EQ(updater::productJobFilePath(config, "human", spelling), expected) << spelling;
    }
    EXPECT_NE(updater::productJobFilePath(config, "human", root / "games" / "HUMAN"), expected) << "case counts";
    // A folder that does not exist yet has a key too (the launcher asks before installing).
    EXPECT_EQ(updater::productDirKey(root / "games" / "New" / "Dog"),
              platform::dirKeyOfKeyText((root / "games" / "New" / "Dog").string()));

    // Product jobs: the folder argument names the file, else the state's own folder.
    DownloadJobState state = sample();
    // The write below passes no folder, so this path alone decides the key in the file name.
    state.productDir = (root / "games" / "Human").string();
    ASSERT_TRUE(updater::writeProductJob(config, "human", state, ""));
    EXPECT_TRUE(fs::exists(expected));
    DownloadJobState read;
    ASSERT_TRUE(updater::readProductJob(config, "human", read, root / "link" / "Human"));
    EXPECT_EQ(read, state);
    // A read does not fall back on the record's own folder as the write did, even though "read"
    // holds one by now.
    EXPECT_FALSE(updater::readProductJob(config, "human", read, "")) << "the file without a key is another one";
    EXPECT_FALSE(updater::readProductJob(config, "dog", read, root / "games" / "Human"));

    ASSERT_TRUE(updater::writeLauncherJob(config, state));
    DownloadJobState launcher;
    ASSERT_TRUE(updater::readLauncherJob(config, launcher));
    EXPECT_EQ(launcher, state);
    // Only the job files themselves: no temporary file stays in the shared folder.
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(config))
        ++files;
    // One is the keyed product job, the other the launcher's job. A leftover from replacing either
    // file would make it three.
    EXPECT_EQ(files, 2u);
}

} // namespace
