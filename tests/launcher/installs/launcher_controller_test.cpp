// The launcher controller with real product folders under the install root and the compiled fake
// product as vozurevozev.exe: install list, presence checks, rediscovery, launching, closing and
// uninstalling.
#include "launcher/installs/launcher_controller.h"

#include "launcher/catalog/product_catalog_service.h"
#include "launcher/core/install_paths.h"
#include "launcher/core/json_file.h"
#include "launcher/core/well_known_files.h"
#include "launcher/installs/install_registry.h"
#include "tests/launcher/installs/installs_test_env.h"
#include "tests/support/fake_product.h"
#include "tests/support/hang_guard.h"

#include <QDir>
#include <QFile>
#include <QFutureWatcher>
#include <QJsonObject>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>
#include <memory>

using namespace installstest;

namespace {

// Poll interval, wait after a polite close and poll interval of a forced close, in milliseconds.
// They are short so that tests relying on the timer or on the forced-close question finish
// quickly.
const LauncherControllerTimings kFast{50, 400, 20};

std::string fsPath(const QString& p)
{
    return QFile::encodeName(p).toStdString();
}

// Fixture that owns one controller per test. A test lays out product folders first and then calls
// make(), so that the controller's first rediscovery already sees them; folders added later stay
// unknown until another rediscovery.
class Controller : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetMachineState();
        QDir(installRootDir()).removeRecursively();
        QDir().mkpath(installRootDir() + QStringLiteral("/launcher/config"));
        // This folder lies outside the ones emptied before each test, so installations left in it
        // by an earlier test have to be removed here.
        QDir(path(QStringLiteral("elsewhere"))).removeRecursively();
        // Drops the lines logged so far, so that a test's first look at the log shows its own
        // messages only.
        takeLogLines();
    }

    void TearDown() override
    {
        if (controller) {
            // The fake products run forever by default and would outlive the test. They are ended
            // while the controller still exists, because it is the one that knows their processes.
            for (const InstallRecord& r : controller->installList()) {
                const ProductProcess p = controller->trackedProcess(r.installId);
                if (isProcessAlive(p))
                    terminateProcess(p);
            }
        }
        controller.reset();
        // Background tasks may still be reading the product folders; waiting here keeps them from
        // overlapping with the next test, which deletes and rebuilds those folders.
        QThreadPool::globalInstance()->waitForDone();
    }

    // <install root>/<name> with the fake product (version 1.6) and a resources folder.
    static QString product(const QString& name, std::map<std::string, std::string> behaviour = {{"run_ms", "forever"}},
                           const QString& base = installRootDir())
    {
        // The folder name matters: "humans" and "QUORENTIX HUMAN KT" are both recognised as the
        // product "human", and "dogs" as "dog". The tests use the first two to get two
        // installations of one product.
        const QString folder = QDir(base).filePath(name);
        testsupport::FakeProductSpec spec;
        spec.version = "1.6.0.0";
        spec.behaviour = std::move(behaviour);
        testsupport::writeFakeProduct(fsPath(folder + QStringLiteral("/vozurevozev.exe")), spec);
        QDir().mkpath(folder + QStringLiteral("/resources"));
        return folder;
    }

    // A controller whose first background rediscovery is over.
    LauncherController& make(ProductCatalogService* catalog = nullptr)
    {
        controller = std::make_unique<LauncherController>();
        controller->setTimings(kFast);
        // The spy is attached before the event loop runs, and the wait below runs it. Returning
        // earlier would leave the first merge to arrive in the middle of a test and change the
        // list under it.
        QSignalSpy rediscovered(controller.get(), &LauncherController::installRediscoveryFinished);
        EXPECT_TRUE(rediscovered.wait(testsupport::scaledMs(20000)));
        if (catalog)
            controller->setCatalogService(catalog);
        return *controller;
    }

    // One poll with its presence check applied. The timer's own polls are pushed far away.
    void pollOnce()
    {
        // One hour replaces the 50 ms interval and the two close timings stay as they were.
        // Without this, extra timer polls during the waits below would count additional misses and
        // break the tests that count them one by one. The setting stays in force after the call.
        controller->setTimings({3600000, kFast.closeWaitMs, kFast.forcedClosePollMs});
        controller->pollRunningProcesses();
        // The presence check runs on the pool, so this line waits for the check itself and the
        // short event loop run below lets its result reach the controller. Both are needed before
        // the list or the log can be examined.
        QThreadPool::globalInstance()->waitForDone();
        QTest::qWait(30);
    }

    // Finds the id by the normalised path, the form in which the records keep it, so a differently
    // spelled folder still matches. The result is empty when the controller does not know the
    // folder.
    QString idOf(const QString& folder) const
    {
        for (const InstallRecord& r : controller->installList())
            if (r.path == normalizeInstallPath(folder))
                return r.installId;
        return {};
    }

    // Stands in for the updater by writing the job file of an installation. A failed assertion
    // leaves only this helper, not the calling test, and marks the test as failed.
    static void writeJob(const QString& productId, const QString& folder, const QString& status)
    {
        QJsonObject job{{QStringLiteral("product"), productId},
                        {QStringLiteral("productDir"), normalizeInstallPath(folder)},
                        {QStringLiteral("status"), status}};
        ASSERT_TRUE(writeJsonObject(productJobFilePath(productId, folder), job));
    }

    std::unique_ptr<LauncherController> controller;
};

