// The end of product jobs (fresh install, update, uninstall) and the update hand-off with the
// product application, with real folders, installed.json, shortcuts and the compiled fake product.
#include "launcher/installs/launcher_controller.h"
#include "launcher/installs/product_shortcuts.h"

#include "launcher/core/install_paths.h"
#include "launcher/core/json_file.h"
#include "launcher/core/well_known_files.h"
#include "launcher/installs/install_registry.h"
#include "launcher/installs/product_process_control.h"
#include "tests/launcher/installs/controller_catalog.h"
#include "tests/launcher/installs/installs_test_env.h"
#include "tests/support/fake_product.h"
#include "tests/support/hang_guard.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>
#include <gtest/gtest.h>

#include <memory>

using namespace installstest;

namespace {

int countLines(const QStringList& lines, const QString& text)
{
    int n = 0;
    for (const QString& l : lines)
        n += l.contains(text);
    return n;
}

// Short delays, so that the follow-up passes, the relaunch and the expiry of a hand-off happen
// within a test. The waits elsewhere are sized to these values: the follow-ups at 30 and 60 ms
// fall into the first 80 ms pause of settle(), and the expiry test waits 200 + 50 ms.
LauncherControllerTimings fastTimings()
{
    LauncherControllerTimings t;
    t.pollIntervalMs = 3600000; // the tests poll themselves
    t.installFollowUpFirstMs = 30;
    t.installFollowUpSecondMs = 60;
    t.handoffRelaunchMs = 50;
    t.handoffObsoleteMs = 200;
    return t;
}

// Runs the controller against real folders with a scripted catalogue. A test prepares folders,
// calls make(), then plays the updater's part itself: it changes the folder on disk and calls
// handleProductInstallFinished(). It also calls pollRunningProcesses() wherever the poll timer
// would have fired.
class Completion : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetMachineState();
        QDir(installRootDir()).removeRecursively();
        QDir().mkpath(installRootDir() + QStringLiteral("/launcher/config"));
        QDir().mkpath(installConfigDir());
        writeFile(installRootDir() + QStringLiteral("/updater.exe"), "#!");
        catalog = std::make_unique<TestCatalog>(); // after the updater: it looks once at the start
        catalog->packages = {QStringLiteral("human")};
        takeLogLines();
    }
    void TearDown() override
    {
        // Fake products that run forever are separate processes and would outlive the test. They
        // have to be ended while the controller still exists, because it is the one that knows
        // their processes.
        if (controller)
            for (const InstallRecord& r : controller->installList()) {
                const ProductProcess p = controller->trackedProcess(r.installId);
                if (isProcessAlive(p))
                    terminateProcess(p);
            }
        controller.reset();
        QThreadPool::globalInstance()->waitForDone();
    }

    // The catalogue is attached after the first discovery has finished, so that discovery runs
    // without it. The controller gets a raw pointer; the fixture keeps ownership.
    LauncherController& make()
    {
        controller = std::make_unique<LauncherController>();
        controller->setTimings(fastTimings());
        QSignalSpy rediscovered(controller.get(), &LauncherController::installRediscoveryFinished);
        EXPECT_TRUE(rediscovered.wait(testsupport::scaledMs(20000)));
        controller->setCatalogService(catalog.get());
        return *controller;
    }

    // Lets the follow-up passes and rediscoveries of a finished job run out. They run on the
    // controller's own timers, which are not visible from here: the pauses grow with load.
    static void settle()
    {
        // Four rounds of 80 ms and a last 50 ms, 370 ms in all when nothing is scaled. qWait()
        // runs the event loop, so timers fire and can start pool jobs; waitForDone() lets those
        // end, and the next qWait() delivers what they queued. That is why the last step waits for
        // events and not for the pool.
        for (int i = 0; i < 4; ++i) {
            QTest::qWait(testsupport::scaledMs(80));
            QThreadPool::globalInstance()->waitForDone();
        }
        QTest::qWait(testsupport::scaledMs(50));
    }

    // Compares normalised paths, so the folder may be given as the test built it. The pointer
    // leads into the controller's list, which a merge may change: look the record up again after
    // each step instead of keeping it.
    const InstallRecord* record(const QString& folder) const
    {
        for (const InstallRecord& r : controller->installList())
            if (r.path == normalizeInstallPath(folder))
                return &r;
        return nullptr;
    }

    // Loads the stored registry anew on each call, which tells a saved change from one made just
    // in the controller's memory.
    static bool inRegistry(const QString& folder)
    {
        for (const InstallRecord& r : loadInstallRegistry())
            if (r.path == normalizeInstallPath(folder))
                return true;
        return false;
    }

    // Sorted by name, so a result can be compared with a whole list. A folder that does not exist
    // gives an empty list, the same as one without entries.
    static QStringList entriesIn(const QString& dir)
    {
        return QDir(dir).entryList({QStringLiteral("*.desktop")}, QDir::Files, QDir::Name);
    }

    // A copy of the fake product as vozurevozev.exe in <install root>/<name>.
    static QString fakeInstall(const QString& name, std::map<std::string, std::string> behaviour)
    {
        const QString folder = QDir(installRootDir()).filePath(name);
        testsupport::FakeProductSpec spec;
        spec.version = "1.6.0.0";
        spec.behaviour = std::move(behaviour);
        testsupport::writeFakeProduct(QFile::encodeName(folder + QStringLiteral("/vozurevozev.exe")).toStdString(), spec);
        QDir().mkpath(folder + QStringLiteral("/resources"));
        return folder;
    }

    std::unique_ptr<TestCatalog> catalog;
    std::unique_ptr<LauncherController> controller;
};

} // namespace

