// The schema v2 install and update of a product, driven through the real updater program against a
// release tree served over HTTPS on 127.0.0.1 ("dog": a full package and an update package with a
// delete list), with the compiled fake product as the product.
#include "platform/atomic_file.h"
#include "platform/file_lock.h"
#include "platform/job_file_lock.h"
#include "platform/process.h"
#include "tests/support/fake_product.h"
#include "tests/support/lock_waiters.h"
#include "tests/support/tree_files.h"
#include "tests/updater/flows/flow_test_support.h"
#include "updater/flows/in_place_change.h"
#include "updater/flows/release_v2.h"
#include "updater/manifest/file_version.h"
#include "updater/transfer/installed_state.h"
#include "updater/transfer/job_file.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <thread>

namespace fs = std::filesystem;

namespace {

using flowtest::InstallTree;
using flowtest::ReleaseServer;
using updater::JobStatus;

// Forty lines of 15 bytes, 600 bytes in all. The same text seeds strings.dat in installB and is
// what expectReleaseB compares after a real install, so it has to equal the strings.dat of the
// release tree's B byte for byte.
const std::string kStringsB = [] {
    std::string s;
    for (int i = 0; i < 40; ++i)
        s += "v2 models of B\n";
    return s;
}();

// One install tree with the product folder "Dog" in it, and the helpers that seed it, build a
// command line and read back what a run left. dir is initialised from tree, so tree has to stay
// declared before it. A test seeds the folder first, then runs the updater, then reads the job,
// state and log.
struct DogProduct {
    InstallTree tree;
    fs::path dir = tree.root() / "Dog";

    // Writes the updater's config before any run can read it. extraConfig is pasted in just before
    // the closing brace, so a value that isn't empty has to begin with a comma, as in: ,
    // "maxImmediatePackageSizeBytes": 1
    explicit DogProduct(const ReleaseServer& server, const std::string& extraConfig = "")
    {
        testtree::writeFile(tree.configDir() / "updater.config.json",
                            R"({"enableSpeedProbe": false, "productsCatalogUrl": ")" + server.url("/catalog.json")
                                + "\"" + extraConfig + "}");
    }

    // The manifest URL is given unless it is empty (then the catalogue names it). The channel's
    // latest.json does not exist: the schema v3 flow passes the product on to schema v2.
    std::vector<std::string> args(const ReleaseServer& server, const std::string& manifestUrl, bool background,
                                  const std::vector<std::string>& extra = {}) const
    {
        // The positions matter to callers. Two tests edit the result by index: entries 2 and 3 are
        // --product-dir and its value, entries 4 and 5 are --latest-url and its value. A new
        // option belongs after these.
        std::vector<std::string> a = {background ? "--background-product" : "--install-product", "dog", "--product-dir",
                                      dir.string(), "--latest-url",
                                      server.url("/v3/products/dog/channels/stable/latest.json"), "--no-ui",
                                      "--no-launch"};
        if (!manifestUrl.empty()) {
            a.push_back("--manifest-url");
            a.push_back(manifestUrl);
        }
        // The extra options go last because some cases repeat --manifest-url or --product-dir to
        // replace the value given above. Their expected results hold only when the later value is
        // the one used.
        a.insert(a.end(), extra.begin(), extra.end());
        return a;
    }

    // Release A as an earlier install left it, with the user's data.
    void installA(const testsupport::FakeProductSpec& spec = {"1.0.0.1", false, {}})
    {
        testsupport::writeFakeProduct(dir / "vozurevozev.exe", spec);
        testtree::writeFile(dir / "legacy.dll", "a library that release B drops\n");
        testtree::writeFile(dir / "resources/strings.dat", "v2 models of A\n");
        testtree::writeFile(dir / "resources/db/users.db", "the user's own data");
        updater::writeInstalledVersion(tree.configDir(), "dog", "1.0.0.1", "qt6-win64");
    }

    // Release B without legacy.dll and without a users.db. A forced reinstall over it therefore
    // ends with the package's own "fresh users database", while an update of A ends with the
    // user's data.
    void installB()
    {
        testsupport::writeFakeProduct(dir / "vozurevozev.exe", {"1.0.0.2", false, {}});
        testtree::writeFile(dir / "resources/strings.dat", kStringsB);
        updater::writeInstalledVersion(tree.configDir(), "dog", "1.0.0.2", "qt6-win64");
    }

    // Job files are kept per product folder, so the folder is part of the key. An empty argument
    // stands for dir here and can't be used to reach the job file that has no folder key. No value
    // means that no job could be read.
    std::optional<updater::DownloadJobState> job(const fs::path& folder = {}) const
    {
        updater::DownloadJobState state;
        if (!updater::readProductJob(tree.configDir(), "dog", state, folder.empty() ? dir : folder))
            return std::nullopt;
        return state;
    }

    // An unreadable or absent state gives an empty string, so values taken before and after a run
    // can be compared even when nothing is installed.
    std::string installedVersion() const
    {
        const auto state = updater::readInstalledState(tree.configDir(), "dog");
        return state ? state->version : std::string();
    }

