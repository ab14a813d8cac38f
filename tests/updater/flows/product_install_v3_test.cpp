// The schema v3 install and update of a product, driven through the real updater program against a
// release tree served over HTTPS on 127.0.0.1, with the compiled fake product as the product.
#include "updater/flows/product_install_v3.h"

#include "platform/atomic_file.h"
#include "platform/file_lock.h"
#include "platform/job_file_lock.h"
#include "platform/process.h"
#include "tests/support/hang_guard.h"
#include "tests/support/lock_waiters.h"
#include "tests/support/tree_files.h"
#include "tests/updater/flows/flow_test_support.h"
#include "updater/flows/folder_swap.h"
#include "updater/flows/in_place_change.h"
#include "updater/flows/object_install_v3.h"
#include "updater/flows/rollback_bundle.h"
#include "updater/transfer/installed_state.h"
#include "updater/transfer/job_file.h"
#include "updater/transfer/sha256.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <set>
#include <string_view>
#include <thread>

namespace fs = std::filesystem;

namespace {

using flowtest::InstallTree;
using flowtest::ReleaseServer;
using updater::JobStatus;

struct Product {
    InstallTree tree;
    fs::path dir = tree.root() / "Human";

    Product()
    {
        // No speed probe (its request would blur the request log); a short self-check time-out.
        testtree::writeFile(tree.configDir() / "updater.config.json",
                            R"({"enableSpeedProbe": false, "selfCheckTimeoutSec": 5})");
    }

    std::vector<std::string> args(const ReleaseServer& server, std::vector<std::string> extra = {}) const
    {
        std::vector<std::string> a = {"--install-product", "human", "--product-dir", dir.string(), "--manifest-url",
                                      server.url("/products/human/manifest.json"), "--no-ui", "--no-launch"};
        a.insert(a.end(), extra.begin(), extra.end());
        return a;
    }

    updater::DownloadJobState job() const
    {
        updater::DownloadJobState state;
        updater::readProductJob(tree.configDir(), "human", state, dir);
        return state;
    }

