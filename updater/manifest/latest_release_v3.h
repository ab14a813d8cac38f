#pragma once
// latest.json of schema v3: the pointer a release channel keeps to its current release manifest.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace updater {

struct LatestReleaseV3 {
    std::string productId;
    std::string channel;
    std::string releaseId;
    std::uint64_t releaseSequence = 0;
    std::string version;
    std::string runtimeId;
    std::string usersDbCompatibilityId;
    std::string manifestUrl;
    std::string manifestSha256; // always 64 hexadecimal digits in a parsed document

    bool operator==(const LatestReleaseV3&) const = default;
};

// Empty (and one WARN line) when the document is refused: not a JSON object, a value of the wrong
// type, an empty productId, channel, releaseId, version or manifestUrl, a releaseSequence of 0,
// or a manifestSha256 that is not 64 hexadecimal digits.
std::optional<LatestReleaseV3> parseLatestV3(std::string_view text);

// Exactly 64 hexadecimal digits, either case.
bool isSha256Hex(std::string_view text);

} // namespace updater
