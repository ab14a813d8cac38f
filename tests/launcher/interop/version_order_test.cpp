// The launcher and the updater each order versions by a rule of their own: the launcher takes
// every run of digits, the updater splits at "." and reads each part from its start. They agree on
// plain dotted numbers, which is what release documents carry, and disagree on other texts. This
// table keeps the known differences in view; a change to either rule shows up here.
#include "launcher/catalog/version_rules.h"

// The updater's comparison is compiled in here on its own (it depends on nothing else), since the
// two programs share no library.
#include "updater/manifest/version_compare.cpp"

#include <gtest/gtest.h>

namespace {

struct Row {
    const char* a;
    const char* b;
    int launcher;
    int updater;
};

TEST(VersionOrder, LauncherAndUpdaterRules)
{
    const Row rows[] = {
        // Plain dotted numbers: both agree.
        {"1.0.0.0", "1.1.0.0", -1, -1},
        {"1.10", "1.9", 1, 1},
        {"1.2.3", "1.2.3.0", 0, 0},
        {"2", "10", -1, -1},
        {"", "0", 0, 0},
        {"1.2-rc", "1.2", 0, 0},
        // Where they differ.
        {"1.2-rc3", "1.2", 1, 0},        // the launcher counts the 3; the updater reads "2-rc3" as 2
        {"v1.2", "1.2", 0, -1},          // "v1" has no leading digits for the updater
        {"1.0 build 7", "1.0", 1, 0},    // " build 7" is part of the updater's last part
        {"1..2", "1.2", 0, -1},          // an empty part is 0 for the updater
        {"1_2", "1.2", 0, -1},           // only "." separates for the updater
        {"-1", "0", 1, -1},              // the updater reads a sign
        {"1.2.3", "1,2,4", -1, 1},       // "1,2,4" is one part, 1, for the updater
    };
    for (const Row& row : rows) {
        EXPECT_EQ(compareVersions(QString::fromUtf8(row.a), QString::fromUtf8(row.b)), row.launcher)
            << "launcher: " << row.a << " vs " << row.b;
        EXPECT_EQ(updater::compareVersions(row.a, row.b), row.updater) << "updater: " << row.a << " vs " << row.b;
    }
}

} // namespace
