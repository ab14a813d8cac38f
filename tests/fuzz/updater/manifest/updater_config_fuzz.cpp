// updater.config.json beside the updater.
#include "tests/fuzz/fuzz_scratch.h"
#include "updater/app/update_options.h"
#include "updater/manifest/updater_config.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The loader takes a path, so each input overwrites the same file.
    const auto path = fuzz::writeScratchFile("updater.config.json", data, size);
    const updater::UpdaterConfig config = updater::loadUpdaterConfig(path);
    // An empty channel is accepted; any other name outside these two aborts.
    if (!config.updateChannel.empty() && config.updateChannel != "stable" && config.updateChannel != "test")
        std::abort();
    // Default options suffice, as the URLs are built and then discarded.
    updater::UpdateOptions options;
    (void)updater::launcherManifestUrl(config, options);
    (void)updater::productsCatalogUrl(config);
    return 0;
}
