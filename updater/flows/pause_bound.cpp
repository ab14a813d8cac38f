/*
 * Times one unbroken pause from the first call that reports it; an unpaused call clears the start,
 * so separate pauses never add up.
 */
#include "updater/flows/pause_bound.h"

#include "updater/app/log.h"

#include <string>

namespace updater {

bool PauseBound::expired(bool paused)
{
    const auto now = std::chrono::steady_clock::now();
    if (!paused) {
        if (since_)
            logInfo("Product job resumed.");
        since_.reset();
        return false;
    }
    if (!since_) {
        since_ = now;
        logInfo("Product job paused; waiting for resume or cancel.");
        return false;
    }
    // A pause of exactly the limit counts as expired.
    if (now - *since_ < limit_)
        return false;
    logWarn("Product job paused for longer than " + std::to_string(limit_.count())
            + " s; ending the run (a new run resumes the download).");
    // The start stays set, so another paused call warns again.
    return true;
}

} // namespace updater
