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

} // namespace
