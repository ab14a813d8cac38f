// Downloads one file the way the updater fetches a package or object: downloadFile with the known
// size and SHA-256 (so a part file left by a cut is resumed), a progress and a control callback
// like the updater's job reporting. The digest of the result is the caller's business, as in the
// updater; bench/run.sh compares it outside the timed run.
#include "updater/transfer/download_settings.h"
#include "updater/transfer/http_download.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 5 && argc != 6) {
        std::fprintf(stderr, "usage: bench_download <url> <target> <size> <sha256> [ca file]\n");
        return 2;
    }
    updater::DownloadSettings settings;
    if (argc == 6)
        settings.caFile = argv[5];
    settings.downloadRetries = 1;
    std::uint64_t reports = 0;
    const auto progress = [&reports](const updater::DownloadProgress&) { ++reports; };
    const auto control = [] { return updater::DownloadControlState::Continue; };
    const bool ok = updater::downloadFile(settings, argv[1], argv[2], std::strtoull(argv[3], nullptr, 10), progress,
                                          control, argv[4]);
    return ok ? 0 : 1;
}
