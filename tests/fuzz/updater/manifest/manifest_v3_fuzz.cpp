// Release manifest, schema 3, and the choice of its runtime.
#include "platform/release_platform.h"
#include "updater/manifest/manifest_v3.h"

#include <cstdlib>
#include <filesystem>
#include <string_view>

namespace {

// Every file a parsed manifest names stays below the product folder.
void requireInside(const std::string& path)
{
    const std::filesystem::path p(path);
    if (path.empty() || p.is_absolute())
        std::abort();
    // Whole path elements are compared, so "a/../b" aborts while "a..b" passes.
    for (const auto& element : p)
        if (element == "..")
            std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto manifest = updater::parseManifestV3(text);
    if (!manifest)
        return 0;
    for (const auto& runtime : manifest->runtimes)
        for (const auto& file : runtime.files)
            requireInside(file.path);
    for (const auto& file : manifest->files)
        requireInside(file.path);
    // The id is taken from the manifest itself, since a fixed one would seldom match fuzzed input;
    // without a runtimes list the top-level id is used.
    const std::string runtimeId = manifest->runtimes.empty() ? manifest->runtimeId : manifest->runtimes.front().runtimeId;
    // The file list is checked again after a successful selection, so entries it may have put
    // there are held to the same rule.
    if (updater::selectManifestV3Runtime(*manifest, runtimeId, platform::kReleasePlatform))
        for (const auto& file : manifest->files)
            requireInside(file.path);
    return 0;
}
