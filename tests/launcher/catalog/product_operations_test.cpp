// The product operations that start the updater (runtime migration, channel switch, rollback,
// uninstall, the batch of offered updates), checked through a recording fake updater.
#include "launcher/catalog/product_catalog_service.h"

#include "launcher/core/install_paths.h"
#include "launcher/core/json_file.h"
#include "launcher/core/well_known_files.h"
#include "tests/launcher/catalog/catalog_test_env.h"
#include "tests/launcher/catalog/fake_updater.h"
#include "tests/support/fake_product.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>

using namespace catalogtest;

namespace {

// Both addresses reach the updater as --latest-url: the beta one when switching to that channel,
// the stable one when migrating the runtime of an installation that is on "stable".
const QString kLatestBeta = QStringLiteral("https://127.0.0.1:8443/v3/products/human/channels/beta/latest.json");
const QString kLatestStable = QStringLiteral("https://127.0.0.1:8443/v3/products/human/channels/stable/latest.json");

// Builds an active channel. Address and runtime may stay empty, and a switch to such a channel
// then passes neither --latest-url nor --target-runtime.
ProductChannel channel(const QString& id, const QString& latestUrl = {}, const QString& runtimeId = {})
{
    ProductChannel c;
    c.id = id;
    c.status = QStringLiteral("active");
    c.latestUrl = latestUrl;
    c.runtimeId = runtimeId;
    return c;
}

void writeRollbackInfo(const QByteArray& text)
{
    // The path is asked for without a folder, so it does not depend on the installation. What ties
    // a bundle to one installation is the productDir line in its text.
    writeFile(copyStateFiles(QStringLiteral("human"), QString()).rollbackInfo, text);
}

class ProductOperations : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetState();
        installRecordingUpdater();
        folder = makeInstall(QDir(installRoot()).filePath("QUORENTIX HUMAN KT"), "1.0.0.0");
        writeRegistry({{"human", folder}});
        // Normalized form of folder, as it appears in the updater's arguments, in job files and in
        // rollback bundles.
        dir = normalizeInstallPath(folder);
    }

    // The service as an update check leaves it: the product available, its channels listed, the
    // installation on "stable" with a runtime migration on offer.
    void prepare(CheckedCatalog& service)
    {
        service.offer("human");
        // Only this list has the address of "stable"; the row below names that channel without
        // one. The address a migration passes on therefore comes from here.
        service.storeProductChannels("human", {channel("stable", kLatestStable), channel("beta", kLatestBeta, "rt-2")});
        ProductUpdateRow row = installedRow("human", folder, "2.0.0.0");
        row.installedChannelId = QStringLiteral("stable");
        // The flag that puts a migration on offer; the refusal test stores a row without it and
        // expects the request to be turned down.
        row.runtimeMigrationAvailable = true;
        // "lts" and "lts-1.2" stand in the row but not in the product's channel list, for the
        // cases that switch to a channel only the row knows.
        row.availableChannels = {channel("stable"), channel("beta", kLatestBeta, "rt-2"), channel("lts"),
                                 channel("lts-1.2")};
        service.storeJobState(row);
    }

    QString folder;
    QString dir;
};

using Operation = std::function<void(CheckedCatalog&, const QString& folder)>;