// The updater stand-in: the fake product, recording how it was started.
QString fakeUpdater()
{
    const QString record = path(QStringLiteral("updater.rec"));
    // The old record is removed first, so that a record found later proves that the updater was
    // started in this test.
    QFile::remove(record);
    testsupport::FakeProductSpec spec;
    spec.behaviour = {{"record", fsPath(record)}};
    testsupport::writeFakeProduct(fsPath(installRootDir() + QStringLiteral("/updater.exe")), spec);
    return record;
}

} // namespace

// Four candidates go in: one discovered folder, one stored folder, a second spelling of the stored
// one and a folder that does not exist. Two records must come out.
TEST_F(Controller, BuildsOneRecordPerFolderFromRegistryAndDiscovery)
{
    const QString discovered = product(QStringLiteral("humans"));
    // Placed outside the install root, so that it is the registry that brings this installation
    // into the list.
    const QString stored = product(QStringLiteral("QUORENTIX HUMAN KT"), {}, path(QStringLiteral("elsewhere")));
    InstallRecord a;
    a.installId = QStringLiteral("old-id");
    // The trailing slash here and the "/./" of the twin below name the same folder. Only after
    // normalising do both become one path, which is what lets the duplicate be recognised.
    a.path = stored + QStringLiteral("/");
    a.folder = QStringLiteral("QUORENTIX HUMAN KT");
    a.product = a.folder;
    a.productId = QStringLiteral("human");
    a.version = QStringLiteral("1.6.0.0");
    a.hasVozurevozev = true;
    InstallRecord twin = a;
    twin.path = stored + QStringLiteral("/./");
    twin.installId = QStringLiteral("twin-id");
    InstallRecord gone = a;
    // This folder is never created, although its record still claims to have the program; the
    // stored flag alone must not keep it in the list.
    gone.path = path(QStringLiteral("elsewhere/vanished"));
    ASSERT_TRUE(saveInstallRegistry({a, twin, gone}));

    LauncherController& c = make();
    const InstallRecordList list = c.installList();
    ASSERT_EQ(list.size(), 2);
    QStringList paths;
    for (const InstallRecord& r : list) {
        EXPECT_EQ(r.path, normalizeInstallPath(r.path));
        // The stored "old-id" and "twin-id" do not survive: an id is derived anew from the product
        // id and the normalised path.
        EXPECT_EQ(r.installId, productJobKey(QStringLiteral("human"), r.path));
        EXPECT_TRUE(r.hasVozurevozev);
        paths.append(r.path);
    }
    EXPECT_TRUE(paths.contains(normalizeInstallPath(discovered)));
    EXPECT_TRUE(paths.contains(normalizeInstallPath(stored)));
    EXPECT_EQ(c.installs()->rowCount(), 2);
    // Three records were saved above and two are left, so the duplicate and the vanished folder
    // are gone from the file as well.
    EXPECT_EQ(loadInstallRegistry().size(), 2) << "installed.json is rewritten from the list";
    EXPECT_EQ(c.statusMessage(), QStringLiteral("statusInstalls"));
    EXPECT_EQ(c.statusArguments(), (QStringList{launcherBaseDir(), QStringLiteral("2")}));
    EXPECT_EQ(c.findInstallForProduct(QStringLiteral("human")).path, list.first().path);
    EXPECT_TRUE(c.findInstallForProduct(QStringLiteral("dog")).path.isEmpty());
}

