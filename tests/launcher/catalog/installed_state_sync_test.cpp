/*
 * Checks how the catalogue service brings the updater's state files and job files into line with
 * the copies actually on disk, and how it then reports and updates those copies. Creating the
 * service already runs a scan, so a test first arranges the registry, the install folders and the
 * JSON files, then creates the service, and last rereads the files or questions the service. The
 * tests share one root folder and one log, which the fixture resets; tests that loop over cases
 * with different installs reset again for each case.
 */
#include "launcher/catalog/product_catalog_service.h"

#include "launcher/catalog/product_installed_state.h"
#include "launcher/core/install_paths.h"
#include "launcher/core/json_file.h"
#include "launcher/core/well_known_files.h"
#include "tests/launcher/catalog/catalog_test_env.h"
#include "tests/launcher/catalog/fake_updater.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>

using namespace catalogtest;

namespace {

// It names no productDir, so it is not tied to one copy. The keys besides version are there to
// show that a rewrite of the version leaves them alone.
const QString kState = QStringLiteral(R"({"productId":"human","version":"1.1.9","runtimeId":"rt-7","channel":"beta","maxReleaseSequenceByChannel":{"beta":4}})");

// A null folder asks for the files kept for the product as a whole; a second copy can have a state
// file elsewhere, as EachCopyReadsTheStateOfItsOwnFolder shows.
QString statePath() { return copyStateFiles(QStringLiteral("human"), QString()).installedState; }
QString defaultFolder() { return ProductCatalogService::defaultProductInstallDir(QStringLiteral("human")); }

void writeJob(const QString& folder, const QJsonObject& job)
{
    // A failed ASSERT leaves only this helper: the test is marked as failed but carries on after
    // the call.
    ASSERT_TRUE(writeJsonObject(productJobFilePath(QStringLiteral("human"), folder), job));
}

class InstalledStateSync : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetState();
        // The lines are thrown away, so that messages from before the test do not count in its own
        // log checks.
        takeLogLines();
    }
};

TEST_F(InstalledStateSync, DefaultFolderIsUnderTheInstallRoot)
{
    EXPECT_EQ(defaultFolder(), QDir(installRoot()).filePath("QUORENTIX HUMAN KT"));
    EXPECT_EQ(ProductCatalogService::defaultProductInstallDir("horse"), QDir(installRoot()).filePath("QUORENTIX HORSE ZEV"));
}

