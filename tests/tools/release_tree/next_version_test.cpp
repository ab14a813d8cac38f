// The demo's test channel offers the launcher one build above the built one. That version must be
// higher than the built one and fit the built program's version stamp, also when a number of it
// is at its widest (…99).
#include "tests/support/fake_product.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>
#include <string>
#include <sys/wait.h>

namespace fs = std::filesystem;

namespace {

struct Result {
    int exitCode = -1;
    std::string out;
};

std::string quoted(const std::string& s)
{
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

Result run(const std::string& command)
{
    Result r;
    FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
    if (!pipe)
        return r;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe))
        r.out += buffer;
    const int status = ::pclose(pipe);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    while (!r.out.empty() && r.out.back() == '\n')
        r.out.pop_back();
    return r;
}

std::string script(const char* name)
{
    return quoted((testsupport::sourceDir() / "tools" / "release-tree" / name).string());
}

TEST(NextVersion, IsOneBuildHigherAndNoLonger)
{
    const struct {
        const char* version;
        const char* next; // empty: no such version, exit 1
    } cases[] = {
        {"1.0.1.95", "1.0.1.96"},
        {"1.0.1.99", "1.0.2.0"},  // carried, not 1.0.1.98
        {"1.0.1.9", "1.0.2.0"},   // 10 would not fit
        {"1.0.99.99", "1.1.0.0"},
        {"1.0.1.09", "1.0.1.10"}, // a leading zero leaves room for a second digit
        {"9.99", ""},
        {"1.x.3", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        const Result r = run("python3 " + script("next_version.py") + " " + quoted(c.version));
        if (*c.next) {
            EXPECT_EQ(r.exitCode, 0);
            EXPECT_EQ(r.out, c.next);
        } else {
            EXPECT_EQ(r.exitCode, 1);
            EXPECT_EQ(r.out, "");
        }
    }
}

// The release tree stamps the carried version into a launcher built as 1.0.1.99.
TEST(NextVersion, CarriedVersionFitsTheLaunchersStamp)
{
    testsupport::TempDir dir;
    const fs::path launcher = dir.path() / "launcher.exe";
    {
        std::ofstream out(launcher, std::ios::binary);
        const std::string stamp("QUORENTIX_FILE_VERSION:1.0.1.99\0tail", 36);
        out << stamp;
    }
    const Result next = run("python3 " + script("next_version.py") + " 1.0.1.99");
    ASSERT_EQ(next.exitCode, 0);
    const fs::path www = dir.path() / "www";
    const Result tree = run("python3 " + script("make_release_tree.py") + " --out " + quoted(www.string()) +
                         " --base-url https://127.0.0.1:1 --fake-product " +
                         quoted(testsupport::fakeProductBinary().string()) + " --launcher " +
                         quoted(launcher.string()) + " --launcher-version 1.0.1.99 --launcher-channel-versions test=" +
                         next.out + " >/dev/null");
    ASSERT_EQ(tree.exitCode, 0);
    std::ifstream manifest(www / "launcher" / "test" / "manifest.json");
    const auto doc = nlohmann::json::parse(manifest, nullptr, false);
    ASSERT_TRUE(doc.is_object());
    EXPECT_EQ(doc.value("version", ""), "1.0.2.0");
    EXPECT_TRUE(fs::is_regular_file(www / "launcher" / "test" / "launcher-1.0.2.0.zip"));
}

} // namespace
