/*
 * Tests how a product's self-check is decided: whether the marker is found in an executable's
 * bytes, and what verdict comes of running the executable. The first test writes raw bytes around
 * the marker. The second puts a scripted fake product in a folder, runs the check with a
 * one-second limit, then compares the verdict, the log line and the record the fake leaves once
 * started.
 */
#include "updater/flows/self_check.h"

#include "tests/support/fake_product.h"
#include "tests/support/tree_files.h"
#include "tests/updater/flows/flow_test_support.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

using flowtest::LogCapture;

TEST(SelfCheckMarker, FoundAnywhereEvenAcrossTheReadBoundary)
{
    const std::string marker = updater::kSelfCheckMarker;
    const std::size_t mib = 1048576;
    struct Case {
        const char* name;
        std::string bytes;
        bool found;
    };
    // With mib at 1048576, the second row starts the marker at offset 1048566, so 10 of its bytes
    // lie before the boundary. The third row puts its last byte at 1048575. The gap row has every
    // marker byte in order, but with one inserted after the 22nd, and must not match.
    const std::vector<Case> cases = {
        {"at the start", marker + std::string(100, 'x'), true},
        {"across the 1 MiB boundary", std::string(mib - 10, 'x') + marker + std::string(50, 'y'), true},
        {"ending exactly at the boundary", std::string(mib - marker.size(), 'x') + marker, true},
        {"at the very end of a second chunk", std::string(2 * mib + 5, 'x') + marker, true},
        {"one byte short", std::string(mib - 10, 'x') + marker.substr(0, marker.size() - 1), false},
        {"one byte short, then the rest after a gap", marker.substr(0, 22) + "x" + marker.substr(22), false},
        {"empty file", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir dir;
        testtree::writeFile(dir.path() / "vozurevozev.exe", c.bytes);
        EXPECT_EQ(updater::hasSelfCheckMarker(dir.path() / "vozurevozev.exe"), c.found);
    }
    EXPECT_FALSE(updater::hasSelfCheckMarker("/nonexistent/vozurevozev.exe"));
}

TEST(SelfCheck, VerdictsOfTheProductsAnswers)
{
    struct Case {
        const char* name;
        bool present;
        bool marker;
        std::string answer; // the fake product's self_check behaviour
        updater::SelfCheckResult verdict;
        std::string logLine;
    };
    // Run, the product without the marker would answer "fail", so Skipped also shows it was left
    // alone. The hang row shares its verdict with other failures; only the log line tells a
    // time-out from an exit code.
    const std::vector<Case> cases = {
        {"no executable", false, false, "", updater::SelfCheckResult::Skipped,
         "[INFO] Self-check skipped: vozurevozev.exe not present."},
        {"build without the marker", true, false, "fail", updater::SelfCheckResult::Skipped,
         "[INFO] Self-check skipped: this vozurevozev build has no --self-check."},
        {"healthy", true, true, "pass", updater::SelfCheckResult::Passed, "[INFO] Self-check passed."},
        {"unhealthy", true, true, "fail", updater::SelfCheckResult::Failed,
         "[ERROR] Self-check failed, exit code 0x00000003."},
        {"crash", true, true, "crash", updater::SelfCheckResult::Failed,
         "[ERROR] Self-check failed, exit code 0x0000008B."},
        {"hang: ended after the time-out, although its exit code is then 1", true, true, "hang",
         updater::SelfCheckResult::Failed, "[ERROR] Self-check timed out after 1 s."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir dir;
        const fs::path productDir = dir.path() / "Human";
        fs::create_directories(productDir);
        const fs::path record = dir.path() / "record";
        if (c.present) {
            testsupport::FakeProductSpec spec;
            spec.selfCheckMarker = c.marker;
            spec.behaviour = {{"self_check", c.answer}, {"record", record.string()}};
            testsupport::writeFakeProduct(productDir / "vozurevozev.exe", spec);
        }
        LogCapture log;
        EXPECT_EQ(updater::runPostInstallSelfCheck(productDir, 1), c.verdict);
        EXPECT_TRUE(log.has(c.logLine)) << testing::PrintToString(log.lines());
        // Also covers the row with no executable. The wait below is skipped, as no process will
        // write a record.
        if (!c.marker) {
            EXPECT_FALSE(fs::exists(record)) << "a build without the marker was started";
            continue;
        }
        // Started once, in its own folder, with the single argument.
        const auto started = testsupport::waitForFakeProductRecord(record);
        ASSERT_TRUE(started);
        EXPECT_EQ(started->arguments, std::vector<std::string>{"--self-check"});
        // A process sees its working folder with links resolved, so the expected path is resolved
        // too.
        EXPECT_EQ(fs::path(started->cwd), fs::canonical(productDir));
    }
}

} // namespace