TEST_F(Completion, FreshInstallIsRecordedWithShortcuts)
{
    LauncherController& c = make();
    const QString folder = QDir(installRootDir()).filePath(QStringLiteral("QUORENTIX HUMAN KT"));
    // An empty answer means the job was accepted. The call comes before the folder is created, so
    // the folder counts as not installed before; the log line at the end spells this out as
    // wasInstalledBefore=0.
    ASSERT_EQ(c.beginProductInstall(QStringLiteral("human"), folder), QString());

    makeInstall(folder, QStringLiteral("1.6.0.0")); // what the updater leaves behind
    c.handleProductInstallFinished(QStringLiteral("human"), true, QStringLiteral("1.6.0.0"), folder);
    settle();

    ASSERT_NE(record(folder), nullptr);
    EXPECT_EQ(record(folder)->version, QStringLiteral("1.6.0.0"));
    EXPECT_TRUE(inRegistry(folder));
    EXPECT_EQ(entriesIn(desktopDir()).size(), 1);
    EXPECT_EQ(entriesIn(userMenuDir() + QStringLiteral("/QUORENTIX")).size(), 1);
    EXPECT_TRUE(c.pendingFreshInstalls().isEmpty());
    EXPECT_TRUE(hasLine(takeLogLines(), QStringLiteral("freshInstall=1 (pendingKey=1 vozurevozevLanded=1 wasInstalledBefore=0)")));
}

// A copy installed into a folder of the user's own naming is the product that was installed, also
// when a rediscovery saw the folder before the job ended and took its name for the product.
TEST_F(Completion, FreshInstallIntoAFolderOfTheUsersNamingKeepsItsProduct)
{
    LauncherController& c = make();
    // Neither name equals the product id, so a product taken from the folder name would be wrong
    // in both rounds.
    for (const QString& name : {QStringLiteral("MyHuman"), QStringLiteral("human (2)")}) {
        SCOPED_TRACE(name.toStdString());
        const QString folder = QDir(installRootDir()).filePath(name);
        ASSERT_EQ(c.beginProductInstall(QStringLiteral("human"), folder), QString());
        makeInstall(folder, QStringLiteral("1.6.0.0"));
        QSignalSpy rediscovered(&c, &LauncherController::installRediscoveryFinished);
        // Run between the program's arrival and the end of the job, this is the discovery that
        // sees the folder too early. The spy is new in each round, so it waits for this run.
        c.startInstallRediscovery();
        ASSERT_TRUE(rediscovered.wait(testsupport::scaledMs(20000)));

        c.handleProductInstallFinished(QStringLiteral("human"), true, QStringLiteral("1.6.0.0"), folder);
        settle();

        ASSERT_NE(record(folder), nullptr);
        EXPECT_EQ(record(folder)->productId, QStringLiteral("human"));
        // The id is built from product and folder, so it has to be corrected along with the
        // product; a leftover from the early discovery would fail here.
        EXPECT_EQ(record(folder)->installId, productJobKey(QStringLiteral("human"), folder));
        bool stored = false;
        for (const InstallRecord& r : loadInstallRegistry())
            stored |= r.path == normalizeInstallPath(folder) && r.productId == QStringLiteral("human");
        EXPECT_TRUE(stored);
    }
    // Both copies belong to the product's card; none stands apart as a product of its own.
    EXPECT_EQ(c.installsForProduct(QStringLiteral("human")).size(), 2);
    for (const QVariant& card : c.applicationCards()) {
        const QVariantMap m = card.toMap();
        if (m.value(QStringLiteral("installed")).toBool())
            EXPECT_EQ(m.value(QStringLiteral("productId")).toString(), QStringLiteral("human"))
                << m.value(QStringLiteral("folder")).toString().toStdString();
    }
}

