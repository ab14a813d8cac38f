// The launcher's order of version texts: digit runs compared as numbers, missing ones as 0.
#include "launcher/catalog/version_rules.h"

#include <gtest/gtest.h>

namespace {

struct VersionPair {
    const char* a;
    const char* b;
    int expected;
};

TEST(VersionRules, ComparesDigitRuns)
{
    const VersionPair cases[] = {
        {"1.0.2.95", "1.0.2.95", 0},
        {"1.2.3", "1.2.3.0", 0},         // missing numbers are 0
        {"1.0", "1.0.0.0", 0},
        {"1.10", "1.9", 1},              // numbers, not text
        {"2", "10", -1},
        {"1.0.0.0", "1.1.0.0", -1},
        {"1.1.0.0", "1.0.9.99", 1},
        {"1.2-rc", "1.2", 0},            // words between the runs are ignored
        {"1.2-rc3", "1.2", 1},           // ... but their digits count
        {"build7", "7", 0},
        {"", "0", 0},
        {"", "0.0.1", -1},
        {"abc", "", 0},
        {"99999999999.1", "0.1", 0},     // a run beyond 32 bits counts as 0
        {"1.2147483647", "1.2147483646", 1},
        {"01.002", "1.2", 0},
    };
    for (const VersionPair& c : cases) {
        const QString a = QString::fromUtf8(c.a);
        const QString b = QString::fromUtf8(c.b);
        EXPECT_EQ(compareVersions(a, b), c.expected) << c.a << " vs " << c.b;
        EXPECT_EQ(compareVersions(b, a), -c.expected) << c.b << " vs " << c.a;
    }
}

// Texts on which the launcher and the updater disagree: the updater splits at "." and reads each
// part up to its first non-digit (tests/updater/manifest/version_compare_test.cpp holds its side).
// Release documents use plain dotted numbers, where both agree.
TEST(VersionRules, TextsTheUpdaterOrdersOtherwise)
{
    const struct {
        const char* a;
        const char* b;
        int launcher;
        int updater;
    } cases[] = {
        {"1.2-rc3", "1.2", 1, 0},  // the launcher counts the 3
        {"v1.2", "1.2", 0, -1},    // the updater reads "v1" as 0
        {"1..2", "1.2", 0, -1},    // the updater counts the empty part as 0
        {"1.-1", "1.0", 1, -1},    // the launcher has no signs
    };
    for (const auto& c : cases) {
        EXPECT_EQ(compareVersions(QString::fromUtf8(c.a), QString::fromUtf8(c.b)), c.launcher) << c.a << " vs " << c.b;
        EXPECT_NE(c.launcher, c.updater);
    }
}

} // namespace