    // Matches any part of a line, which lets a case name just the fixed beginning of a message and
    // leave out a path or a digest that follows it.
    bool logContains(const std::string& text) const
    {
        for (const std::string& line : tree.logLines()) {
            if (line.find(text) != std::string::npos)
                return true;
        }
        return false;
    }

    std::string log() const { return testing::PrintToString(tree.logLines()); }

    // Waits for the job file to reach a state; the last state read.
    updater::DownloadJobState waitForJob(const std::function<bool(const updater::DownloadJobState&)>& reached) const
    {
        // Polls 1200 times with 50 ms between, so it gives up after about a minute. It doesn't
        // fail by itself then: the caller gets the last state read, or a default one if there was
        // never a job file, and has to check the status.
        updater::DownloadJobState last;
        for (int i = 0; i < 1200; ++i) {
            if (const auto current = job()) {
                last = *current;
                if (reached(last))
                    return last;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return last;
    }
};

// The statuses after which a run writes no further progress for the job. Waiting tests accept them
// too, so that a run that fails early ends the wait at once instead of using up the whole minute.
bool isFinal(JobStatus status)
{
    return status == JobStatus::Completed || status == JobStatus::Failed || status == JobStatus::Cancelled;
}

// The install step waits for the product (the download step's "ready" comes first).
bool waitingForProduct(const updater::DownloadJobState& job)
{
    // "Ready" alone is not enough, so the message is compared as well. A final status also ends
    // the wait, which is why callers still check for Ready afterwards: a failed run gets past this
    // condition too.
    return (job.status == JobStatus::Ready && job.message == "Close the product to continue installation.")
           || isFinal(job.status);
}

// Release B is in the folder, the user's data kept.
void expectReleaseB(const DogProduct& product, const std::string& usersDb)
{
    // The version is read from the executable itself and also from the installed state, so a run
    // that changed just one of them is noticed. usersDb is the user's text after an update of A
    // and the package's own text after an install into a folder that had no database.
    EXPECT_EQ(updater::fileVersionString(product.dir / "vozurevozev.exe").value_or(""), "1.0.0.2");
    EXPECT_EQ(testtree::readFile(product.dir / "resources/strings.dat"), kStringsB);
    EXPECT_EQ(testtree::readFile(product.dir / "resources/db/users.db"), usersDb);
    EXPECT_FALSE(fs::exists(product.dir / "legacy.dll"));
    EXPECT_EQ(product.installedVersion(), "1.0.0.2");
}

std::string packagePath(const ReleaseServer& server, const std::string& kind)
{
    for (const auto& package : server.tree()["v2"]["packages"]) {
        if (package["kind"] == kind) {
            const std::string url = package["url"];
            return url.substr(url.find("/products/"));
        }
    }
    // An unknown kind gives an empty path, which matches no package request.
    return {};
}

// The requests for one path; the server logs a request a moment after answering it, so this
// waits (up to 10 s) until `expected` of them are there.
std::vector<testserver::Request> requestsFor(const ReleaseServer& server, const std::string& path,
                                             std::size_t expected)
{
    // The list is built anew in each round, since the server returns its whole log every time and
    // adding to the old list would count requests twice. After the last round the shorter list is
    // returned, so callers compare the size themselves.
    std::vector<testserver::Request> found;
    for (int i = 0; i < 200; ++i) {
        found.clear();
        for (const auto& r : const_cast<ReleaseServer&>(server).server().requests()) {
            if (r.method == "GET" && r.path == path)
                found.push_back(r);
        }
        if (found.size() >= expected)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return found;
}

int countLines(const DogProduct& product, const std::string& line)
{
    // Compares whole lines, unlike logContains, so a longer line that merely contains the text is
    // not counted. Each comparison adds 0 or 1.
    int count = 0;
    for (const std::string& l : product.tree.logLines())
        count += l == line;
    return count;
}

// Calls the lookup directly, without a server or a run. Several rows would mislead a plain text
// search: "dogs" contains "dog", the nested entry has both keys but lies outside products, and the
// last row has the right words without being a JSON document.
TEST(ProductRelease, CatalogueLookupIsAJsonLookupOfTheProductsEntry)
{
    struct Case {
        const char* name;
        std::string catalog;
        // No value means that the catalogue names no usable URL for the product. An empty string
        // is a different answer: the entry is there and its manifestUrl is an empty string.
        std::optional<std::string> url;
    };
    const std::vector<Case> cases = {
        {"other spacing and key order", R"({"products":[{"manifestUrl":"https://h/h.json","id":"human"},)"
                                        R"({"accent":"green","manifestUrl":"https://h/dog.json","id":"dog"}]})",
         "https://h/dog.json"},
        {"a longer id does not match", R"({"products":[{"id":"dogs","manifestUrl":"https://h/dogs.json"}]})",
         std::nullopt},
        {"an entry without manifestUrl", R"({"products":[{"id":"dog"},{"id":"x","manifestUrl":"https://h/x"}]})",
         std::nullopt},
        {"manifestUrl not a string", R"({"products":[{"id":"dog","manifestUrl":7}]})", std::nullopt},
        {"empty value is a value", R"({"products":[{"id":"dog","manifestUrl":""}]})", ""},
        {"id nested elsewhere", R"({"other":{"id":"dog","manifestUrl":"https://h/x"},"products":[]})", std::nullopt},
        {"not JSON", R"("id": "dog", "manifestUrl": "https://h/x")", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(updater::manifestUrlFromCatalog(c.catalog, "dog"), c.url);
    }
}

// One row: what the server offers, what is installed, the options -> exit code, chain, job.
struct DecisionCase {
    // Shown when a case fails, but also read by the test: the case called "a run holds the job" is
    // recognised by this text and gets its lock there. Changing the name in one place alone would
    // drop the lock, and the run would then install instead of ending with 12.
    const char* name;
    std::function<void(DogProduct&)> local;           // the product folder and state before the run
    std::function<void(nlohmann::json&)> manifest;    // a changed manifest (served elsewhere); null: as written
    std::string catalog;                              // "" with --manifest-url; else the catalogue served
    std::vector<std::string> options;
    bool background;
    int exitCode;
    std::string logText;                              // a log line holds it (empty: none checked)
    std::optional<JobStatus> job;                     // empty: no job file
    std::string jobMessage;                           // empty: not checked
    bool installsB;                                   // else the folder is unchanged
};

// Runs the real updater once per row, each in a new install tree against one shared server. The
// order inside the loop matters: seed the folder, prepare manifest and catalogue, resolve the
// options, take the lock, snapshot the folder, and only then run and compare.
TEST(ProductInstallV2, DecisionsOfTheModes)
{
    ReleaseServer server;
    const std::string standardUrl = server.url("/products/dog/manifest.json");
    const std::string customUrl = server.url("/custom/manifest.json");
    const auto none = [](DogProduct&) {};
    const auto a = [](DogProduct& p) { p.installA(); };
    const auto b = [](DogProduct& p) { p.installB(); };
    // Release A with a job file in that status (no run holds it).
    const auto aWithJob = [](JobStatus status) {
        return [status](DogProduct& p) {
            p.installA();
            updater::DownloadJobState job;
            job.status = status;
            updater::writeProductJob(p.tree.configDir(), "dog", job, p.dir);
        };
    };
    // Release A with a "queued" job for a package, as a run that died left it (no run holds it).
    const auto aWithQueuedPackage = [](const std::string& message) {
        // The two cases built with this differ in the message alone. With "Product install
        // queued." the next run goes ahead and ends with 0; with "Background product download
        // queued." it ends with 12 and leaves the job queued, because a background copy may still
        // be about to claim it.
        return [message](DogProduct& p) {
            p.installA();
            updater::DownloadJobState job;
            job.status = JobStatus::Queued;
            job.packageUrl = "https://127.0.0.1:1/dog.zip";
            job.message = message;
            updater::writeProductJob(p.tree.configDir(), "dog", job, p.dir);
        };
    };
    // Changes every package of the first runtime, so the case doesn't depend on whether the run
    // picks the full package or the update. The value of 64 times "a" has the form of a real
    // digest and is found wrong only after the download.
    const auto setDigest = [](const std::string& digest) {
        return [digest](nlohmann::json& m) {
            for (auto& package : m["runtimes"][0]["packages"])
                package["sha256"] = digest;
        };
    };
    // The id stands after manifestUrl and another key comes first, so this also covers an order of
    // keys that the lookup must not depend on.
    const std::string catalogDog = R"({"products":[{"accent":"green","manifestUrl":")" + standardUrl
                                   + R"(","id":"dog"}]})";
    const std::string catalogDogs = R"({"products": [{"id": "dogs", "manifestUrl": ")" + standardUrl + R"("}]})";

    // Rows are filled by position, in the order of the DecisionCase fields. The exit codes they
    // expect: 0 for installed or nothing to do, 10 and 11 for check-only with and without an
    // update, 12 when another job has the product, 6 without a usable manifest or package, 4 for a
    // package that fails verification, 3 for a state that can't be saved, 1 for a refused folder
    // or a cancelled job.
    const std::vector<DecisionCase> cases = {
        {"fresh install, manifest from the catalogue", none, nullptr, catalogDog, {}, false, 0,
         "primary kind=full", JobStatus::Completed, "Product installed successfully.", true},
        {"catalogue without the product: default URL, no manifest", none, nullptr, catalogDogs, {}, false, 6,
         "[WARN] Product id not found in catalog.json: dog", std::nullopt, "", false},
        {"update of A: the update package and its delete list", a, nullptr, "", {}, false, 0, "primary kind=update",
         JobStatus::Completed, "Product installed successfully.", true},
        {"up to date", b, nullptr, "", {}, false, 0, "[INFO] Product is up to date.", std::nullopt, "", false},
        {"check-only with an update", a, nullptr, "", {"--check-only"}, false, 10, "", std::nullopt, "", false},
        {"check-only, up to date", b, nullptr, "", {"--check-only"}, false, 11, "", std::nullopt, "", false},
        {"forced update of the same version: full package", b, nullptr, "", {"--force-update"}, false, 0,
         "primary kind=full", JobStatus::Completed, "", true},
        {"runtime migration without a package of another runtime", a, nullptr, "", {"--migrate-runtime"}, false, 6,
         "[ERROR] No suitable package for runtime migration.", std::nullopt, "", false},
        {"manifest missing on the server", none, nullptr, "", {"--manifest-url", "MISSING"}, false, 6, "",
         std::nullopt, "", false},
        {"all-zero digest is refused", none, setDigest(std::string(64, '0')), "", {}, true, 4,
         "[ERROR] Manifest SHA256 is a placeholder", JobStatus::Failed, "Product package verification failed.", false},
        {"digest of other bytes", a, setDigest(std::string(64, 'a')), "", {}, true, 4,
         "[ERROR] SHA256 mismatch for downloaded product package. Expected aaaa", JobStatus::Failed,
         "Product package verification failed.", false},
        {"folder named with two dots", none, nullptr, "", {"--product-dir", "DOTDOT"}, true, 1,
         "[ERROR] Unsafe or non-absolute --product-dir: ", JobStatus::Failed, "Unsafe or invalid product directory.",
         false},
        {"a run holds the job", a, nullptr, "", {}, false, 12, "[INFO] Product download is already in progress.",
         JobStatus::Downloading, "", false},
        {"a dead run's downloading status does not block", aWithJob(JobStatus::Downloading), nullptr, "", {}, false,
         0, "", JobStatus::Completed, "", true},
        {"background job cancelled before it began", aWithJob(JobStatus::Cancelled), nullptr, "", {}, true, 1, "",
         JobStatus::Cancelled, "", false},
        {"an immediate install's queued job left by a killed run does not block",
         aWithQueuedPackage("Product install queued."), nullptr, "", {}, false, 0, "", JobStatus::Completed, "", true},
        {"a hand-over's queued job blocks until the background copy claims it",
         aWithQueuedPackage("Background product download queued."), nullptr, "", {}, false, 12,
         "[INFO] Product download is already in progress.", JobStatus::Queued, "", false},
        {"a queued job without a package does not block", aWithJob(JobStatus::Queued), nullptr, "", {}, false, 0, "",
         JobStatus::Completed, "", true},
        {"fresh full install keeps the user's files in a chosen folder",
         [](DogProduct& p) { testtree::writeFile(p.dir / "notes.txt", "mine"); }, nullptr, "", {}, false, 0, "",
         JobStatus::Completed, "", true},
        {"installed state cannot be saved",
         [](DogProduct& p) {
             p.installA();
             // A folder where installed.json goes makes its atomic replacement fail.
             const fs::path state = updater::installedStatePath(p.tree.configDir(), "dog");
             // The file has to go before a folder of the same name can be made. The inner "x"
             // keeps that folder from being empty, so a plain removal of it fails as well.
             fs::remove(state);
             fs::create_directories(state / "x");
         },
         nullptr, "", {}, false, 3, "", JobStatus::Failed, "Product installed, but local state could not be saved.",
         false},
    };
    for (const DecisionCase& c : cases) {
        SCOPED_TRACE(c.name);
        DogProduct product(server);
        c.local(product);
        std::string url = standardUrl;
        if (c.manifest) {
            // Starts from the manifest the release tree really has and writes the changed copy to
            // a path of its own. The standard manifest stays as it was, which later rows on the
            // same server depend on.
            std::ifstream in(server.root() / "products/dog/manifest.json");
            nlohmann::json m = nlohmann::json::parse(in);
            c.manifest(m);
            testtree::writeFile(server.root() / "custom/manifest.json", m.dump(2));
            url = customUrl;
        }
        if (!c.catalog.empty()) {
            testtree::writeFile(server.root() / "catalog.json", c.catalog);
            // With an empty URL, args leaves out --manifest-url, and the run has to find the
            // manifest through the catalogue address in its config.
            url.clear();
        }
        std::vector<std::string> extra;
        fs::path jobFolder; // the folder the run's job is named after, when not the product's
        for (std::string o : c.options) {
            if (o == "MISSING")
                o = server.url("/products/dog/none.json");
            // The rows are built before any install tree exists, so they hold a marker that
            // becomes a real path here. "Do..g" is an absolute path with the dots inside a name,
            // and it is refused all the same. The failed job is recorded for this folder, so
            // jobFolder keeps it for reading the job later.
            if (o == "DOTDOT")
                o = (jobFolder = product.tree.root() / "Do..g").string();
            extra.push_back(o);
        }
        std::optional<platform::FileLock> holder;
        // What makes a job count as running is the lock on the job file's ".lock" neighbour, not
        // the status in it. This row holds the lock and expects 12; the row with a dead run has
        // the same Downloading status without the lock and expects a normal install. holder lives
        // to the end of the loop body, so it covers the whole run.
        if (std::string(c.name) == "a run holds the job") {
            const fs::path jobFile = updater::productJobFilePath(product.tree.configDir(), "dog", product.dir);
            holder.emplace(fs::path(jobFile.string() + ".lock"));
            updater::DownloadJobState running;
            running.status = JobStatus::Downloading;
            updater::writeProductJob(product.tree.configDir(), "dog", running, product.dir);
        }
        // Taken after all seeding and right before the run. It serves as the reference for
        // "nothing changed" and also tells further down which user files were there at the start.
        const auto before = testtree::snapshot(product.dir);
        const std::string stateBefore = product.installedVersion();

        EXPECT_EQ(product.tree.run(product.args(server, url, c.background, extra)), c.exitCode) << product.log();
        if (!c.logText.empty()) {
            EXPECT_TRUE(product.logContains(c.logText)) << product.log();
        }
        const auto job = product.job(jobFolder);
        // Absence is checked as strictly as presence: a check-only run, an up-to-date product or a
        // missing manifest must leave no job file behind.
        EXPECT_EQ(job.has_value(), c.job.has_value());
        if (job && c.job) {
            EXPECT_EQ(job->status, *c.job);
            if (!c.jobMessage.empty()) {
                EXPECT_EQ(job->message, c.jobMessage);
            }
        }
        if (c.installsB) {
            // If the folder had a users.db before the run, its text must survive; otherwise the
            // one from the full package is expected. The forced reinstall of B falls in the second
            // group, since installB writes no database.
            expectReleaseB(product, before.count("resources/db/users.db") ? std::string("the user's own data")
                                                                             : std::string("fresh users database\n"));
            if (before.count("notes.txt")) {
                EXPECT_EQ(testtree::readFile(product.dir / "notes.txt"), "mine");
            }
        } else if (job && job->message != "Product installed, but local state could not be saved.") {
            // The row whose state can't be saved skips this comparison and the one below, because
            // its message says that the product's files were installed although the job failed.
            EXPECT_EQ(testtree::snapshot(product.dir), before);
            EXPECT_EQ(product.installedVersion(), stateBefore);
        } else if (!job) {
            EXPECT_EQ(testtree::snapshot(product.dir), before);
        }
        // Nothing of this run stays in the temp folder but resumable leftovers of failed downloads.
        if (fs::exists(product.tree.configDir() / "updater-temp")) {
            for (const auto& entry : fs::directory_iterator(product.tree.configDir() / "updater-temp")) {
                const std::string name = entry.path().filename().string();
                EXPECT_EQ(name.find("-merge"), std::string::npos) << name;
                EXPECT_EQ(name.find("catalog"), std::string::npos) << name;
                EXPECT_EQ(name.find("product-manifest"), std::string::npos) << name;
            }
        }
    }
}

