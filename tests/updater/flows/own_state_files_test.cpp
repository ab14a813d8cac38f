// The files the updater keeps for itself beside the products (installed state, in-place change
// record, claim, bundle info, state folders, log) are taken only as the updater writes them: a
// huge file, a FIFO or a link in their place ends the run with a line naming it, never a hang or
// an out-of-memory failure, and nothing is changed or written through the link. Driven through
// the real updater program against a release tree served on 127.0.0.1.
#include "platform/path_key.h"
#include "tests/support/hang_guard.h"
#include "tests/support/tree_files.h"
#include "tests/updater/flows/flow_test_support.h"
#include "updater/transfer/job_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

using flowtest::InstallTree;
using flowtest::ReleaseServer;

enum class Planted { SparseFile, Fifo, LinkToFolder };

void plant(const fs::path& at, Planted what, const fs::path& elsewhere)
{
    fs::create_directories(at.parent_path());
    switch (what) {
    case Planted::SparseFile:
        // Four gigabytes that take no disk space.
        testtree::writeFile(at, "");
        fs::resize_file(at, std::uintmax_t(4) << 30);
        break;
    case Planted::Fifo:
        ASSERT_EQ(::mkfifo(at.c_str(), 0644), 0);
        break;
    case Planted::LinkToFolder:
        fs::create_directories(elsewhere);
        fs::create_directory_symlink(elsewhere, at);
        break;
    }
}

bool stillPlanted(const fs::path& at, Planted what)
{
    const fs::file_status st = fs::symlink_status(at);
    switch (what) {
    case Planted::SparseFile: return fs::is_regular_file(st) && fs::file_size(at) == (std::uintmax_t(4) << 30);
    case Planted::Fifo: return fs::is_fifo(st);
    case Planted::LinkToFolder: return fs::is_symlink(st);
    }
    return false;
}

bool logMentions(const InstallTree& tree, const std::string& text)
{
    for (const std::string& line : tree.logLines()) {
        if (line.find(text) != std::string::npos)
            return true;
    }
    return false;
}

