#include "updater/manifest/version_compare.h"

#include <gtest/gtest.h>

namespace {

struct VersionCase {
    const char* a;
    const char* b;
    int expected;
};

TEST(CompareVersions, DottedPartsAsIntegers)
{
    const VersionCase cases[] = {
        {"1.2.3", "1.2.3.0", 0},
        {"1.0", "1.0.0.0", 0},
        {"1.10", "1.9", 1},
        {"1.2", "1.10", -1},
        {"2", "10", -1},
        {"1.0.1.95", "1.0.1.100", -1},
        {"1.2-rc", "1.2", 0},       // a part reads up to its first non-digit
        {"3-beta.1", "3.1", 0},
        {"", "0", 0},               // no parts at all
        {"a.b", "0.0", 0},          // parts without digits count 0
        {"1.", "1", 0},             // a trailing dot adds no part
        {"1..2", "1.0.2", 0},       // an empty part counts 0
        {" 4", "4", 0},             // leading blanks and a sign are read like strtol
        {"+4", "4", 0},
        {"1.-1", "1.0", -1},
        {"2147483647", "2147483646", 1},
        {"2147483648", "0", 0},     // outside the 32-bit range
        {"99999999999999999999", "0", 0},
        {"-2147483648", "0", -1},
        // The launcher orders these otherwise (tests/launcher/catalog/version_rules_test.cpp).
        {"1.2-rc3", "1.2", 0},
        {"v1.2", "1.2", -1},
        {"1..2", "1.2", -1},
    };
    for (const VersionCase& c : cases) {
        EXPECT_EQ(updater::compareVersions(c.a, c.b), c.expected) << c.a << " vs " << c.b;
        EXPECT_EQ(updater::compareVersions(c.b, c.a), -c.expected) << c.b << " vs " << c.a;
    }
}

} // namespace
