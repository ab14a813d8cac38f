// The updater's settings and its config folder as the user may have left them: a CA file setting
// that names no certificate file, and a config folder the updater cannot write. Driven through the
// real updater program against a release tree served over HTTPS on 127.0.0.1.
#include "tests/support/fixture_server.h"
#include "tests/support/hang_guard.h"
#include "tests/support/tree_files.h"
#include "tests/updater/app/run_program.h"
#include "tests/updater/flows/flow_test_support.h"
#include "tests/updater/flows/install_args.h"
#include "tests/updater/flows/tmpfs_mount.h"
#include "updater/transfer/installed_state.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/mount.h>
#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using flowtest::InstallTree;
using flowtest::installArgs;
using flowtest::ReleaseServer;

void writeSettings(const InstallTree& tree, const std::string& caFile)
{
    nlohmann::json settings = {{"enableSpeedProbe", false}, {"selfCheckTimeoutSec", 5}};
    if (!caFile.empty())
        settings["caFile"] = caFile;
    testtree::writeFile(tree.configDir() / "updater.config.json", settings.dump());
}

// A caFile that names no certificate file (a FIFO, a folder, a link to either) is refused at the
// first download, with a line that names it, and the run ends at once, nothing installed: a FIFO
// held every run for good. The certificate file itself, or a link to it, serves as before.
TEST(UpdaterSettings, ACaFileThatIsNoCertificateFileIsRefusedAtOnce)
{
    struct Case {
        const char* name;
        std::function<void(const fs::path& at)> make;
        const char* problem; // empty: the file serves
    };
    const fs::path certificate = testserver::tlsMaterial().caFile;
    const auto fifo = [](const fs::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0644), 0); };
    const auto folder = [](const fs::path& at) { fs::create_directories(at); };
    const auto linkTo = [](const std::function<void(const fs::path&)>& make) {
        return [make](const fs::path& at) {
            make(at.parent_path() / "target");
            fs::create_symlink(at.parent_path() / "target", at);
        };
    };
    const Case cases[] = {
        {"a FIFO", fifo, "it is not a regular file (a FIFO, socket or device)"},
        {"a folder", folder, "it is a folder, not a file"},
        {"a link to a FIFO", linkTo(fifo), "it is not a regular file (a FIFO, socket or device)"},
        {"a link to a folder", linkTo(folder), "it is a folder, not a file"},
        {"the certificate file", [&](const fs::path& at) { fs::copy_file(certificate, at); }, ""},
        {"a link to the certificate file", linkTo([&](const fs::path& at) { fs::copy_file(certificate, at); }), ""},
    };
    ReleaseServer server({"--latest", "A"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InstallTree tree;
        const fs::path caFile = tree.root() / "ca" / "test-ca.pem";
        fs::create_directories(caFile.parent_path());
        c.make(caFile);
        ASSERT_FALSE(testing::Test::HasFatalFailure());
        writeSettings(tree, caFile.string());
        const fs::path dir = tree.root() / "Human";
        int exitCode = -1;
        {
            const testsupport::HangGuard guard(std::string("an install with a CA file that is ") + c.name,
                                               std::chrono::seconds(120));
            exitCode = tree.run(installArgs(server, "human", dir));
        }
        if (*c.problem == '\0') {
            EXPECT_EQ(exitCode, 0) << testing::PrintToString(tree.logLines());
            EXPECT_TRUE(fs::exists(dir / "vozurevozev.exe"));
            continue;
        }
        EXPECT_NE(exitCode, 0);
        EXPECT_TRUE(tree.logHas("[ERROR] Refusing the CA file " + caFile.string() + ": " + c.problem
                                + ". Nothing is downloaded until the caFile setting names a certificate file."))
            << testing::PrintToString(tree.logLines());
        EXPECT_FALSE(fs::exists(dir / "vozurevozev.exe"));
        EXPECT_FALSE(updater::readInstalledState(tree.configDir(), "human", dir).has_value());
    }
}

