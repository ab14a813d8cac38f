// The install search over real folder trees (a chosen folder, and the "SystemDrive" fixture root as
// the system drive): results, status keys, cancellation, and destruction while a search runs.
// A latch in the walk's progress reports holds a search at a known point.
#include "launcher/installs/install_search_service.h"
#include "tests/support/hang_guard.h"

#include "launcher/core/json_file.h"
#include "launcher/core/settings_file.h"
#include "launcher/core/well_known_files.h"
#include "launcher/installs/install_registry.h"
#include "launcher/installs/launcher_controller.h"
#include "tests/launcher/installs/installs_test_env.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>
#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>

using namespace installstest;

namespace {

// Holds the walk at its first progress report until opened.
struct Latch {
    // The mutex guards open, while reached is atomic because the test polls it without taking the
    // lock.
    std::mutex mutex;
    std::condition_variable cv;
    bool open = false;
    std::atomic<bool> reached{false};

    void release()
    {
        // Setting the flag under the lock means a walk that has just checked it cannot miss the
        // wake-up. The flag is never cleared, so later progress reports pass straight through.
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
        cv.notify_all();
    }
};

// Wraps the real search so that its progress callback blocks. The latch is shared with the
// returned runner, which keeps it alive on the worker even if the test lets go of its own pointer.
InstallSearchService::SearchRunner latchedRunner(std::shared_ptr<Latch> latch)
{
    return [latch](WorkerSearchMode mode, const QString& path, std::shared_ptr<std::atomic<bool>> stop,
                   const std::function<void(const InstallSearchProgress&)>& onProgress) {
        return runSearch(mode, path, stop, [&](const InstallSearchProgress& report) {
            onProgress(report);
            // Set only after the report was forwarded, so a test that sees it knows the service
            // has already been handed the first report.
            latch->reached = true;
            std::unique_lock<std::mutex> lock(latch->mutex);
            // The wait looks at open alone and not at the stop flag, so a cancelled search stays
            // held too; a test must release the latch before waiting for the thread pool.
            latch->cv.wait(lock, [&] { return latch->open; });
        });
    };
}

// Missing settings or a missing key read as false, so this also works before anything was saved.
bool globalScanMarked()
{
    return readSettings().value(QStringLiteral("installDiscovery")).toObject().value(QStringLiteral("globalScanDone")).toBool();
}

class InstallSearch : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetMachineState();
        for (const char* d : {"search", "drive"}) {
            // Both roots are rebuilt empty, because installations left by an earlier test would
            // change the found counts.
            QDir(path(QLatin1String(d))).removeRecursively();
            QDir().mkpath(path(QLatin1String(d)));
        }
        takeLogLines();
    }
    // Lets tasks still in the pool end here, so that none walks the folders while the next test
    // rebuilds them.
    void TearDown() override { QThreadPool::globalInstance()->waitForDone(); }

    // Runs the search to its end and returns the searchFinished arguments.
    static QList<QVariant> finish(InstallSearchService& s, const std::function<void()>& start)
    {
        // The spy is attached before the search starts, so the signal cannot slip by. It is
        // expected while the event loop runs in wait(), not during start(), which is why running()
        // must hold in between.
        QSignalSpy finished(&s, &InstallSearchService::searchFinished);
        start();
        EXPECT_TRUE(s.running());
        EXPECT_TRUE(finished.wait(testsupport::scaledMs(20000)));
        EXPECT_EQ(finished.count(), 1);
        // After a timeout this gives an empty list, so the caller's comparison fails instead of
        // reading a signal that never came.
        return finished.isEmpty() ? QList<QVariant>() : finished.first();
    }
};

} // namespace