// The first answer for the full package stops after 4000 bytes, and the rule applies once. The
// second request must therefore ask for "bytes=4000-", which shows that the part already received
// is kept and continued and not fetched again. Nothing is installed beforehand, so the full
// package is the one chosen.
TEST(ProductInstallV2, CutConnectionIsResumed)
{
    ReleaseServer server;
    const std::string full = packagePath(server, "full");
    server.server().setRules(R"({"rules":[{"path":")" + full + R"(","times":1,"cutAfter":4000}]})");
    DogProduct product(server);
    ASSERT_EQ(product.tree.run(product.args(server, server.url("/products/dog/manifest.json"), false)), 0)
        << product.log();
    expectReleaseB(product, "fresh users database\n");
    const auto packageRequests = requestsFor(server, full, 2);
    ASSERT_EQ(packageRequests.size(), 2u);
    EXPECT_EQ(packageRequests[0].sent, 4000);
    EXPECT_EQ(packageRequests[1].range, "bytes=4000-");
}

TEST(ProductInstallV2, WrongDigestIsDownloadedOnceMoreThenNothingIsInstalled)
{
    ReleaseServer server;
    // The package on the server has the size the manifest gives, but other bytes.
    const std::string update = packagePath(server, "update");
    // substr(1) drops the leading slash. Joining a path that begins with a slash would discard
    // server.root() and give a path at the top of the file system.
    std::string bytes = testtree::readFile(server.root() / update.substr(1));
    // Flipping bits of one byte in the middle always changes it and keeps the length, so a
    // comparison of sizes can't notice it and only the digest does.
    bytes[bytes.size() / 2] ^= 0x55;
    testtree::writeFile(server.root() / update.substr(1), bytes);
    DogProduct product(server);
    product.installA();
    const auto before = testtree::snapshot(product.dir);
    EXPECT_EQ(product.tree.run(product.args(server, server.url("/products/dog/manifest.json"), true)), 4);
    // Two requests are the first download and the single repeat after the cached package is
    // cleared. The repeat gets the same wrong bytes, so the run gives up with 4 and the folder
    // stays at release A.
    EXPECT_EQ(requestsFor(server, update, 2).size(), 2u);
    EXPECT_TRUE(product.tree.logHas("[WARN] Clearing cached product package and re-downloading.")) << product.log();
    EXPECT_EQ(product.job()->status, JobStatus::Failed);
    EXPECT_EQ(product.job()->message, "Product package verification failed.");
    EXPECT_EQ(testtree::snapshot(product.dir), before);
    EXPECT_EQ(product.installedVersion(), "1.0.0.1");
}