// Runs each operation once and compares the whole argument list, the status message and the job
// file written for the start. Order matters in the comparison, so a new argument must be added to
// the expected list at its exact place.
TEST_F(ProductOperations, EachOperationStartsTheUpdaterWithItsArguments)
{
    const std::string d = dir.toStdString();
    // A switch passes on only what the channel carries: "beta" brings address and runtime, the two
    // LTS channels neither. The blanks around " beta " are trimmed on the way. Rollback and
    // uninstall name no channel at all.
    const struct {
        const char* name;
        Operation run;
        std::vector<std::string> args;
        const char* message;
        const char* marker; // job file status written before the start; "" none
        const char* statusKey;
    } cases[] = {
        {"runtime migration", [](CheckedCatalog& s, const QString& f) { s.migrateProductRuntime("human", f); },
         {"--background-product", "human", "--migrate-runtime", "--no-launch", "--product-dir", d, "--product-channel",
          "stable", "--latest-url", kLatestStable.toStdString()},
         "productRuntimeMigrationStarted", "queued", "updateStatusQueued"},
        {"switch to a channel with its own runtime and address",
         [](CheckedCatalog& s, const QString& f) { s.switchProductChannel("human", " beta ", f); },
         {"--background-product", "human", "--switch-product-channel", "beta", "--no-launch", "--sync-update",
          "--product-dir", d, "--latest-url", kLatestBeta.toStdString(), "--target-runtime", "rt-2"},
         "productChannelSwitchStarted", "queued", "updateStatusQueued"},
        {"switch to a channel only the row lists",
         [](CheckedCatalog& s, const QString& f) { s.switchProductChannel("human", "lts", f); },
         {"--background-product", "human", "--switch-product-channel", "lts", "--no-launch", "--sync-update",
          "--product-dir", d},
         "productChannelSwitchStarted", "queued", "updateStatusQueued"},
        {"switch to an LTS channel whose id carries its version",
         [](CheckedCatalog& s, const QString& f) { s.switchProductChannel("human", "lts-1.2", f); },
         {"--background-product", "human", "--switch-product-channel", "lts-1.2", "--no-launch", "--sync-update",
          "--product-dir", d},
         "productChannelSwitchStarted", "queued", "updateStatusQueued"},
        {"rollback", [](CheckedCatalog& s, const QString& f) { s.rollbackProduct("human", f); },
         {"--rollback-product", "human", "--no-launch", "--product-dir", d}, "productRollbackStarted", "",
         "updateStatusIdle"},
        {"uninstall", [](CheckedCatalog& s, const QString& f) { s.uninstallProduct("human", f); },
         {"--uninstall-product", "human", "--no-launch", "--product-dir", d}, "productUninstallStarted",
         "uninstalling", "updateStatusUninstalling"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one state, and the rollback expects that no job file exists; one left by
        // the case before would look like its own.
        QFile::remove(jobPath(folder));
        installRecordingUpdater();
        // Only the rollback needs the bundle. It has to name this very folder, or the request
        // would be refused.
        writeRollbackInfo("productId=human\nproductDir=" + dir.toUtf8() + "\nfromVersion=0.9.0.0\n");
        CheckedCatalog service;
        prepare(service);
        // Attached after prepare, so the signals of the preparation are not counted.
        QSignalSpy changed(&service, &ProductCatalogService::stateChanged);

        // The folder is passed with a trailing slash, while the expected arguments and the job
        // file hold the normalized form without it.
        c.run(service, folder + "/");
        EXPECT_EQ(service.statusMessage(), c.message);
        EXPECT_GE(changed.size(), 1);
        EXPECT_EQ(recordedUpdaterArguments(), c.args);
        // An empty marker stands for an operation that writes no job file and so cannot be
        // followed through one.
        const bool followed = *c.marker != '\0';
        // For the rollback there is no file, and reading the status then gives an empty text,
        // which equals its empty marker.
        EXPECT_EQ(readObject(jobPath(folder)).value("status").toString(), c.marker);
        if (followed) {
            EXPECT_EQ(readObject(jobPath(folder)).value("productDir").toString(), dir);
        }
        // The job file of an uninstall must not carry the launcherQueuedAt entry.
        if (QString(c.marker) == "uninstalling") {
            EXPECT_FALSE(readObject(jobPath(folder)).contains("launcherQueuedAt"));
        }
        // Every job but the rollback is followed like an install: it counts as running at once.
        EXPECT_EQ(service.hasRunningDownload(), followed);
        // The rollback has no job, so its row stays idle while the updater runs; only the status
        // message tells of it.
        EXPECT_EQ(service.jobStatusKeyForProduct("human", folder), c.statusKey);
        // No command line or log line carries user info.
        for (const QString& line : takeLogLines())
            EXPECT_FALSE(line.contains("@127.0.0.1")) << line.toStdString();
    }
}

// The end of a rollback run is told by what it left (the recording updater changes nothing; what
// a run would have done is done here before its end is seen): a bundle still there restored
// nothing; a folder left without the program lost the copy, which is no restore either.
TEST_F(ProductOperations, RollbackRunIsToldByWhatItLeft)
{
    struct Case {
        const char* name;
        bool bundleLeft;
        bool programLeft;
        const char* status;
    };
    // Two things on disk decide, and only one combination is a success: the bundle used up and the
    // program still there. The exit of the updater alone does not count as a restore.
    const Case cases[] = {
        {"nothing restored", true, true, "productRollbackFailed"},
        {"the copy taken away", false, false, "productRollbackFailed"},
        {"restored", false, true, "productRollbackCompleted"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Made again for each case, because the second one deletes the program and the third needs
        // it.
        makeInstall(folder, "1.0.0.0");
        writeRollbackInfo("productId=human\nproductDir=" + dir.toUtf8() + "\nfromVersion=0.9.0.0\n");
        installRecordingUpdater();
        CheckedCatalog service;
        // The catalogue's answer and the check after it speak on the same status line.
        ASSERT_TRUE(waitForCatalogReply(service));
        // Waiting for the check to end also keeps its result from replacing the state that prepare
        // sets up next.
        ASSERT_TRUE(waitFor([&] { return !service.checking(); }));
        prepare(service);
        service.rollbackProduct("human", folder);
        ASSERT_EQ(service.statusMessage(), "productRollbackStarted");
        // Makes sure the updater was really started before its effects are imitated below.
        ASSERT_FALSE(recordedUpdaterArguments().empty());
        if (!c.bundleLeft)
            QFile::remove(copyStateFiles("human", folder).rollbackInfo);
        if (!c.programLeft)
            QFile::remove(QDir(folder).filePath("vozurevozev.exe"));
        // The end of the run arrives on its own, without a poll by the test, so the test waits
        // until the message changes from "started" to the result.
        EXPECT_TRUE(waitFor([&] { return service.statusMessage() != "productRollbackStarted"; }));
        EXPECT_EQ(service.statusMessage(), QString::fromUtf8(c.status));
        EXPECT_EQ(service.rollbackVersionForProduct("human", folder), c.bundleLeft ? "0.9.0.0" : "");
    }
}

// Each request fails on a check made before any start. Apart from the message, the proof is that
// nothing is left behind: no running job, no job file and no updater record.
TEST_F(ProductOperations, RefusedRequestsStartNothing)
{
    const struct {
        const char* name;
        // Runs after prepare and breaks the one condition the case is about. Left null where the
        // request itself is what gets refused.
        std::function<void(CheckedCatalog&)> setUp;
        Operation run;
        const char* message;
    } cases[] = {
        {"migration: no updater", [](CheckedCatalog&) { QFile::remove(updaterPath()); },
         [](CheckedCatalog& s, const QString& f) { s.migrateProductRuntime("human", f); }, "updateNoUpdater"},
        {"migration: coming soon", nullptr,
         [](CheckedCatalog& s, const QString& f) { s.migrateProductRuntime("dog", f); }, "productComingSoon"},
        {"migration: check failed",
         [](CheckedCatalog& s) {
             // A check that failed and one that has not happened yet get different messages, so
             // the user can tell "try again" from "wait".
             ProductCheckState failed;
             failed.availability = ProductAvailability::CheckFailed;
             s.setProductCheckState("human", failed);
         },
         [](CheckedCatalog& s, const QString& f) { s.migrateProductRuntime("human", f); }, "updateCheckFailed"},
        {"migration: not checked yet", [](CheckedCatalog& s) { s.setProductCheckState("human", {}); },
         [](CheckedCatalog& s, const QString& f) { s.migrateProductRuntime("human", f); }, "productCatalogChecking"},
        {"migration: none on offer",
         [&](CheckedCatalog& s) { s.storeJobState(installedRow("human", folder, "2.0.0.0")); },
         [](CheckedCatalog& s, const QString& f) { s.migrateProductRuntime("human", f); }, "updateCheckFailed"},
        {"switch: not installed", nullptr,
         [](CheckedCatalog& s, const QString&) { s.switchProductChannel("human", "beta", "/nowhere/human"); },
         "productChannelSwitchFailed"},
        {"switch: the channel in use", nullptr,
         [](CheckedCatalog& s, const QString& f) { s.switchProductChannel("human", "stable", f); },
         "productChannelAlreadySelected"},
        {"switch: unknown channel", nullptr,
         [](CheckedCatalog& s, const QString& f) { s.switchProductChannel("human", "nightly", f); },
         "productChannelSwitchBlocked"},
        {"switch: disabled channel",
         [](CheckedCatalog& s) {
             // The disabled channel goes into both the product's list and the row. A switch also
             // accepts a channel that only the row lists, so the active "beta" that prepare left
             // there could otherwise let the request through.
             ProductChannel off = channel("beta", kLatestBeta);
             off.status = QStringLiteral("disabled");
             s.storeProductChannels("human", {off});
             ProductUpdateRow row = installedRow("human", QDir(installRoot()).filePath("QUORENTIX HUMAN KT"));
             row.availableChannels = {off};
             s.storeJobState(row);
         },
         [](CheckedCatalog& s, const QString& f) { s.switchProductChannel("human", "beta", f); },
         "productChannelSwitchBlocked"},
        {"switch: channel closed for switching",
         [](CheckedCatalog& s) {
             ProductChannel closed = channel("beta", kLatestBeta);
             // The channel stays active here; this flag alone has to be enough to block the
             // switch.
             closed.availableForSwitch = false;
             s.storeProductChannels("human", {closed});
             ProductUpdateRow row = installedRow("human", QDir(installRoot()).filePath("QUORENTIX HUMAN KT"));
             row.availableChannels = {closed};
             s.storeJobState(row);
         },
         [](CheckedCatalog& s, const QString& f) { s.switchProductChannel("human", "beta", f); },
         "productChannelSwitchBlocked"},
        {"switch: channel id that is no plain id", nullptr,
         [](CheckedCatalog& s, const QString& f) { s.switchProductChannel("human", "../beta", f); },
         "productChannelSwitchFailed"},
        {"switch: no updater", [](CheckedCatalog&) { QFile::remove(updaterPath()); },
         [](CheckedCatalog& s, const QString& f) { s.switchProductChannel("human", "beta", f); }, "updateNoUpdater"},
        {"rollback: no bundle", [](CheckedCatalog&) { QFile::remove(copyStateFiles("human", QString()).rollbackInfo); },
         [](CheckedCatalog& s, const QString& f) { s.rollbackProduct("human", f); }, "productRollbackUnavailable"},
        {"rollback: bundle of another installation",
         [](CheckedCatalog&) { writeRollbackInfo("productDir=/elsewhere/human\nfromVersion=0.9.0.0\n"); },
         [](CheckedCatalog& s, const QString& f) { s.rollbackProduct("human", f); }, "productRollbackUnavailable"},
        {"rollback: no updater", [](CheckedCatalog&) { QFile::remove(updaterPath()); },
         [](CheckedCatalog& s, const QString& f) { s.rollbackProduct("human", f); }, "productRollbackFailed"},
        {"uninstall: no updater", [](CheckedCatalog&) { QFile::remove(updaterPath()); },
         [](CheckedCatalog& s, const QString& f) { s.uninstallProduct("human", f); }, "productUninstallFailed"},
        {"uninstall: id that would leave the products folder", nullptr,
         [](CheckedCatalog& s, const QString& f) { s.uninstallProduct("../human", f); }, "productUninstallFailed"},
        {"uninstall: folder with a line break", nullptr,
         [](CheckedCatalog& s, const QString& f) { s.uninstallProduct("human", f + "\n--product-dir /"); },
         "productUninstallFailed"},
        {"install: folder with a line break", nullptr,
         [](CheckedCatalog& s, const QString& f) { s.installProduct("human", f + "\n[INFO] forged line"); },
         "productInstallFailed"},
        {"batch: no updater", [](CheckedCatalog&) { QFile::remove(updaterPath()); },
         [](CheckedCatalog& s, const QString&) { s.installAvailableUpdates(); }, "updateNoUpdater"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Some cases delete the updater or the bundle, so the whole state is built again for each
        // one.
        resetState();
        installRecordingUpdater();
        makeInstall(folder, "1.0.0.0");
        writeRegistry({{"human", folder}});
        // A valid bundle is there by default, so a rollback is refused only for the reason its
        // case sets up.
        writeRollbackInfo("productDir=" + dir.toUtf8() + "\nfromVersion=0.9.0.0\n");
        CheckedCatalog service;
        prepare(service);
        // Calling an empty std::function throws std::bad_function_call, hence the test before the
        // call.
        if (c.setUp)
            c.setUp(service);

        // Empties the log, so the check below sees only lines written by the request itself.
        takeLogLines();
        c.run(service, folder);
        EXPECT_EQ(service.statusMessage(), c.message);
        // A folder with a line break could otherwise add a line of its own to the log, made to
        // look like a genuine entry.
        EXPECT_FALSE(hasLine(takeLogLines(), "forged line")) << "a log line of the caller's text";
        EXPECT_FALSE(service.hasRunningDownload());
        // Refusal comes before the marker is written. When the start itself fails, the marker does
        // stay, as UpdaterThatDoesNotStart shows.
        EXPECT_TRUE(listProductJobFiles().isEmpty());
        EXPECT_FALSE(QFile::exists(updaterRecordPath()));
    }
}

// The file exists and is executable, so the check for an updater passes and the failure comes only
// from the start. The message is then that of the operation, for example
// productRuntimeMigrationFailed, where a missing updater gives updateNoUpdater.
TEST_F(ProductOperations, UpdaterThatDoesNotStart)
{
    // Executable, but its interpreter does not exist: the start itself fails.
    const struct {
        const char* name;
        Operation run;
        const char* message;
        const char* marker;
    } cases[] = {
        {"migration", [](CheckedCatalog& s, const QString& f) { s.migrateProductRuntime("human", f); },
         "productRuntimeMigrationFailed", "queued"},
        {"switch", [](CheckedCatalog& s, const QString& f) { s.switchProductChannel("human", "beta", f); },
         "productChannelSwitchFailed", "queued"},
        {"rollback", [](CheckedCatalog& s, const QString& f) { s.rollbackProduct("human", f); },
         "productRollbackFailed", ""},
        {"uninstall", [](CheckedCatalog& s, const QString& f) { s.uninstallProduct("human", f); },
         "productUninstallFailed", "uninstalling"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(jobPath(folder));
        writeFile(updaterPath(), "#!/nonexistent/interpreter\n");
        // Adds the owner's execute permission to those the file has. Without it the request would
        // already end at the check and never reach the start.
        QFile::setPermissions(updaterPath(), QFile::permissions(updaterPath()) | QFileDevice::ExeOwner);
        // Keeps the rollback case from being refused for want of a bundle before it tries to start
        // the updater.
        writeRollbackInfo("productDir=" + dir.toUtf8() + "\nfromVersion=0.9.0.0\n");
        CheckedCatalog service;
        prepare(service);
        c.run(service, folder);
        EXPECT_EQ(service.statusMessage(), c.message);
        EXPECT_FALSE(service.hasRunningDownload()) << "the start's grace is withdrawn";
        // A marker written before the start stays for the orphan handling.
        EXPECT_EQ(readObject(jobPath(folder)).value("status").toString(), c.marker);
    }
}

// The version offered for a rollback is read from the key=value lines of the bundle, and counts
// only if the bundle belongs to the folder asked about.
TEST_F(ProductOperations, RollbackVersionComesFromTheBundleOfThisInstallation)
{
    const QByteArray here = "productDir=" + dir.toUtf8() + "\n";
    const struct {
        const char* name;
        QByteArray info; // empty: no file
        QString folder;
        const char* version;
        bool programSaved = false; // the bundle holds the program the install replaced
    } cases[] = {
        {"no bundle", {}, folder, ""},
        {"bundle of this folder", "productId=human\n" + here + "fromVersion= 1.2.3.4 \n", folder, "1.2.3.4"},
        {"later key wins, blanks and CR trimmed", here + "fromVersion=1.0\r\nfromVersion=1.1\r\n", folder, "1.1"},
        {"bundle of another folder", "productDir=/games/other\nfromVersion=1.2\n", folder, ""},
        {"no folder asked: any bundle", "productDir=/games/other\nfromVersion=1.2\n", QString(), "1.2"},
        {"bundle without a version of a program it saved", here, folder, "?", true},
        {"first install into the folder: nothing before it", here + "fromVersion=\n", folder, ""},
        {"no key/value line", "just text\n=no key\n", folder, ""},
        {"value holding '='", here + "fromVersion=1.0=beta\n", folder, "1.0=beta"},
    };
    // One service answers for every case, so it has to follow the file as it changes and must not
    // hold on to an earlier answer.
    CheckedCatalog service;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(copyStateFiles("human", QString()).rollbackInfo);
        // The saved program lies in a "files" folder next to the bundle's text file.
        const QString savedProgram = QFileInfo(copyStateFiles("human", QString()).rollbackInfo).dir().filePath("files/vozurevozev.exe");
        // Taken away before each case: the first-install case comes right after the one with a
        // saved program and must find none.
        QFile::remove(savedProgram);
        if (!c.info.isEmpty())
            writeRollbackInfo(c.info);
        if (c.programSaved)
            writeFile(savedProgram, "program");
        EXPECT_EQ(service.rollbackVersionForProduct("human", c.folder), c.version);
    }
    // Without a product id there is no version, even though a bundle for this folder is still on
    // disk.
    EXPECT_EQ(service.rollbackVersionForProduct("", folder), "");
}

// Cancelling everything stops installs and updates but passes over an uninstall, whose job file
// and status stay as they were.
TEST_F(ProductOperations, UninstallKeepsRunningThroughCancelAll)
{
    const QString second = makeInstall(rootDir() + "/games/human-2", "1.0.0.0");
    writeRegistry({{"human", folder}, {"human", second}});
    CheckedCatalog service;
    service.offer("human");
    service.uninstallProduct("human", second);
    ASSERT_FALSE(recordedUpdaterArguments().empty());
    // Puts the recording updater in place again, so the arguments read next are those of the
    // install and not of the uninstall.
    installRecordingUpdater();
    // The install starts at once although the uninstall still counts as running, so
    // cancelAllActiveDownloads meets both kinds of job side by side.
    service.installProduct("human", folder);
    ASSERT_FALSE(recordedUpdaterArguments().empty());

    service.cancelAllActiveDownloads();
    EXPECT_EQ(readObject(jobPath(second)).value("status").toString(), "uninstalling");
    EXPECT_EQ(service.jobStatusKeyForProduct("human", second), "updateStatusUninstalling");
    EXPECT_EQ(readObject(jobPath(folder)).value("status").toString(), "cancelled");
    EXPECT_FALSE(service.isDownloadActiveForProduct("human", folder));
}

// A cut-off text is no valid JSON, so reading it yields no fields. The cancel must then rely on
// what the service remembers of the job, and where it remembers nothing it must leave the file
// alone.
TEST_F(ProductOperations, CancelReachesAJobFileCaughtMidRewrite)
{
    // The updater rewrites its job file in place: a read in that moment sees a cut-off text.
    const QByteArray cutOff = "{\n  \"product\": \"human\",\n  \"status\": \"downlo";
    {
        SCOPED_TRACE("a job the launcher follows");
        CheckedCatalog service;
        service.offer("human");
        service.installProduct("human", folder);
        ASSERT_FALSE(recordedUpdaterArguments().empty());
        ASSERT_TRUE(writeJsonObject(jobPath(folder), {{"product", "human"}, {"productDir", dir}, {"status", "downloading"}}));
        // This poll reads the complete file, so the service knows the job before the text is cut
        // off.
        service.pollDownloadJobs();
        writeFile(jobPath(folder), cutOff);

        service.cancelProductDownload("human", folder);
        const QJsonObject job = readObject(jobPath(folder));
        EXPECT_EQ(job.value("status").toString(), "cancelled");
        // Product and folder cannot be carried over from a text that does not parse, and the
        // cut-off piece holds no productDir at all; the service has to write both from its own
        // memory of the job.
        EXPECT_EQ(job.value("product").toString(), "human");
        EXPECT_EQ(job.value("productDir").toString(), dir);
        EXPECT_EQ(service.jobStatusKeyForProduct("human", folder), "updateStatusCancelled");
    }
    {
        SCOPED_TRACE("a file of no job the launcher knows stays as it is");
        resetState();
        writeFile(jobPath(folder), cutOff);
        CheckedCatalog service;
        service.cancelProductDownload("human", folder);
        // Compared byte for byte: without a known job there is nothing to build a valid file from,
        // so not even a repair is attempted.
        EXPECT_EQ(readFile(jobPath(folder)), cutOff);
    }
}

// Follows a batch of two updates from start to end: one runs, the other waits, each poll that sees
// an end moves the batch on, and the user gets a single notice at the close.
TEST_F(ProductOperations, InstallAllOfferedUpdatesOneAfterAnother)
{
    const QString second = makeInstall(rootDir() + "/games/a-human", "1.0.0.0");
    // The dog product has an installation, an offer and a newer version in its row, so nothing but
    // its coming-soon state keeps it out of the batch.
    const QString dogFolder = makeInstall(rootDir() + "/games/dog", "1.0.0.0");
    writeRegistry({{"human", folder}, {"human", second}, {"dog", dogFolder}});
    CheckedCatalog service;
    service.offer("human");
    service.offer("dog");
    service.storeJobState(installedRow("human", folder, "2.0.0.0"));
    service.storeJobState(installedRow("human", second, "2.0.0.0"));
    service.storeJobState(installedRow("dog", dogFolder, "2.0.0.0"));
    QSignalSpy installed(&service, &ProductCatalogService::productUpdatesInstalled);

    service.installAvailableUpdates();
    // One product's installations go in the order of their folders.
    const QString first = std::min(normalizeInstallPath(folder), normalizeInstallPath(second));
    const QString last = std::max(normalizeInstallPath(folder), normalizeInstallPath(second));
    const auto args = recordedUpdaterArguments();
    ASSERT_GE(args.size(), 5u);
    EXPECT_EQ(args[4], first.toStdString());
    EXPECT_TRUE(service.isQueuedForInstall("human", last));
    EXPECT_FALSE(service.isDownloadActiveForProduct("dog", dogFolder)) << "a coming-soon product is never updated";
    // One running and one waiting; the dog installation is not counted.
    EXPECT_EQ(service.installQueueTotal(), 2);

    // The first completes with a new version: its notice waits for the end of the batch.
    installRecordingUpdater();
    // Stands in for the updater's work: the new version is on disk before the job file reports the
    // end.
    makeInstall(first, "2.0.0.0");
    ASSERT_TRUE(writeJsonObject(productJobFilePath("human", first),
                                {{"product", "human"}, {"productDir", first}, {"status", "completed"}}));
    // This one poll takes in the end of the first job and starts the second, which the newly
    // recorded arguments confirm.
    service.pollDownloadJobs();
    const auto next = recordedUpdaterArguments();
    ASSERT_GE(next.size(), 5u);
    EXPECT_EQ(next[4], last.toStdString());
    service.showInstalledUpdateNotices(); // as the notice timer would
    // One update is finished by now, but the queue still has a job running, so the notice is held
    // back.
    EXPECT_EQ(installed.size(), 0);

    // The second completes: the queue has drained and both updates are announced together.
    makeInstall(last, "2.0.0.0");
    ASSERT_TRUE(writeJsonObject(productJobFilePath("human", last),
                                {{"product", "human"}, {"productDir", last}, {"status", "completed"}}));
    service.pollDownloadJobs();
    // The poll that sees the last job end sends the notice itself; showInstalledUpdateNotices is
    // not called again.
    ASSERT_EQ(installed.size(), 1);
    // Two installations of the same product at the same version are merged into one entry, so the
    // notice names product and version once.
    EXPECT_EQ(installed[0][0].toStringList().size(), 1);
    EXPECT_EQ(installed[0][1].toStringList(), QStringList{"2.0.0.0"});
}

} // namespace
