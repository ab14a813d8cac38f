#pragma once
// The largest resident size this process reached (VmHWM), and a way to start counting it anew, so
// that a test can tell what one step cost in memory at its worst.
#include <fstream>
#include <string>

// Defined only where the AddressSanitizer run-time is in the program.
extern "C" void __asan_init() __attribute__((weak));

namespace testsupport {

// Whether a peak of this process tells what a step cost: the AddressSanitizer's allocator keeps
// freed blocks aside for a while and pads every block, so under it a stream of small pieces read
// and freed raises the peak by hundreds of megabytes that the program itself no longer holds.
inline bool peakMemoryTellsCost()
{
    return __asan_init == nullptr;
}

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