TEST(ProductInstallV2, UpdateWaitsUntilTheRunningProductIsClosed)
{
    ReleaseServer server;
    DogProduct product(server);
    const fs::path ready = product.tree.root() / "product-ready";
    // The product runs until it gets a signal and creates the ready file once it is up. Waiting
    // for that file before starting the updater matters: otherwise the updater could look before
    // the process exists, find nothing to wait for and install at once.
    product.installA({"1.0.0.1", false, {{"run_ms", "forever"}, {"ready", ready.string()}}});
    const fs::path exe = product.dir / "vozurevozev.exe";
    ASSERT_TRUE(platform::spawnDetached(exe, {}));
    ASSERT_TRUE(testsupport::waitForFile(ready));

    // The run blocks until the product is closed, so it goes on another thread while this one
    // watches the job file. The future is declared after server and product and its destructor
    // waits for the run, so the captured references stay valid even when an assertion leaves the
    // test early.
    auto run = std::async(std::launch::async, [&] {
        return product.tree.run(product.args(server, server.url("/products/dog/manifest.json"), false));
    });
    const auto waiting = product.waitForJob(waitingForProduct);
    EXPECT_EQ(waiting.status, JobStatus::Ready);
    EXPECT_EQ(waiting.message, "Close the product to continue installation.");
    // Still waiting: nothing installed while the product runs.
    EXPECT_EQ(updater::fileVersionString(exe).value_or(""), "1.0.0.1");

    // The user closes the product.
    const auto running = platform::findProcessByExecutable(exe);
    ASSERT_TRUE(running);
    ASSERT_TRUE(platform::sendSignal(*running, SIGTERM));
    // Getting the exit code also waits for the updater to end, so the folder is compared only
    // after the install is done.
    EXPECT_EQ(run.get(), 0) << product.log();
    expectReleaseB(product, "the user's own data");
    EXPECT_EQ(product.job()->status, JobStatus::Completed);
    // The updater does not start the product again.
    EXPECT_FALSE(platform::findProcessByExecutable(exe));
}

