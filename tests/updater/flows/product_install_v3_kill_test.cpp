// The schema v3 fresh install, the v3 update and --rollback-product of the real updater.exe, killed
// with SIGKILL before its disk changes. An exchanged product folder holds the release before or the
// one after completely (digests) at once, with the installed state naming it. After the next run of
// any kind for the folder (a --check-only run) that holds for every folder, a mounted one changed
// in place included (one on a file system without RENAME_EXCHANGE: the no_exchange kill test), and
// nothing else is left: no half-written copy in the folder, no folder of the run beside it. The
// user's data is untouched, the launcher reads the same release, the product starts, and the same
// command run again completes.
//
// A run makes a few hundred disk changes (downloads, job file rewrites, log lines); every point is
// taken with QUORENTIX_KILL_FULL=1, else a spread sample: the first and last ten and every k-th.
#include "tests/updater/flows/v3_kill_bench.h"

#include <gtest/gtest.h>

namespace {

using v3kill::KillBench;
using v3kill::killUpdateAndRollback;

TEST(ProductInstallV3Kill, FreshInstall)
{
    KillBench bench;
    bench.save();
    bench.killEverywhere("v3 fresh install", bench.install(), "none", "A", false);
}

TEST(ProductInstallV3Kill, UpdateAndRollback)
{
    KillBench bench;
    killUpdateAndRollback(bench, "v3 ");
}

TEST(ProductInstallV3Kill, MountedProductFolderFreshInstall)
{
    KillBench bench;
    bench.mountProductFolder();
    bench.save();
    bench.killEverywhere("mounted fresh install", bench.install(), "none", "A", false);
}

TEST(ProductInstallV3Kill, MountedProductFolderUpdateAndRollback)
{
    KillBench bench;
    bench.mountProductFolder();
    killUpdateAndRollback(bench, "mounted ");
}

} // namespace