// Walks through present, missing, restored, missing, missing. The first miss is followed by a
// recovery and must not count towards the later two.
TEST_F(Controller, DropsAVanishedInstallOnlyAfterTwoMissedChecksInARow)
{
    const QString humans = product(QStringLiteral("humans"));
    const QString kt = product(QStringLiteral("QUORENTIX HUMAN KT"));
    const QString key = normalizeInstallPath(humans);
    const QString exe = humans + QStringLiteral("/vozurevozev.exe");
    LauncherController& c = make();
    ASSERT_EQ(c.installList().size(), 2);
    // The program's bytes are kept in memory so that the same file can be put back after the first
    // miss.
    const QByteArray program = [&] {
        QFile f(exe);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    // The newly created file has no execute permission, which does not matter here: the check
    // looks for the program and nothing is launched.
    auto restore = [&] {
        QFile f(exe);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(program);
    };
    takeLogLines();

    pollOnce();
    EXPECT_TRUE(takeLogLines().filter(QStringLiteral("missing")).isEmpty()) << "a present program logs nothing";

    // The poll above already moved the timer an hour away, so from here on each pollOnce is
    // exactly one check and the expected counts hold.
    QFile::remove(exe);
    pollOnce();
    QStringList lines = takeLogLines();
    EXPECT_TRUE(hasLine(lines, QStringLiteral("Known install vozurevozev missing (1/2): ") + key));
    EXPECT_EQ(c.installList().size(), 2);

    restore();
    pollOnce();
    lines = takeLogLines();
    EXPECT_TRUE(hasLine(lines, QStringLiteral("Install path recovered after transient miss: ") + key));
    // A second poll with the program present shows that the recovery is reported on the change,
    // not on every successful check.
    pollOnce();
    EXPECT_FALSE(hasLine(takeLogLines(), QStringLiteral("recovered"))) << "logged once";

    QFile::remove(exe);
    pollOnce();
    EXPECT_EQ(c.installList().size(), 2) << "the count started again after the recovery";
    // Taken after the first miss and before the second, so the increase by one expected below
    // belongs to the removal alone.
    const int revision = c.installsRevision();
    QSignalSpy state(&c, &LauncherController::stateChanged);
    pollOnce();
    lines = takeLogLines();
    EXPECT_TRUE(hasLine(lines, QStringLiteral("Removed vanished local install after two misses: ") + key));
    ASSERT_EQ(c.installList().size(), 1);
    EXPECT_EQ(c.installList().first().path, normalizeInstallPath(kt));
    EXPECT_EQ(c.installs()->rowCount(), 1);
    EXPECT_EQ(c.statusMessage(), QStringLiteral("statusMissingInstallsRemoved"));
    EXPECT_EQ(c.statusArguments(), QStringList{QStringLiteral("1")});
    EXPECT_EQ(c.installsRevision(), revision + 1);
    EXPECT_GE(state.size(), 1);
    // The removal must also reach installed.json, otherwise the vanished installation would come
    // back with the next start.
    const InstallRecordList saved = loadInstallRegistry();
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(saved.first().path, normalizeInstallPath(kt));
}

// The poll's own ticks on whole seconds take a presence result on the next whole second; a task
// that has not run by then (every pool thread busy, as with a slow drive) is still applied when
// it ends, and the two-miss rule goes on.
TEST_F(Controller, TimerPollsOnWholeSecondsApplyEveryPresenceResultEvenALateOne)
{
    const QString humans = product(QStringLiteral("humans"));
    // A second, untouched installation, so that the removal is seen as the list going from two
    // entries to one.
    product(QStringLiteral("QUORENTIX HUMAN KT"));
    const QString key = normalizeInstallPath(humans);
    LauncherController& c = make();
    ASSERT_EQ(c.installList().size(), 2);
    QThreadPool* pool = QThreadPool::globalInstance();
    // Leftover tasks would occupy threads, and the holding tasks below could then not fill the
    // pool straight away.
    pool->waitForDone();

    QSemaphore hold;
    // One blocking task for each thread the pool may use. A presence check queued afterwards
    // cannot begin until the semaphore is released.
    const int threads = pool->maxThreadCount();
    for (int i = 0; i < threads; ++i)
        pool->start([&hold] { hold.acquire(); });
    takeLogLines();
    QFile::remove(humans + QStringLiteral("/vozurevozev.exe"));
    // The interval changes before the event loop runs again, so no 50 ms tick can see the missing
    // program first.
    LauncherControllerTimings wholeSeconds = kFast;
    wholeSeconds.pollIntervalMs = 1000;
    // Watchers that exist already are noted, so that a new one among the controller's children
    // shows that it has begun to watch the held-up check.
    const QList<QFutureWatcherBase*> watchedBefore = c.findChildren<QFutureWatcherBase*>();
    c.setTimings(wholeSeconds);
    // A tick queued the task; its pickup a second later found it not run and watches it now.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (QFutureWatcherBase* w : c.findChildren<QFutureWatcherBase*>())
                if (!watchedBefore.contains(w))
                    return true;
            return false;
        },
        testsupport::scaledMs(10000)));
    // Read before the release: with every thread blocked the check cannot have run, so no miss may
    // have been reported yet.
    const QStringList whileHeld = takeLogLines();
    // Releases as many permits as there are holding tasks; with fewer, some threads would stay
    // blocked and the wait at the end would never return.
    hold.release(threads);

    EXPECT_FALSE(hasLine(whileHeld, QStringLiteral("Known install vozurevozev missing (1/2): ") + key));
    QStringList lines;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            // Each call returns only new lines, so they are collected across the repeated checks;
            // the message of the first miss would otherwise be lost by the time the second
            // arrives.
            lines += takeLogLines();
            return c.installList().size() == 1;
        },
        testsupport::scaledMs(10000)));
    EXPECT_TRUE(hasLine(lines, QStringLiteral("Known install vozurevozev missing (1/2): ") + key));
    EXPECT_TRUE(hasLine(lines, QStringLiteral("Removed vanished local install after two misses: ") + key));
    pool->waitForDone(); // the holding tasks are out of the semaphore before it goes
}

// Covers the two states in which a missing program is no sign of a removed installation: the
// product is running, or a job is working on its folder.
TEST_F(Controller, ARunningOrBusyInstallIsNeverProbedNorDropped)
{
    const QString humans = product(QStringLiteral("humans"));
    const QString kt = product(QStringLiteral("QUORENTIX HUMAN KT"));
    ProductCatalogService catalog;
    LauncherController& c = make(&catalog);
    c.launchById(idOf(humans));
    ASSERT_TRUE(c.isInstallRunningById(idOf(humans)));
    writeJob(QStringLiteral("human"), kt, QStringLiteral("installing"));
    takeLogLines();

    // A running program may be unlinked; an installer may replace it mid-job.
    QFile::remove(humans + QStringLiteral("/vozurevozev.exe"));
    QFile::remove(kt + QStringLiteral("/vozurevozev.exe"));
    // Three polls are one more than it takes to drop an installation, so a single counted miss per
    // poll would show in the list.
    for (int i = 0; i < 3; ++i)
        pollOnce();
    EXPECT_EQ(c.installList().size(), 2);
    EXPECT_FALSE(hasLine(takeLogLines(), QStringLiteral("missing (1/2)")));

    // Once the job is over and the product has exited, the two-miss rule applies again.
    QFile::remove(productJobFilePath(QStringLiteral("human"), kt));
    terminateProcess(c.trackedProcess(idOf(humans)));
    // The last pollOnce left the timer an hour away, so the exit has to be noticed without the
    // help of a timer tick.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !c.isInstallRunningById(idOf(humans)); }, testsupport::scaledMs(5000)));
    // The first poll after the end of both states still keeps both entries, which shows that
    // nothing was counted during the three polls before; the second removes them together.
    pollOnce();
    EXPECT_EQ(c.installList().size(), 2);
    pollOnce();
    EXPECT_TRUE(c.installList().isEmpty());
}

