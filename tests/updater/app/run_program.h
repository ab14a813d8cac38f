#pragma once
// Runs a program of the build (the real updater) the way a user or the launcher would, and
// collects what it wrote.
#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

struct ProgramRun {
    int exitCode = -1; // 128 + signal when it was killed
    std::string out;   // standard output
};

// Runs `exe` with `arguments` in `workingDirectory`, without DISPLAY (no busy window), waits for
// it and returns its exit code and standard output.
ProgramRun runProgram(const std::filesystem::path& exe, const std::vector<std::string>& arguments,
                      const std::filesystem::path& workingDirectory);

// Copies the built updater to `target` (mode 0755).
void installUpdaterCopy(const std::filesystem::path& target);

} // namespace testsupport