// Whether the updater's state file of a product survives a scan, by what is on disk.
TEST_F(InstalledStateSync, StateFileKeptWhileTheProductIsInstalled)
{
    const QString custom = rootDir() + "/games/My Human";
    const struct {
        const char* name;
        std::function<void()> arrange;
        bool kept;
    } cases[] = {
        {"registry install with a version", [&] { writeRegistry({{"human", makeInstall(custom, "1.1.9.0")}}); }, true},
        {"nothing installed anywhere", [] {}, false},
        {"only another product installed", [&] { writeRegistry({{"dog", makeInstall(custom, "1.1.9.0")}}); }, false},
        {"only the default folder holds the program", [&] { makeInstall(defaultFolder(), "1.1.9.0"); }, true},
        // A fresh install into a folder of the user's choosing, before the launcher records it.
        {"finished install job names a folder holding the program",
         [&] {
             // The copy is not put in the registry, so the job file's productDir is the only thing
             // that leads to it.
             makeInstall(custom, "1.2.0.0");
             writeJob(custom, {{"product", "human"}, {"productDir", custom}, {"status", "completed"}});
         },
         true},
        {"finished install job names an empty folder",
         [&] {
             // The folder exists but holds no program: a completed status alone is not enough to
             // keep the state.
             QDir().mkpath(custom);
             writeJob(custom, {{"product", "human"}, {"productDir", custom}, {"status", "completed"}});
         },
         false},
        // Installed, but without a version stamp and without version.h: its version is unknown.
        {"installed product of unknown version", [&] { writeRegistry({{"human", makeInstall(custom, "")}}); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, an install or registry entry of an earlier case would keep the state file
        // alive in a case that expects it to go.
        resetState();
        c.arrange();
        writeFile(statePath(), kState.toUtf8());
        ProductCatalogService service;
        EXPECT_EQ(QFile::exists(statePath()), c.kept);
        EXPECT_EQ(QDir(QFileInfo(statePath()).absolutePath()).exists(), c.kept) << "an emptied folder goes too";
        if (c.kept) {
            // The content is checked through runtimeId because a scan may rewrite version, as
            // CachedVersionFollowsTheInstalledFiles shows.
            EXPECT_EQ(readObject(statePath()).value("runtimeId").toString(), "rt-7");
        }
        const QStringList lines = takeLogLines();
        // The message is expected exactly when the file goes, so a silent removal fails here, and
        // so does a message about a file that was kept.
        EXPECT_EQ(hasLine(lines, "Cleared stale product installed state: " + statePath()), !c.kept);
    }
}

TEST_F(InstalledStateSync, ProductFolderWithMoreThanTheStateStays)
{
    // With no install arranged the state is stale and is removed. The rollback file must survive,
    // so the product's folder may be removed only when nothing else is left in it.
    writeFile(statePath(), kState.toUtf8());
    const QString bundle = writeFile(sharedPath("products/human/rollback/info.txt"), "fromVersion=1.1.0\n");
    ProductCatalogService service;
    EXPECT_FALSE(QFile::exists(statePath()));
    EXPECT_TRUE(QFile::exists(bundle));
}

TEST_F(InstalledStateSync, CachedVersionFollowsTheInstalledFiles)
{
    const struct {
        const char* name;
        const char* cached;
        const char* disk;
        const char* after;
    } cases[] = {
        {"older cached version", "1.1.9", "1.2.0.0", "1.2.0.0"},
        {"same version, fewer groups", "1.2.0", "1.2.0.0", "1.2.0"},
        {"no cached version", "", "1.2.0.0", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        resetState();
        writeRegistry({{"human", makeInstall(defaultFolder(), c.disk)}});
        // Only version is swapped in the common state, so the other keys are present to be
        // compared after the scan.
        QJsonObject state = QJsonDocument::fromJson(kState.toUtf8()).object();
        state.insert("version", c.cached);
        ASSERT_TRUE(writeJsonObject(statePath(), state));

        ProductCatalogService service;
        const QJsonObject after = readObject(statePath());
        EXPECT_EQ(after.value("version").toString(), c.after);
        // The updater's other keys stay as they were.
        EXPECT_EQ(after.value("runtimeId").toString(), "rt-7");
        EXPECT_EQ(after.value("channel").toString(), "beta");
        EXPECT_EQ(after.value("maxReleaseSequenceByChannel").toObject().value("beta").toInt(), 4);
        ASSERT_EQ(service.localInstalls().size(), 1);
        EXPECT_EQ(service.localInstalls()[0].version, c.disk);
    }
}

TEST_F(InstalledStateSync, DefaultFolderInstallIsTheCandidate)
{
    const QString custom = makeInstall(rootDir() + "/games/custom", "1.5.0.0");
    const QString standard = makeInstall(defaultFolder(), "1.3.0.0");
    // The custom copy is listed first and is newer, yet the state ends at 1.3.0.0. Neither
    // registry order nor the higher version decides which copy a state without productDir follows;
    // the default folder does.
    writeRegistry({{"human", custom}, {"human", standard}});
    writeFile(statePath(), kState.toUtf8());
    ProductCatalogService service;
    EXPECT_EQ(readObject(statePath()).value("version").toString(), "1.3.0.0");
}

TEST_F(InstalledStateSync, FinishedJobFileGetsTheInstalledVersion)
{
    const QString folder = makeInstall(defaultFolder(), "1.2.0.0");
    writeRegistry({{"human", folder}});
    // Jobs that have ended are brought up to date with the disk, while the files of jobs still
    // downloading or queued must stay untouched.
    const struct {
        const char* status;
        bool rewritten;
    } cases[] = {{"completed", true}, {"failed", true}, {"cancelled", true}, {"downloading", false}, {"queued", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        // Each case overwrites the same job file with the old version 1.1.9, so the registered
        // copy can stay and no reset is needed between cases.
        writeJob(folder, {{"product", "human"}, {"productDir", folder}, {"status", c.status}, {"version", "1.1.9"},
                          {"message", "done"}, {"bytesTotal", 99}});
        ProductCatalogService service;
        const QJsonObject job = readObject(productJobFilePath("human", folder));
        EXPECT_EQ(job.value("version").toString(), c.rewritten ? "1.2.0.0" : "1.1.9");
        EXPECT_EQ(job.value("message").toString(), c.rewritten ? "Local install version refreshed from disk." : "done");
        // The field is the same in both outcomes: a refresh changes version and message without
        // dropping the rest of the job.
        EXPECT_EQ(job.value("bytesTotal").toInt(), 99);
    }
}

TEST_F(InstalledStateSync, RuntimeIdAndInstalledVersionUpdates)
{
    // The empty version makes a copy without a version stamp, which the service reports as
    // "unknown".
    const QString folder = makeInstall(rootDir() + "/games/h", "");
    writeRegistry({{"human", folder}});
    writeFile(statePath(), kState.toUtf8());
    ProductCatalogService service;
    // The list has three rows although only one product is installed; the size is asserted before
    // row 0, which is human's, is read.
    ASSERT_EQ(service.products()->states().size(), 3);
    EXPECT_EQ(service.products()->states()[0].localRuntimeId, "rt-7");
    // The state file says 1.1.9, but that cached version does not stand in for a copy whose own
    // files give none.
    EXPECT_EQ(service.products()->states()[0].localVersion, "unknown");

    // Created after the service, so signals sent during construction are not counted.
    QSignalSpy changes(&service, &ProductCatalogService::stateChanged);
    const int revision = service.jobRevision();
    // Three calls that must change nothing: "unknown" and an empty string carry no version, and
    // the last names a folder with no recorded install.
    service.setInstalledVersion("human", "unknown", folder);
    service.setInstalledVersion("human", "", folder);
    service.setInstalledVersion("human", "2.0.0.0", rootDir() + "/games/other");
    EXPECT_EQ(changes.size(), 0);
    EXPECT_EQ(service.localInstalls()[0].version, "unknown");

    // The first real version for the right folder gives exactly one signal and one step of the job
    // revision; repeating the same version below gives neither a second signal nor a new value.
    service.setInstalledVersion("human", "2.0.0.0", folder);
    EXPECT_EQ(changes.size(), 1);
    EXPECT_EQ(service.jobRevision(), revision + 1);
    EXPECT_EQ(service.products()->states()[0].localVersion, "2.0.0.0");
    service.setInstalledVersion("human", "2.0.0.0", folder);
    EXPECT_EQ(changes.size(), 1) << "unchanged";
}

// Two copies of one product at different versions. The updater keeps one state per product, here
// the older copy's, as it updated that one last. Each copy is judged by its own version: the
// up-to-date copy is offered nothing (though the server's release sequence is above the state's),
// "install all" takes only the older copy, and repeated scans leave the state as it is.
TEST_F(InstalledStateSync, TwoCopiesAreEachJudgedByTheirOwnVersion)
{
    const QString current = makeInstall(rootDir() + "/MyHuman", "1.5.0.2");
    const QString older = makeInstall(rootDir() + "/QUORENTIX HUMAN KT", "1.5.0.1");
    writeRegistry({{"human", current}, {"human", older}});
    // The state names no productDir; its version matches the older copy and its release sequence 1
    // is below the 2 set in the check.
    const QByteArray state =
        R"({"productId":"human","version":"1.5.0.1","channel":"stable","releaseSequence":1})";
    writeFile(statePath(), state);
    installRecordingUpdater();

    CheckedCatalog service;
    ProductCheckState check;
    check.availability = ProductAvailability::Available;
    check.packageReachable = true;
    check.remoteVersion = QStringLiteral("1.5.0.2");
    check.releaseSequence = 2;
    service.setProductCheckState("human", check);
    // Together with the scan at construction this makes three, enough to show a state that swings
    // from one copy's version to the other's.
    for (int scan = 0; scan < 2; ++scan)
        service.syncInstallState();

    EXPECT_FALSE(service.isUpdateAvailable("human", current));
    EXPECT_TRUE(service.isUpdateAvailable("human", older));
    EXPECT_EQ(service.availableUpdateCount(), 1);
    EXPECT_EQ(readFile(statePath()), state) << "no copy rewrites the other's state";
    // The bytes alone would not show a rewrite that a later scan undid, so the log is checked too.
    EXPECT_FALSE(hasLine(takeLogLines(), "Product installed state out of date"));

    service.installAvailableUpdates();
    const std::vector<std::string> args = recordedUpdaterArguments();
    // The folder follows the option as an argument of its own. The two assertions keep the read of
    // dir + 1 inside the list, also when the list is empty because no run was recorded.
    const auto dir = std::find(args.begin(), args.end(), std::string("--product-dir"));
    ASSERT_NE(dir, args.end());
    ASSERT_NE(dir + 1, args.end());
    EXPECT_EQ(QString::fromStdString(*(dir + 1)), normalizeInstallPath(older));
    EXPECT_TRUE(service.isDownloadActiveForProduct("human", older));
    EXPECT_FALSE(service.isDownloadActiveForProduct("human", current));
    // Asking about the queue as well rules out that the up-to-date copy is merely waiting its turn
    // behind the older one.
    EXPECT_FALSE(service.isQueuedForInstall("human", current));
}

} // namespace

namespace {

// Two copies, each with the updater's state of its own: the product's state file names the copy
// it describes, the other copy's lies in its own state folder. Each copy's card reads its own
// bundle and channel, and the scan keeps the product's state in step with the copy it names, even
// where its stale version happens to be the other copy's.
TEST_F(InstalledStateSync, EachCopyReadsTheStateOfItsOwnFolder)
{
    // Normalized at once, because the same strings are written as productDir and later compared
    // with the folder passed to the updater.
    const QString named = normalizeInstallPath(makeInstall(rootDir() + "/QUORENTIX HUMAN KT", "1.5.0.2"));
    const QString other = normalizeInstallPath(makeInstall(rootDir() + "/MyHuman", "1.5.0.1"));
    writeRegistry({{"human", named}, {"human", other}});
    // The first literal ends with the quote that opens the productDir value, and the last one
    // closes the quote and the object.
    writeFile(statePath(), R"({"productId":"human","version":"1.5.0.1","channel":"stable","productDir":")"
                               + named.toUtf8() + R"("})");
    const QString otherState = copyStateFiles("human", other).installedState;
    // If both copies shared one file, the next state written would replace the first and the
    // checks below would compare a copy with itself.
    ASSERT_NE(otherState, statePath());
    writeFile(copyStateFiles("human", QString()).rollbackInfo, "productDir=" + named.toUtf8() + "\nfromVersion=1.5.0.0\n");
    writeFile(otherState, R"({"productId":"human","version":"1.5.0.1","channel":"beta","productDir":")"
                              + other.toUtf8() + R"("})");
    writeFile(copyStateFiles("human", other).rollbackInfo, "productDir=" + other.toUtf8() + "\nfromVersion=1.4.0.0\n");
    EXPECT_EQ(copyStateFiles("human", named).rollbackInfo, copyStateFiles("human", QString()).rollbackInfo);

    CheckedCatalog service;
    service.syncInstallState();
    EXPECT_EQ(service.rollbackVersionForProduct("human", named), "1.5.0.0");
    EXPECT_EQ(service.rollbackVersionForProduct("human", other), "1.4.0.0");
    EXPECT_EQ(readObject(statePath()).value("version").toString(), "1.5.0.2");
    EXPECT_EQ(readObject(otherState).value("version").toString(), "1.5.0.1");

    // The older copy's update runs on the channel its own state names.
    installRecordingUpdater();
    ProductCheckState check;
    check.availability = ProductAvailability::Available;
    check.packageReachable = true;
    check.remoteVersion = QStringLiteral("1.5.0.2");
    service.setProductCheckState("human", check);
    service.installAvailableUpdates();
    const std::vector<std::string> args = recordedUpdaterArguments();
    // Gives a null string when the option is absent or has nothing after it, so the comparisons
    // below fail instead of reading past the end.
    const auto valueOf = [&](const char* option) {
        const auto it = std::find(args.begin(), args.end(), std::string(option));
        return it == args.end() || it + 1 == args.end() ? QString() : QString::fromStdString(*(it + 1));
    };
    EXPECT_EQ(valueOf("--product-dir"), other);
    // The product's own state says stable, so that value here would mean the wrong copy's state
    // had been read.
    EXPECT_EQ(valueOf("--product-channel"), "beta");
}

