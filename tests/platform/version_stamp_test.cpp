#include "platform/version_stamp.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

struct StampCase {
    const char* name;
    std::string bytes;
    std::optional<std::string> expected;
};

std::string withNul(const std::string& s) { return s + std::string(1, '\0'); }

TEST(VersionStamp, FindsTheFirstValidStamp)
{
    const StampCase cases[] = {
        {"four parts", withNul("xxQUORENTIX_FILE_VERSION:1.0.1.95") + "tail", "1.0.1.95"},
        {"two parts", withNul("QUORENTIX_FILE_VERSION:2.7"), "2.7"},
        {"no stamp", withNul("nothing here"), std::nullopt},
        {"not terminated", "QUORENTIX_FILE_VERSION:1.2.3", std::nullopt},
        {"five parts", withNul("QUORENTIX_FILE_VERSION:1.2.3.4.5"), std::nullopt},
        {"letters", withNul("QUORENTIX_FILE_VERSION:1.2a"), std::nullopt},
        {"too many digits", withNul("QUORENTIX_FILE_VERSION:123456.1"), std::nullopt},
        {"bad then good", withNul("QUORENTIX_FILE_VERSION:x") + withNul("QUORENTIX_FILE_VERSION:3.1.4.1"), "3.1.4.1"},
        {"empty", "", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::findVersionStamp(c.bytes.data(), c.bytes.size()), c.expected) << c.name;
    }
}

TEST(VersionStamp, ReadsFromFilesAndRefusesWhatIsNotAFile)
{
    testsupport::TempDir dir;
    const auto file = dir.path() / "vozurevozev.exe";
    {
        std::ofstream out(file, std::ios::binary);
        const std::string body = std::string(100000, '\x7f') + withNul("QUORENTIX_FILE_VERSION:4.5.6.7");
        out.write(body.data(), static_cast<std::streamsize>(body.size()));
    }
    EXPECT_EQ(platform::readVersionStamp(file), "4.5.6.7");
    EXPECT_EQ(platform::readVersionStamp(dir.path()), std::nullopt);
    EXPECT_EQ(platform::readVersionStamp(dir.path() / "missing.exe"), std::nullopt);
}

} // namespace
