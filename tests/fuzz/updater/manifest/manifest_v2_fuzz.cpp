// Release manifest, schema 2, as downloaded from the update server.
#include "updater/manifest/manifest_v2.h"

#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto manifest = updater::parseManifest(text);
    if (!manifest)
        return 0;
    for (const auto& package : manifest->packages)
        if (package.distribution == "store")
            std::abort(); // store packages are never offered for installation
    if (!manifest->packageChain.empty() && !(manifest->packageChain.front() == manifest->primaryPackage))
        std::abort();
    return 0;
}