// Each tick reads the job files anew: a job that appears or ends between two ticks decides the
// next tick's presence check of its installation.
TEST_F(Controller, EachTickSeesTheJobFilesAsTheyAreNow)
{
    const QString humans = product(QStringLiteral("humans"));
    const QString kt = product(QStringLiteral("QUORENTIX HUMAN KT"));
    const QString key = normalizeInstallPath(humans);
    ProductCatalogService catalog;
    LauncherController& c = make(&catalog);
    pollOnce(); // a tick that found no job
    takeLogLines();

    writeJob(QStringLiteral("human"), humans, QStringLiteral("installing"));
    QFile::remove(humans + QStringLiteral("/vozurevozev.exe"));
    // Two polls would be enough to remove the installation if the tick still went by its earlier
    // finding that there was no job.
    pollOnce();
    pollOnce();
    EXPECT_FALSE(hasLine(takeLogLines(), QStringLiteral("missing (1/2)"))) << "the job that started is seen";
    EXPECT_EQ(c.installList().size(), 2);

    // The job file stays in place and only its status changes, so a finished job must not protect
    // the installation just because its file exists.
    writeJob(QStringLiteral("human"), humans, QStringLiteral("completed"));
    pollOnce();
    const QStringList lines = takeLogLines();
    // The count reads 1/2 rather than a removal, so the two polls made during the job left no
    // misses behind.
    EXPECT_TRUE(hasLine(lines, QStringLiteral("Known install vozurevozev missing (1/2): ") + key)) << "and its end";
    EXPECT_FALSE(hasLine(lines, QStringLiteral("missing (1/2): ") + normalizeInstallPath(kt)));
}

// Follows one product from launch to polite close, and checks the child process itself as well as
// what the controller reports about it.
TEST_F(Controller, LaunchesTheProductAndClosesItPolitely)
{
    const QString record = path(QStringLiteral("launch.rec"));
    // Record files lie beside the folders that are emptied before each test, so an old one must go
    // or the wait below could accept it.
    QFile::remove(record);
    const QString humans = product(QStringLiteral("humans"), {{"run_ms", "forever"}, {"record", fsPath(record)}});
    // Set in this process so that a child would inherit it by default; the launch has to leave it
    // out.
    qputenv("MARIADB_TLS_DISABLE_PEER_VERIFICATION", "1");
    LauncherController& c = make();
    const QString id = idOf(humans);
    QSignalSpy errors(&c, &LauncherController::errorOccurred);
    QSignalSpy asked(&c, &LauncherController::productCloseConfirmationRequested);
    QSignalSpy completed(&c, &LauncherController::productCloseCompleted);

    c.launchSelectedApp(); // nothing selected: the human product
    // Cleared again once the product has been started, so that later tests do not inherit it.
    qunsetenv("MARIADB_TLS_DISABLE_PEER_VERIFICATION");
    const ProductProcess p = c.trackedProcess(id);
    ASSERT_TRUE(p.isValid()) << (errors.isEmpty() ? std::string() : errors.first().first().toString().toStdString());
    // The product writes its record some time after the launch returns, so the test waits for the
    // file before comparing process id and working directory.
    const auto seen = testsupport::waitForFakeProductRecord(fsPath(record));
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->pid, p.pid);
    EXPECT_EQ(QString::fromStdString(seen->cwd), normalizeInstallPath(humans));
    // This file shows the environment the child was started with, so clearing the variable in the
    // parent afterwards cannot influence the result.
    QFile environ(QStringLiteral("/proc/%1/environ").arg(p.pid));
    ASSERT_TRUE(environ.open(QIODevice::ReadOnly));
    EXPECT_FALSE(environ.readAll().contains("MARIADB_TLS_DISABLE_PEER_VERIFICATION"));
    // The status line is a translation key with its values; the log keeps the English line.
    EXPECT_EQ(c.statusMessage(), QStringLiteral("statusLaunched"));
    // The status line uses the folder name "humans", while the close question below uses the
    // product's display name.
    EXPECT_EQ(c.statusArguments(), QStringList{QStringLiteral("humans")});
    EXPECT_TRUE(hasLine(takeLogLines(), QStringLiteral("Launched vozurevozev: %1 (pid %2)").arg(normalizeInstallPath(humans)).arg(p.pid)));
    // A merge that finds the installations as they were leaves the launch on the status line.
    c.refresh();
    EXPECT_EQ(c.statusMessage(), QStringLiteral("statusLaunched"));
    EXPECT_TRUE(c.isProductRunning(QStringLiteral("human")));
    EXPECT_TRUE(c.canLaunchProduct(QStringLiteral("human"))) << "whether it runs is not considered";

    // The launch button of a running product asks to close it, naming it as its card does.
    c.launchById(id);
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0], (QList<QVariant>{QStringLiteral("QUORENTIX HUMAN KT"), QStringLiteral("user")}));
    EXPECT_EQ(c.trackedProcess(id), p) << "no second start";
    // A question is already open, so this second request must be dropped without a new signal.
    c.requestCloseForProduct(QStringLiteral("human"));
    EXPECT_EQ(asked.size(), 1) << "one close at a time";

    c.confirmProductClose();
    // The close is not finished when the confirmation returns; the product needs time to react,
    // and the event loop has to run until its exit is seen.
    ASSERT_TRUE(completed.wait(testsupport::scaledMs(10000)));
    EXPECT_FALSE(isProcessAlive(p));
    EXPECT_FALSE(c.trackedProcess(id).isValid());
    EXPECT_FALSE(c.isProductRunning(QStringLiteral("human")));
    EXPECT_EQ(c.statusMessage(), QStringLiteral("statusClosed"));
    EXPECT_EQ(c.statusArguments(), QStringList{QStringLiteral("humans")});
    EXPECT_TRUE(c.pendingCloseInstallId().isEmpty());
    EXPECT_TRUE(errors.isEmpty());
}

