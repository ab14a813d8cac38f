// tools/setup.sh (which the demo and the test command run first) writes nothing into the user's
// home: npm, which fetches the fonts, keeps its cache, debug logs and update-check stamp in a
// temporary folder that is removed again, also when the fetch fails. The real npm runs, against a
// registry address on 127.0.0.1 where nothing answers (the fetch fails, and npm writes its debug
// log); the package query is a stand-in that reports every package installed.
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>

namespace fs = std::filesystem;

namespace {

std::string setupListing(const fs::path& folder)
{
    std::string text;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        text += it->path().string() + "\n";
    return text;
}

TEST(MachineSetup, FetchingTheFontsWritesNothingIntoTheHome)
{
    if (std::system("command -v npm >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "npm is not installed here";
    testsupport::TempDir folder;
    const fs::path tree = folder.path() / "tree";
    const fs::path home = folder.path() / "home";
    const fs::path tmp = folder.path() / "tmp";
    const fs::path bin = folder.path() / "bin";
    for (const fs::path& f : {tree / "tools", home, tmp, bin})
        fs::create_directories(f);
    // A checkout without the fonts: setup fetches them.
    fs::copy_file(testsupport::sourceDir() / "tools/setup.sh", tree / "tools/setup.sh");
    std::ofstream(bin / "dpkg-query") << "#!/bin/sh\nprintf 'install ok installed'\n";
    fs::permissions(bin / "dpkg-query", fs::perms::owner_all);

    const char* path = std::getenv("PATH");
    const std::string command = "env HOME='" + home.string() + "' TMPDIR='" + tmp.string() + "' PATH='" + bin.string()
                                + ":" + (path ? path : "/usr/bin:/bin") + "'"
                                + " npm_config_registry=http://127.0.0.1:9/ npm_config_fetch_retries=0"
                                + " bash '" + (tree / "tools/setup.sh").string() + "' >'"
                                + (folder.path() / "setup.out").string() + "' 2>&1";
    const int status = std::system(command.c_str());
    std::ifstream outFile(folder.path() / "setup.out");
    const std::string out((std::istreambuf_iterator<char>(outFile)), std::istreambuf_iterator<char>());

    // No registry: a clear error, not a silent end.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 0);
    EXPECT_NE(out.find("could not be fetched"), std::string::npos) << out;
    EXPECT_TRUE(fs::is_empty(home)) << "written into the home:\n" << setupListing(home);
    EXPECT_TRUE(fs::is_empty(tmp)) << "left in the temporary folder:\n" << setupListing(tmp);
}

// The demo's servers cannot take a state folder whose path holds a space: run-demo.sh refuses
// such a TMPDIR with a message before it sets up, builds or starts anything.
TEST(MachineSetup, TheDemoRefusesATmpdirWithASpaceBeforeAnything)
{
    testsupport::TempDir folder;
    const fs::path tmp = folder.path() / "with space";
    const fs::path home = folder.path() / "home";
    const fs::path bin = folder.path() / "bin";
    for (const fs::path& f : {tmp, home, bin})
        fs::create_directories(f);
    // Any set-up or build step leaves its mark.
    for (const char* program : {"cmake", "dpkg-query", "npm"}) {
        std::ofstream(bin / program) << "#!/bin/sh\necho " << program << " >>'" << (folder.path() / "ran").string()
                                     << "'\nexit 0\n";
        fs::permissions(bin / program, fs::perms::owner_all);
    }
    const char* path = std::getenv("PATH");
    const std::string command = "env HOME='" + home.string() + "' TMPDIR='" + tmp.string() + "' PATH='" + bin.string()
                                + ":" + (path ? path : "/usr/bin:/bin") + "' QUORENTIX_DEMO_ROOT='"
                                + (folder.path() / "root").string() + "' bash '"
                                + (testsupport::sourceDir() / "tools/run-demo.sh").string() + "' >'"
                                + (folder.path() / "demo.out").string() + "' 2>&1";
    const int status = std::system(command.c_str());
    std::ifstream outFile(folder.path() / "demo.out");
    const std::string out((std::istreambuf_iterator<char>(outFile)), std::istreambuf_iterator<char>());

    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1) << out;
    EXPECT_NE(out.find("TMPDIR (" + tmp.string() + ")"), std::string::npos) << out;
    EXPECT_FALSE(fs::exists(folder.path() / "ran")) << out;
    EXPECT_TRUE(fs::is_empty(tmp)) << setupListing(tmp);
    EXPECT_FALSE(fs::exists(folder.path() / "root")) << out;
}

} // namespace
