// Pause, resume and cancel requests that another process (the launcher) writes into a job file
// while the updater downloads: the control callback reads the job file, as the install flows do.
#include "updater/transfer/http_download.h"
#include "updater/transfer/job_file.h"

#include "tests/support/fixture_server.h"
#include "platform/process.h"
#include "tests/support/test_paths.h"
#include "updater/app/log.h"
#include "updater/manifest/json_readers.h"
#include "updater/transfer/sha256.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <future>
#include <nlohmann/json.hpp>
#include <thread>

namespace fs = std::filesystem;
using updater::DownloadControlState;
using updater::DownloadJobState;
using updater::JobStatus;

namespace {

// What the launcher does for a pause, resume or cancel: read the file, change "status" and
// "message", keep every other member, and replace the file atomically; the writing is done by
// another process (a shell, which starts fast also on a busy machine).
void markFromAnotherProcess(const fs::path& job, const std::string& status, const std::string& message)
{
    nlohmann::json doc = nlohmann::json::parse(updater::readTextFile(job), nullptr, false);
    ASSERT_TRUE(doc.is_object());
    doc["status"] = status;
    doc["message"] = message;
    const auto result = platform::runAndWait(
        "/bin/sh", {"-c", "printf '%s' \"$2\" > \"$1.launcher.tmp\" && mv -f \"$1.launcher.tmp\" \"$1\"", "sh",
                    job.string(), doc.dump(4)},
        std::chrono::seconds(120));
    ASSERT_TRUE(result.started);
    ASSERT_EQ(result.exitCode, 0);
}

std::uint64_t sizeOf(const fs::path& p)
{
    std::error_code ec;
    const auto n = fs::file_size(p, ec);
    return ec ? 0 : n;
}

template <typename Pred>
bool waitFor(Pred pred, std::chrono::seconds limit = std::chrono::seconds(30))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (pred())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return pred();
}

class JobControl : public ::testing::Test {
protected:
    static constexpr std::size_t kSize = 600000;

    void SetUp() override
    {
        updater::setLogFilePath(tmp.path() / "updater.log");
        fs::create_directories(root);
        std::string bytes(kSize, '\0');
        for (std::size_t i = 0; i < kSize; ++i)
            bytes[i] = static_cast<char>((i * 7919u) >> 3);
        std::ofstream(root / "human.zip", std::ios::binary) << bytes;
        sha = *updater::sha256File(root / "human.zip");

        DownloadJobState job;
        job.status = JobStatus::Downloading;
        job.product = "human";
        job.productDir = productDir.string();
        job.message = "Downloading product package(s).";
        ASSERT_TRUE(updater::writeProductJob(config, "human", job, productDir));
        settings.readTimeoutSec = 30;
    }
    void TearDown() override { updater::setLogFilePath({}); }

    // The control callback of the flows: the status in the job file decides; every answer counted.
    DownloadControlState poll()
    {
        DownloadJobState job;
        if (!updater::readProductJob(config, "human", job, productDir))
            return DownloadControlState::Continue;
        const auto answer = job.status == JobStatus::Paused      ? DownloadControlState::Pause
                            : job.status == JobStatus::Cancelled ? DownloadControlState::Cancel
                                                                 : DownloadControlState::Continue;
        if (answer == DownloadControlState::Pause)
            ++pauseAnswers;
        return answer;
    }

    std::future<bool> startDownload(const std::string& url)
    {
        return std::async(std::launch::async, [this, url] {
            return updater::downloadFile(settings, url, target, kSize, {}, [this] { return poll(); }, sha);
        });
    }

    testsupport::TempDir tmp;
    fs::path root = tmp.path() / "server";
    fs::path config = tmp.path() / "config";
    fs::path productDir = tmp.path() / "Games" / "\xd0\xa7\xd0\xb5\xd0\xbb\xd0\xbe\xd0\xb2\xd0\xb5\xd0\xba";
    fs::path jobPath = updater::productJobFilePath(config, "human", productDir);
    fs::path target = config / "updater-temp" / "human.zip";
    fs::path part = fs::path(target.string() + ".part");
    std::string sha;
    updater::DownloadSettings settings;
    std::atomic<int> pauseAnswers{0};
};

