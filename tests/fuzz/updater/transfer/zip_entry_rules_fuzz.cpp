// The rule for one zip entry's name and mode (first four bytes: the external attributes).
#include "updater/transfer/zip_entry_rules.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 5)
        return 0;
    std::uint32_t attributes;
    std::memcpy(&attributes, data + 1, sizeof attributes);
    const std::string_view name(reinterpret_cast<const char*>(data + 5), size - 5);
    const auto mode = updater::unixModeFromExternalAttributes(data[0], attributes);
    const auto decision = updater::classifyZipEntry(name, mode);
    if (!decision.accepted)
        return 0;
    if (decision.relativePath.empty() || decision.relativePath.is_absolute())
        std::abort();
    for (const auto& element : decision.relativePath)
        if (element == ".." || element == "." || element.empty())
            std::abort();
    if (decision.mode & 07000) // never set-id or sticky bits from an archive
        std::abort();
    (void)updater::extractedFileMode(name, mode);
    return 0;
}