TEST(OwnStateFiles, AnythingElseInTheirPlaceEndsTheRunAndChangesNothing)
{
    ReleaseServer server({"--latest", "A"});
    const struct {
        const char* name;
        const char* file; // below config/products/human; "{key}" is the product folder's dirKey
        Planted what;
        const char* reason;
    } cases[] = {
        {"huge installed state", "installed.json", Planted::SparseFile, "larger than"},
        {"huge in-place record", "in-place.journal", Planted::SparseFile, "larger than"},
        {"huge claim", "installation", Planted::SparseFile, "larger than"},
        {"huge bundle info", "rollback/info.txt", Planted::SparseFile, "larger than"},
        {"FIFO installed state", "installed.json", Planted::Fifo, "not a regular file"},
        {"FIFO claim", "installation", Planted::Fifo, "not a regular file"},
        {"link as the copy's state folder", "folders/{key}", Planted::LinkToFolder, "a link, not a folder"},
        {"link as the product's state folder", "", Planted::LinkToFolder, "a link, not a folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InstallTree tree;
        testtree::writeFile(tree.configDir() / "updater.config.json",
                            R"({"enableSpeedProbe": false, "selfCheckTimeoutSec": 5})");
        const fs::path dir = tree.root() / "Human";
        const fs::path elsewhere = tree.root() / "Elsewhere";
        std::string file = c.file;
        if (const auto pos = file.find("{key}"); pos != std::string::npos)
            file.replace(pos, 5, platform::dirKey(dir));
        fs::path at = tree.configDir() / "products/human";
        if (!file.empty())
            at /= file;
        plant(at, c.what, elsewhere);

        int code = -1;
        {
            testsupport::HangGuard guard(std::string("an install with ") + c.name, std::chrono::seconds(120));
            code = tree.run({"--install-product", "human", "--product-dir", dir.string(), "--manifest-url",
                             server.url("/products/human/manifest.json"), "--no-ui", "--no-launch"});
        }
        EXPECT_EQ(code, 1);
        EXPECT_TRUE(logMentions(tree, "Refusing " + at.string() + ": " + c.reason))
            << testing::PrintToString(tree.logLines());
        EXPECT_FALSE(logMentions(tree, "bad_alloc"));
        EXPECT_TRUE(stillPlanted(at, c.what));
        EXPECT_FALSE(fs::exists(dir));
        if (c.what == Planted::LinkToFolder)
            EXPECT_TRUE(fs::is_empty(elsewhere)) << "written through the link";

        // A job the launcher queued still ends, failed, with nothing changed.
        updater::DownloadJobState queued;
        queued.status = updater::JobStatus::Queued;
        ASSERT_TRUE(updater::writeProductJob(tree.configDir(), "human", queued, dir));
        EXPECT_EQ(tree.run({"--background-product", "human", "--product-dir", dir.string(), "--manifest-url",
                            server.url("/products/human/manifest.json"), "--no-ui", "--no-launch"}),
                  1);
        updater::DownloadJobState job;
        ASSERT_TRUE(updater::readProductJob(tree.configDir(), "human", job, dir));
        EXPECT_EQ(job.status, updater::JobStatus::Failed);
        EXPECT_TRUE(stillPlanted(at, c.what));
        EXPECT_FALSE(fs::exists(dir));
        if (c.what == Planted::LinkToFolder)
            EXPECT_TRUE(fs::is_empty(elsewhere)) << "written through the link";
    }
}

// A FIFO in place of the installed manifest, or of its copy in the rollback bundle, holds neither
// an update nor a rollback: the update goes on without saving that copy and replaces the FIFO with
// the new manifest; the rollback is refused before it changes anything.
TEST(OwnStateFiles, AFifoInPlaceOfTheManifestOrItsSavedCopyHoldsNoRun)
{
    ReleaseServer server({"--latest", "A"});
    InstallTree tree;
    testtree::writeFile(tree.configDir() / "updater.config.json",
                        R"({"enableSpeedProbe": false, "selfCheckTimeoutSec": 5})");
    const fs::path dir = tree.root() / "Human";
    const std::vector<std::string> install = {"--install-product", "human", "--product-dir", dir.string(),
                                              "--manifest-url", server.url("/products/human/manifest.json"),
                                              "--no-ui", "--no-launch"};
    ASSERT_EQ(tree.run(install), 0);
    const fs::path state = tree.configDir() / "products/human";

    fs::remove(state / "manifest.v3.json");
    plant(state / "manifest.v3.json", Planted::Fifo, {});
    server.regenerate({"--latest", "B"});
    int code = -1;
    {
        testsupport::HangGuard guard("an update with a FIFO as the installed manifest", std::chrono::seconds(120));
        code = tree.run(install);
    }
    EXPECT_EQ(code, 0) << testing::PrintToString(tree.logLines());
    EXPECT_EQ(flowtest::releaseIn(server, dir), "B");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(state / "manifest.v3.json")));

    const fs::path saved = state / "rollback/state/manifest.v3.json";
    fs::remove(saved);
    plant(saved, Planted::Fifo, {});
    const testtree::Snapshot folder = testtree::snapshot(dir);
    const testtree::Snapshot live = testtree::snapshot(state);
    {
        testsupport::HangGuard guard("a rollback with a FIFO as the saved manifest", std::chrono::seconds(120));
        code = tree.run({"--rollback-product", "human", "--product-dir", dir.string(), "--no-ui"});
    }
    EXPECT_EQ(code, 3);
    EXPECT_TRUE(logMentions(tree, "Rollback refused: the saved state file " + saved.string()))
        << testing::PrintToString(tree.logLines());
    EXPECT_EQ(testtree::snapshot(dir), folder);
    EXPECT_EQ(testtree::snapshot(state), live);
}