    std::string installedVersion() const
    {
        const auto state = updater::readInstalledState(tree.configDir(), "human");
        return state ? state->version : std::string();
    }
};

// The product folder holds exactly the files of the release (user data aside).
void expectReleaseFiles(const ReleaseServer& server, const std::string& release, const fs::path& dir)
{
    for (const auto& [path, file] : server.tree()["releases"]["stable"][release]["files"].items()) {
        if (file["policy"] == "installOnly")
            continue;
        EXPECT_EQ(updater::sha256File(dir / path).value_or("missing"), file["sha256"].get<std::string>()) << path;
    }
}

std::set<std::string> objectGets(const ReleaseServer& server)
{
    std::set<std::string> objects;
    for (const std::string& path : server.gets()) {
        if (path.rfind("/v3/objects/", 0) == 0)
            objects.insert(path);
    }
    return objects;
}

TEST(ProductInstallV3, FreshInstallThenUpdateFetchesOnlyWhatChanged)
{
    ReleaseServer server({"--latest", "A"});
    Product product;
    ASSERT_EQ(product.tree.run(product.args(server)), 0) << testing::PrintToString(product.tree.logLines());
    expectReleaseFiles(server, "A", product.dir);
    EXPECT_EQ(product.job().status, JobStatus::Completed);
    EXPECT_EQ(product.job().message, "schema v3 install completed.");
    // The installed manifest is the served one byte for byte (read back from the download, never
    // held as text), after a fresh install, an update and a run that finds nothing to fetch.
    const auto expectServedManifest = [&](const char* release) {
        const std::string served = server.tree()["releases"]["stable"][release]["manifestPath"];
        EXPECT_EQ(testtree::readFile(product.tree.configDir() / "products/human/manifest.v3.json"),
                  testtree::readFile(server.root() / served.substr(1)))
            << release;
    };
    expectServedManifest("A");
    EXPECT_EQ(product.installedVersion(), "1.0.0.1");
    EXPECT_EQ(testtree::readFile(product.dir / "resources/db/users.db"), "fresh users database\n");

    testtree::writeFile(product.dir / "resources/db/users.db", "the user's own data");
    server.server().clearRequests();
    server.regenerate({"--latest", "B"});
    EXPECT_EQ(product.tree.run(product.args(server)), 0) << testing::PrintToString(product.tree.logLines());
    expectReleaseFiles(server, "B", product.dir);
    EXPECT_FALSE(fs::exists(product.dir / "legacy.dll"));
    EXPECT_EQ(testtree::readFile(product.dir / "resources/db/users.db"), "the user's own data");
    EXPECT_EQ(product.installedVersion(), "1.0.0.2");
    expectServedManifest("B");

    // Only the objects of the changed and the added file were requested.
    const auto& b = server.tree()["releases"]["stable"]["B"]["files"];
    const std::set<std::string> changed = {b["vozurevozev.exe"]["objectPath"], b["resources/strings.dat"]["objectPath"],
                                           b["resources/textures.dat"]["objectPath"]};
    EXPECT_EQ(objectGets(server), changed);

    fs::remove(product.tree.configDir() / "products/human/manifest.v3.json");
    EXPECT_EQ(product.tree.run(product.args(server)), 0) << testing::PrintToString(product.tree.logLines());
    EXPECT_TRUE(product.tree.logHas("[INFO] Product is up to date (schema v3)."));
    expectServedManifest("B");

    // The bundle of this update restores release A.
    EXPECT_EQ(product.tree.run({"--rollback-product", "human", "--no-ui"}), 0);
    expectReleaseFiles(server, "A", product.dir);
    EXPECT_EQ(product.installedVersion(), "1.0.0.1");
}

// The documents come over one connection; the objects over a few, each reused for many objects
// rather than one handshake per object.
TEST(ProductInstallV3, TheDocumentsAndTheObjectsOfARunComeOverConnectionsTheServerKeepsOpen)
{
    ReleaseServer server({"--latest", "A"}, testserver::Connections::KeepAlive);
    Product product;
    ASSERT_EQ(product.tree.run(product.args(server)), 0) << testing::PrintToString(product.tree.logLines());
    expectReleaseFiles(server, "A", product.dir);
    std::set<int> objectPorts;
    std::set<int> documentPorts; // latest.json and the manifest
    std::size_t objects = 0;
    std::size_t documents = 0;
    const auto endsWith = [](const std::string& text, std::string_view end) {
        return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
    };
    for (const testserver::Request& r : server.server().requests()) {
        if (r.path.rfind("/v3/objects/", 0) == 0) {
            objectPorts.insert(r.peerPort);
            ++objects;
        } else if (r.path.rfind("/v3/products/", 0) == 0
                   && (endsWith(r.path, "/latest.json") || endsWith(r.path, "/manifest.json"))) {
            documentPorts.insert(r.peerPort);
            ++documents;
        }
    }
    // More objects than connections: some connection carried several.
    EXPECT_GT(objects, std::size_t(updater::kObjectConnections));
    EXPECT_GE(objectPorts.size(), 1u);
    EXPECT_LE(objectPorts.size(), std::size_t(updater::kObjectConnections)) << objects << " objects";
    EXPECT_EQ(documents, 2u);
    EXPECT_EQ(documentPorts.size(), 1u);
}

TEST(ProductInstallV3, FailedSelfCheckRollsBackToThePreviousRelease)
{
    ReleaseServer server({"--latest", "A"});
    Product product;
    ASSERT_EQ(product.tree.run(product.args(server)), 0);
    const auto before = testtree::snapshot(product.dir);
    const auto stateBefore = testtree::readFile(updater::installedStatePath(product.tree.configDir(), "human"));

    server.regenerate({"--latest", "B", "--self-check-b", "fail"});
    EXPECT_EQ(product.tree.run(product.args(server)), 3);
    EXPECT_EQ(testtree::snapshot(product.dir), before);
    EXPECT_EQ(testtree::readFile(updater::installedStatePath(product.tree.configDir(), "human")), stateBefore);
    EXPECT_EQ(product.job().status, JobStatus::Failed);
    EXPECT_EQ(product.job().message, "Update failed the start-up check and was rolled back.");
    EXPECT_TRUE(product.tree.logHas("[ERROR] Post-install self-check failed \xE2\x80\x94 rolling back to 1.0.0.1."));
    // The restored product starts.
    const auto run = platform::runAndWait(product.dir / "vozurevozev.exe", {}, std::chrono::seconds(30));
    EXPECT_TRUE(run.started);
    EXPECT_EQ(run.exitCode, 0);
}

// The new release's state is written while its files go into the folder beside the product; an
// installation that fails there leaves the release before in force, its state and nothing beside it.
TEST(ProductInstallV3, AnInstallationThatFailsBeforeTheExchangeLeavesNoPendingState)
{
    ReleaseServer server({"--latest", "A"});
    Product product;
    ASSERT_EQ(product.tree.run(product.args(server)), 0);
    // The release's changed files would land outside the product folder, through a link.
    const fs::path outside = product.tree.root() / "elsewhere";
    fs::rename(product.dir / "resources", outside);
    fs::create_directory_symlink(outside, product.dir / "resources");
    const auto before = testtree::snapshot(product.dir);
    const auto outsideBefore = testtree::snapshot(outside);
    const fs::path stateDir = product.tree.configDir() / "products" / "human";
    const auto stateBefore = testtree::readFile(stateDir / "installed.json");

    server.regenerate({"--latest", "B"});
    EXPECT_EQ(product.tree.run(product.args(server)), 3);
    EXPECT_TRUE(product.tree.logHas("[ERROR] Package file would land outside the product folder: "
                                    + (updater::nextReleaseFolder(product.dir) / "resources/strings.dat").string()))
        << testing::PrintToString(product.tree.logLines());
    EXPECT_EQ(product.job().message, "v3 install failed.");
    EXPECT_EQ(testtree::snapshot(product.dir), before);
    EXPECT_EQ(testtree::snapshot(outside), outsideBefore);
    EXPECT_EQ(testtree::readFile(stateDir / "installed.json"), stateBefore);
    EXPECT_EQ(product.installedVersion(), "1.0.0.1");
    EXPECT_FALSE(fs::exists(fs::symlink_status(stateDir / "release.pending")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(updater::nextReleaseFolder(product.dir))));
}

TEST(ProductInstallV3, AFirstInstallThatFailsItsSelfCheckIsTakenAwayQuietly)
{
    ReleaseServer server({"--latest", "A", "--self-check-a", "fail"});
    Product product;
    EXPECT_EQ(product.tree.run(product.args(server)), 3);
    EXPECT_FALSE(fs::exists(product.dir / "vozurevozev.exe"));
    EXPECT_FALSE(updater::readInstalledState(product.tree.configDir(), "human"));
    EXPECT_EQ(product.job().message, "Update failed the start-up check and was rolled back.");
    // There was no release before to exchange back: nothing to report as an error but the check.
    for (const std::string& line : product.tree.logLines())
        EXPECT_EQ(line.find("Cannot exchange"), std::string::npos) << line;
}

TEST(ProductInstallV3, RollingBackAFirstInstallKeepsTheUsersData)
{
    ReleaseServer server({"--latest", "A"});
    Product product;
    ASSERT_EQ(product.tree.run(product.args(server)), 0);
    testtree::writeFile(product.dir / "resources/db/users.db", "the user's own data");

    EXPECT_EQ(product.tree.run({"--rollback-product", "human", "--no-ui"}), 0);
    EXPECT_FALSE(fs::exists(product.dir / "vozurevozev.exe"));
    EXPECT_FALSE(updater::readInstalledState(product.tree.configDir(), "human"));
    EXPECT_EQ(testtree::readFile(product.dir / "resources/db/users.db"), "the user's own data");
    EXPECT_TRUE(product.tree.logHas("[INFO] Rollback keeps the user data file: resources/db/users.db"));
}

TEST(ProductInstallV3, ARollbackBundleGoesWithItsFolder)
{
    ReleaseServer server({"--latest", "A"});
    Product product;
    ASSERT_EQ(product.tree.run(product.args(server)), 0);
    server.regenerate({"--latest", "B"});
    ASSERT_EQ(product.tree.run(product.args(server)), 0);
    const fs::path bundle = updater::rollbackBundleDir(product.tree.configDir(), "human");
    ASSERT_TRUE(fs::exists(bundle / "info.txt"));

    // A folder removed by hand: the bundle has nothing to undo and writes nothing there.
    const fs::path aside = product.tree.root() / "Human.moved";
    fs::rename(product.dir, aside);
    EXPECT_EQ(product.tree.run({"--rollback-product", "human", "--no-ui"}), 3);
    EXPECT_TRUE(product.tree.logHas("[ERROR] Rollback refused: the product folder no longer exists: "
                                    + product.dir.string()));
    EXPECT_FALSE(fs::exists(product.dir));
    EXPECT_TRUE(fs::exists(bundle / "info.txt"));

    // An uninstall takes the folder's bundle with it.
    fs::rename(aside, product.dir);
    ASSERT_EQ(product.tree.run({"--uninstall-product", "human", "--product-dir", product.dir.string(), "--no-ui"}), 0);
    EXPECT_FALSE(fs::exists(bundle));
    EXPECT_EQ(product.tree.run({"--rollback-product", "human", "--product-dir", product.dir.string(), "--no-ui"}), 1);
    EXPECT_FALSE(fs::exists(product.dir));
}

struct V3DecisionCase {
    const char* name;
    std::vector<std::string> tree;       // generator arguments of the release offered
    bool installA;                       // release A installed first
    std::vector<std::string> options;    // added to the command line
    std::function<void(Product&)> setup; // before the run
    int exitCode;
    std::string logLine;                 // expected in updater.log (empty: none checked)
    std::optional<JobStatus> job;        // job status afterwards (empty: no job file)
    bool folderUnchanged;
};

TEST(ProductInstallV3, DecisionsOfTheFlow)
{
    const std::vector<V3DecisionCase> cases = {
        {"check-only, update available", {}, true, {"--check-only"}, nullptr, 10, "", JobStatus::Completed, true},
        {"check-only, up to date", {"--latest", "A"}, true, {"--check-only"}, nullptr, 11,
         "[INFO] Product is up to date (schema v3).", JobStatus::Completed, true},
        {"up to date: state rewritten, no job", {"--latest", "A"}, true, {},
         [](Product& p) { fs::remove(updater::productJobFilePath(p.tree.configDir(), "human", p.dir)); }, 0,
         "[INFO] Product is up to date (schema v3).", std::nullopt, true},
        {"cross-channel without a switch", {}, true, {"--product-channel", "test", "--latest-url", "TEST_LATEST"}, nullptr, 6,
         "[ERROR] Refusing cross-channel update without --switch-product-channel.", JobStatus::Completed, true},
        {"older release on the installed channel", {"--latest", "A"}, true, {},
         [](Product& p) {
             auto state = *updater::readInstalledState(p.tree.configDir(), "human");
             state.maxReleaseSequenceByChannel["stable"] = 500;
             updater::writeInstalledState(p.tree.configDir(), "human", state);
         },
         6, "[ERROR] Refusing schema v3 downgrade or releaseSequence collision.", JobStatus::Completed, true},
        {"manifest digest differs", {"--fault", "wrong-manifest-digest"}, true, {}, nullptr, 6,
         "[ERROR] schema v3 manifest sha256 mismatch.", JobStatus::Completed, true},
        {"object missing on the server", {"--fault", "missing-object"}, true, {}, nullptr, 4,
         "[ERROR] Failed to download object for resources/strings.dat", JobStatus::Failed, true},
        {"object bytes differ from their digest", {"--fault", "wrong-object-digest"}, true, {}, nullptr, 3,
         "[ERROR] Object sha mismatch after download: OBJECT_SHA", JobStatus::Failed, true},
        {"file bytes differ from their digest", {"--fault", "wrong-payload-digest"}, true, {}, nullptr, 3,
         "[ERROR] Payload content sha mismatch for resources/strings.dat", JobStatus::Failed, true},
        {"another run queued for the folder", {}, true, {},
         [](Product& p) {
             updater::DownloadJobState queued;
             queued.status = JobStatus::Queued;
             queued.packageUrl = "https://127.0.0.1/x.zip";
             updater::writeProductJob(p.tree.configDir(), "human", queued, p.dir);
         },
         12, "[INFO] Schema v3 product update is already in progress.", JobStatus::Queued, true},
        {"a hand-over whose background copy never took the job", {}, true, {},
         [](Product& p) {
             updater::DownloadJobState queued;
             queued.status = JobStatus::Queued;
             queued.packageUrl = "https://127.0.0.1/x.zip";
             queued.message = "Schema v3 background update queued.";
             updater::writeProductJob(p.tree.configDir(), "human", queued, p.dir);
             const fs::path file = updater::productJobFilePath(p.tree.configDir(), "human", p.dir);
             fs::last_write_time(file, fs::last_write_time(file) - std::chrono::minutes(5));
         },
         0, "", JobStatus::Completed, false},
        {"a dead run's downloading status does not block", {}, true, {},
         [](Product& p) {
             updater::DownloadJobState stale;
             stale.status = JobStatus::Downloading;
             updater::writeProductJob(p.tree.configDir(), "human", stale, p.dir);
         },
         0, "", JobStatus::Completed, false},
        {"product folder named with two dots", {}, false, {"--product-dir", "PARENT_DOTDOT"}, nullptr, 1,
         "[ERROR] Unsafe product dir for v3.", std::nullopt, true},
    };
    for (const V3DecisionCase& c : cases) {
        SCOPED_TRACE(c.name);
        ReleaseServer server({"--latest", "A"});
        Product product;
        if (c.installA) {
            ASSERT_EQ(product.tree.run(product.args(server)), 0);
        }
        server.regenerate(c.tree);
        if (c.setup)
            c.setup(product);
        const auto before = testtree::snapshot(product.dir);
        std::vector<std::string> extra;
        for (std::string o : c.options) {
            if (o == "PARENT_DOTDOT")
                o = (product.tree.root() / "Hu..man").string();
            if (o == "TEST_LATEST")
                o = server.url("/v3/products/human/channels/test/latest.json");
            extra.push_back(o);
        }
        // A later --product-dir wins over the one args() puts first.
        EXPECT_EQ(product.tree.run(product.args(server, extra)), c.exitCode)
            << testing::PrintToString(product.tree.logLines());
        if (!c.logLine.empty()) {
            std::string line = c.logLine;
            if (const auto at = line.find("OBJECT_SHA"); at != std::string::npos) {
                // The damaged object: the data file's of release B, named by its digest.
                const std::string object =
                    server.tree()["releases"]["stable"]["B"]["files"]["resources/strings.dat"]["objectPath"];
                line.replace(at, 10, fs::path(object).stem().string());
            }
            EXPECT_TRUE(product.tree.logHas(line)) << testing::PrintToString(product.tree.logLines());
        }
        const bool hasJob = fs::exists(updater::productJobFilePath(product.tree.configDir(), "human", product.dir));
        EXPECT_EQ(hasJob, c.job.has_value());
        if (hasJob && c.job) {
            EXPECT_EQ(product.job().status, *c.job);
        }
        if (c.folderUnchanged) {
            EXPECT_EQ(testtree::snapshot(product.dir), before);
        }
    }
}

// Polls the job file until the run reports some but not all bytes downloaded.
const std::string kPausedLine = "[INFO] Product job paused; waiting for resume or cancel.";

// Waits until `lines()` holds `line` at least `count` times (a minute, times the test time factor).
bool waitForLogLine(const std::function<std::vector<std::string>()>& lines, const std::string& line,
                    std::size_t count = 1)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(testsupport::scaledMs(60000));
    for (;;) {
        const auto all = lines();
        if (std::size_t(std::count(all.begin(), all.end(), line)) >= count)
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

bool waitForTransferUnderWay(const Product& product)
{
    for (int i = 0; i < 1200; ++i) {
        const auto job = product.job();
        if (job.status == JobStatus::Downloading && job.bytesDownloaded > 0 && job.bytesDownloaded < job.bytesTotal)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

fs::file_time_type jobWriteTime(const Product& product)
{
    std::error_code ec;
    return fs::last_write_time(updater::productJobFilePath(product.tree.configDir(), "human", product.dir), ec);
}

TEST(ProductInstallV3, PauseAndResumeWrittenByTheLauncherAreObeyedMidDownload)
{
    ReleaseServer server({"--latest", "A"});
    Product product;
    ASSERT_EQ(product.tree.run(product.args(server)), 0);
    server.regenerate({"--latest", "B"});
    // The program's object trickles in for several seconds; the pause is written while its part
    // file is growing, so the run has to hold it inside the transfer.
    const auto& exe = server.tree()["releases"]["stable"]["B"]["files"]["vozurevozev.exe"];
    const std::string objectPath = exe["objectPath"];
    const auto objectSize = fs::file_size(server.root() / objectPath.substr(1));
    const nlohmann::json rules = {{"rules", {{{"path", objectPath}, {"rate", objectSize / 10 + 1}}}}};
    server.server().setRules(rules.dump());
    const fs::path part = product.tree.configDir() / "updater-temp"
                          / (updater::productJobFilePath(product.tree.configDir(), "human", product.dir).stem().string()
                             + "-v3-objects")
                          / (fs::path(objectPath).filename().string() + ".part");

    auto run = std::async(std::launch::async, [&] { return product.tree.run(product.args(server)); });
    bool growing = false;
    for (int i = 0; i < 1200 && !growing; ++i) {
        std::error_code ec;
        growing = fs::file_size(part, ec) > 0 && !ec;
        if (!growing)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(growing) << part;
    auto job = product.job();
    job.status = JobStatus::Paused;
    job.message = "Paused by the user.";
    updater::writeProductJob(product.tree.configDir(), "human", job, product.dir);

    // The run has seen the pause; progress reports already on their way may still land, after
    // that the transfer stands still.
    ASSERT_TRUE(waitForLogLine([&] { return product.tree.logLines(); }, kPausedLine))
        << testing::PrintToString(product.tree.logLines());
    std::this_thread::sleep_for(std::chrono::milliseconds(testsupport::scaledMs(2000)));
    const auto held = product.job();
    const auto heldWritten = jobWriteTime(product);
    EXPECT_EQ(held.status, JobStatus::Paused);
    // The paused run rewrites its job (so the launcher does not drop it as orphaned) and keeps it
    // paused, with no byte more downloaded.
    bool rewritten = false;
    for (int i = 0; i < 1800 && !rewritten; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        rewritten = jobWriteTime(product) != heldWritten;
    }
    EXPECT_TRUE(rewritten); // the resume below ends the run either way
    EXPECT_EQ(product.job().status, JobStatus::Paused);
    EXPECT_EQ(product.job().message, "Paused by the user.");
    EXPECT_EQ(product.job().bytesDownloaded, held.bytesDownloaded);
    EXPECT_EQ(product.installedVersion(), "1.0.0.1");

    // Resume as the launcher does: the same run goes on and completes the update.
    server.server().setRules(R"({"rules":[]})");
    job = product.job();
    job.status = JobStatus::Downloading;
    updater::writeProductJob(product.tree.configDir(), "human", job, product.dir);
    EXPECT_EQ(run.get(), 0) << testing::PrintToString(product.tree.logLines());
    EXPECT_EQ(product.job().status, JobStatus::Completed);
    EXPECT_EQ(product.job().bytesDownloaded, product.job().bytesTotal);
    expectReleaseFiles(server, "B", product.dir);
    EXPECT_EQ(product.installedVersion(), "1.0.0.2");
}

TEST(ProductInstallV3, TwoRunsIntoTwoFoldersKeepTheirDownloadsApart)
{
    ReleaseServer server({"--latest", "A"});
    Product product;
    const fs::path second = product.tree.root() / "Human 2";
    const std::string manifestPath = server.tree()["releases"]["stable"]["A"]["manifestPath"];
    const auto manifestSize = fs::file_size(server.root() / manifestPath.substr(1));
    // The first run's manifest trickles in for several seconds; a second run for another folder
    // fetches its own manifest and installs meanwhile.
    const nlohmann::json rules = {
        {"rules", {{{"path", manifestPath}, {"times", 1}, {"rate", manifestSize / 8 + 1}}}}};
    server.server().setRules(rules.dump());

    auto first = std::async(std::launch::async, [&] { return product.tree.run(product.args(server)); });
    const fs::path temp = product.tree.configDir() / "updater-temp";
    bool fetching = false;
    for (int i = 0; i < 1200 && !fetching; ++i) {
        std::error_code ec;
        for (auto it = fs::directory_iterator(temp, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
            const std::string name = it->path().filename().string();
            fetching = fetching || (name.rfind("product-manifest-v3-human", 0) == 0 && it->path().extension() == ".part");
        }
        if (!fetching)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(fetching);
    EXPECT_EQ(product.tree.run(product.args(server, {"--product-dir", second.string()})), 0)
        << testing::PrintToString(product.tree.logLines());
    EXPECT_EQ(first.get(), 0) << testing::PrintToString(product.tree.logLines());
    expectReleaseFiles(server, "A", product.dir);
    expectReleaseFiles(server, "A", second);
    // Each folder's state is its own, though both runs began while the product had none.
    for (const fs::path& dir : {product.dir, second}) {
        const auto state = updater::readInstalledState(product.tree.configDir(), "human", dir);
        ASSERT_TRUE(state) << dir;
        EXPECT_EQ(state->productDir, dir.string());
        EXPECT_EQ(updater::readRollbackInfo(updater::rollbackBundleDir(product.tree.configDir(), "human", dir)
                                            / "info.txt")["productDir"],
                  dir.string());
    }
    EXPECT_NE(updater::productStateDir(product.tree.configDir(), "human", product.dir),
              updater::productStateDir(product.tree.configDir(), "human", second));
    // Each run removed its own cache files.
    for (const auto& [path, entry] : testtree::snapshot(temp))
        EXPECT_EQ(path.find("product-manifest-v3"), std::string::npos) << path;
}

// The launcher cancels once, mid-download: between two writes of the updater, or while the updater
// waits for the job file's write lock to write progress; it reads the file only once it holds
// the lock, so the cancel is kept either way.
TEST(ProductInstallV3, CancelWrittenByTheLauncherEndsTheDownload)
{
    for (const bool whileUpdaterWaits : {false, true}) {
        SCOPED_TRACE(whileUpdaterWaits ? "while the updater waits to write" : "between the updater's writes");
        ReleaseServer server({"--latest", "A"});
        Product product;
        ASSERT_EQ(product.tree.run(product.args(server)), 0);
        const auto before = testtree::snapshot(product.dir);
        server.regenerate({"--latest", "B"});
        // Every object trickles in, so that a cancel seen part-way is a cancel mid-download
        // whichever object is under way.
        server.server().setRules(R"({"rules":[{"path":"*","rate":20000}]})");

        auto run = std::async(std::launch::async, [&] { return product.tree.run(product.args(server)); });
        ASSERT_TRUE(waitForTransferUnderWay(product));
        const fs::path jobFile = updater::productJobFilePath(product.tree.configDir(), "human", product.dir);
        if (whileUpdaterWaits) {
            const platform::JobFileWriteLock held(jobFile);
            ASSERT_TRUE(held.locked());
            // The updater has read nothing yet for its next write: it is blocked on the lock.
            ASSERT_TRUE(testlocks::waitForBlockedLocker(platform::JobFileWriteLock::lockedFolder(jobFile)));
            auto job = product.job();
            ASSERT_EQ(job.status, JobStatus::Downloading);
            job.status = JobStatus::Cancelled;
            job.message = "Product update cancelled.";
            ASSERT_TRUE(platform::writeFileAtomically(jobFile, updater::formatJobFile(job, std::time(nullptr))));
        } else {
            // As the launcher does: under the write lock, keeping the other keys.
            ASSERT_TRUE(updater::updateProductJob(product.tree.configDir(), "human", product.dir,
                                                  [](const std::optional<updater::DownloadJobState>& onDisk) {
                                                      auto job = onDisk.value_or(updater::DownloadJobState {});
                                                      job.status = JobStatus::Cancelled;
                                                      job.message = "Product update cancelled.";
                                                      return std::optional(job);
                                                  }));
        }

        EXPECT_EQ(run.get(), 1);
        EXPECT_EQ(product.job().status, JobStatus::Cancelled);
        EXPECT_EQ(product.job().message, "Product update cancelled.");
        EXPECT_EQ(testtree::snapshot(product.dir), before);
        EXPECT_EQ(product.installedVersion(), "1.0.0.1");
    }
}

// A pause written while the updater waits for the write lock is found by that write's read: the
// run keeps it, starts no further object while it lasts, and goes on after the resume.
TEST(ProductInstallV3, APauseFoundByAProgressWriteHoldsTheNextObject)
{
    ReleaseServer server({"--latest", "A"});
    Product product;
    ASSERT_EQ(product.tree.run(product.args(server)), 0);
    server.regenerate({"--latest", "B"});
    server.server().clearRequests();
    server.server().setRules(R"({"rules":[{"path":"*","rate":20000}]})");

    auto run = std::async(std::launch::async, [&] { return product.tree.run(product.args(server)); });
    ASSERT_TRUE(waitForTransferUnderWay(product));
    const fs::path jobFile = updater::productJobFilePath(product.tree.configDir(), "human", product.dir);
    {
        const platform::JobFileWriteLock held(jobFile);
        ASSERT_TRUE(held.locked());
        ASSERT_TRUE(testlocks::waitForBlockedLocker(platform::JobFileWriteLock::lockedFolder(jobFile)));
        auto job = product.job();
        job.status = JobStatus::Paused;
        job.message = "Paused by the user.";
        ASSERT_TRUE(platform::writeFileAtomically(jobFile, updater::formatJobFile(job, std::time(nullptr))));
    }
    // The transfer under way stops at its next control check; no other object is started (each
    // starts with its part file).
    const fs::path objects = product.tree.configDir() / "updater-temp" / (jobFile.stem().string() + "-v3-objects");
    const auto names = [&] {
        std::set<std::string> found;
        for (const auto& [path, entry] : testtree::snapshot(objects))
            found.insert(path);
        return found;
    };
    ASSERT_TRUE(waitForLogLine([&] { return product.tree.logLines(); }, kPausedLine))
        << testing::PrintToString(product.tree.logLines());
    const auto started = names();
    std::this_thread::sleep_for(std::chrono::milliseconds(testsupport::scaledMs(2000)));
    EXPECT_EQ(names(), started);
    EXPECT_EQ(product.job().status, JobStatus::Paused);
    EXPECT_EQ(product.job().message, "Paused by the user.");

    server.server().setRules(R"({"rules":[]})");
    auto job = product.job();
    job.status = JobStatus::Downloading;
    updater::writeProductJob(product.tree.configDir(), "human", job, product.dir);
    EXPECT_EQ(run.get(), 0) << testing::PrintToString(product.tree.logLines());
    EXPECT_EQ(product.job().status, JobStatus::Completed);
    expectReleaseFiles(server, "B", product.dir);
}

// Uninstalling one folder of a product removes the objects its installs kept for the next run;
// another folder's stay, and so does that folder's rollback bundle.
TEST(ProductInstallV3, UninstallRemovesTheDownloadsOfThatFolderOnly)
{
    ReleaseServer server({"--latest", "A"});
    Product product;
    const fs::path second = product.tree.root() / "Human 2";
    ASSERT_EQ(product.tree.run(product.args(server)), 0) << testing::PrintToString(product.tree.logLines());
    ASSERT_EQ(product.tree.run(product.args(server, {"--product-dir", second.string()})), 0);
    const fs::path temp = product.tree.configDir() / "updater-temp";
    const auto objectsOf = [&](const fs::path& dir) {
        return temp / (updater::productJobFilePath(product.tree.configDir(), "human", dir).stem().string() + "-v3-objects");
    };
    ASSERT_FALSE(fs::is_empty(objectsOf(product.dir)));
    ASSERT_FALSE(fs::is_empty(objectsOf(second)));

    EXPECT_EQ(product.tree.run({"--uninstall-product", "human", "--product-dir", product.dir.string(), "--no-launch"}), 0);
    EXPECT_FALSE(fs::exists(product.dir));
    EXPECT_FALSE(fs::exists(objectsOf(product.dir)));
    EXPECT_FALSE(fs::is_empty(objectsOf(second)));
    expectReleaseFiles(server, "A", second);
    EXPECT_FALSE(fs::exists(updater::rollbackBundleDir(product.tree.configDir(), "human", product.dir)));
    EXPECT_TRUE(fs::exists(updater::rollbackBundleDir(product.tree.configDir(), "human", second) / "info.txt"));
}

// Sets the immutable attribute, which keeps even root from removing the file; cleared again when
// the guard goes. set() is false where the file system or the process' capabilities refuse it.
class ImmutableFile {
public:
    explicit ImmutableFile(fs::path file) : path_(std::move(file)) { set_ = change(true); }
    ~ImmutableFile() { clear(); }
    ImmutableFile(const ImmutableFile&) = delete;
    ImmutableFile& operator=(const ImmutableFile&) = delete;
    bool set() const { return set_; }
    void clear()
    {
        if (set_)
            set_ = !change(false);
    }

private:
    bool change(bool on) const
    {
        const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        int flags = 0;
        bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (ok) {
            flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close(fd);
        return ok;
    }

    fs::path path_;
    bool set_ = false;
};

// A file of an earlier run that cannot be removed from the stage would be moved into the product
// folder with the release: the run stops before it downloads anything.
TEST(ProductInstallV3, AStageThatCannotBeEmptiedStopsTheRunBeforeAnyDownload)
{
    ReleaseServer server({"--latest", "A"});
    Product product;
    ASSERT_EQ(product.tree.run(product.args(server)), 0) << testing::PrintToString(product.tree.logLines());
    const fs::path stage = product.tree.configDir() / "updater-temp"
                           / (updater::productJobFilePath(product.tree.configDir(), "human", product.dir).stem().string()
                              + "-v3-stage");
    testtree::writeFile(stage / "stale.dll", "left by an earlier run");
    ImmutableFile stale(stage / "stale.dll");
    if (!stale.set())
        GTEST_SKIP() << "the immutable attribute cannot be set here (file system or missing capability)";
    const auto before = testtree::snapshot(product.dir);
    server.regenerate({"--latest", "B"});
    server.server().clearRequests();

    EXPECT_EQ(product.tree.run(product.args(server)), 3) << testing::PrintToString(product.tree.logLines());
    EXPECT_TRUE(product.tree.logHas("[ERROR] Cannot empty the staging folder " + stage.string()));
    EXPECT_EQ(product.job().status, JobStatus::Failed);
    EXPECT_EQ(product.job().message, "Cannot empty the staging folder.");
    EXPECT_TRUE(objectGets(server).empty());
    EXPECT_EQ(testtree::snapshot(product.dir), before);
    EXPECT_EQ(product.installedVersion(), "1.0.0.1");

    // Once the file can go, the next run installs the release and nothing else.
    stale.clear();
    ASSERT_FALSE(stale.set());
    EXPECT_EQ(product.tree.run(product.args(server)), 0) << testing::PrintToString(product.tree.logLines());
    expectReleaseFiles(server, "B", product.dir);
    EXPECT_FALSE(fs::exists(product.dir / "stale.dll"));
    EXPECT_EQ(product.installedVersion(), "1.0.0.2");
}

TEST(ProductInstallV3, LargeDownloadIsHandedToABackgroundUpdaterThatReportsItsEnd)
{
    ReleaseServer server({"--latest", "A"});
    Product product;
    testtree::writeFile(product.tree.configDir() / "updater.config.json",
                        R"({"enableSpeedProbe": false, "maxImmediatePackageSizeBytes": 1})");
    EXPECT_EQ(product.tree.run(product.args(server)), 12);
    EXPECT_TRUE(product.tree.logHas("[INFO] Using background schema v3 product install."));
    // The background copy takes the queued job over and ends it.
    JobStatus status = JobStatus::Queued;
    for (int i = 0; i < 2400 && status != JobStatus::Completed && status != JobStatus::Failed; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        status = product.job().status;
    }
    EXPECT_EQ(status, JobStatus::Completed);
    expectReleaseFiles(server, "A", product.dir);
    // It ends the run after its last write; the next job must not meet it still exiting.
    for (int i = 0; i < 1200 && platform::findProcessByExecutable(product.tree.updaterExe()); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_FALSE(platform::findProcessByExecutable(product.tree.updaterExe()));

    // A background run that is refused still leaves a final status for the launcher.
    updater::DownloadJobState queued;
    queued.status = JobStatus::Queued;
    updater::writeProductJob(product.tree.configDir(), "human", queued, product.dir);
    EXPECT_EQ(product.tree.run({"--background-product", "human", "--product-dir", product.dir.string(),
                                "--manifest-url", server.url("/products/human/manifest.json"), "--product-channel",
                                "test", "--latest-url", server.url("/v3/products/human/channels/test/latest.json"),
                                "--no-launch"}),
              6);
    EXPECT_EQ(product.job().status, JobStatus::Failed);
}

TEST(ProductInstallV3, AnUpToDateRunCommitsOnlyUnderTheFoldersClaim)
{
    ReleaseServer server({"--latest", "A"});
    Product product;
    flowtest::installReleaseFiles(server, "stable", "A", product.dir);
    const fs::path jobFile = updater::productJobFilePath(product.tree.configDir(), "human", product.dir);
    {
        // Another run is installing into the folder and may still exchange its release back.
        const platform::FileLock held(fs::path(jobFile.string() + ".lock"));
        ASSERT_TRUE(held.locked());
        EXPECT_EQ(product.tree.run(product.args(server)), 12) << testing::PrintToString(product.tree.logLines());
        EXPECT_TRUE(product.tree.logHas("[INFO] Schema v3 product update is already in progress."));
        EXPECT_FALSE(updater::readInstalledState(product.tree.configDir(), "human").has_value());
        EXPECT_FALSE(updater::readLocalManifestV3(product.tree.configDir(), "human").has_value());
    }
    EXPECT_EQ(product.tree.run(product.args(server)), 0) << testing::PrintToString(product.tree.logLines());
    EXPECT_EQ(product.installedVersion(), "1.0.0.1");
}

TEST(ProductInstallV3, AStatusLeftByAnEarlierRunDoesNotControlANewRun)
{
    for (const JobStatus left : {JobStatus::Cancelled, JobStatus::Paused}) {
        SCOPED_TRACE(std::string(updater::jobStatusName(left)));
        ReleaseServer server({"--latest", "A"});
        Product product;
        ASSERT_EQ(product.tree.run(product.args(server)), 0);
        server.regenerate({"--latest", "B"});
        updater::DownloadJobState earlier = product.job();
        earlier.status = left;
        updater::writeProductJob(product.tree.configDir(), "human", earlier, product.dir);

        auto run = std::async(std::launch::async, [&] { return product.tree.run(product.args(server)); });
        if (run.wait_for(std::chrono::seconds(90)) != std::future_status::ready) {
            // Still waiting on the earlier run's pause: end it, then fail.
            earlier.status = JobStatus::Cancelled;
            updater::writeProductJob(product.tree.configDir(), "human", earlier, product.dir);
            ADD_FAILURE() << "the run waited on a pause it never got";
        }
        EXPECT_EQ(run.get(), 0) << testing::PrintToString(product.tree.logLines());
        EXPECT_EQ(product.job().status, JobStatus::Completed);
        EXPECT_EQ(product.installedVersion(), "1.0.0.2");
        expectReleaseFiles(server, "B", product.dir);
    }
}

TEST(ProductInstallV3, APauseThatIsNeverResumedEndsTheWaitWithALogLine)
{
    flowtest::LogCapture log;
    testsupport::TempDir dir;
    const fs::path jobFile = dir.path() / "product-download.human.job.json";
    updater::DownloadJobState paused;
    paused.status = JobStatus::Paused;
    ASSERT_TRUE(updater::writeJobFile(jobFile, paused));
    auto wait = std::async(std::launch::async, [&] { return updater::waitWhilePaused(jobFile, std::chrono::seconds(1)); });
    if (wait.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        paused.status = JobStatus::Downloading;
        updater::writeJobFile(jobFile, paused);
        ADD_FAILURE() << "the pause wait has no end";
    }
    EXPECT_FALSE(wait.get());
    EXPECT_TRUE(log.has("[INFO] Product job paused; waiting for resume or cancel."));
    EXPECT_TRUE(log.has("[WARN] Product job paused for longer than 1 s; ending the run (a new run resumes the download)."));

    // A resume within the bound goes on, and says so.
    paused.status = JobStatus::Paused;
    ASSERT_TRUE(updater::writeJobFile(jobFile, paused));
    auto resumed = std::async(std::launch::async, [&] { return updater::waitWhilePaused(jobFile, std::chrono::seconds(60)); });
    ASSERT_TRUE(waitForLogLine([&] { return log.lines(); }, kPausedLine, 2)); // this wait has begun
    paused.status = JobStatus::Downloading;
    ASSERT_TRUE(updater::writeJobFile(jobFile, paused));
    EXPECT_TRUE(resumed.get());
    EXPECT_TRUE(log.has("[INFO] Product job resumed."));
}

TEST(ProductInstallV3, ABackgroundRunEndsOnlyItsOwnJobRecord)
{
    ReleaseServer server({"--latest", "A"});
    Product product;
    ASSERT_EQ(product.tree.run(product.args(server)), 0);
    updater::DownloadJobState queued;
    queued.status = JobStatus::Queued;
    queued.product = "human";
    queued.productDir = product.dir.string();
    updater::writeProductJob(product.tree.configDir(), "human", queued, product.dir);
    // latest.json comes late: meanwhile the launcher takes the job for ended and queues the next one.
    server.server().setRules(R"({"rules":[{"path":"/v3/products/human/channels/stable/latest.json","delayMs":3000}]})");
    std::vector<std::string> args = product.args(server);
    args[0] = "--background-product";
    fs::remove(product.tree.configDir() / "updater.log");
    auto run = std::async(std::launch::async, [&] { return product.tree.run(args); });
    bool asking = false;
    for (int i = 0; i < 1200 && !asking; ++i) {
        for (const std::string& line : product.tree.logLines())
            asking = asking || line.rfind("[INFO] Trying schema v3 latest: ", 0) == 0;
        if (!asking)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(asking);
    updater::DownloadJobState next = queued;
    next.message = "Queued by the launcher.";
    updater::writeProductJob(product.tree.configDir(), "human", next, product.dir);
    EXPECT_EQ(run.get(), 0) << testing::PrintToString(product.tree.logLines());
    EXPECT_EQ(product.job().status, JobStatus::Queued);
    EXPECT_EQ(product.job().message, "Queued by the launcher.");

    // Without a newer record, the run gives its own the final status.
    updater::writeProductJob(product.tree.configDir(), "human", queued, product.dir);
    server.server().setRules(R"({"rules":[]})");
    EXPECT_EQ(product.tree.run(args), 0) << testing::PrintToString(product.tree.logLines());
    EXPECT_EQ(product.job().status, JobStatus::Completed);
    EXPECT_EQ(product.job().message, "Product is up to date.");
}

TEST(ProductInstallV3, TheSpeedProbesBytesAreTheStartOfTheObjectsDownload)
{
    ReleaseServer server({"--latest", "A"});
    Product product;
    ASSERT_EQ(product.tree.run(product.args(server)), 0);
    server.regenerate({"--latest", "B"});
    server.server().clearRequests();
    // The probe runs, and no speed is below the least of 0 KB/s: the download stays in this run. (With
    // 1, a probe slowed past 4 s by a loaded machine read as 0 and sent the work to the background.)
    testtree::writeFile(product.tree.configDir() / "updater.config.json",
                        R"({"enableSpeedProbe": true, "speedProbeBytes": 4096, "minDownloadSpeedKbps": 0,
                            "selfCheckTimeoutSec": 5})");
    ASSERT_EQ(product.tree.run(product.args(server)), 0) << testing::PrintToString(product.tree.logLines());
    expectReleaseFiles(server, "B", product.dir);

    // Every byte of a changed object is served once.
    std::map<std::string, long long> served;
    for (const testserver::Request& r : server.server().requests()) {
        if (r.path.rfind("/v3/objects/", 0) == 0)
            served[r.path] += r.sent;
    }
    ASSERT_FALSE(served.empty());
    for (const auto& [path, bytes] : served)
        EXPECT_EQ(bytes, static_cast<long long>(fs::file_size(server.root() / path.substr(1)))) << path;
}

// A run that died while it changed the product folder in place is undone by the next run, but not
// while another run holds the folder: that one may be the change, still going.
TEST(ProductInstallV3, AnInPlaceChangeIsSettledOnlyWhenNoRunHoldsTheFolder)
{
    ReleaseServer server({"--latest", "A"});
    Product product;
    ASSERT_EQ(product.tree.run(product.args(server)), 0) << testing::PrintToString(product.tree.logLines());
    const fs::path config = product.tree.configDir();
    const auto installed = updater::readInstalledState(config, "human");
    ASSERT_TRUE(installed);
    const testtree::Snapshot releaseA = testtree::snapshot(product.dir);
    // A run changing A into the next release had replaced the product program and added new.dll.
    const fs::path backup = config / "products/human/rollback.new/files";
    fs::create_directories(backup);
    fs::copy_file(product.dir / "vozurevozev.exe", backup / "vozurevozev.exe");
    testtree::writeFile(product.dir / "vozurevozev.exe", "half of the next release");
    testtree::writeFile(product.dir / "new.dll", "of the next release\n");
    updater::InPlaceChange change;
    change.productDir = product.dir;
    change.backup = backup;
    change.releaseId = "the next release";
    change.previousReleaseId = installed->releaseId;
    change.added = {"new.dll"};
    ASSERT_TRUE(updater::recordInPlaceChange(config, "human", change));
    const testtree::Snapshot changed = testtree::snapshot(product.dir);

    const std::vector<std::string> check = product.args(server, {"--check-only"});
    {
        const fs::path jobFile = updater::productJobFilePath(config, "human", product.dir);
        const platform::FileLock held(fs::path(jobFile.string() + ".lock"));
        ASSERT_TRUE(held.locked());
        product.tree.run(check);
        EXPECT_EQ(testtree::snapshot(product.dir), changed);
    }
    EXPECT_EQ(product.tree.run(check), 11) << testing::PrintToString(product.tree.logLines());
    EXPECT_EQ(testtree::snapshot(product.dir), releaseA);
    EXPECT_FALSE(fs::exists(config / "products/human/in-place.journal"));
}

} // namespace
