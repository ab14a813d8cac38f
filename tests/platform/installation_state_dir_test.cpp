// Which state folder serves an installation of a product: the product's own serves the folder it
// records (or any folder while nothing records one), every other folder has its own; a claim
// is taken only where nothing is recorded, and only once.
#include "platform/installation_state_dir.h"
#include "platform/path_key.h"
#include "tests/support/test_paths.h"
#include "tests/support/tree_files.h"

#include <gtest/gtest.h>

#include <functional>

namespace fs = std::filesystem;

namespace {

TEST(InstallationStateDir, TheProductsFolderServesTheInstallationItRecords)
{
    struct Case {
        const char* name;
        std::function<void(const fs::path& state, const fs::path& a)> setup;
        bool aServedByProductFolder;
        bool bServedByProductFolder;
    };
    const std::vector<Case> cases = {
        {"nothing installed", [](auto&, auto&) {}, true, true},
        {"installed.json names A",
         [](const fs::path& state, const fs::path& a) {
             testtree::writeFile(state / "installed.json", R"({"version":"1","productDir":")" + a.string() + R"("})");
         },
         true, false},
        {"an older updater's installed.json, its bundle made for A",
         [](const fs::path& state, const fs::path& a) {
             testtree::writeFile(state / "installed.json", R"({"version":"1"})");
             testtree::writeFile(state / "rollback/info.txt", "productId=human\r\nproductDir=" + a.string() + "\r\n");
         },
         true, false},
        {"an older updater's installed.json, the bundle being built for A",
         [](const fs::path& state, const fs::path& a) {
             testtree::writeFile(state / "installed.json", R"({"version":"1"})");
             testtree::writeFile(state / "rollback.new/info.txt", "productDir=" + a.string() + "\n");
         },
         true, false},
        {"an older updater's installed.json naming no folder anywhere",
         [](const fs::path& state, auto&) { testtree::writeFile(state / "installed.json", R"({"version":"1"})"); },
         true, true},
        {"a claim of A, nothing installed yet",
         [](const fs::path& state, const fs::path& a) {
             testtree::writeFile(state / platform::kInstallationClaimFileName, a.string());
         },
         true, false},
        {"installed.json naming A, a damaged bundle",
         [](const fs::path& state, const fs::path& a) {
             testtree::writeFile(state / "installed.json", R"({"productDir":")" + a.string() + R"("})");
             fs::create_directories(state / "rollback/info.txt");
         },
         true, false},
        {"installed.json that is no JSON object, the bundle made for A",
         [](const fs::path& state, const fs::path& a) {
             testtree::writeFile(state / "installed.json", "[\"productDir\"]");
             testtree::writeFile(state / "rollback/info.txt", "productDir=" + a.string() + "\n");
         },
         true, false},
        {"B has a state folder of its own already (and nothing names A)",
         [](const fs::path& state, auto&) {
             fs::create_directories(state / platform::kInstallationStatesDirName / platform::dirKey("/machine/B"));
         },
         true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir root;
        const fs::path state = root.path() / "config/products/human";
        const fs::path a = root.path() / "A";
        const fs::path b = "/machine/B";
        fs::create_directories(state);
        c.setup(state, a);
        const fs::path own = state / platform::kInstallationStatesDirName / platform::dirKey(b);
        EXPECT_EQ(platform::installationStateDir(state, a) == state, c.aServedByProductFolder);
        EXPECT_EQ(platform::installationStateDir(state, b), c.bServedByProductFolder ? state : own);
        // The folder named in another spelling is the same installation.
        EXPECT_EQ(platform::installationStateDir(state, a / "." / ""), platform::installationStateDir(state, a));
        EXPECT_EQ(platform::installationStateDir(state, fs::path()), state);
    }
}

// Two first installs into two folders at once: the first claim takes the product's folder, the
// second finds it taken and keeps its own; a claim where a folder is recorded changes nothing.
TEST(InstallationStateDir, OneClaimWins)
{
    testsupport::TempDir root;
    const fs::path state = root.path() / "config/products/human";
    const fs::path a = root.path() / "A";
    const fs::path b = root.path() / "B";
    EXPECT_EQ(platform::claimInstallationStateDir(state, a), state);
    EXPECT_EQ(platform::claimInstallationStateDir(state, b),
              state / platform::kInstallationStatesDirName / platform::dirKey(b));
    EXPECT_EQ(platform::installationStateDir(state, a), state);
    EXPECT_EQ(platform::installationStateDir(state, b),
              state / platform::kInstallationStatesDirName / platform::dirKey(b));
    EXPECT_EQ(testtree::readFile(state / platform::kInstallationClaimFileName), platform::pathKeyText(a));
    // Nothing else was left in the product's folder.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(state))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{platform::kInstallationClaimFileName});

    // Recorded by installed.json: a claim of another folder is no claim.
    testsupport::TempDir other;
    const fs::path recorded = other.path() / "products/human";
    testtree::writeFile(recorded / "installed.json", R"({"productDir":")" + a.string() + R"("})");
    EXPECT_NE(platform::claimInstallationStateDir(recorded, b), recorded);
    EXPECT_FALSE(fs::exists(recorded / platform::kInstallationClaimFileName));
}

} // namespace