// The product ignores the polite request, so each round runs into the 400 ms close wait and ends
// at the forced-close question. One round declines it and the other accepts it.
TEST_F(Controller, AProductIgnoringThePoliteCloseIsEndedAfterTheForcedCloseQuestion)
{
    const QString ready = path(QStringLiteral("stubborn.ready"));
    QFile::remove(ready);
    const QString humans = product(QStringLiteral("humans"),
                                   {{"run_ms", "forever"}, {"ignore_sigterm", "1"}, {"ready", fsPath(ready)}});
    LauncherController& c = make();
    const QString id = idOf(humans);
    QSignalSpy asked(&c, &LauncherController::productCloseConfirmationRequested);
    QSignalSpy force(&c, &LauncherController::forceProductCloseConfirmationRequested);
    QSignalSpy completed(&c, &LauncherController::productCloseCompleted);
    c.launchById(id);
    const ProductProcess p = c.trackedProcess(id);
    // The product must already be ignoring the termination signal when the close begins. A signal
    // arriving earlier would end it, and the forced-close question would never come.
    ASSERT_TRUE(testsupport::waitForFile(fsPath(ready)));

    // First round: the user gives up at the forced-close question; the product stays tracked.
    c.requestCloseForInstall(id);
    c.confirmProductClose();
    c.cancelProductClose(); // ignored while the close is under way
    ASSERT_TRUE(force.wait(testsupport::scaledMs(5000)));
    EXPECT_EQ(force[0][0].toString(), QStringLiteral("QUORENTIX HUMAN KT"));
    // Declining only ends the close attempt. The process stays alive and tracked, which is what
    // makes a second round possible.
    c.cancelForceProductClose();
    EXPECT_TRUE(c.pendingCloseInstallId().isEmpty());
    EXPECT_TRUE(c.isInstallRunningById(id));

    // Second round: the forced close ends it.
    c.requestCloseForInstall(id);
    // The second request asks anew, since no close is pending after the refusal; the signal of the
    // first round is still in the spy, hence two.
    ASSERT_EQ(asked.size(), 2);
    EXPECT_EQ(asked[1][1].toString(), QStringLiteral("user"));
    c.confirmProductClose();
    // The wait needs a signal emitted from now on, so the one kept from the first round cannot
    // satisfy it.
    ASSERT_TRUE(force.wait(testsupport::scaledMs(5000)));
    c.confirmForceProductClose();
    ASSERT_TRUE(completed.wait(testsupport::scaledMs(5000)));
    EXPECT_FALSE(isProcessAlive(p));
    EXPECT_FALSE(c.isInstallRunningById(id));
    EXPECT_EQ(c.statusMessage(), QStringLiteral("statusClosed"));
    EXPECT_EQ(c.statusArguments(), QStringList{QStringLiteral("humans")});
}

// Ends the product from outside at three moments: with no close pending, while the question is
// open, and before a close is requested.
TEST_F(Controller, AnExitIsNoticedWhereverItHappens)
{
    const QString humans = product(QStringLiteral("humans"));
    LauncherController& c = make();
    const QString id = idOf(humans);
    QSignalSpy asked(&c, &LauncherController::productCloseConfirmationRequested);
    QSignalSpy completed(&c, &LauncherController::productCloseCompleted);

    // Ended from outside: the poll notices it; no close was pending.
    c.launchById(id);
    terminateProcess(c.trackedProcess(id));
    // Here the 50 ms timer is still active, and its polls run while this wait processes events.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !c.trackedProcess(id).isValid(); }, testsupport::scaledMs(5000)));
    EXPECT_EQ(c.statusMessage(), QStringLiteral("statusClosed"));
    EXPECT_EQ(c.statusArguments(), QStringList{QStringLiteral("humans")});
    EXPECT_EQ(completed.size(), 0);

    // Gone between the question and the answer: the answer completes the close at once.
    c.setTimings({3600000, kFast.closeWaitMs, kFast.forcedClosePollMs});
    c.launchById(id);
    const ProductProcess p = c.trackedProcess(id);
    c.requestCloseForInstall(id);
    ASSERT_EQ(asked.size(), 1);
    terminateProcess(p);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !isProcessAlive(p); }, testsupport::scaledMs(5000)));
    c.confirmProductClose();
    // Checked without waiting: with the process already gone, the confirmation itself reports
    // completion before it returns.
    EXPECT_EQ(completed.size(), 1);
    EXPECT_TRUE(c.pendingCloseInstallId().isEmpty());

    // Gone before the question: no question at all.
    c.launchById(id);
    terminateProcess(c.trackedProcess(id));
    // Waits on the process, not on the controller, so that the exit is certain and the next
    // request is the first to act on it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !isProcessAlive(c.trackedProcess(id)); }, testsupport::scaledMs(5000)));
    c.requestCloseForInstall(id);
    EXPECT_EQ(asked.size(), 1);
    EXPECT_FALSE(c.trackedProcess(id).isValid());
}