// A config folder the updater cannot write (a file system mounted read-only there, its download
// folder still writable): an update says that the config folder cannot be written, not that a file
// in it was not the updater's, and changes nothing; a check for updates still reports the update.
// The system temporary folder of the updater runs a test makes, restored afterwards.
class TempFolderForRuns {
public:
    explicit TempFolderForRuns(const fs::path& folder)
    {
        if (const char* old = std::getenv("TMPDIR"))
            previous_ = old;
        fs::create_directories(folder);
        ::setenv("TMPDIR", folder.c_str(), 1);
    }
    ~TempFolderForRuns()
    {
        if (previous_)
            ::setenv("TMPDIR", previous_->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }
    TempFolderForRuns(const TempFolderForRuns&) = delete;
    TempFolderForRuns& operator=(const TempFolderForRuns&) = delete;

private:
    std::optional<std::string> previous_;
};

TEST(UpdaterSettings, AConfigFolderTheUpdaterCannotWriteIsSaidSoAndAChecksStillReports)
{
    struct Case {
        const char* name;
        bool downloadsWritable; // the download folder inside it is a writable mount of its own
    };
    const Case cases[] = {
        {"download folder writable", true},
        {"download folder not writable either", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReleaseServer server({"--latest", "A"});
        InstallTree tree;
        const flowtest::TmpfsMount config(tree.configDir());
        if (!config.mounted())
            GTEST_SKIP() << "cannot mount a tmpfs here (not root?)";
        writeSettings(tree, std::string());
        const fs::path dir = tree.root() / "Human";
        ASSERT_EQ(tree.run(installArgs(server, "human", dir)), 0) << testing::PrintToString(tree.logLines());
        std::optional<flowtest::TmpfsMount> downloads;
        if (c.downloadsWritable) {
            downloads.emplace(tree.configDir() / "updater-temp");
            ASSERT_TRUE(downloads->mounted());
        }
        ASSERT_EQ(::mount(nullptr, tree.configDir().c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0)
            << std::strerror(errno);
        const testtree::Snapshot stateBefore = testtree::snapshot(tree.configDir() / "products");
        const testtree::Snapshot folderBefore = testtree::snapshot(dir);
        const fs::path systemTemp = tree.root() / "system-temp";
        const TempFolderForRuns tempForRuns(systemTemp);

        const auto run = [&](const std::vector<std::string>& args) {
            return testsupport::runProgram(tree.updaterExe(), args, tree.root());
        };
        const testsupport::ProgramRun upToDate = run(installArgs(server, "human", dir, {"--check-only"}));
        EXPECT_EQ(upToDate.exitCode, 11) << upToDate.out;

        server.regenerate({"--latest", "B"});
        const testsupport::ProgramRun check = run(installArgs(server, "human", dir, {"--check-only"}));
        EXPECT_EQ(check.exitCode, 10) << check.out;
        EXPECT_EQ(check.out.find("did not write"), std::string::npos) << check.out;

        const testsupport::ProgramRun update = run(installArgs(server, "human", dir));
        EXPECT_NE(update.exitCode, 0) << update.out;
        if (c.downloadsWritable) {
            EXPECT_EQ(update.exitCode, 1) << update.out;
            EXPECT_NE(update.out.find("[ERROR] The updater cannot write its config folder "
                                      + tree.configDir().string()
                                      + " (Read-only file system). The run stops and changes nothing; a check "
                                        "for updates still works."),
                      std::string::npos)
                << update.out;
        }
        EXPECT_EQ(update.out.find("did not write"), std::string::npos) << update.out;

        EXPECT_TRUE(testtree::snapshot(tree.configDir() / "products") == stateBefore) << "the state changed";
        EXPECT_TRUE(testtree::snapshot(dir) == folderBefore) << "the product folder changed";
        // What a check downloaded elsewhere went with it.
        EXPECT_TRUE(fs::is_empty(systemTemp)) << testing::PrintToString(testtree::snapshot(systemTemp));
    }
}

} // namespace
