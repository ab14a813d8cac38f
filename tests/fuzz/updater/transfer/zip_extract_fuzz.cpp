// Zip archives through the extraction rules: a package into a folder, an object's one payload.
#include "tests/fuzz/fuzz_scratch.h"
#include "updater/transfer/zip_extract.h"

#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const fs::path archive = fuzz::writeScratchFile("package.zip", data, size);
    const fs::path destination = fuzz::freshScratchSubdir("product");
    (void)updater::extractZip(archive, destination);
    // Nothing may land next to the destination folder.
    for (const auto& entry : fs::directory_iterator(fuzz::scratchDir()))
        if (entry.path().filename() != "product" && entry.path().filename() != "package.zip" &&
            entry.path().filename() != "object")
            std::abort();
    const fs::path objectDir = fuzz::freshScratchSubdir("object");
    (void)updater::extractZipPayload(archive, objectDir / "file.bin", "payload", 1 << 20);
    return 0;
}
