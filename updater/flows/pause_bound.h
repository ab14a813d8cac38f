#pragma once
// The bound of a product job's pause: the launcher's resume may never come (the launcher gone, the
// job forgotten), and a paused run holds its folder's claim.
#include <chrono>
#include <optional>

namespace updater {

// How long a run waits in one pause before it ends (as cancelled; its downloads stay and the next
// run resumes them).
inline constexpr std::chrono::seconds kPauseLimit{24 * 3600};

// Follows one run's pauses: logs the start and the end of each, and answers true (logged) once the
// current pause has lasted longer than the limit.
class PauseBound {
public:
    explicit PauseBound(std::chrono::seconds limit) : limit_(limit) {}
    bool expired(bool paused);

private:
    std::chrono::seconds limit_;
    std::optional<std::chrono::steady_clock::time_point> since_;
};

} // namespace updater
