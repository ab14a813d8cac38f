// The programs' file writers, killed with SIGKILL at every step where they change the disk: the
// file afterwards holds the previous or the new content completely, never a torn one, and the
// same command run again completes.
#include "tests/support/kill_at_step/run_preloaded.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cctype>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A missing file reads as empty text. No case's `holds` accepts that, so a target that vanished
// fails the test just as a torn one does.
std::string readAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The temporary stream closes at the end of the statement, so the content has left this process
// before a writer is started on the file.
void writeAll(const fs::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

struct WriterCase {
    const char* name;
    // The command that writes the new content into `file`.
    std::function<std::vector<std::string>(const fs::path& file)> command;
    // It must fail `holds(text, true)`, or a command that wrote nothing would pass for one that
    // completed.
    std::string oldContent;
    // Whether a file's text is the old content, the new one, or neither.
    std::function<bool(const std::string& text, bool wantNew)> holds;
};

// A job file without its time stamp (which differs between runs).
nlohmann::json jobWithoutTime(const std::string& text)
{
    // With exceptions off, torn text parses to a discarded value. That is no object, so the
    // callers' `is_object` check turns it down.
    nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_object())
        j.erase("updatedAt");
    return j;
}

// Stands before kWriters, which copies it while the file's statics are initialised in order.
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
         // The old job has to match in every field but the time, so an old file with one altered
         // value counts as neither content.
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
         // The command names only `count`. Language and theme must come through from the old file,
         // which shows the writer keeps the keys it was not given.
         const nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
         if (!j.is_object() || j.value("language", "") != "de" || j.value("theme", "") != "dark")
             return false;
         // The default -1 keeps a missing count from passing as 0 or 1. Count 0 holds after a kill
         // but not after a completed run.
         return j.value("count", -1) == 1 || (!wantNew && j.value("count", -1) == 0);
     }},
};

class KillDuringWrite : public ::testing::TestWithParam<WriterCase> {};

// One undisturbed run counts the steps, then the loop repeats the command once per step, killing
// it there and running it again on what is left.
TEST_P(KillDuringWrite, EveryKillLeavesTheOldOrTheNewFileAndARerunCompletes)
{
    const WriterCase& c = GetParam();
    testsupport::TempDir dir;
    const fs::path scope = dir.path() / "config";
    fs::create_directories(scope);
    const fs::path file = scope / "target.json";
    const auto command = c.command(file);
    ASSERT_TRUE(fs::exists(command.front())) << command.front();

    writeAll(file, c.oldContent);
    const auto clean = testsupport::runPreloaded(command, scope, 0);
    ASSERT_TRUE(clean.exitedWith(0)) << "status " << clean.status;
    ASSERT_TRUE(c.holds(readAll(file), true)) << readAll(file);
    const long steps = clean.steps;
    // With zero steps the loop would not run at all and the test would pass without one kill.
    ASSERT_GT(steps, 0);

    for (long n = 1; n <= steps; ++n) {
        SCOPED_TRACE("killed before step " + std::to_string(n));
        // Emptied for every n, since a killed writer may leave other files beside the target and
        // each kill has to start from the same state.
        fs::remove_all(scope);
        fs::create_directories(scope);
        writeAll(file, c.oldContent);
        const auto killed = testsupport::runPreloaded(command, scope, n);
        // A run that ends by itself never reached step n, so its file would say nothing about a
        // kill there.
        ASSERT_TRUE(killed.killed()) << "status " << killed.status;
        EXPECT_TRUE(c.holds(readAll(file), false)) << readAll(file);

        // The folder is deliberately not reset here: the rerun has to cope with whatever the
        // killed run left behind.
        const auto again = testsupport::runPreloaded(command, scope, 0);
        ASSERT_TRUE(again.exitedWith(0)) << "status " << again.status;
        EXPECT_TRUE(c.holds(readAll(file), true)) << readAll(file);
    }
    std::cout << c.name << ": " << steps << " kill points\n";
    RecordProperty("killPoints", static_cast<int>(steps));
}

INSTANTIATE_TEST_SUITE_P(Writers, KillDuringWrite, ::testing::ValuesIn(kWriters),
                         [](const auto& info) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, so "updater job file" becomes "updater_job_file".
                             std::string name = info.param.name;
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return name;
                         });

} // namespace
