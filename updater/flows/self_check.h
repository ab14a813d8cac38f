#pragma once
// The post-install self-check: a product build that carries the marker text in its executable is
// started once with "--self-check" and answers through its exit code. Builds without the marker
// are not asked.
#include <cstdint>
#include <filesystem>

namespace updater {

inline constexpr char kSelfCheckMarker[] = "QUORENTIX_SELF_CHECK_V1";
inline constexpr const char* kSelfCheckArgument = "--self-check";

enum class SelfCheckResult : std::int32_t {
    Skipped = 0, // no product executable, or a build without the marker
    Passed = 1,  // exit code 0
    Failed = 2,  // not started, timed out, or another exit code
};

// True when the file holds the marker bytes anywhere (read in 1 MiB chunks with a carry, so a
// marker across a chunk boundary is found).
bool hasSelfCheckMarker(const std::filesystem::path& executable);

// Runs <productDir>/vozurevozev.exe --self-check in its own folder and waits up to `timeoutSec`
// seconds; a build still running then is ended and counts as failed.
SelfCheckResult runPostInstallSelfCheck(const std::filesystem::path& productDir, std::int32_t timeoutSec);

} // namespace updater
