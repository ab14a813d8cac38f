#pragma once
// Whether an updater works on the launcher job now. A background or installing updater holds the
// claim "download.job.json.lock" (beside the job file) for its whole run, from before its first
// status on, and the kernel drops it when that updater ends or dies. A running status in the job
// file that no updater backs is the leftover of a run that died (killed, power cut).
#include <QString>

// True while some updater holds the launcher download claim. The test is the one the updater
// itself makes: a lock taken without waiting and at once released.
bool launcherDownloadClaimHeld();

// A "queued" record stands for an updater that is about to take the claim: it counts while it is
// younger than this (the updater's own grace).
inline constexpr qint64 kQueuedClaimGraceMs = 30000;
