// The schema v3 update and --rollback-product of the real updater.exe on a file system without
// RENAME_EXCHANGE (the folder exchange then takes two renames), killed with SIGKILL before each of
// its disk changes: after the next run of any kind for the folder (a --check-only run) the folder
// holds the release before or the one after completely and nothing else, the folder moved aside is
// back where a kill left none, and the same command run again completes. Apart from
// product_install_v3_kill_test so that neither runs for too long.
#include "tests/updater/flows/v3_kill_bench.h"

#include <gtest/gtest.h>

namespace {

TEST(ProductInstallV3NoExchangeKill, UpdateAndRollback)
{
    v3kill::KillBench bench;
    bench.noExchange = true;
    v3kill::killUpdateAndRollback(bench, "no-exchange ");
}

} // namespace
