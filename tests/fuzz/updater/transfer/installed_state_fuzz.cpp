// The updater's installed.json of a product (and the local v3 manifest beside it).
#include "tests/fuzz/fuzz_scratch.h"
#include "updater/transfer/installed_state.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto configDir = fuzz::scratchDir() / "config";
    const std::string productId = "human";
    const auto path = updater::installedStatePath(configDir, productId);
    fuzz::writeScratchFile(path.lexically_relative(fuzz::scratchDir()), data, size);
    const auto state = updater::readInstalledState(configDir, productId);
    if (!state)
        return 0;
    // Once written by the updater, the state reads back as the same text.
    const std::string text = updater::installedStateJson(productId, *state);
    fuzz::writeScratchFile(path.lexically_relative(fuzz::scratchDir()),
                           reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    const auto reread = updater::readInstalledState(configDir, productId);
    if (!reread || updater::installedStateJson(productId, *reread) != text)
        std::abort();
    return 0;
}