TEST(ProductInstallV2, CancelWhileWaitingForTheProductEndsTheInstall)
{
    ReleaseServer server;
    DogProduct product(server);
    const fs::path ready = product.tree.root() / "product-ready";
    product.installA({"1.0.0.1", false, {{"run_ms", "forever"}, {"ready", ready.string()}}});
    const fs::path exe = product.dir / "vozurevozev.exe";
    ASSERT_TRUE(platform::spawnDetached(exe, {}));
    ASSERT_TRUE(testsupport::waitForFile(ready));
    const auto before = testtree::snapshot(product.dir);

    auto run = std::async(std::launch::async, [&] {
        return product.tree.run(product.args(server, server.url("/products/dog/manifest.json"), false));
    });
    auto job = product.waitForJob(waitingForProduct);
    ASSERT_EQ(job.status, JobStatus::Ready);
    // The cancel goes through the job file, the way the updater is told from outside. Only the
    // status is changed in the state just read, so the other fields of the job stay as the updater
    // wrote them. The run then ends with 3 and its own message, unlike a cancel during the
    // download, which ends with 1.
    job.status = JobStatus::Cancelled;
    updater::writeProductJob(product.tree.configDir(), "dog", job, product.dir);
    EXPECT_EQ(run.get(), 3) << product.log();
    EXPECT_EQ(product.job()->status, JobStatus::Cancelled);
    EXPECT_EQ(product.job()->message, "Product update cancelled before installation.");
    EXPECT_EQ(testtree::snapshot(product.dir), before);
    // The downloaded packages are gone.
    for (const auto& entry : fs::directory_iterator(product.tree.configDir() / "updater-temp"))
        EXPECT_EQ(entry.path().filename().string().find("-package-"), std::string::npos) << entry.path();
    // The cancelled install leaves the product running, and this finds it to show that. It was
    // started to run forever, so the test has to end it itself.
    const auto running = platform::findProcessByExecutable(exe);
    ASSERT_TRUE(running);
    platform::sendSignal(*running, SIGKILL);
}