TEST_F(Completion, JobEndsForKnownFolders)
{
    const QString updated = makeInstall(QDir(installRootDir()).filePath(QStringLiteral("humans")), QStringLiteral("1.6.0.0"));
    const QString removed = makeInstall(QDir(installRootDir()).filePath(QStringLiteral("HUMAN KT two")), QStringLiteral("1.6.0.0"));
    const QString kept = makeInstall(QDir(installRootDir()).filePath(QStringLiteral("HUMAN KT three")), QStringLiteral("1.6.0.0"));
    LauncherController& c = make();
    ASSERT_NE(record(updated), nullptr);
    ASSERT_NE(record(removed), nullptr);
    ASSERT_NE(record(kept), nullptr);
    const int revision = c.installsRevision();

    // An update of a known folder: the version is recorded, no shortcuts (not a fresh install).
    makeInstall(updated, QStringLiteral("1.7.0.0"));
    c.handleProductInstallFinished(QStringLiteral("human"), true, QStringLiteral("1.7.0.0"), updated);
    // With an empty id the folder alone finds the version. There is no settle() before this check:
    // the update is recorded within the call.
    EXPECT_EQ(c.versionForInstall(QString(), updated), QStringLiteral("1.7.0.0"));
    EXPECT_GT(c.installsRevision(), revision);
    EXPECT_TRUE(catalog->versionCalls.contains(QStringLiteral("human|1.7.0.0|") + normalizeInstallPath(updated)));

    // An uninstall (empty version) whose folder lost its program drops the record at once, and
    // the entries that started it; those of the other installations stay.
    createProductShortcuts(QStringLiteral("HUMAN KT two"), removed + QStringLiteral("/vozurevozev.exe"));
    // This installation stays, and it is of the same product; a clean-up that went by product and
    // not by program path would take its entries along.
    createProductShortcuts(QStringLiteral("HUMAN KT three"), kept + QStringLiteral("/vozurevozev.exe"));
    ASSERT_EQ(entriesIn(desktopDir()).size(), 2);
    // The program has to be gone before the job ends, since an empty version alone does not mean
    // removal, as the later step with the kept folder shows.
    QDir(removed).removeRecursively();
    c.handleProductInstallFinished(QStringLiteral("human"), true, QString(), removed);
    EXPECT_EQ(record(removed), nullptr);
    EXPECT_FALSE(inRegistry(removed));
    EXPECT_EQ(entriesIn(desktopDir()), QStringList{QStringLiteral("HUMAN KT three.desktop")});
    EXPECT_EQ(entriesIn(userMenuDir() + QStringLiteral("/QUORENTIX")), QStringList{QStringLiteral("HUMAN KT three.desktop")});
    // Empties the desktop, so that the check after the next job can tell whether that job created
    // an entry.
    for (const QString& file : QDir(desktopDir()).entryList({QStringLiteral("*.desktop")}, QDir::Files))
        QFile::remove(QDir(desktopDir()).filePath(file));

    // A successful job without a version whose program is still there keeps the installation.
    c.handleProductInstallFinished(QStringLiteral("human"), true, QString(), kept);
    settle();
    EXPECT_NE(record(kept), nullptr);
    EXPECT_TRUE(inRegistry(kept));
    EXPECT_EQ(c.versionForInstall(QString(), updated), QStringLiteral("1.7.0.0"));
    EXPECT_TRUE(entriesIn(desktopDir()).isEmpty());

    // versionForInstall falls back to the install id; with neither it is empty.
    const QString id = record(kept)->installId;
    EXPECT_EQ(c.versionForInstall(id, path(QStringLiteral("nowhere"))), QStringLiteral("1.6.0.0"));
    EXPECT_EQ(c.versionForInstall(QString(), path(QStringLiteral("nowhere"))), QString());

    // A job with no folder changes no record.
    const int before = c.installsRevision();
    c.handleProductInstallFinished(QStringLiteral("human"), true, QStringLiteral("9.9.9.9"), QString());
    EXPECT_EQ(c.versionForInstall(id), QStringLiteral("1.6.0.0"));
    EXPECT_GT(c.installsRevision(), before); // merged again
}

