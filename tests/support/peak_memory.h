#pragma once
// The largest resident size this process reached (VmHWM), and a way to start counting it anew, so
// that a test can tell what one step cost in memory at its worst.
#include <fstream>
#include <string>

namespace testsupport {

// In bytes; 0 when the system does not tell.
inline long long peakMemory()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stoll(line.substr(6)) * 1024;
    return 0;
}

// Starts the peak from the present resident size and returns it.
inline long long resetPeakMemory()
{
    std::ofstream("/proc/self/clear_refs") << "5";
    return peakMemory();
}

} // namespace testsupport