// The user cancels mid-download: between two writes of the updater, or while the updater waits
// for the job file's write lock to write progress (it reads the file only once it holds the
// lock). Either way the cancel is kept and no background install takes over.
TEST(ProductInstallV2, UserCancelDuringTheDownloadStartsNoBackgroundInstall)
{
    for (const bool whileUpdaterWaits : {false, true}) {
        SCOPED_TRACE(whileUpdaterWaits ? "while the updater waits to write" : "between the updater's writes");
        ReleaseServer server;
        // Slow enough (the package is ~65 KB) that a loaded machine still sees a progress record
        // written mid-way before the download ends.
        server.server().setRules(R"({"rules":[{"path":")" + packagePath(server, "update") + R"(","rate":16000}]})");
        DogProduct product(server);
        product.installA();
        const auto before = testtree::snapshot(product.dir);

        auto run = std::async(std::launch::async, [&] {
            return product.tree.run(product.args(server, server.url("/products/dog/manifest.json"), false));
        });
        auto job = product.waitForJob([](const auto& j) {
            return (j.status == JobStatus::Downloading && j.bytesDownloaded > 0) || isFinal(j.status);
        });
        ASSERT_EQ(job.status, JobStatus::Downloading);
        // Makes sure that the cancel really comes mid-way. With all bytes received, the run would
        // already be past the download and the test would prove something else.
        ASSERT_LT(job.bytesDownloaded, job.bytesTotal);
        if (whileUpdaterWaits) {
            const fs::path jobFile = updater::productJobFilePath(product.tree.configDir(), "dog", product.dir);
            const platform::JobFileWriteLock held(jobFile);
            ASSERT_TRUE(held.locked());
            // Returns once the updater is seen blocked on the lock held here, so the cancel is
            // certain to land between its decision to write progress and the write itself.
            ASSERT_TRUE(testlocks::waitForBlockedLocker(platform::JobFileWriteLock::lockedFolder(jobFile)));
            // Read again under the lock, because the updater may have recorded more progress since
            // waitForJob returned, and the older copy would put those fields back.
            job = *product.job();
            ASSERT_EQ(job.status, JobStatus::Downloading);
            job.status = JobStatus::Cancelled;
            // Written straight to the file while the lock is still held. The updater gets its turn
            // when held goes out of scope at the end of this block, reads the file then and has to
            // find the cancel instead of overwriting it with progress.
            ASSERT_TRUE(platform::writeFileAtomically(jobFile, updater::formatJobFile(job, std::time(nullptr))));
        } else {
            job.status = JobStatus::Cancelled;
            updater::writeProductJob(product.tree.configDir(), "dog", job, product.dir);
        }

        EXPECT_EQ(run.get(), 1) << product.log();
        EXPECT_EQ(product.job()->status, JobStatus::Cancelled);
        EXPECT_EQ(product.job()->message, "Product update cancelled.");
        EXPECT_FALSE(product.logContains("Falling back to background install")) << product.log();
        EXPECT_FALSE(product.logContains("Background product install job for")) << product.log();
        EXPECT_EQ(testtree::snapshot(product.dir), before);
    }
}