TEST_F(Completion, UpdateHandOffRelaunchesTheInstallationThatAsked)
{
    // Two installations of one product; the second one asks for its update.
    const QString first = fakeInstall(QStringLiteral("HUMAN KT A"), {{"run_ms", "forever"}});
    // The two handoff settings make this copy write its request into the folder that the
    // controller polls. The first copy has neither and is not launched at all.
    const QString asking = fakeInstall(QStringLiteral("HUMAN KT B"),
                                       {{"run_ms", "forever"},
                                        {"handoff_dir", QFile::encodeName(installConfigDir()).toStdString()},
                                        {"handoff_product", "human"}});
    LauncherController& c = make();
    ASSERT_NE(record(first), nullptr);
    ASSERT_NE(record(asking), nullptr);
    const QString askingId = record(asking)->installId;
    const QString firstId = record(first)->installId;
    // A lookup by product alone yields the first copy, so updating or reopening by product would
    // hit the wrong folder. The checks below pass if the controller sticks to the copy that asked.
    ASSERT_EQ(c.findInstallForProduct(QStringLiteral("human")).installId, firstId);
    catalog->updates = {QStringLiteral("human|") + normalizeInstallPath(asking)};

    c.launchById(askingId);
    // The product is another process, so its file is waited for. The capable file is then checked
    // without waiting, which relies on its being there no later than the request.
    ASSERT_TRUE(testsupport::waitForFile(QFile::encodeName(productUpdateRequestPath(QStringLiteral("human"))).toStdString()));
    ASSERT_TRUE(QFile::exists(productUpdateCapablePath(QStringLiteral("human"))));

    QSignalSpy pageRequests(&c, &LauncherController::updatesPageRequested);
    // The second poll meets the same request again, yet the updates page is requested once: a
    // hand-off already recorded is not announced anew.
    c.pollRunningProcesses();
    c.pollRunningProcesses();
    EXPECT_EQ(pageRequests.count(), 1);
    EXPECT_EQ(c.updateHandoffs().value(normalizeInstallPath(asking)), QStringLiteral("human"));
    ASSERT_FALSE(catalog->installCalls.isEmpty());
    EXPECT_EQ(catalog->installCalls.first(), QStringLiteral("human|") + normalizeInstallPath(asking));

    // The updater closes the product, installs, and the job ends well.
    terminateProcess(c.trackedProcess(askingId));
    // The process may take a moment to end. The poll after this lets the controller notice the
    // exit before the job is reported as finished.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !isProcessAlive(c.trackedProcess(askingId)); }, testsupport::scaledMs(5000)));
    c.pollRunningProcesses();
    catalog->updates.clear();
    c.handleProductInstallFinished(QStringLiteral("human"), true, QStringLiteral("1.7.0.0"), asking);
    EXPECT_FALSE(QFile::exists(productUpdateRequestPath(QStringLiteral("human"))));
    EXPECT_FALSE(QFile::exists(productUpdateCapablePath(QStringLiteral("human"))));
    EXPECT_TRUE(c.updateHandoffs().isEmpty());

    // The relaunch is delayed by a 50 ms timer, and waiting this way runs the event loop that the
    // timer needs.
    ASSERT_TRUE(QTest::qWaitFor([&] { return isProcessAlive(c.trackedProcess(askingId)); }, testsupport::scaledMs(5000)));
    EXPECT_FALSE(isProcessAlive(c.trackedProcess(firstId)));
    EXPECT_TRUE(hasLine(takeLogLines(), QStringLiteral("Reopening human after vozurevozev-initiated update")));
}

TEST_F(Completion, RequestFilesFromOutside)
{
    const QString human = makeInstall(QDir(installRootDir()).filePath(QStringLiteral("humans")), QStringLiteral("1.6.0.0"));
    LauncherController& c = make();
    const QString dir = installConfigDir();
    const QString key = normalizeInstallPath(human);

    struct Case {
        const char* name;
        QString file;
        QByteArray content;
        bool recorded; // a hand-off for the human installation is recorded
        bool kept;     // the file is still there afterwards
    };
    // The last two columns agree in each row: an accepted request stays on disk, a refused one is
    // deleted. The oversized file names "/" as its folder and is accepted all the same, so its
    // content is not used and the file name supplies the product. A file named for human with dog
    // inside is refused, because name and content have to agree.
    const Case cases[] = {
        {"no productId: the name tells", QStringLiteral("product-update-request.human.json"), "{}", true, true},
        {"too large: read by its name", QStringLiteral("product-update-request.human.json"),
         "{\"installPath\": \"/\", \"pad\": \"" + QByteArray(70000, 'x') + "\"}", true, true},
        {"nothing between the dots", QStringLiteral("product-update-request..json"), "{}", false, false},
        {"names another product", QStringLiteral("product-update-request.human.json"), "{\"productId\": \"dog\"}", false, false},
        {"not a plain id", QStringLiteral("product-update-request.h..json"), "{}", false, false},
        {"folder the launcher does not know", QStringLiteral("product-update-request.human.json"),
         "{\"productId\": \"human\", \"installPath\": \"" + QFile::encodeName(homeDir()) + "\"}", false, false},
        {"no installation of the product", QStringLiteral("product-update-request.horse.json"), "{}", false, false},
    };
    for (const Case& k : cases) {
        for (const QString& f : QDir(dir).entryList({QStringLiteral("product-update-*")}, QDir::Files))
            QFile::remove(QDir(dir).filePath(f));
        c.handleProductInstallFinished(QStringLiteral("human"), false, QString(), human); // forget earlier hand-offs
        // Written after the failed job above, which would otherwise delete the request along with
        // the recorded hand-off.
        writeFile(QDir(dir).filePath(k.file), k.content);
        c.pollRunningProcesses();
        EXPECT_EQ(c.updateHandoffs().contains(key), k.recorded) << k.name;
        EXPECT_EQ(QFile::exists(QDir(dir).filePath(k.file)), k.kept) << k.name;
    }
}