TEST_F(InstallSearch, FolderSearchMergesCompatibleInstallation)
{
    const QString found = makeInstall(path(QStringLiteral("search/tools/QUORENTIX HUMAN KT")), QStringLiteral("1.6.0.0"));
    LauncherController controller;
    InstallSearchService s(&controller);
    QSignalSpy status(&s, &InstallSearchService::statusKeyChanged);

    // Blanks around the folder are not part of it.
    const QList<QVariant> args = finish(s, [&] { s.scanFolder(QStringLiteral("  ") + path(QStringLiteral("search")) + QStringLiteral(" ")); });
    // The arguments are the number of installations found and whether the search was cancelled.
    EXPECT_EQ(args, (QList<QVariant>{1, false}));
    EXPECT_FALSE(s.running());
    EXPECT_EQ(s.progress(), 1.0);
    EXPECT_EQ(s.foundCount(), 1);
    EXPECT_EQ(s.statusKey(), QStringLiteral("installSearchCompleted"));
    EXPECT_EQ(s.statusDetail(), QString());
    EXPECT_EQ(status.count(), 2); // running, completed
    // A folder search leaves this mark unset; it is the drive search that sets it, as
    // DriveSearchReportsRefusedCandidates checks.
    EXPECT_FALSE(globalScanMarked());

    bool merged = false;
    // Paths are compared in normalised form, and the source shows that the record came from this
    // search and not from another way of discovery.
    for (const InstallRecord& r : loadInstallRegistry())
        merged |= r.path == normalizeInstallPath(found) && r.source == QStringLiteral("manual-scan");
    EXPECT_TRUE(merged);
    EXPECT_TRUE(hasLine(takeLogLines(), QStringLiteral("Install search finished: compatible=1 raw=1 cancelled=no")));
}

// Copies of the program that are no installation: the updater's rollback bundle and the folder it
// builds the next release in (in another install tree too), and a release folder of an update
// server named after its version. The installations are found and recorded: one of a product the
// catalogue offers besides the built-in ones, and one whose path merely passes a folder named
// like the updater's.
TEST_F(InstallSearch, FolderSearchFindsOnlyProductInstallations)
{
    ASSERT_TRUE(writeJsonObject(productCatalogCachePath(),
                                {{"products", QJsonArray{QJsonObject{{"id", "human"}}, QJsonObject{{"id", "cat"}}}}}));
    const QStringList found = {
        makeInstall(path(QStringLiteral("search/tools/QUORENTIX HUMAN KT")), QStringLiteral("1.6.0.0")),
        makeInstall(path(QStringLiteral("search/tools/cat")), QStringLiteral("1.6.0.0")),
        makeInstall(path(QStringLiteral("search/me/config/products/QUORENTIX HUMAN KT")), QStringLiteral("1.6.0.0")),
    };
    const QStringList others = {
        makeInstall(path(QStringLiteral("search/tools/config/products/human/rollback/files")), QStringLiteral("1.6.0.0")),
        makeInstall(path(QStringLiteral("search/other root/config/products/human/rollback.new/files")),
                    QStringLiteral("1.6.0.0")),
        makeInstall(path(QStringLiteral("search/tools/.QUORENTIX HUMAN KT.v3-next")), QStringLiteral("1.7.0.0")),
        makeInstall(path(QStringLiteral("search/www/releases/human/1.7.0.0")), QStringLiteral("1.7.0.0")),
        makeInstall(path(QStringLiteral("search/www/releases/human/files")), QStringLiteral("1.7.0.0")),
    };
    LauncherController controller;
    InstallSearchService s(&controller);
    finish(s, [&] { s.scanFolder(path(QStringLiteral("search"))); });
    // Three of the eight copies on disk count; the other five must be missing from the total as
    // well as from the registry.
    EXPECT_EQ(s.foundCount(), found.size());
    // Keeping the product id per path lets the checks below tell a wrongly assigned product from a
    // correct one, not merely that the path was recorded.
    QHash<QString, QString> recorded;
    for (const InstallRecord& r : loadInstallRegistry())
        recorded.insert(r.path, r.productId);
    EXPECT_EQ(recorded.value(normalizeInstallPath(found[0])), QStringLiteral("human"));
    EXPECT_EQ(recorded.value(normalizeInstallPath(found[1])), QStringLiteral("cat"));
    EXPECT_EQ(recorded.value(normalizeInstallPath(found[2])), QStringLiteral("human"));
    for (const QString& other : others)
        EXPECT_FALSE(recorded.contains(normalizeInstallPath(other))) << other.toStdString();
}

