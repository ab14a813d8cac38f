#pragma once
// The decisions of a resumable download that do not need a connection: which Range to ask for,
// what to do with a part file left by an earlier attempt, and how to treat the server's answer.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace updater {

// The value of the Range header: "bytes=<offset>-<offset+limit-1>" for a byte limit (from the
// start, or continuing a part file), "bytes=<offset>-" to resume, empty for neither.
std::string rangeHeaderValue(std::uint64_t resumeOffset, std::uint64_t byteLimit);

// What an attempt does with a part file of `partSize` bytes when `expectedSize` is known (not 0).
enum class PartFilePlan {
    Resume,          // smaller than expected (or nothing there): ask for the rest
    AlreadyComplete, // exactly the expected size: no request, go to the rename
    Restart,         // larger than expected: cannot be a prefix of the file, start from byte 0
};
PartFilePlan planPartFile(std::uint64_t partSize, std::uint64_t expectedSize);

// What to do with a response to a request made at `resumeOffset`.
enum class ResponsePlan {
    Write,            // write the body from the start of the file (no resume asked)
    Append,           // 206 answering the resume: append to the part file
    RestartFromZero,  // the server sent the whole file instead: write it from byte 0
    DropPartAndFail,  // 416 (the part is at or past the end) or a range other than the one asked:
                      // the part file cannot be continued; the next attempt starts afresh
    FailStatus,       // an error status: nothing of its body reaches the file
};
// `contentRangeStart` is the first byte of a 206 answer's Content-Range, when it had one.
ResponsePlan planResponse(long status, std::uint64_t resumeOffset, std::optional<std::uint64_t> contentRangeStart);

// The first byte of "bytes <first>-<last>/<total>"; empty for anything else.
std::optional<std::uint64_t> contentRangeStart(std::string_view headerValue);

} // namespace updater
