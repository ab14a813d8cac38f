#include "updater/flows/previous_manifest.h"

#include <gtest/gtest.h>

#include "platform/release_platform.h"
#include "tests/support/test_paths.h"
#include "tests/updater/flows/flow_test_support.h"
#include "updater/transfer/installed_state.h"

#include <chrono>
#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <thread>
#include <time.h>
#include <nlohmann/json.hpp>

namespace fs = std::filesystem;

namespace {

// An installed manifest listing `paths` for this platform's runtime; a path "/bad" makes the
// parser refuse it.
std::string manifestText(const std::vector<std::string>& paths)
{
    nlohmann::ordered_json files = nlohmann::ordered_json::array();
    for (const std::string& path : paths) {
        const std::string digest(64, 'a');
        files.push_back({{"path", path},
                         {"policy", "managed"},
                         {"sha256", digest},
                         {"size", 3},
                         {"archive",
                          {{"format", "zip"}, {"url", "https://updates.test/v3/objects/a.zip"}, {"sha256", digest}, {"size", 9}}}});
    }
    const nlohmann::ordered_json document = {
        {"schemaVersion", 3}, {"productId", "human"}, {"channel", "stable"}, {"version", "1.0.0.1"},
        {"releaseId", "human-stable-1.0.0.1"}, {"releaseSequence", 100},
        {"runtimes", {{{"runtimeId", "qt6-win64"}, {"platform", platform::kReleasePlatform}, {"files", files}}}}};
    return document.dump(1);
}

void writeFile(const fs::path& file, const std::string& text)
{
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

std::vector<std::string> pathsOf(const std::optional<updater::ManifestV3>& manifest)
{
    std::vector<std::string> paths;
    if (manifest) {
        for (const updater::ManifestV3File& file : manifest->files)
            paths.push_back(file.path);
    }
    return paths;
}

struct ReadAheadCase {
    const char* name;
    std::vector<std::string> installed; // empty: no manifest installed
    // What happens to the installed manifest between the start of the reading and its taking.
    std::function<void(const fs::path& file)> meanwhile;
    std::vector<std::string> expected; // the paths taken; empty: none
    std::vector<std::string> logLines;
};

// The reading ahead answers what a reading at the time of taking answers, whatever happened to
// the file in between, and reports a refusal only then, only for the file that is taken.
TEST(PreviousManifestReadAhead, AnswersForTheFileAsItIsWhenTaken)
{
    const std::vector<std::string> a = {"vozurevozev.exe", "data/a.dat"};
    const std::vector<std::string> b = {"vozurevozev.exe", "data/b.dat", "data/c.dat"};
    const std::vector<std::string> bad = {"vozurevozev.exe", "/bad"};
    const std::string refused = "[ERROR] Unsafe path in v3 manifest: /bad";
    const auto replaceBy = [](const std::vector<std::string>& paths) {
        return [paths](const fs::path& file) {
            writeFile(file.string() + ".new", manifestText(paths));
            fs::rename(file.string() + ".new", file);
        };
    };
    const std::vector<ReadAheadCase> cases = {
        {"unchanged", a, nullptr, a, {}},
        {"replaced by a rename", a, replaceBy(b), b, {}},
        {"rewritten in place", a, [&](const fs::path& file) { writeFile(file, manifestText(b)); }, b, {}},
        {"removed", a, [](const fs::path& file) { fs::remove(file); }, {}, {}},
        {"emptied", a, [](const fs::path& file) { writeFile(file, ""); }, {}, {}},
        {"none installed, one written meanwhile", {}, replaceBy(a), a, {}},
        {"refused and unchanged", bad, nullptr, {}, {refused}},
        {"refused, then replaced by a good one", bad, replaceBy(a), a, {}},
        {"good, then replaced by a refused one", a, replaceBy(bad), {}, {refused}},
    };
    for (const ReadAheadCase& c : cases) {
        SCOPED_TRACE(c.name);
        const testsupport::TempDir config;
        const fs::path file = updater::localManifestV3Path(config.path(), "human");
        fs::create_directories(file.parent_path());
        if (!c.installed.empty())
            writeFile(file, manifestText(c.installed));
        const flowtest::LogCapture log;
        updater::PreviousManifestReadAhead reading(config.path(), "human");
        if (c.meanwhile)
            c.meanwhile(file);
        EXPECT_TRUE(log.lines().empty());
        const std::optional<updater::ManifestV3> taken = reading.take("qt6-win64");
        EXPECT_EQ(pathsOf(taken), c.expected);
        EXPECT_EQ(taken.has_value(), !c.expected.empty());
        EXPECT_EQ(log.lines(), c.logLines);
        // The same answer as a reading made at the time of taking.
        EXPECT_EQ(pathsOf(updater::parsePreviousManifest(config.path(), "human", "qt6-win64")), c.expected);
    }
}

// Asked to, the reading goes on to hash the files the installed manifest lists in the product
// folder, and only those.
TEST(PreviousManifestReadAhead, HashesTheListedFilesOfTheProductFolder)
{
    const testsupport::TempDir config;
    const testsupport::TempDir products;
    const fs::path folder = products.path() / "Human";
    fs::create_directories(folder / "sub");
    for (const char* name : {"a.dll", "sub/b.dll", "unlisted.dat"})
        writeFile(folder / name, name);
    const fs::path file = updater::localManifestV3Path(config.path(), "human", folder);
    fs::create_directories(file.parent_path());
    writeFile(file, manifestText({"a.dll", "sub/b.dll"}));
    // A digest is kept only of a file changed before its reading began: the clock file times are
    // taken from is let past the files.
    for (const char* name : {"a.dll", "sub/b.dll"}) {
        struct stat st {};
        ASSERT_EQ(::stat((folder / name).c_str(), &st), 0);
        timespec now {};
        while (clock_gettime(CLOCK_REALTIME_COARSE, &now) == 0
               && (now.tv_sec < st.st_ctim.tv_sec || (now.tv_sec == st.st_ctim.tv_sec && now.tv_nsec <= st.st_ctim.tv_nsec)))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    const auto found = [&](const updater::KnownFileDigests& digests, const char* name) {
        struct stat st {};
        return ::stat((folder / name).c_str(), &st) == 0 && digests.find(st) != nullptr;
    };
    // take() ends the hashing wherever it is: the reading is given more time until it is done.
    bool complete = false;
    for (int wait = 10; wait <= 10000 && !complete; wait *= 10) {
        updater::PreviousManifestReadAhead reading(config.path(), "human", folder, true);
        std::this_thread::sleep_for(std::chrono::milliseconds(wait));
        EXPECT_EQ(pathsOf(reading.take("qt6-win64", folder)), (std::vector<std::string>{"a.dll", "sub/b.dll"}));
        const updater::KnownFileDigests digests = reading.takeDigests();
        EXPECT_FALSE(found(digests, "unlisted.dat"));
        complete = found(digests, "a.dll") && found(digests, "sub/b.dll");
    }
    EXPECT_TRUE(complete);

    // Without being asked, it reads no file of the folder.
    updater::PreviousManifestReadAhead reading(config.path(), "human", folder);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    reading.take("qt6-win64", folder);
    EXPECT_EQ(reading.takeDigests().size(), 0u);
}

} // namespace
