// Prints the SHA-256 of one file the way the updater computes it.
#include "updater/transfer/sha256.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_sha256 <file>\n");
        return 2;
    }
    const auto digest = updater::sha256File(argv[1]);
    if (!digest)
        return 1;
    std::printf("%s  %s\n", digest->c_str(), argv[1]);
    return 0;
}
