// The version stamp of an executable, read through its ELF headers or by the scan.
#include "platform/posix_file.h"
#include "platform/version_stamp.h"
#include "platform/version_stamp_section.h"
#include "tests/fuzz/fuzz_scratch.h"

#include <cstdlib>
#include <fcntl.h>
#include <string_view>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto file = fuzz::writeScratchFile("program.exe", data, size);
    {
        const platform::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
        const auto where = platform::findVersionStampSection(fd.get(), size);
        if (where.outcome == platform::ElfSectionLookup::Outcome::Found
            && (where.offset > size || where.size > size - where.offset
                || where.size > platform::kVersionStampSectionMaxBytes))
            std::abort();
    }
    // A version comes from a stamp that is in the file.
    const auto version = platform::readVersionStamp(file);
    if (version) {
        const std::string stamp = std::string(platform::kVersionStampPrefix) + *version + '\0';
        if (std::string_view(reinterpret_cast<const char*>(data), size).find(stamp) == std::string_view::npos)
            std::abort();
    }
    return 0;
}