// The updater's state files are read bounded, like every file from outside: a huge file in place
// of installed.json (or of the pending state beside it) is refused by its size, unread, and the
// copy has no state, instead of the window waiting while gigabytes are read and parsed.
TEST_F(InstalledStateSync, AnOversizedStateFileIsNoState)
{
    const QString folder = normalizeInstallPath(makeInstall(rootDir() + "/QUORENTIX HUMAN KT", "1.5.0.2"));
    writeRegistry({{"human", folder}});
    const QByteArray state = R"({"productId":"human","version":"1.5.0.2","installedChannelId":"beta","productDir":")"
                             + folder.toUtf8() + R"("})";
    struct Case {
        const char* name;
        qint64 padding;
        bool read;
    };
    const Case cases[] = {
        {"within the bound", 1024, true},
        {"past the bound", kMaxJsonFileBytes, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Trailing spaces leave the JSON valid, so only the size can cause a refusal. Padding by
        // the full bound puts the file over it by the length of the state itself.
        writeFile(statePath(), state + QByteArray(c.padding, ' '));
        QJsonObject read;
        EXPECT_EQ(readProductInstalledState("human", folder, &read), c.read);
        // A refused file leaves the output object empty, so no half-read value reaches the caller.
        EXPECT_EQ(read.value("installedChannelId").toString(), c.read ? "beta" : "");
        CheckedCatalog service;
        // Stays null if no row matches the copy, which equals neither expected channel, so a
        // missing row cannot pass for the stable default.
        QString channel;
        for (const ProductUpdateRow& row : service.products()->states())
            if (row.productId == "human" && row.installPath == folder)
                channel = row.installedChannelId;
        EXPECT_EQ(channel, c.read ? "beta" : "stable");
    }
    // The size a user met: a gigabyte (sparse, so that the test writes nothing of it).
    QFile huge(statePath());
    ASSERT_TRUE(huge.open(QIODevice::ReadWrite | QIODevice::Truncate) && huge.resize(qint64(1) << 30));
    huge.close();
    // The output may be null when the caller only wants to know whether the copy has a readable
    // state.
    EXPECT_FALSE(readProductInstalledState("human", folder, nullptr));
    EXPECT_EQ(QFileInfo(statePath()).size(), qint64(1) << 30) << "left as it is";
}

} // namespace