TEST_F(JobControl, PauseHoldsTheTransferAndResumeFinishesItOnTheSameConnection)
{
    testserver::FixtureServer server(root);
    server.setRules(R"({"rules":[{"rate":100000}]})"); // about six seconds for the whole file
    auto result = startDownload(server.url("/human.zip"));

    ASSERT_TRUE(waitFor([&] { return sizeOf(part) > 60000; }));
    markFromAnotherProcess(jobPath, "paused", "Product download paused.");
    ASSERT_TRUE(waitFor([&] { return pauseAnswers >= 2; })) << "the pause was not noticed";
    const std::uint64_t heldAt = sizeOf(part);
    ASSERT_TRUE(waitFor([&] { return pauseAnswers >= 6; })) << "about a second of waiting";
    EXPECT_EQ(sizeOf(part), heldAt) << "nothing is written while paused";
    EXPECT_LT(heldAt, kSize);
    EXPECT_EQ(result.wait_for(std::chrono::seconds(0)), std::future_status::timeout);

    markFromAnotherProcess(jobPath, "downloading", "");
    ASSERT_EQ(result.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_TRUE(result.get());
    EXPECT_EQ(updater::sha256File(target), sha);
    EXPECT_EQ(server.requests(1).size(), 1u) << "resumed on the same connection";
}

TEST_F(JobControl, CancelEndsTheDownloadAlsoWhilePausedAndKeepsThePartFile)
{
    testserver::FixtureServer server(root);
    server.setRules(R"({"rules":[{"rate":100000}]})");
    {
        auto result = startDownload(server.url("/human.zip"));
        ASSERT_TRUE(waitFor([&] { return sizeOf(part) > 60000; }));
        markFromAnotherProcess(jobPath, "cancelled", "Product update cancelled.");
        ASSERT_EQ(result.wait_for(std::chrono::seconds(60)), std::future_status::ready);
        EXPECT_FALSE(result.get());
    }
    const std::uint64_t kept = sizeOf(part);
    EXPECT_GT(kept, 60000u);
    EXPECT_LT(kept, kSize);
    EXPECT_FALSE(fs::exists(target));

    // The next run resumes the part file; pausing it and then cancelling ends it the same way.
    markFromAnotherProcess(jobPath, "downloading", "");
    server.clearRequests();
    {
        auto result = startDownload(server.url("/human.zip"));
        ASSERT_TRUE(waitFor([&] { return sizeOf(part) > kept + 30000; }));
        markFromAnotherProcess(jobPath, "paused", "Product download paused.");
        ASSERT_TRUE(waitFor([&] { return pauseAnswers >= 2; }));
        markFromAnotherProcess(jobPath, "cancelled", "Product update cancelled.");
        ASSERT_EQ(result.wait_for(std::chrono::seconds(60)), std::future_status::ready);
        EXPECT_FALSE(result.get());
    }
    EXPECT_FALSE(fs::exists(target));
    EXPECT_GT(sizeOf(part), kept);
    // The server logs a cut request once it notices the client has gone, so look for it.
    const std::string resumed = "bytes=" + std::to_string(kept) + "-";
    EXPECT_TRUE(waitFor([&] {
        for (const auto& r : server.requests())
            if (r.range == resumed)
                return true;
        return false;
    })) << "the second run resumed the part file";

    // A job that says cancelled before an attempt starts makes no request at all.
    EXPECT_FALSE(updater::downloadFile(settings, server.url("/never-asked.zip"), target, kSize, {},
                                       [this] { return poll(); }, sha));
    // The server logs a request only after answering it: give a wrongly made request that time.
    EXPECT_FALSE(waitFor(
        [&] {
            for (const auto& r : server.requests())
                if (r.path == "/never-asked.zip")
                    return true;
            return false;
        },
        std::chrono::seconds(2)));
}

} // namespace
