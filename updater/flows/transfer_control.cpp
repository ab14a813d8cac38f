#include "updater/flows/transfer_control.h"

#include "updater/flows/object_install_v3.h"
#include "updater/transfer/job_file.h"

#include <thread>
#include <utility>

namespace fs = std::filesystem;

namespace updater {

namespace {

// Answers within this interval of the last read of the job file come from that read: a release
// of tens of thousands of small objects would otherwise read the file once per object and thread.
constexpr auto kControlReadInterval = std::chrono::milliseconds(25);
constexpr auto kHeldPoll = std::chrono::milliseconds(250);

} // namespace

void touchJobFile(const fs::path& jobFile)
{
    updateJobFile(jobFile, [](const std::optional<DownloadJobState>& onDisk) { return onDisk; });
}

TransferControl::TransferControl(fs::path jobFile, std::chrono::seconds pauseLimit)
    : jobFile_(std::move(jobFile)), bound_(pauseLimit), lastKeepAlive_(std::chrono::steady_clock::now())
{
}

TransferControl::Transfer::Transfer(TransferControl& control) : control_(control)
{
    const std::lock_guard lock(control_.mutex_);
    ++control_.active_;
}

TransferControl::Transfer::~Transfer()
{
    const std::lock_guard lock(control_.mutex_);
    if (holding_)
        --control_.holding_;
    --control_.active_;
    // The last transfer that had not reached a check has ended: the run holds now.
    control_.announceWhenAllHold();
}

DownloadControlState TransferControl::Transfer::ask()
{
    const std::lock_guard lock(control_.mutex_);
    return control_.answer(true, holding_);
}

bool TransferControl::proceed()
{
    for (;;) {
        bool holding = false; // a thread between objects holds no transfer
        DownloadControlState state;
        {
            const std::lock_guard lock(mutex_);
            state = answer(false, holding);
        }
        if (state == DownloadControlState::Cancel)
            return false;
        if (state == DownloadControlState::Continue)
            return true;
        std::this_thread::sleep_for(kHeldPoll);
    }
}

void TransferControl::recheck()
{
    const std::lock_guard lock(mutex_);
    readDue_ = true;
}

void TransferControl::stop()
{
    const std::lock_guard lock(mutex_);
    stopped_ = true;
}

bool TransferControl::cancelled() const
{
    const std::lock_guard lock(mutex_);
    return cancelled_;
}

DownloadControlState TransferControl::answer(bool transfer, bool& holding)
{
    if (stopped_ || cancelled_)
        return DownloadControlState::Cancel;
    const auto now = std::chrono::steady_clock::now();
    if (readDue_ || now - lastRead_ >= kControlReadInterval) {
        bool cancelled = false;
        last_ = pollJobControl(jobFile_, cancelled);
        lastRead_ = now;
        readDue_ = false;
    }
    if (last_ == DownloadControlState::Cancel) {
        cancelled_ = true;
        return DownloadControlState::Cancel;
    }
    if (last_ == DownloadControlState::Pause) {
        if (transfer && !holding) {
            holding = true;
            ++holding_;
        }
        announceWhenAllHold();
        if (announced_ && bound_.expired(true)) {
            cancelled_ = true;
            return DownloadControlState::Cancel;
        }
        // A paused run rewrites its job now and then, or the launcher would take it for an orphan.
        if (now - lastKeepAlive_ >= kJobKeepAlive) {
            touchJobFile(jobFile_);
            lastKeepAlive_ = now;
        }
        return DownloadControlState::Pause;
    }
    if (holding) {
        holding = false;
        --holding_;
    }
    if (std::exchange(announced_, false))
        bound_.expired(false); // logs the resume
    lastKeepAlive_ = now;
    return DownloadControlState::Continue;
}

void TransferControl::announceWhenAllHold()
{
    if (last_ == DownloadControlState::Pause && !announced_ && holding_ == active_ && !stopped_ && !cancelled_) {
        bound_.expired(true); // logs the pause
        announced_ = true;
    }
}

} // namespace updater
