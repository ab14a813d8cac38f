#pragma once
// Every time rule of the launcher self-update in one record, with the clock and the one-shot
// scheduler it reads, so that tests can run the rules in milliseconds and see the delays asked for.
#include <QtGlobal>

#include <functional>

struct UpdateTimings {
    int autoCheckIntervalMs = 600000;     // automatic manifest check
    int jobPollIntervalMs = 2000;         // download.job.json while a job runs
    int deferredDownloadDelayMs = 8000;   // next try of a silent download held back by a product download
    qint64 backgroundStartSpacingMs = 15000; // at least this between two background starts
    qint64 inFlightWindowMs = 20000;      // a fresh start counts as in flight until the updater reports
    int silentRetryStepMs = 30000;        // retry n waits n times this
    int maxSilentRetries = 4;
    int requestTimeoutMs = 15000;         // every manifest and package request

    // Epoch milliseconds; the wall clock when empty.
    std::function<qint64()> clock;
    // Runs `run` once after `delayMs` on the service's thread; a single-shot timer when empty.
    std::function<void(int delayMs, std::function<void()> run)> scheduleOnce;
};
