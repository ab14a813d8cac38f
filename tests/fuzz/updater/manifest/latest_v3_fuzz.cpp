// latest.json of a product channel (schema 3).
#include "updater/manifest/latest_release_v3.h"

#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto latest = updater::parseLatestV3(text);
    // Rejected text is a normal result; only a parsed document whose manifest hash fails the hex
    // check aborts the run.
    if (latest && !updater::isSha256Hex(latest->manifestSha256))
        std::abort();
    return 0;
}