TEST_F(InstallSearch, DriveSearchReportsRefusedCandidates)
{
    for (int i = 1; i <= 5; ++i)
        makeInstall(path(QStringLiteral("drive/old%1").arg(i)), QStringLiteral("1.2.0.0"));
    // The service also works without a controller to merge into.
    InstallSearchService s(nullptr);

    EXPECT_EQ(finish(s, [&] { s.scanAllDrives(); }), (QList<QVariant>{0, false}));
    EXPECT_EQ(s.statusKey(), QStringLiteral("installSearchIncompatible"));
    const QStringList parts = s.statusDetail().split(QStringLiteral("; "));
    ASSERT_EQ(parts.size(), 3); // only the first three of five
    // The order in which the walk meets the folders is not fixed, so each part may name any of the
    // five, and the version may be written with or without its trailing zeros.
    for (const QString& p : parts)
        EXPECT_TRUE(p.contains(QRegularExpression(QStringLiteral("^old[1-5] — vozurevozev version 1\\.2(\\.0)* < 1\\.5$")))) << p.toStdString();
    const QStringList log = takeLogLines();
    int skipped = 0;
    for (const QString& l : log)
        skipped += l.contains(QStringLiteral("Install search skipped incompatible:"));
    // The status text is cut to three candidates, but the log names all five.
    EXPECT_EQ(skipped, 5);
    // The mark records that the drive search ran to its end, even though it found nothing usable.
    EXPECT_TRUE(globalScanMarked());
}

TEST_F(InstallSearch, EmptySearchesAndBlankFolder)
{
    InstallSearchService s(nullptr);
    // Blanks alone trim down to no folder, so no search starts and the status asks for one.
    s.scanFolder(QStringLiteral("   "));
    EXPECT_FALSE(s.running());
    EXPECT_EQ(s.statusKey(), QStringLiteral("installSearchFolderRequired"));

    // Cancel with no search ever started does nothing.
    QSignalSpy finished(&s, &InstallSearchService::searchFinished);
    s.cancel();
    EXPECT_EQ(s.statusKey(), QStringLiteral("installSearchFolderRequired"));
    EXPECT_EQ(finished.count(), 0);

    EXPECT_EQ(finish(s, [&] { s.scanAllDrives(); }), (QList<QVariant>{0, false}));
    // No candidate was met at all, which gives a different key from candidates that were met but
    // refused.
    EXPECT_EQ(s.statusKey(), QStringLiteral("installSearchNothingFound"));
}

