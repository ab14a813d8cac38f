#pragma once
// Runs a real program with kill_at_step preloaded: it is killed with SIGKILL right before its Nth
// change below `scope` (killAt 0: never; the number of changes it made is then returned).
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

struct PreloadedRun {
    int status = 0;   // wait status
    long steps = -1;  // changes counted, when the program ended by itself
    bool killed() const;
    bool exitedWith(int code) const;
};

// `environment`: further variables for the program (such as KILL_AT_STEP_NO_EXCHANGE=1).
PreloadedRun runPreloaded(const std::vector<std::string>& argv, const std::filesystem::path& scope, long killAt,
                          const std::vector<std::pair<std::string, std::string>>& environment = {});

} // namespace testsupport