// Takes a hand-off through three situations: held back by a running download, expired for want of
// an update, and ended by a failed job. The last two differ in the files they remove: expiry takes
// the request alone, a failure takes the capable file too.
TEST_F(Completion, HandOffWaitsForRunningJobsAndExpires)
{
    const QString human = makeInstall(QDir(installRootDir()).filePath(QStringLiteral("humans")), QStringLiteral("1.6.0.0"));
    LauncherController& c = make();
    const QString key = normalizeInstallPath(human);
    const QString request = productUpdateRequestPath(QStringLiteral("human"));
    const QString capable = productUpdateCapablePath(QStringLiteral("human"));
    writeFile(capable, "");
    writeFile(request, "{\"productId\": \"human\"}");

    // A download already running: recorded, nothing started.
    catalog->activeDownloads = {QStringLiteral("human|") + key};
    c.pollRunningProcesses();
    EXPECT_TRUE(c.updateHandoffs().contains(key));
    EXPECT_TRUE(catalog->installCalls.isEmpty());
    EXPECT_EQ(catalog->refreshCalls, 0);

    // Nothing to install: one catalogue refresh, then dropped once it is old; the capability stays.
    catalog->activeDownloads.clear();
    // Ends the first hand-off and removes its files, so both are written again for the next part.
    c.handleProductInstallFinished(QStringLiteral("human"), false, QString(), human);
    writeFile(capable, "");
    writeFile(request, "{\"productId\": \"human\"}");
    takeLogLines();
    c.pollRunningProcesses();
    // This poll must not ask the catalogue again: the refresh counter stays at one, and the
    // hand-off line is logged once over all polls.
    c.pollRunningProcesses();
    EXPECT_EQ(catalog->refreshCalls, 1);
    EXPECT_TRUE(QFile::exists(request));
    // 250 ms against a limit of 200, so the next poll finds the hand-off too old.
    QTest::qWait(fastTimings().handoffObsoleteMs + 50);
    c.pollRunningProcesses();
    EXPECT_FALSE(c.updateHandoffs().contains(key));
    EXPECT_FALSE(QFile::exists(request));
    EXPECT_TRUE(QFile::exists(capable));
    const QStringList log = takeLogLines();
    EXPECT_EQ(countLines(log, QStringLiteral("Vozurevozev update hand-off: product=human path=") + key), 1);
    EXPECT_TRUE(hasLine(log, QStringLiteral("Update hand-off for human obsolete (nothing to install) — clearing")));

    // A failed job with a recorded hand-off removes both files and reopens nothing.
    writeFile(request, "{\"productId\": \"human\"}");
    // A poll has to record the request first, because the failed job is tested here with a
    // hand-off the controller already knows.
    c.pollRunningProcesses();
    c.handleProductInstallFinished(QStringLiteral("human"), false, QString(), human);
    EXPECT_FALSE(QFile::exists(request));
    EXPECT_FALSE(QFile::exists(capable));
    EXPECT_TRUE(hasLine(takeLogLines(), QStringLiteral("Update for human failed — not reopening the vozurevozev")));

    // The updater's quit marker is only looked at.
    EXPECT_FALSE(c.shouldQuitForUpdate());
    writeFile(updaterQuitRequestPath(), "");
    EXPECT_TRUE(c.shouldQuitForUpdate());
    // Asked a second time because an answer that used up the marker would now be false.
    EXPECT_TRUE(c.shouldQuitForUpdate());
    QFile::remove(updaterQuitRequestPath());
}