TEST(ProductInstallV2, BackgroundJobInstallsTheManifestOfTheRunThatStartedIt)
{
    ReleaseServer server;
    // Served only at a URL of its own: the background copy must be given it.
    testtree::writeFile(server.root() / "custom/manifest.json",
                        testtree::readFile(server.root() / "products/dog/manifest.json"));
    // A limit of one byte makes every real package too large for an immediate install, so a plain
    // run hands over to a background copy.
    DogProduct product(server, R"(, "maxImmediatePackageSizeBytes": 1)");
    product.installB();
    const std::string url = server.url("/custom/manifest.json");
    // --sync-update and --force-update install a large download at once.
    for (const char* option : {"--sync-update", "--force-update"}) {
        SCOPED_TRACE(option);
        // B is already installed, so --force-update is added for both options; without it the
        // --sync-update run would have nothing to download. Ending with 0 and without the
        // background line shows that each ran to completion itself.
        EXPECT_EQ(product.tree.run(product.args(server, url, false, {option, "--force-update"})), 0) << product.log();
        EXPECT_FALSE(product.tree.logHas("[INFO] Using background product install."));
    }
    // Puts release A and the user's database back over the forced install of B, so the next run
    // has an update to do. The log is removed too, so that the lines counted below come from that
    // run and its background copy alone.
    product.installA();
    fs::remove(product.tree.configDir() / "updater.log");
    // 12 means that the work was handed over, not that it is done. The parent has ended by now
    // while the copy may still be working, so the test follows the job file to a final status
    // before it looks at the folder.
    EXPECT_EQ(product.tree.run(product.args(server, url, false)), 12) << product.log();
    EXPECT_TRUE(product.tree.logHas("[INFO] Using background product install."));
    const auto end = product.waitForJob([](const auto& j) { return isFinal(j.status); });
    EXPECT_EQ(end.status, JobStatus::Completed) << product.log();
    EXPECT_TRUE(product.tree.logHas("[INFO] Background product install job for: dog"));
    // The parent and the background copy both read the manifest of the URL given to the parent.
    EXPECT_EQ(countLines(product, "[INFO] Product manifest URL: " + url), 2) << product.log();
    expectReleaseB(product, "the user's own data");
}

TEST(ProductInstallV2, ABackgroundJobInstallsTheSchemaV2ReleaseTheRunResolved)
{
    // The product has a schema v3 release too, at the address its v2 manifest points to; the run
    // was given another latest.json, found none there and resolved the schema v2 release.
    ReleaseServer server({"--more-v3", "dog"});
    DogProduct product(server, R"(, "maxImmediatePackageSizeBytes": 1)");
    product.installA();
    std::vector<std::string> args = product.args(server, server.url("/products/dog/manifest.json"), false);
    // Guards the index used on the next line: if the order in args changes, the test stops here
    // instead of replacing the wrong argument.
    ASSERT_EQ(args[4], "--latest-url");
    args[5] = server.url("/v3/products/dog/channels/stable/none.json");
    EXPECT_EQ(product.tree.run(args), 12) << product.log();
    EXPECT_TRUE(product.tree.logHas("[INFO] Using background product install."));
    const auto end = product.waitForJob([](const auto& j) { return isFinal(j.status); });
    EXPECT_EQ(end.status, JobStatus::Completed) << product.log();
    EXPECT_EQ(end.message, "Product installed successfully.");
    EXPECT_TRUE(product.tree.logHas("[INFO] Background product install job for: dog")) << product.log();
    EXPECT_FALSE(product.logContains("Using schema v3 release")) << product.log();
    // A schema v3 install would have left a local v3 manifest. Its absence, together with the log,
    // shows that the background copy kept to the v2 release the parent had resolved and did not
    // look for a newer schema by itself.
    EXPECT_FALSE(updater::readLocalManifestV3(product.tree.configDir(), "dog").has_value());
    expectReleaseB(product, "the user's own data");
}

