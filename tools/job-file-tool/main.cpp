// Writes one job file with the updater's writer (see CMakeLists.txt for the arguments).
#include "updater/transfer/job_file.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    // Eleven arguments plus the program name make 12. All must be given, so an empty message still
    // needs its own "" argument.
    if (argc != 12) {
        std::fprintf(stderr, "usage: job-file-tool <file> <status> <product> <version> <packageUrl> <packagePath> "
                             "<productDir> <bytesDownloaded> <bytesTotal> <speedKbps> <message>\n");
        return 2;
    }
    updater::DownloadJobState state;
    state.status = updater::jobStatusFromName(argv[2]);
    state.product = argv[3];
    state.version = argv[4];
    state.packageUrl = argv[5];
    state.packagePath = argv[6];
    state.productDir = argv[7];
    // strtoull turns text without leading digits into 0, so a mistyped count is written as 0
    // instead of being refused.
    state.bytesDownloaded = std::strtoull(argv[8], nullptr, 10);
    state.bytesTotal = std::strtoull(argv[9], nullptr, 10);
    state.speedKbps = static_cast<std::uint32_t>(std::strtoul(argv[10], nullptr, 10));
    state.message = argv[11];
    // Exit code 1 means the write failed; 2 is kept for wrong usage.
    return updater::writeJobFile(argv[1], state) ? 0 : 1;
}
