// Job files as the updater reads them (the launcher writes its requests into them).
#include "tests/fuzz/fuzz_scratch.h"
#include "updater/transfer/job_file.h"

#include <cstdlib>
#include <fstream>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto path = fuzz::writeScratchFile("download.job.json", data, size);
    updater::DownloadJobState state;
    if (!updater::readJobFile(path, state))
        return 0;
    // What was read survives a write and a read unchanged.
    const std::string text = updater::formatJobFile(state, 1700000000);
    const auto again = fuzz::writeScratchFile("again.job.json", reinterpret_cast<const std::uint8_t*>(text.data()),
                                              text.size());
    updater::DownloadJobState reread;
    if (!updater::readJobFile(again, reread) || !(reread == state))
        std::abort();
    return 0;
}