TEST(ProductInstallV2, BackgroundJobWithoutAFolderInstallsIntoTheManifestsFolder)
{
    ReleaseServer server;
    DogProduct product(server);
    // The folder the run is expected to work out from the manifest, beside the usual "Dog" folder
    // in the same install tree.
    const fs::path resolved = product.tree.root() / "Quorentix Dog";
    std::vector<std::string> args = product.args(server, server.url("/products/dog/manifest.json"), true);
    // Removes entries 2 and 3, the option and its value. The command then goes from the product id
    // directly to --latest-url.
    args.erase(args.begin() + 2, args.begin() + 4); // no --product-dir
    EXPECT_EQ(product.tree.run(args), 0) << product.log();
    EXPECT_EQ(updater::fileVersionString(resolved / "vozurevozev.exe").value_or(""), "1.0.0.2");
    // The first writes went to the file without a folder key, which ends final as well.
    updater::DownloadJobState keyless;
    // Read directly and not with product.job, which takes an empty folder to mean dir. Two job
    // files exist for this run: the one without a folder key, used until the folder is known, and
    // the one for the resolved folder.
    ASSERT_TRUE(updater::readProductJob(product.tree.configDir(), "dog", keyless, {}));
    EXPECT_EQ(keyless.status, JobStatus::Completed);
    updater::DownloadJobState job;
    ASSERT_TRUE(updater::readProductJob(product.tree.configDir(), "dog", job, resolved));
    EXPECT_EQ(job.status, JobStatus::Completed);
    EXPECT_EQ(job.message, "Product installed successfully.");
}

// A run that died while it changed the product folder in place is undone by the next run, but not
// while another run holds the folder: that one may be the change, still going.
TEST(ProductInstallV2, AnInPlaceChangeIsSettledOnlyWhenNoRunHoldsTheFolder)
{
    // Builds by hand what a run killed in the middle of an in-place change leaves: a half-changed
    // folder, the saved files and a journal, with the installed state still naming A. Two
    // identical check-only runs follow, the first with the folder's lock held elsewhere and the
    // second without.
    ReleaseServer server;
    DogProduct product(server);
    product.installA();
    // A run changing A into B had saved and deleted legacy.dll and added new.dll.
    const fs::path backup = product.tree.configDir() / "products/dog/rollback.new/files";
    testtree::writeFile(backup / "legacy.dll", "a library that release B drops\n");
    fs::remove(product.dir / "legacy.dll");
    testtree::writeFile(product.dir / "new.dll", "of B\n");
    updater::ProductInstalledState a = *updater::readInstalledState(product.tree.configDir(), "dog");
    updater::ProductInstalledState b = a;
    b.version = "1.0.0.2";
    updater::InPlaceChange change;
    change.productDir = product.dir;
    change.backup = backup;
    change.releaseName = updater::InPlaceReleaseName::VersionAndRuntime;
    change.releaseId = updater::installedReleaseName(b, change.releaseName);
    change.previousReleaseId = updater::installedReleaseName(a, change.releaseName);
    // Files the change created have no saved copy, so they are listed by name and undoing deletes
    // them. Files it removed, like legacy.dll, are put back from the backup folder.
    change.added = {"new.dll"};
    ASSERT_TRUE(updater::recordInPlaceChange(product.tree.configDir(), "dog", change));
    const testtree::Snapshot changed = testtree::snapshot(product.dir);

    const auto check = product.args(server, server.url("/products/dog/manifest.json"), false, {"--check-only"});
    {
        const fs::path jobFile = updater::productJobFilePath(product.tree.configDir(), "dog", product.dir);
        const platform::FileLock held(fs::path(jobFile.string() + ".lock"));
        ASSERT_TRUE(held.locked());
        // The check still answers 10, as A is the recorded release and B is on offer, but the
        // half-changed folder has to stay exactly as it is while the lock is held.
        EXPECT_EQ(product.tree.run(check), 10) << product.log();
        EXPECT_EQ(testtree::snapshot(product.dir), changed);
    }
    // The lock was released at the end of the block above, so this run may settle the change. It
    // gives the same answer, and this time new.dll is gone and legacy.dll is back.
    EXPECT_EQ(product.tree.run(check), 10) << product.log();
    EXPECT_FALSE(fs::exists(product.dir / "new.dll"));
    EXPECT_EQ(testtree::readFile(product.dir / "legacy.dll"), "a library that release B drops\n");
    EXPECT_EQ(testtree::readFile(product.dir / "resources/db/users.db"), "the user's own data");
    // The journal has to go once the change is undone; if it stayed, a later run would try to undo
    // the same change again.
    EXPECT_FALSE(fs::exists(product.tree.configDir() / "products/dog/in-place.journal"));
}

} // namespace
