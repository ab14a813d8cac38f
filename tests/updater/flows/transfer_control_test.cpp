// Pause and cancel shared by the transfers of one run: a pause is announced once every transfer
// under way holds (so nothing changes after the log line), a resume lets them all go, a cancel or
// an end of the run's own answers cancel to every one.
#include "updater/flows/transfer_control.h"

#include "tests/support/test_paths.h"
#include "tests/updater/flows/flow_test_support.h"
#include "updater/transfer/job_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace {

namespace fs = std::filesystem;
using updater::DownloadControlState;
using updater::JobStatus;
using updater::TransferControl;
using namespace std::chrono_literals;

const std::string kPaused = "[INFO] Product job paused; waiting for resume or cancel.";
const std::string kResumed = "[INFO] Product job resumed.";

class TransferControlTest : public ::testing::Test {
protected:
    void write(JobStatus status)
    {
        updater::DownloadJobState job;
        job.status = status;
        ASSERT_TRUE(updater::writeJobFile(jobFile, job));
        // Past the interval within which answers come from the last read.
        std::this_thread::sleep_for(60ms);
    }
    std::size_t count(const std::string& line) const
    {
        const auto lines = log.lines();
        return std::size_t(std::count(lines.begin(), lines.end(), line));
    }

    flowtest::LogCapture log;
    testsupport::TempDir dir;
    fs::path jobFile = dir.path() / "product-download.human.job.json";
};

TEST_F(TransferControlTest, APauseIsAnnouncedOnceEveryTransferUnderWayHolds)
{
    write(JobStatus::Downloading);
    TransferControl control(jobFile);
    TransferControl::Transfer first(control);
    std::optional<TransferControl::Transfer> second(std::in_place, control);
    std::optional<TransferControl::Transfer> third(std::in_place, control);
    EXPECT_EQ(first.ask(), DownloadControlState::Continue);

    write(JobStatus::Paused);
    EXPECT_EQ(first.ask(), DownloadControlState::Pause);
    EXPECT_EQ(count(kPaused), 0u) << "two transfers still run";
    EXPECT_EQ(second->ask(), DownloadControlState::Pause);
    EXPECT_EQ(count(kPaused), 0u) << "one transfer still runs";
    // The last one ends (its object was complete) before its next check: all that is left holds.
    third.reset();
    EXPECT_EQ(count(kPaused), 1u);
    EXPECT_EQ(first.ask(), DownloadControlState::Pause);
    EXPECT_EQ(second->ask(), DownloadControlState::Pause);
    EXPECT_EQ(count(kPaused), 1u);

    // A transfer that starts during the pause holds at its first check; nothing is announced again.
    TransferControl::Transfer late(control);
    EXPECT_EQ(late.ask(), DownloadControlState::Pause);
    EXPECT_EQ(count(kPaused), 1u);

    write(JobStatus::Downloading);
    EXPECT_EQ(first.ask(), DownloadControlState::Continue);
    EXPECT_EQ(second->ask(), DownloadControlState::Continue);
    EXPECT_EQ(late.ask(), DownloadControlState::Continue);
    EXPECT_EQ(count(kResumed), 1u);
    EXPECT_TRUE(control.proceed());
    EXPECT_FALSE(control.cancelled());
}

TEST_F(TransferControlTest, CancelAndTheRunsOwnEndAnswerCancelToEveryTransfer)
{
    struct Case {
        const char* name;
        bool launcherCancels; // else the run stops for a reason of its own
    };
    for (const Case c : {Case{"cancel written by the launcher", true}, Case{"the run ends its fetches", false}}) {
        SCOPED_TRACE(c.name);
        write(JobStatus::Downloading);
        TransferControl control(jobFile);
        TransferControl::Transfer one(control);
        TransferControl::Transfer two(control);
        EXPECT_EQ(one.ask(), DownloadControlState::Continue);
        if (c.launcherCancels)
            write(JobStatus::Cancelled);
        else
            control.stop();
        EXPECT_EQ(one.ask(), DownloadControlState::Cancel);
        EXPECT_EQ(two.ask(), DownloadControlState::Cancel);
        EXPECT_FALSE(control.proceed());
        EXPECT_EQ(control.cancelled(), c.launcherCancels);
        // A cancel is not taken back by a later status.
        write(JobStatus::Downloading);
        EXPECT_EQ(one.ask(), DownloadControlState::Cancel);
    }
}

// Between objects the thread waits while paused, and a pause with no transfer under way is
// announced at once; a pause that outlasts its bound ends the run as cancelled.
TEST_F(TransferControlTest, BetweenObjectsAPauseHoldsUntilResumedOrPastItsBound)
{
    write(JobStatus::Paused);
    {
        TransferControl control(jobFile, std::chrono::seconds(1));
        EXPECT_FALSE(control.proceed());
        EXPECT_TRUE(control.cancelled());
        EXPECT_EQ(count(kPaused), 1u);
    }
    TransferControl control(jobFile);
    // Resumed once the wait has begun (its line is logged).
    std::jthread resume([&] {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (count(kPaused) < 2 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
        updater::DownloadJobState job;
        job.status = JobStatus::Downloading;
        updater::writeJobFile(jobFile, job);
    });
    EXPECT_TRUE(control.proceed());
    EXPECT_EQ(count(kPaused), 2u);
    EXPECT_EQ(count(kResumed), 1u);
}

// A write of the run's that found a request makes the next answer read the file, however soon.
TEST_F(TransferControlTest, ARequestFoundByAWriteIsReadAtTheNextCheck)
{
    write(JobStatus::Downloading);
    TransferControl control(jobFile);
    TransferControl::Transfer transfer(control);
    EXPECT_EQ(transfer.ask(), DownloadControlState::Continue);
    updater::DownloadJobState job;
    job.status = JobStatus::Cancelled;
    ASSERT_TRUE(updater::writeJobFile(jobFile, job));
    control.recheck();
    EXPECT_EQ(transfer.ask(), DownloadControlState::Cancel);
}

} // namespace
