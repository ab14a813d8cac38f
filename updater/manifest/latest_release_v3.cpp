/*
 * Turns the text of a channel's pointer document into a filled struct or refuses it with one
 * warning. All members are read first with empty or zero defaults, then the reader is asked once
 * whether any had the wrong type, and only then are the required values checked. A wrong type is
 * thus reported as such and not as a missing member.
 */
#include "updater/manifest/latest_release_v3.h"

#include "updater/app/log.h"
#include "updater/manifest/checked_fields.h"

namespace updater {
namespace {

std::optional<LatestReleaseV3> refuseLatestRelease(std::string_view reason)
{
    logWarn("latest.json refused: " + std::string(reason) + ".");
    return std::nullopt;
}

} // namespace

bool isSha256Hex(std::string_view text)
{
    return text.size() == 64 && text.find_first_not_of("0123456789abcdefABCDEF") == std::string_view::npos;
}

std::optional<LatestReleaseV3> parseLatestV3(std::string_view text)
{
    CheckedFields document(text);
    LatestReleaseV3 latest;
    latest.productId = document.string("productId").value_or("");
    latest.channel = document.string("channel").value_or("");
    latest.releaseId = document.string("releaseId").value_or("");
    // Absent, null and a written 0 all become 0 here and are refused together below.
    latest.releaseSequence = document.number("releaseSequence").value_or(0);
    latest.version = document.string("version").value_or("");
    latest.manifestUrl = document.string("manifestUrl").value_or("");
    latest.manifestSha256 = document.string("manifestSha256").value_or("");
    latest.runtimeId = document.string("runtimeId").value_or("");
    std::optional<std::string> usersDb = document.string("usersDbCompatibilityId");
    // The top-level member wins; the block is looked at only when that one is absent or null.
    if (!usersDb) {
        // Some channels publish it inside the release's data compatibility block.
        if (std::optional<std::string> block = document.object("dataCompatibility")) {
            CheckedFields compatibility(*block);
            usersDb = compatibility.string("usersDbCompatibilityId");
            // This reader was built from the block's text and has its own problem, which the check
            // on `document` below would not see.
            if (compatibility.malformed())
                return refuseLatestRelease("dataCompatibility " + compatibility.problem());
        }
    }
    if (document.malformed())
        return refuseLatestRelease(document.problem());
    // May stay empty, like runtimeId: neither is among the required members.
    latest.usersDbCompatibilityId = usersDb.value_or("");

    if (latest.productId.empty() || latest.channel.empty() || latest.releaseId.empty() || latest.version.empty()
        || latest.manifestUrl.empty())
        return refuseLatestRelease("productId, channel, releaseId, version or manifestUrl missing");
    if (latest.releaseSequence == 0)
        return refuseLatestRelease("releaseSequence missing or 0");
    if (!isSha256Hex(latest.manifestSha256))
        return refuseLatestRelease("manifestSha256 is not 64 hexadecimal digits");
    return latest;
}

} // namespace updater
