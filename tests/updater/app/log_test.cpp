/*
 * Checks the updater's log at two levels: the text of a single line for a given time, and what
 * reaches the file through logInfo, logWarn and logError. The file path is state shared by the
 * whole process, so a test that names a file also holds a guard that clears it again. Those tests
 * log first and then read the file back, split into lines.
 */
#include "updater/app/log.h"

#include "updater/manifest/json_readers.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>
#include <regex>
#include <sstream>
#include <thread>

namespace {

// The line break that ends the text adds no empty line: "a\nb\n" gives two entries, and an empty
// text gives none.
std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Declare it after the TempDir: locals are destroyed in reverse order, so the path is cleared
// before the folder goes, also when an ASSERT leaves the test early.
struct LogFileGuard {
    ~LogFileGuard() { updater::setLogFilePath({}); }
};

TEST(UpdaterLog, LineFormat)
{
    std::tm t{};
    // std::tm counts years from 1900 and months from 0, so 125 and 2 stand for March 2025.
    t.tm_year = 2025 - 1900;
    t.tm_mon = 2;
    t.tm_mday = 4;
    t.tm_hour = 9;
    t.tm_min = 6;
    t.tm_sec = 3;
    // A negative value lets mktime work out whether daylight saving applies; mktime reads the
    // fields as local time, so the expected text holds in any time zone.
    t.tm_isdst = -1;
    const std::time_t when = std::mktime(&t);
    EXPECT_EQ(updater::formatLogLine(updater::LogLevel::Info, "Updater started.", when),
              "2025-03-04 09:06:03 [INFO] Updater started.\n");
    EXPECT_EQ(updater::formatLogLine(updater::LogLevel::Warn, "--download-only ignored without --background-update.", when),
              "2025-03-04 09:06:03 [WARN] --download-only ignored without --background-update.\n");
    EXPECT_EQ(updater::formatLogLine(updater::LogLevel::Error, "", when), "2025-03-04 09:06:03 [ERROR] \n");
    EXPECT_EQ(updater::formatLogLine(updater::LogLevel::Error, "Invalid product id: x\n2025-03-04 09:06:04 [INFO] ok\r",
                                     when),
              "2025-03-04 09:06:03 [ERROR] Invalid product id: x\\x0A2025-03-04 09:06:04 [INFO] ok\\x0D\n")
        << "a value with a line break cannot forge a line";
}

TEST(UpdaterLog, FileReceivesLinesOnlyOnceNamed)
{
    testsupport::TempDir dir;
    LogFileGuard guard;
    const auto file = dir.path() / "updater.log";
    // No file is named yet, and the count of three below shows that this line is not written later
    // either.
    updater::logInfo("before the file is named");
    updater::setLogFilePath(file);
    updater::logInfo("first");
    updater::logWarn("second");
    updater::logError("third");
    const auto lines = linesOf(updater::readTextFile(file));
    // ASSERT, as the loop indexes the three tags by line number.
    ASSERT_EQ(lines.size(), 3u);
    const std::regex shape(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d \[(INFO|WARN|ERROR)\] (first|second|third))");
    // The pattern alone would accept [INFO] third; the tags tie each level to its message and fix
    // the order.
    const char* tags[] = {"[INFO] first", "[WARN] second", "[ERROR] third"};
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_TRUE(std::regex_match(lines[i], shape)) << lines[i];
        EXPECT_NE(lines[i].find(tags[i]), std::string::npos) << lines[i];
    }
}

TEST(UpdaterLog, UnopenableFileLeavesTheRunGoing)
{
    testsupport::TempDir dir;
    LogFileGuard guard;
    // A folder where the file should be: the line goes to stdout only, the next line tries again.
    const auto file = dir.path() / "updater.log";
    // A directory at this path cannot be opened as a file for writing. It stays empty, so the
    // plain remove below can delete it.
    std::filesystem::create_directory(file);
    updater::logInfo("lost for the file");
    updater::setLogFilePath(file);
    updater::logInfo("lost for the file");
    std::filesystem::remove(file);
    updater::logInfo("kept");
    // Just "kept" is there: lines that failed earlier are not written afterwards.
    EXPECT_EQ(linesOf(updater::readTextFile(file)).size(), 1u);
}

TEST(UpdaterLog, ConcurrentWritersLeaveWholeLines)
{
    testsupport::TempDir dir;
    LogFileGuard guard;
    const auto file = dir.path() / "updater.log";
    updater::setLogFilePath(file);
    constexpr int kThreads = 8;
    constexpr int kLines = 250;
    // Long lines make a torn or mixed write likely to show, as the pattern wants exactly 300 of
    // them.
    const std::string payload(300, 'x');
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t, &payload] {
            for (int i = 0; i < kLines; ++i)
                updater::logInfo("thread " + std::to_string(t) + " line " + std::to_string(i) + " " + payload);
        });
    for (auto& th : threads)
        th.join();
    const auto lines = linesOf(updater::readTextFile(file));
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kLines));
    // The thread number is matched as one digit, so kThreads must not go above 10.
    const std::regex shape(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d \[INFO\] thread (\d) line (\d+) x{300})");
    std::vector<int> next(kThreads, 0);
    for (const auto& line : lines) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, shape)) << line.substr(0, 80);
        const int t = std::stoi(m[1]);
        // Threads may interleave freely, but each one must count up from 0. With the total of 8 *
        // 250 = 2000 lines, this also rules out lost and doubled lines.
        EXPECT_EQ(std::stoi(m[2]), next[t]++) << "lines of one thread keep their order";
    }
}

} // namespace