TEST_F(Controller, RefusedLaunchesSayWhy)
{
    const QString humans = product(QStringLiteral("humans"));
    const QString dogs = product(QStringLiteral("dogs"));
    ProductCatalogService catalog;
    LauncherController& c = make(&catalog);
    QSignalSpy errors(&c, &LauncherController::errorOccurred);

    // Each entry performs one refused launch and names the error key it must produce. The order
    // matters: the last entry leaves a running job behind, which the checks after the loop rely
    // on.
    const struct {
        std::function<void()> act;
        QString error;
    } cases[] = {
        {[&] { c.launchForProduct(QString()); }, QStringLiteral("selectAppHint")},
        {[&] { c.launchForProduct(QStringLiteral("dog")); }, QStringLiteral("productComingSoon")},
        {[&] { c.launchById(idOf(dogs)); }, QStringLiteral("productComingSoon")},
        {[&] { c.launchForProduct(QStringLiteral("wolf")); }, QStringLiteral("applicationNotAvailable")},
        {[&] { c.launch(7); }, QStringLiteral("selectInstallationFirst")},
        {[&] { c.launchById(QStringLiteral("human|/nowhere")); }, QStringLiteral("selectInstallationFirst")},
        {[&] {
             writeJob(QStringLiteral("human"), humans, QStringLiteral("downloading"));
             c.launchById(idOf(humans));
         },
         QStringLiteral("launchBlockedByUpdate")},
    };
    for (const auto& k : cases) {
        // Clearing before each case makes the count of one and the index zero below refer to this
        // case alone.
        errors.clear();
        k.act();
        ASSERT_EQ(errors.size(), 1) << k.error.toStdString();
        EXPECT_EQ(errors[0][0].toString(), k.error);
    }
    // The job written by the last case is still there and blocks "human"; "dog" is refused
    // regardless of any job.
    EXPECT_FALSE(c.canLaunchProduct(QStringLiteral("human")));
    EXPECT_FALSE(c.canLaunchInstall(idOf(humans)));
    EXPECT_FALSE(c.canLaunchProduct(QStringLiteral("dog")));
    EXPECT_FALSE(c.canLaunchInstall(idOf(dogs)));
    EXPECT_FALSE(c.trackedProcess(idOf(humans)).isValid());

    // Without the job file the launch is allowed at once; the catalogue is not asked to refresh in
    // between.
    QFile::remove(productJobFilePath(QStringLiteral("human"), humans));
    EXPECT_TRUE(c.canLaunchProduct(QStringLiteral("human")));
    EXPECT_TRUE(c.canLaunchInstall(idOf(humans)));
    // A program that cannot be started reaches the user as a translation key; the process
    // layer's message with the path goes to the log.
    const QString exe = humans + QStringLiteral("/vozurevozev.exe");
    // Removing the execute permission leaves the file present, so the launch passes the earlier
    // checks and fails only when the process is started.
    QFile::setPermissions(exe, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    errors.clear();
    takeLogLines();
    c.launchForProduct(QStringLiteral("human"));
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors[0][0].toString(), QStringLiteral("applicationCannotBeLaunched"));
    EXPECT_TRUE(hasLine(takeLogLines(), QStringLiteral("Failed to start vozurevozev: %1").arg(normalizeInstallPath(humans) + QStringLiteral("/vozurevozev.exe"))));
    EXPECT_FALSE(c.trackedProcess(idOf(humans)).isValid());
}

// A folder opened to every user after discovery may hold a swapped program: it is neither
// started nor handed to the updater for deletion until it is private again.
TEST_F(Controller, AFolderOpenedToEveryoneAfterDiscoveryIsNeitherLaunchedNorUninstalled)
{
    const QString record = fakeUpdater();
    const QString humans = product(QStringLiteral("humans"));
    ProductCatalogService catalog;
    LauncherController& c = make(&catalog);
    const QString id = idOf(humans);
    ASSERT_FALSE(id.isEmpty());
    QSignalSpy errors(&c, &LauncherController::errorOccurred);

    // Mode 0777 lets every user write to the folder. It is set after make(), since the folder has
    // to be accepted by the discovery first.
    ASSERT_EQ(::chmod(fsPath(humans).c_str(), 0777), 0);
    takeLogLines();
    c.launchById(id);
    c.requestUninstallProduct(QStringLiteral("human"), humans, id);
    // One error from each of the two calls, in order: index zero is the launch and index one the
    // uninstall.
    ASSERT_EQ(errors.size(), 2);
    // Translation keys for the window; the reasons with the folder go to the log only.
    EXPECT_EQ(errors[0][0].toString(), QStringLiteral("applicationCannotBeLaunched"));
    EXPECT_FALSE(takeLogLines().filter(QStringLiteral("Refusing to start vozurevozev from an untrusted location: ")).isEmpty());
    EXPECT_EQ(errors[1][0].toString(), QStringLiteral("productUninstallFailed"));
    EXPECT_FALSE(c.trackedProcess(id).isValid());
    // The absence of a start gives no signal to wait for, so an updater started by mistake gets
    // some time to write its record before the check.
    QTest::qWait(testsupport::scaledMs(200));
    EXPECT_FALSE(QFile::exists(record));

    // With writing limited to the owner again, the same controller launches the product without a
    // new discovery, so the folder is judged at each launch.
    ASSERT_EQ(::chmod(fsPath(humans).c_str(), 0755), 0);
    c.launchById(id);
    EXPECT_TRUE(c.trackedProcess(id).isValid());
    EXPECT_EQ(errors.size(), 2);
}

