#pragma once
// Pause and cancel of one product run whose objects come over several connections at once. The
// launcher writes "paused", "downloading" (resume) and "cancelled" into the job file; every
// transfer of the run asks here at its control checks, and the threads between two objects ask
// before they start the next. The file is read at most once per short interval for all of them.
#include "updater/flows/pause_bound.h"
#include "updater/transfer/download_types.h"

#include <chrono>
#include <filesystem>
#include <mutex>

namespace updater {

// Rewrites the job file as it is, so its time stamp shows the run is alive.
void touchJobFile(const std::filesystem::path& jobFile);

class TransferControl {
public:
    explicit TransferControl(std::filesystem::path jobFile, std::chrono::seconds pauseLimit = kPauseLimit);

    // One download under way, from its first control check to its end; its control callback is
    // ask(). A pause is announced (the log line) only once every transfer under way holds, so
    // that nothing the run downloads changes after the line.
    class Transfer {
    public:
        explicit Transfer(TransferControl& control);
        ~Transfer();
        Transfer(const Transfer&) = delete;
        Transfer& operator=(const Transfer&) = delete;

        DownloadControlState ask();

    private:
        TransferControl& control_;
        bool holding_ = false;
    };

    // Between two objects, on a thread with no transfer under way: waits in 250 ms steps while the
    // run is paused. False when it is cancelled (by the launcher, by a pause past its bound, or by
    // stop()).
    bool proceed();

    // A write of the job file found a pause or cancel there: the next answer reads the file.
    void recheck();

    // Every later answer is cancel: the run ends for a reason of its own.
    void stop();

    // The launcher cancelled, or a pause outlasted its bound.
    bool cancelled() const;

private:
    DownloadControlState answer(bool transfer, bool& holding);
    void announceWhenAllHold();

    const std::filesystem::path jobFile_;
    mutable std::mutex mutex_;
    PauseBound bound_;
    DownloadControlState last_ = DownloadControlState::Continue;
    std::chrono::steady_clock::time_point lastRead_{};
    bool readDue_ = true;
    std::chrono::steady_clock::time_point lastKeepAlive_;
    unsigned active_ = 0;
    unsigned holding_ = 0;
    bool announced_ = false;
    bool stopped_ = false;
    bool cancelled_ = false;
};

} // namespace updater