// A rollback puts back the saved files and state whole or not at all: a bundle holding anything the
// updater never saves there (a FIFO, a folder or a link as a saved file, a link as the bundle
// itself), or a state file that cannot be replaced, is refused before anything changes.
TEST(OwnStateFiles, ARollbackThatCouldNotRestoreAllIsRefusedBeforeAnyChange)
{
    ReleaseServer server({"--latest", "A"});
    enum class Where { SavedFile, Bundle, SavedManifest, LiveManifest };
    const struct {
        const char* name;
        Where where;
        const char* kind; // "fifo", "folder", "link"
    } cases[] = {
        {"a FIFO as a saved file", Where::SavedFile, "fifo"},
        {"a folder as a saved file", Where::SavedFile, "folder"},
        {"a link as a saved file", Where::SavedFile, "link"},
        {"the bundle a link to a copy elsewhere", Where::Bundle, "link"},
        {"a folder as the saved manifest", Where::SavedManifest, "folder"},
        {"a folder as the live manifest", Where::LiveManifest, "folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InstallTree tree;
        testtree::writeFile(tree.configDir() / "updater.config.json",
                            R"({"enableSpeedProbe": false, "selfCheckTimeoutSec": 5})");
        const fs::path dir = tree.root() / "Human";
        const fs::path elsewhere = tree.root() / "Elsewhere";
        testtree::writeFile(elsewhere / "outside.txt", "the user's file\n");
        const std::vector<std::string> install = {"--install-product", "human", "--product-dir", dir.string(),
                                                  "--manifest-url", server.url("/products/human/manifest.json"),
                                                  "--no-ui", "--no-launch"};
        server.regenerate({"--latest", "A"});
        ASSERT_EQ(tree.run(install), 0) << testing::PrintToString(tree.logLines());
        server.regenerate({"--latest", "B"});
        ASSERT_EQ(tree.run(install), 0) << testing::PrintToString(tree.logLines());
        const fs::path state = tree.configDir() / "products/human";
        const fs::path bundle = state / "rollback";

        fs::path at;
        switch (c.where) {
        case Where::SavedFile:
            for (const auto& e : fs::recursive_directory_iterator(bundle / "files")) {
                if (e.is_regular_file())
                    at = e.path();
            }
            ASSERT_FALSE(at.empty()) << "the update saved no file";
            break;
        case Where::Bundle: at = bundle; break;
        case Where::SavedManifest: at = bundle / "state/manifest.v3.json"; break;
        case Where::LiveManifest: at = state / "manifest.v3.json"; break;
        }
        if (c.where == Where::Bundle) {
            fs::copy(bundle, elsewhere / "rollback", fs::copy_options::recursive);
            fs::remove_all(bundle);
            fs::create_directory_symlink(elsewhere / "rollback", bundle);
        } else {
            fs::remove(at);
            if (std::string(c.kind) == "fifo")
                ASSERT_EQ(::mkfifo(at.c_str(), 0644), 0);
            else if (std::string(c.kind) == "folder")
                fs::create_directories(at / "inside");
            else
                fs::create_symlink(elsewhere / "outside.txt", at);
        }
        const testtree::Snapshot folder = testtree::snapshot(dir);
        const testtree::Snapshot live = testtree::snapshot(state);
        const testtree::Snapshot outside = testtree::snapshot(elsewhere);
        int code = -1;
        {
            testsupport::HangGuard guard(std::string("a rollback with ") + c.name, std::chrono::seconds(120));
            code = tree.run({"--rollback-product", "human", "--product-dir", dir.string(), "--no-ui"});
        }
        EXPECT_EQ(code, 3);
        EXPECT_TRUE(logMentions(tree, "Rollback refused: ")) << testing::PrintToString(tree.logLines());
        EXPECT_EQ(testtree::snapshot(dir), folder);
        EXPECT_EQ(flowtest::releaseIn(server, dir), "B");
        EXPECT_EQ(testtree::snapshot(state), live);
        EXPECT_EQ(testtree::snapshot(elsewhere), outside);
    }
}

// The state files change last, after the new release is in the folder: a folder standing in the
// place of one would leave the folder on the new release and the state on the old. The update
// finds it before it changes anything, and the rollback stays possible.
TEST(OwnStateFiles, AFolderInPlaceOfAStateFileStopsTheUpdateBeforeAnyChange)
{
    ReleaseServer server({"--latest", "A"});
    for (const char* name : {"manifest.v3.json", "state.commit", "release.pending"}) {
        SCOPED_TRACE(name);
        InstallTree tree;
        testtree::writeFile(tree.configDir() / "updater.config.json",
                            R"({"enableSpeedProbe": false, "selfCheckTimeoutSec": 5})");
        const fs::path dir = tree.root() / "Human";
        const std::vector<std::string> install = {"--install-product", "human", "--product-dir", dir.string(),
                                                  "--manifest-url", server.url("/products/human/manifest.json"),
                                                  "--no-ui", "--no-launch"};
        server.regenerate({"--latest", "A"});
        ASSERT_EQ(tree.run(install), 0) << testing::PrintToString(tree.logLines());
        const fs::path state = tree.configDir() / "products/human";
        const fs::path at = state / name;
        fs::remove(at);
        testtree::writeFile(at / "inside.txt", "in the way\n");
        server.regenerate({"--latest", "B"});
        const testtree::Snapshot folder = testtree::snapshot(dir);
        const testtree::Snapshot live = testtree::snapshot(state);

        EXPECT_EQ(tree.run(install), 3);
        EXPECT_TRUE(logMentions(tree, "Refusing the install: the state file " + at.string()))
            << testing::PrintToString(tree.logLines());
        EXPECT_EQ(testtree::snapshot(dir), folder);
        EXPECT_EQ(flowtest::releaseIn(server, dir), "A");
        EXPECT_EQ(testtree::snapshot(state), live);

        // Once it is gone the update goes through, and so does its rollback.
        fs::remove_all(at);
        EXPECT_EQ(tree.run(install), 0) << testing::PrintToString(tree.logLines());
        EXPECT_EQ(flowtest::releaseIn(server, dir), "B");
        EXPECT_EQ(tree.run({"--rollback-product", "human", "--product-dir", dir.string(), "--no-ui"}), 0)
            << testing::PrintToString(tree.logLines());
        EXPECT_EQ(flowtest::releaseIn(server, dir), "A");
    }
}

// The log is opened for every line: a FIFO in its place must not hold the run, and a link in its
// place is not written through.
TEST(OwnStateFiles, AnythingButAFileAsTheLogEndsTheRunAtOnce)
{
    const struct {
        const char* name;
        bool fifo; // else a link to a file elsewhere
    } cases[] = {{"FIFO", true}, {"link", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InstallTree tree;
        const fs::path log = tree.configDir() / "updater.log";
        const fs::path target = tree.root() / "notes.txt";
        fs::create_directories(tree.configDir());
        if (c.fifo) {
            ASSERT_EQ(::mkfifo(log.c_str(), 0644), 0);
        } else {
            testtree::writeFile(target, "the user's notes\n");
            fs::create_symlink(target, log);
        }
        int code = -1;
        {
            testsupport::HangGuard guard(std::string("a run with a ") + c.name + " as its log", std::chrono::seconds(60));
            code = tree.run({"--install-product", "human", "--product-dir", (tree.root() / "Human").string(),
                             "--check-only", "--no-ui", "--no-launch", "--latest-url",
                             "http://127.0.0.1:1/latest.json", "--manifest-url", "http://127.0.0.1:1/manifest.json"});
        }
        EXPECT_EQ(code, 1);
        EXPECT_EQ(fs::is_fifo(fs::symlink_status(log)), c.fifo);
        if (!c.fifo)
            EXPECT_EQ(testtree::readFile(target), "the user's notes\n");
        EXPECT_FALSE(fs::exists(tree.configDir() / "products"));
    }
}

} // namespace