// Requests the uninstall twice while the product runs. The first is cancelled at the question, and
// the second is confirmed and must reach the updater only after the product has exited.
TEST_F(Controller, UninstallOfARunningProductWaitsForItsClose)
{
    const QString record = fakeUpdater();
    const QString humans = product(QStringLiteral("humans"));
    ProductCatalogService catalog;
    LauncherController& c = make(&catalog);
    const QString id = idOf(humans);
    const QString key = normalizeInstallPath(humans);
    QSignalSpy asked(&c, &LauncherController::productCloseConfirmationRequested);
    QSignalSpy completed(&c, &LauncherController::productCloseCompleted);
    c.launchById(id);

    c.requestUninstallProduct(QStringLiteral("human"), humans, id);
    ASSERT_EQ(asked.size(), 1);
    // The second argument carries the reason for the close, which is "uninstall" here and "user"
    // when the close is requested directly.
    EXPECT_EQ(asked[0], (QList<QVariant>{QStringLiteral("QUORENTIX HUMAN KT"), QStringLiteral("uninstall")}));
    c.cancelProductClose();
    QTest::qWait(testsupport::scaledMs(300));
    EXPECT_FALSE(QFile::exists(record)) << "a cancelled close drops the uninstall";
    EXPECT_TRUE(c.isInstallRunningById(id));

    // No id is passed this time, so the running installation has to be found by its folder.
    c.requestUninstallProduct(QStringLiteral("human"), humans);
    ASSERT_EQ(asked.size(), 2);
    EXPECT_EQ(asked[1][1].toString(), QStringLiteral("uninstall"));
    EXPECT_FALSE(QFile::exists(record)) << "nothing is handed on while the product runs";
    c.confirmProductClose();
    ASSERT_TRUE(completed.wait(testsupport::scaledMs(10000)));
    const auto updater = testsupport::waitForFakeProductRecord(fsPath(record));
    ASSERT_TRUE(updater);
    // The updater is started in the install root, not in the product folder it is going to remove.
    EXPECT_EQ(QString::fromStdString(updater->cwd), installRootDir());
    // The whole argument list is compared in order, and the folder is expected in its normalised
    // form.
    EXPECT_EQ(updater->arguments, (std::vector<std::string>{"--uninstall-product", "human", "--no-launch",
                                                             "--product-dir", fsPath(key)}));

    // The uninstall job blocks the launch until it ends (the fake updater removes nothing).
    ASSERT_TRUE(writeJsonObject(productJobFilePath(QStringLiteral("human"), key),
                                {{"product", "human"}, {"productDir", key}, {"status", "completed"}}));
    // Makes the catalogue look at the finished job now, so that the launch below is no longer held
    // back by the uninstall.
    catalog.pollDownloadJobs();
    // The next user close asks with the plain reason again.
    c.launchById(id);
    c.requestCloseForInstall(id);
    ASSERT_EQ(asked.size(), 3);
    // The reason of the earlier uninstall must not stick to the controller and colour a later
    // close.
    EXPECT_EQ(asked[2][1].toString(), QStringLiteral("user"));
}

