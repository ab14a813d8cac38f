// The fake product that other tests build their trees from: its copies must carry exactly the
// version, marker and behaviour asked for.
#include "platform/process.h"
#include "platform/version_stamp.h"

#include "tests/support/fake_product.h"
#include "tests/support/test_paths.h"

#include <fstream>
#include <gtest/gtest.h>
#include <iterator>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Returns the raw bytes, nuls included, so that a marker can be searched for anywhere in a binary.
std::string bytesOf(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Each case is written out as a program, then checked in three ways: its version stamp is read,
// its bytes are searched for the marker, and it is run for its exit code.
TEST(FakeProduct, CopiesCarryTheirVersionMarkerAndBehaviour)
{
    testsupport::TempDir dir;
    EXPECT_EQ(platform::readVersionStamp(testsupport::fakeProductBinary()), "1.0.0.1");
    EXPECT_EQ(bytesOf(testsupport::fakeProductBinary()).find("QUORENTIX_SELF_CHECK_V1"), std::string::npos)
        << "the built program itself has no self-check marker";

    struct Case {
        testsupport::FakeProductSpec spec;
        std::optional<std::string> version;
        bool marker;
        int exitCode;
    };
    const std::vector<Case> cases = {
        {{}, "1.0.0.1", false, 0},
        {{.version = "65535.65535.65535.65535", .selfCheckMarker = true, .behaviour = {{"exit", "7"}}},
         "65535.65535.65535.65535", true, 7},
        {{.version = "2", .selfCheckMarker = false, .behaviour = {{"exit", "4"}}}, "2", false, 4},
        {{.version = "", .selfCheckMarker = true, .behaviour = {}}, std::nullopt, true, 0},
    };
    int n = 0;
    for (const auto& c : cases) {
        // A numbered folder for each case lets the copies share one file name and remain for the
        // comparison after the loop, which uses case 0 and case 2.
        const fs::path exe = dir.path() / std::to_string(n++) / "vozurevozev.exe";
        testsupport::writeFakeProduct(exe, c.spec);
        EXPECT_EQ(platform::readVersionStamp(exe), c.version) << exe;
        EXPECT_EQ(bytesOf(exe).find("QUORENTIX_SELF_CHECK_V1") != std::string::npos, c.marker) << exe;
        EXPECT_EQ(platform::runAndWait(exe, {}, 10s).exitCode, c.exitCode) << exe;
    }
    // Two releases of one product differ in their bytes even with the same behaviour.
    EXPECT_NE(bytesOf(dir.path() / "0" / "vozurevozev.exe"), bytesOf(dir.path() / "2" / "vozurevozev.exe"));
}

TEST(FakeProduct, EnvironmentOverridesTheCopysBehaviour)
{
    testsupport::TempDir dir;
    const fs::path exe = dir.path() / "vozurevozev.exe";
    testsupport::writeFakeProduct(exe, {.behaviour = {{"exit", "4"}, {"self_check", "fail"}}});
    // A failed self-check exits with 3, not with the 4 set for an ordinary run.
    EXPECT_EQ(platform::runAndWait(exe, {"--self-check"}, 10s).exitCode, 3);
    ::setenv("QUORENTIX_FAKE_EXIT", "9", 1);
    ::setenv("QUORENTIX_FAKE_SELF_CHECK", "pass", 1);
    // The child inherits this process's environment, where 9 outranks the 4 written into the copy.
    EXPECT_EQ(platform::runAndWait(exe, {}, 10s).exitCode, 9);
    // A passing self-check gives 0 even while the exit override is 9, so the two settings do not
    // mix.
    EXPECT_EQ(platform::runAndWait(exe, {"--self-check"}, 10s).exitCode, 0);
    ::unsetenv("QUORENTIX_FAKE_EXIT");
    ::unsetenv("QUORENTIX_FAKE_SELF_CHECK");
    // With the variables gone the copy's own 4 is back: the overrides changed nothing in the file.
    // Unsetting them also keeps them from programs that later tests start.
    EXPECT_EQ(platform::runAndWait(exe, {}, 10s).exitCode, 4);
}

} // namespace
