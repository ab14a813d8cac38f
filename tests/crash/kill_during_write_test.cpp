// The programs' file writers, killed with SIGKILL at every step where they change the disk: the
// file afterwards holds the previous or the new content completely, never a torn one, and the
// same command run again completes.
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cctype>
#include <csignal>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string readAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void writeAll(const fs::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Runs the program with the kill library preloaded; killAt 0 counts the steps into countFile.
// Gives the wait status.
int runPreloaded(const std::vector<std::string>& argv, const fs::path& scope, long killAt, const fs::path& countFile)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv("LD_PRELOAD", QUORENTIX_KILL_AT_STEP_LIB, 1);
        ::setenv("KILL_AT_STEP_SCOPE", scope.c_str(), 1);
        ::setenv("KILL_AT_STEP_N", std::to_string(killAt).c_str(), 1);
        ::setenv("KILL_AT_STEP_COUNT", countFile.c_str(), 1);
        // A sanitizer build's programs would refuse a library loaded ahead of the run-time.
        ::setenv("ASAN_OPTIONS", "verify_asan_link_order=0", 1);
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

struct WriterCase {
    const char* name;
    // The command that writes the new content into `file`.
    std::function<std::vector<std::string>(const fs::path& file)> command;
    std::string oldContent;
    // Whether a file's text is the old content, the new one, or neither.
    std::function<bool(const std::string& text, bool wantNew)> holds;
};

// A job file without its time stamp (which differs between runs).
nlohmann::json jobWithoutTime(const std::string& text)
{
    nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_object())
        j.erase("updatedAt");
    return j;
}

const std::string kOldJob =
    R"({"status":"downloading","product":"human","version":"1.2.0.0","bytesDownloaded":5,"bytesTotal":10,)"
    R"("speedKbps":1,"message":"Old job.","packageUrl":"","packagePath":"","productDir":""})";

const WriterCase kWriters[] = {
    {"updater job file",
     [](const fs::path& file) {
         return std::vector<std::string>{(testsupport::binaryDir() / "tools" / "job-file-tool" / "job-file-tool").string(),
                                         file.string(), "paused", "human", "1.3.0.0",
                                         "https://updates.test/p.zip", "/tmp/p.zip", "/home/u/Quorentix Human",
                                         "50", "100", "7", "Product download paused."};
     },
     kOldJob,
     [](const std::string& text, bool wantNew) {
         const nlohmann::json j = jobWithoutTime(text);
         if (!j.is_object())
             return false;
         if (!wantNew && j == jobWithoutTime(kOldJob))
             return true;
         return j.value("status", "") == "paused" && j.value("message", "") == "Product download paused." &&
                j.value("bytesDownloaded", 0) == 50 && j.value("version", "") == "1.3.0.0";
     }},
    {"launcher settings writer",
     [](const fs::path& file) {
         return std::vector<std::string>{(testsupport::binaryDir() / "test-tools" / "launcher_core_probe").string(),
                                         "json-writer", file.string(), "count", "1"};
     },
     R"({"count": 0, "language": "de", "theme": "dark"})",
     [](const std::string& text, bool wantNew) {
         const nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
         if (!j.is_object() || j.value("language", "") != "de" || j.value("theme", "") != "dark")
             return false;
         return j.value("count", -1) == 1 || (!wantNew && j.value("count", -1) == 0);
     }},
};

class KillDuringWrite : public ::testing::TestWithParam<WriterCase> {};

TEST_P(KillDuringWrite, EveryKillLeavesTheOldOrTheNewFileAndARerunCompletes)
{
    const WriterCase& c = GetParam();
    testsupport::TempDir dir;
    const fs::path scope = dir.path() / "config";
    fs::create_directories(scope);
    const fs::path file = scope / "target.json";
    const fs::path countFile = dir.path() / "steps";
    const auto command = c.command(file);
    ASSERT_TRUE(fs::exists(command.front())) << command.front();

    writeAll(file, c.oldContent);
    const int clean = runPreloaded(command, scope, 0, countFile);
    ASSERT_TRUE(WIFEXITED(clean) && WEXITSTATUS(clean) == 0) << "status " << clean;
    ASSERT_TRUE(c.holds(readAll(file), true)) << readAll(file);
    const long steps = std::stol(readAll(countFile));
    ASSERT_GT(steps, 0);

    for (long n = 1; n <= steps; ++n) {
        SCOPED_TRACE("killed before step " + std::to_string(n));
        fs::remove_all(scope);
        fs::create_directories(scope);
        writeAll(file, c.oldContent);
        const int status = runPreloaded(command, scope, n, countFile);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
        EXPECT_TRUE(c.holds(readAll(file), false)) << readAll(file);

        const int again = runPreloaded(command, scope, 0, countFile);
        ASSERT_TRUE(WIFEXITED(again) && WEXITSTATUS(again) == 0) << "status " << again;
        EXPECT_TRUE(c.holds(readAll(file), true)) << readAll(file);
    }
    std::cout << c.name << ": " << steps << " kill points\n";
    RecordProperty("killPoints", static_cast<int>(steps));
}

INSTANTIATE_TEST_SUITE_P(Writers, KillDuringWrite, ::testing::ValuesIn(kWriters),
                         [](const auto& info) {
                             std::string name = info.param.name;
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return name;
                         });

} // namespace