TEST_F(InstallSearch, CancelStopsAtOnceAndDropsTheLateResult)
{
    makeInstall(path(QStringLiteral("search/QUORENTIX HUMAN KT")), QStringLiteral("1.6.0.0"));
    LauncherController controller;
    InstallSearchService s(&controller);
    auto latch = std::make_shared<Latch>();
    // Must be in place before the scan starts, since the search has to run through the latch.
    s.setSearchRunner(latchedRunner(latch));
    QSignalSpy finished(&s, &InstallSearchService::searchFinished);

    s.scanFolder(path(QStringLiteral("search")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return latch->reached.load(); }, testsupport::scaledMs(10000)));
    s.scanAllDrives(); // ignored while one runs
    EXPECT_EQ(s.statusKey(), QStringLiteral("installSearchFolderRunning"));

    // The worker is still held by the latch here, so everything checked next, including the
    // finished signal, has to come from cancel() itself without waiting for the walk.
    s.cancel();
    EXPECT_FALSE(s.running());
    EXPECT_EQ(s.progress(), 0.0);
    EXPECT_EQ(s.statusKey(), QStringLiteral("installSearchCancelled"));
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(finished.first(), (QList<QVariant>{0, true}));

    latch->release();
    QThreadPool::globalInstance()->waitForDone();
    // The worker's late result reaches the service through the event loop, so the loop has to run
    // before the counts mean anything; without it they would pass just because nothing was
    // delivered yet.
    QTest::qWait(50);
    EXPECT_EQ(finished.count(), 1);
    for (const InstallRecord& r : controller.installList()) // nothing merged
        EXPECT_NE(r.source, QStringLiteral("manual-scan"));
    const QStringList log = takeLogLines();
    EXPECT_TRUE(hasLine(log, QStringLiteral("Install search cancel requested — stopping UI immediately")));
    EXPECT_TRUE(hasLine(log, QStringLiteral("Install search: discarding stale worker result (cancelled or superseded)")));

    // A new search after the cancel runs normally.
    s.setSearchRunner(&runSearch);
    EXPECT_EQ(finish(s, [&] { s.scanFolder(path(QStringLiteral("search"))); }), (QList<QVariant>{1, false}));
}

TEST_F(InstallSearch, DestroyedWhileSearching)
{
    // Gives the walk 60 folders below the root, so there is more than one place for it to go.
    for (int i = 0; i < 30; ++i)
        QDir().mkpath(path(QStringLiteral("search/d%1/e").arg(i)));
    auto latch = std::make_shared<Latch>();
    auto s = std::make_unique<InstallSearchService>(nullptr);
    s->setSearchRunner(latchedRunner(latch));
    s->scanFolder(path(QStringLiteral("search")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return latch->reached.load(); }, testsupport::scaledMs(10000)));
    // The latch is opened only after this line, so a destructor that waited for the running task
    // would never return.
    s.reset();
    // The task reports again and finishes after the service is gone.
    latch->release();
    QThreadPool::globalInstance()->waitForDone();
    // Runs the event loop once more for anything the task queued for the destroyed service; the
    // test passes by getting through this without a crash.
    QTest::qWait(20);
}

TEST(InstallSearchProgress, SharesOfRootsAndCap)
{
    struct Case { int folders; int rootIndex; int rootCount; double expected; };
    // The values agree with folders / 5000 capped at 0.98 for one root, then (root index + that
    // share) / root count capped at 0.99. For example, 2500 folders in the second of two roots
    // give (1 + 0.5) / 2 = 0.75. A root count of 0 acts like 1, and an index beyond the count ends
    // at the cap.
    const Case cases[] = {
        {0, 0, 1, 0.0},     {2500, 0, 1, 0.5},  {20000, 0, 1, 0.98}, {2500, 1, 2, 0.75},
        {20000, 1, 2, 0.99}, {100, 0, 0, 0.02}, {0, 5, 2, 0.99},
    };
    for (const Case& c : cases) {
        InstallSearchProgress p;
        p.foldersScanned = c.folders;
        p.rootIndex = c.rootIndex;
        p.rootCount = c.rootCount;
        EXPECT_DOUBLE_EQ(searchProgressFraction(p), c.expected) << c.folders << " " << c.rootIndex << "/" << c.rootCount;
    }
}

TEST(InstallSearchProgress, StaleReportNeverLands)
{
    InstallSearchShared shared;
    shared.generation = 4;
    InstallSearchProgress report;
    report.foldersScanned = 7;
    // A report carries the generation of the search it belongs to. Generation 3 no longer matches
    // the current 4, so its 7 folders are dropped; the same report sent as generation 4 is stored.
    storeSearchProgress(shared, 3, report);
    EXPECT_EQ(shared.pending.foldersScanned, 0);
    storeSearchProgress(shared, 4, report);
    EXPECT_EQ(shared.pending.foldersScanned, 7);
}