// Checks which requests reach the updater: none while a job or a product stands in the way, and
// then one for a folder the controller does not know.
TEST_F(Controller, UninstallRespectsRunningJobsAndTheNamedFolder)
{
    const QString record = fakeUpdater();
    const QString humans = product(QStringLiteral("humans"));
    const QString kt = product(QStringLiteral("QUORENTIX HUMAN KT"));
    ProductCatalogService catalog;
    LauncherController& c = make(&catalog);
    QSignalSpy errors(&c, &LauncherController::errorOccurred);
    QSignalSpy asked(&c, &LauncherController::productCloseConfirmationRequested);

    // An install or update job blocks it; an uninstall job already running makes it a no-op.
    writeJob(QStringLiteral("human"), humans, QStringLiteral("downloading"));
    c.requestUninstallProduct(QStringLiteral("human"), humans);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors[0][0].toString(), QStringLiteral("uninstallBlockedUpdate"));
    writeJob(QStringLiteral("human"), humans, QStringLiteral("uninstalling"));
    c.requestUninstallProduct(QStringLiteral("human"), humans);
    // The count stays at one: an uninstall that is already under way is neither an error nor
    // started again.
    EXPECT_EQ(errors.size(), 1);
    QTest::qWait(testsupport::scaledMs(200));
    EXPECT_FALSE(QFile::exists(record));
    // The job would also block the launches that follow, so its file is removed first.
    QFile::remove(productJobFilePath(QStringLiteral("human"), humans));

    // Both run; the close of the first is being asked. An uninstall of the second must neither
    // take over that close nor go ahead while the second still runs.
    c.launchById(idOf(humans));
    c.launchById(idOf(kt));
    c.requestCloseForInstall(idOf(humans));
    ASSERT_EQ(asked.size(), 1);
    // Another close is pending, so this request is dropped. It raises no question here, and the
    // error count at the end shows that it raises no error either.
    c.requestUninstallProduct(QStringLiteral("human"), kt, idOf(kt));
    EXPECT_EQ(asked.size(), 1);
    QSignalSpy completed(&c, &LauncherController::productCloseCompleted);
    c.confirmProductClose();
    ASSERT_TRUE(completed.wait(testsupport::scaledMs(10000)));
    // Leaves time for a wrongly kept uninstall to start the updater once the first close has
    // completed.
    QTest::qWait(testsupport::scaledMs(300));
    EXPECT_FALSE(QFile::exists(record)) << "the first close completing must not remove the second, running one";
    EXPECT_FALSE(c.isInstallRunningById(idOf(humans)));
    EXPECT_TRUE(c.isInstallRunningById(idOf(kt)));

    // A folder that holds no known installation is handed on as named, without closing (or
    // removing) another installation of the product in its place.
    const QString other = path(QStringLiteral("elsewhere/human-copy"));
    // The folder exists but holds no program, so it matches no entry of the install list.
    QDir().mkpath(other);
    c.requestUninstallProduct(QStringLiteral("human"), other);
    // The product "human" still runs from the second folder. A search by product id alone would
    // find that installation and ask to close it.
    EXPECT_EQ(asked.size(), 1);
    const auto updater = testsupport::waitForFakeProductRecord(fsPath(record));
    ASSERT_TRUE(updater);
    EXPECT_EQ(updater->arguments.back(), fsPath(normalizeInstallPath(other)));
    EXPECT_TRUE(c.isInstallRunningById(idOf(kt)));
    EXPECT_TRUE(errors.size() == 1);
}

// The job goes through ready, ready, downloading, ready. Two questions are expected, one for each
// time the state is entered.
TEST_F(Controller, AReadyUpdateAsksToCloseTheRunningProductOncePerReadyState)
{
    const QString humans = product(QStringLiteral("humans"));
    ProductCatalogService catalog;
    LauncherController& c = make(&catalog);
    const QString id = idOf(humans);
    QSignalSpy asked(&c, &LauncherController::productCloseConfirmationRequested);
    c.launchById(id);

    writeJob(QStringLiteral("human"), humans, QStringLiteral("ready"));
    catalog.refresh(); // any state change of the catalogue
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0], (QList<QVariant>{QStringLiteral("QUORENTIX HUMAN KT"), QStringLiteral("update")}));
    // Cancelling leaves the job in its ready state, so the refresh below is the case in which the
    // user must not be asked again.
    c.cancelProductClose();
    catalog.refresh();
    EXPECT_EQ(asked.size(), 1) << "still the same ready state";

    // Leaving the ready state and letting the catalogue see it is what makes the next "ready"
    // count as a new one.
    writeJob(QStringLiteral("human"), humans, QStringLiteral("downloading"));
    catalog.refresh();
    writeJob(QStringLiteral("human"), humans, QStringLiteral("ready"));
    catalog.refresh();
    ASSERT_EQ(asked.size(), 2);
    EXPECT_EQ(asked[1][1].toString(), QStringLiteral("update"));

    // Without a catalogue service the queue goes too.
    c.cancelProductClose();
    c.setCatalogService(nullptr);
    EXPECT_TRUE(c.updateCloseQueue().isEmpty());
    // The catalogue still exists and still finds a ready job, but the controller no longer reacts
    // to it.
    catalog.refresh();
    EXPECT_EQ(asked.size(), 2);
}

TEST_F(Controller, RediscoveryRunsInTheBackgroundAndMergesOnTheGuiThread)
{
    product(QStringLiteral("humans"));
    LauncherController& c = make();
    ASSERT_EQ(c.installList().size(), 1);
    // Created after the first rediscovery, so only another one can find it; until then the list
    // must stay at one entry.
    const QString kt = product(QStringLiteral("QUORENTIX HUMAN KT"));

    QSignalSpy finished(&c, &LauncherController::installRediscoveryFinished);
    QList<QThread*> mergeThreads;
    // Direct, so that the thread recorded is the one that emitted (a queued call would always run
    // on the GUI thread).
    QObject::connect(
        &c, &LauncherController::stateChanged, &c, [&] { mergeThreads.append(QThread::currentThread()); },
        Qt::DirectConnection);
    c.startInstallRediscovery();
    c.startInstallRediscovery(); // dropped: one runs already
    EXPECT_EQ(c.installList().size(), 1) << "the call returns before anything was found";
    // The new folder is not in the registry yet, so merging the registry cannot bring it into the
    // list.
    c.refresh(); // merges the registry now, starts no second rediscovery
    EXPECT_EQ(c.installList().size(), 1);

    ASSERT_TRUE(finished.wait(testsupport::scaledMs(20000)));
    // A second rediscovery would report its end later, so the events are processed a little longer
    // before the count of one is checked.
    QTest::qWait(testsupport::scaledMs(200));
    EXPECT_EQ(finished.size(), 1);
    EXPECT_EQ(finished[0][0].toInt(), 2);
    EXPECT_FALSE(idOf(kt).isEmpty());
    // Without this check an empty list would let the loop below pass without having compared any
    // thread.
    ASSERT_FALSE(mergeThreads.isEmpty());
    for (QThread* t : mergeThreads)
        EXPECT_EQ(t, qApp->thread());
}
