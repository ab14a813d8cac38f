/*
 * Pure functions for a resumable download: they take sizes, offsets, a status or a header value,
 * return text or a plan, and keep no state. contentRangeStart reads the kind of value that
 * planResponse compares with the offset asked for.
 */
#include "updater/transfer/resume_rules.h"

#include <charconv>

namespace updater {

std::string rangeHeaderValue(std::uint64_t resumeOffset, std::uint64_t byteLimit)
{
    // Both ends of a range are inclusive, hence the -1: offset 100 with limit 50 gives
    // "bytes=100-149".
    if (byteLimit != 0)
        return "bytes=" + std::to_string(resumeOffset) + "-" + std::to_string(resumeOffset + byteLimit - 1);
    if (resumeOffset != 0)
        return "bytes=" + std::to_string(resumeOffset) + "-";
    return {};
}

PartFilePlan planPartFile(std::uint64_t partSize, std::uint64_t expectedSize)
{
    if (expectedSize == 0 || partSize < expectedSize)
        return PartFilePlan::Resume;
    return partSize == expectedSize ? PartFilePlan::AlreadyComplete : PartFilePlan::Restart;
}

ResponsePlan planResponse(long status, std::uint64_t resumeOffset, std::optional<std::uint64_t> rangeStart)
{
    const bool success = status >= 200 && status <= 299;
    if (resumeOffset == 0)
        return success ? ResponsePlan::Write : ResponsePlan::FailStatus;
    if (status == 206) {
        // A 206 that names no start is taken as the range asked for.
        if (!rangeStart || *rangeStart == resumeOffset)
            return ResponsePlan::Append;
        return *rangeStart == 0 ? ResponsePlan::RestartFromZero : ResponsePlan::DropPartAndFail;
    }
    if (status == 416)
        return ResponsePlan::DropPartAndFail;
    return success ? ResponsePlan::RestartFromZero : ResponsePlan::FailStatus;
}

std::optional<std::uint64_t> contentRangeStart(std::string_view value)
{
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
        value.remove_prefix(1);
    constexpr std::string_view unit = "bytes";
    if (value.substr(0, unit.size()) != unit)
        return std::nullopt;
    value.remove_prefix(unit.size());
    while (!value.empty() && value.front() == ' ')
        value.remove_prefix(1);
    std::uint64_t first = 0;
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), first);
    if (ec != std::errc() || end == value.data() || end == value.data() + value.size() || *end != '-')
        return std::nullopt;
    return first;
}

} // namespace updater
