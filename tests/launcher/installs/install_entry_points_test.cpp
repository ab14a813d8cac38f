// Starting fresh product installations from the install and add-application dialogs: the checks
// before the catalogue service gets the job, and the folder names that may become install folders.
#include "launcher/installs/launcher_controller.h"
#include "tests/support/hang_guard.h"

#include "launcher/core/install_paths.h"
#include "launcher/core/json_file.h"
#include "launcher/core/product_identity.h"
#include "launcher/core/well_known_files.h"
#include "launcher/installs/install_folder_rules.h"
#include "launcher/installs/install_registry.h"
#include "tests/launcher/installs/controller_catalog.h"
#include "tests/launcher/installs/installs_test_env.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QThreadPool>
#include <gtest/gtest.h>

#include <memory>

using namespace installstest;

namespace {

// Gives each test a clean install root, a catalogue with scripted answers and, through make(), a
// controller that has finished its first search. Tests put folders on disk before calling make()
// if the controller is to know them from the start.
class EntryPoints : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetMachineState();
        QDir(installRootDir()).removeRecursively();
        QDir().mkpath(installRootDir() + QStringLiteral("/launcher/config"));
        // Its content does not matter, but its presence does: once it is removed, an install
        // request is answered with updateNoUpdater.
        writeFile(installRootDir() + QStringLiteral("/updater.exe"), "#!");
        catalog = std::make_unique<TestCatalog>();
        catalog->packages = {QStringLiteral("human"), QStringLiteral("dog")};
    }
    // The controller holds a plain pointer to the catalogue, so it goes first. Waiting for the
    // pool then keeps background work of this test from touching the folders that the next set-up
    // deletes.
    void TearDown() override
    {
        controller.reset();
        QThreadPool::globalInstance()->waitForDone();
    }

    // Pass false to get a controller without a catalogue, for tests that check its answers before
    // one is set. The returned reference is valid until the next make() or the end of the test.
    LauncherController& make(bool withCatalog = true)
    {
        controller = std::make_unique<LauncherController>();
        controller->setTimings({3600000, 15000, 100});
        // The first search runs in the background and reports by signal. Waiting for it means that
        // installs already on disk are known before a test asks for suggestions or adds a copy.
        QSignalSpy rediscovered(controller.get(), &LauncherController::installRediscoveryFinished);
        EXPECT_TRUE(rediscovered.wait(testsupport::scaledMs(20000)));
        if (withCatalog)
            controller->setCatalogService(catalog.get());
        return *controller;
    }

    // Only joins the two parts: nothing is created, cleaned up or resolved, so the path of a
    // symbolic link stays that of the link.
    static QString underRoot(const QString& name) { return QDir(installRootDir()).filePath(name); }

    std::unique_ptr<TestCatalog> catalog;
    // Declared after the catalogue, so it is also destroyed before it, should TearDown not have
    // released it.
    std::unique_ptr<LauncherController> controller;
};

} // namespace

// Checks the name rule by itself. The root is just a string here and is never created, so the
// answers depend on the name and not on what is on disk.
TEST(InstallFolderNames, OnlyPlainNewNamesUnderTheRoot)
{
    const QString root = QStringLiteral("/srv/q");
    struct Case { QString name; bool accepted; };
    // Two dots are refused anywhere in the name, so "a..b" fails although it would not leave the
    // root, while a single leading dot is fine. Separators of both kinds and control characters,
    // including NUL and DEL, are refused, as are the launcher's own folder names; "Launcher" shows
    // that case does not matter there.
    const Case cases[] = {
        {QStringLiteral("QUORENTIX HUMAN KT"), true}, {QStringLiteral("Human (2)"), true},
        {QStringLiteral(".hidden"), true},            {QString(), false},
        {QStringLiteral("."), false},                 {QStringLiteral(".."), false},
        {QStringLiteral("a..b"), false},              {QStringLiteral("a/b"), false},
        {QStringLiteral("/abs"), false},              {QStringLiteral("a\\b"), false},
        {QStringLiteral("tab\there"), false},         {QStringLiteral("nl\n"), false},
        {QString(QChar(0)) + QStringLiteral("x"), false}, {QStringLiteral("del\x7f"), false},
        {QStringLiteral("config"), false},            {QStringLiteral("Launcher"), false},
        {QStringLiteral("updater"), false},           {QStringLiteral("backup"), false},
        {QStringLiteral("relocate"), false},
    };
    for (const Case& c : cases) {
        // An empty result means refused; an accepted name comes back unchanged below the root, so
        // "Human (2)" gives /srv/q/Human (2).
        const QString path = installFolderUnderRoot(root, c.name);
        EXPECT_EQ(!path.isEmpty(), c.accepted) << c.name.toStdString();
        if (c.accepted) {
            EXPECT_EQ(path, root + u'/' + c.name);
        }
    }
}

TEST_F(EntryPoints, SuggestsTheFirstFreeFolderName)
{
    // value(0) gives an empty string when the product has no variants, which the assertion catches
    // before the name is used to build paths.
    const QString base = productFolderNameVariants(QStringLiteral("human")).value(0);
    ASSERT_FALSE(base.isEmpty());
    // A second copy, recorded as the launcher records the copies it installs.
    InstallRecord second;
    second.path = makeInstall(underRoot(base + QStringLiteral(" (2)")), QStringLiteral("1.6.0.0"));
    second.productId = QStringLiteral("human");
    ASSERT_TRUE(saveInstallRegistry({second}));
    LauncherController& c = make();
    // The copy named "(2)" is taken but the plain name is not, so the gap is filled first and the
    // numbering does not go on from the highest number.
    EXPECT_EQ(c.suggestInstallFolderName(QStringLiteral("human")), base);

    // An empty folder is enough to make a name count as taken for a suggestion, although
    // addProductInstance accepts an existing empty folder that is named explicitly.
    QDir().mkpath(underRoot(base));
    // Known to the controller by its install key though gone from the disk: still taken.
    QDir(underRoot(base + QStringLiteral(" (2)"))).removeRecursively();
    EXPECT_EQ(c.suggestInstallFolderName(QStringLiteral("human")), base + QStringLiteral(" (3)"));

    // A product without folder name variants falls back to its display name, then its id.
    EXPECT_EQ(c.suggestInstallFolderName(QStringLiteral("zebra")), QStringLiteral("ZEBRA"));
}

// A copy that downloads into a folder does not create the folder before its files are in place:
// the folder is taken all the same, and the add-application dialog suggests the next free name.
TEST_F(EntryPoints, SuggestionPassesOverAFolderADownloadWillFill)
{
    const QString base = productFolderNameVariants(QStringLiteral("human")).value(0);
    ASSERT_FALSE(base.isEmpty());
    LauncherController& c = make();
    // Shows that the name is free before the job exists, so the different answer further down can
    // only come from the download.
    ASSERT_EQ(c.suggestInstallFolderName(QStringLiteral("human")), base);

    // What the updater writes while it downloads the copy into <root>/<base>.
    const QString busy = underRoot(base);
    ASSERT_TRUE(writeJsonObject(productJobFilePath(QStringLiteral("human"), busy),
                                {{"product", "human"}, {"productDir", busy}, {"status", "downloading"},
                                 {"bytesDownloaded", 1024}, {"bytesTotal", 4096}, {"version", "1.6.0.0"}}));
    // Polled by hand, so the job file is picked up at a known point and the test need not wait for
    // a timer.
    catalog->pollDownloadJobs();
    // The folder must still be missing, or the suggestion would pass over it for the ordinary
    // reason that it exists.
    ASSERT_FALSE(QFileInfo::exists(busy));
    const QString suggested = c.suggestInstallFolderName(QStringLiteral("human"));
    EXPECT_EQ(suggested, base + QStringLiteral(" (2)"));
    // An empty name means "take the suggestion" and an empty answer means the install was started.
    // The recorded call proves that the folder handed on is the one suggested a moment ago.
    EXPECT_EQ(c.addProductInstance(QStringLiteral("human"), QString()), QString());
    EXPECT_EQ(catalog->installCalls, QStringList{QStringLiteral("human|") + underRoot(suggested)});
}

TEST_F(EntryPoints, AddProductInstanceRefusesUnsafeFolders)
{
    QDir().mkpath(underRoot(QStringLiteral("empty")));
    writeFile(underRoot(QStringLiteral("busy/notes.txt")), "mine");
    makeInstall(underRoot(QStringLiteral("present")), QStringLiteral("1.6.0.0"));
    QDir().mkpath(path(QStringLiteral("outside")));
    // The link sits under the root but leads to a folder outside it. That target is empty, so
    // following the link would make the request look acceptable.
    ASSERT_TRUE(QFile::link(path(QStringLiteral("outside")), underRoot(QStringLiteral("link"))));
    LauncherController& c = make();

    struct Case { QString name; QString result; };
    // Bad names get the general failure, while a good name is judged by what is on disk. "present"
    // has files in it too, but is answered with productInstanceExists and not as a folder that is
    // not empty, so the check for a known install takes precedence.
    const Case cases[] = {
        {QStringLiteral("."), QStringLiteral("productInstallFailed")},
        {QStringLiteral(".."), QStringLiteral("productInstallFailed")},
        {QStringLiteral("a/b"), QStringLiteral("productInstallFailed")},
        {QStringLiteral("a\\b"), QStringLiteral("productInstallFailed")},
        {QStringLiteral("x..y"), QStringLiteral("productInstallFailed")},
        {QStringLiteral("bell\a"), QStringLiteral("productInstallFailed")},
        {QStringLiteral("config"), QStringLiteral("productInstallFailed")},
        {QStringLiteral("launcher"), QStringLiteral("productInstallFailed")},
        {QStringLiteral("UPDATER"), QStringLiteral("productInstallFailed")},
        {QStringLiteral("link"), QStringLiteral("productInstallFolderRefused")},
        {QStringLiteral("busy"), QStringLiteral("productInstallFolderNotEmpty")},
        {QStringLiteral("present"), QStringLiteral("productInstanceExists")},
    };
    for (const Case& k : cases)
        EXPECT_EQ(c.addProductInstance(QStringLiteral("human"), k.name), k.result) << k.name.toStdString();
    // None of the refusals may reach the catalogue, since a call there would already start an
    // install.
    EXPECT_TRUE(catalog->installCalls.isEmpty());
    // A good folder name does not help when the product id is empty.
    EXPECT_EQ(c.addProductInstance(QString(), QStringLiteral("fine")), QStringLiteral("productInstallFailed"));

    // An existing empty folder and a new one go ahead; an empty name takes the suggestion.
    EXPECT_EQ(c.addProductInstance(QStringLiteral("human"), QStringLiteral(" empty ")), QString());
    EXPECT_EQ(c.addProductInstance(QStringLiteral("human"), QStringLiteral("New place")), QString());
    // Asked for before the request, because the request itself occupies the folder and a later
    // suggestion would be a different one.
    const QString suggested = c.suggestInstallFolderName(QStringLiteral("human"));
    EXPECT_EQ(c.addProductInstance(QStringLiteral("human"), QStringLiteral("  ")), QString());
    EXPECT_EQ(catalog->installCalls,
              (QStringList{QStringLiteral("human|") + underRoot(QStringLiteral("empty")),
                           QStringLiteral("human|") + underRoot(QStringLiteral("New place")),
                           QStringLiteral("human|") + underRoot(suggested)}));
    // Pending installs are kept under the normalized folder path, so a lookup has to normalize its
    // path as well.
    EXPECT_TRUE(c.pendingFreshInstalls().contains(normalizeInstallPath(underRoot(QStringLiteral("New place")))));
}

TEST_F(EntryPoints, BeginProductInstallChecksInOrder)
{
    // Starts without a catalogue: the answer is updateNoUpdater even though updater.exe is on
    // disk.
    LauncherController& c = make(false);
    EXPECT_EQ(c.beginProductInstall(QStringLiteral("human"), QString()), QStringLiteral("updateNoUpdater"));
    c.setCatalogService(catalog.get());

    // A folder no product may be installed into is told as such.
    const QString kRefused = QStringLiteral("productInstallFolderRefused");
    struct Case { QString productId; QString folder; QString result; };
    // The rows without a folder test the product: dog has a package and is still "coming soon",
    // "a/b" is no valid id, and cat has no package. The others use human, which would be accepted,
    // so the folder alone decides. "/usr/local/" shows that a trailing slash changes nothing, and
    // config/x that a new folder inside a reserved one is refused too.
    const Case cases[] = {
        {QString(), QString(), QStringLiteral("productInstallFailed")},
        {QStringLiteral("dog"), QString(), QStringLiteral("productComingSoon")}, // even with a package
        {QStringLiteral("a/b"), QString(), QStringLiteral("productInstallFailed")},
        {QStringLiteral("cat"), QString(), QStringLiteral("productPackageUnavailable")},
        {QStringLiteral("human"), QStringLiteral("/"), kRefused},
        {QStringLiteral("human"), homeDir(), kRefused},
        // System folders, empty ones too: an uninstall would later be asked to delete them.
        {QStringLiteral("human"), QStringLiteral("/srv"), kRefused},
        {QStringLiteral("human"), QStringLiteral("/var/tmp"), kRefused},
        {QStringLiteral("human"), QStringLiteral("/usr/local/"), kRefused},
        {QStringLiteral("human"), installRootDir(), kRefused},
        {QStringLiteral("human"), machineDir(), kRefused},
        {QStringLiteral("human"), installRootDir() + QStringLiteral("/config/x"), kRefused},
    };
    for (const Case& k : cases)
        EXPECT_EQ(c.beginProductInstall(k.productId, k.folder), k.result)
            << k.productId.toStdString() << " " << k.folder.toStdString();
    // One refresh in total, so the refused requests do not each make the catalogue load again.
    EXPECT_EQ(catalog->refreshCalls, 1);
    EXPECT_TRUE(catalog->installCalls.isEmpty());

    // Any other folder, and no folder at all, are handed on unchanged.
    const QString elsewhere = path(QStringLiteral("apps/Human"));
    EXPECT_EQ(c.beginProductInstall(QStringLiteral("human"), elsewhere), QString());
    EXPECT_EQ(c.beginProductInstall(QStringLiteral("human"), QString()), QString());
    EXPECT_EQ(catalog->installCalls, (QStringList{QStringLiteral("human|") + elsewhere, QStringLiteral("human|")}));
    // A request with a folder is pending under its normalized path, one without a folder under the
    // product id, as no path is known yet.
    EXPECT_EQ(c.pendingFreshInstalls(), (QSet<QString>{normalizeInstallPath(elsewhere), QStringLiteral("human")}));

    QFile::remove(installRootDir() + QStringLiteral("/updater.exe"));
    // Has the same packages as the first catalogue, so a missing package cannot be the reason for
    // the refusal; the removed updater.exe is what changed.
    TestCatalog noUpdater;
    noUpdater.packages = catalog->packages;
    c.setCatalogService(&noUpdater);
    EXPECT_EQ(c.beginProductInstall(QStringLiteral("human"), QString()), QStringLiteral("updateNoUpdater"));
    // noUpdater lives on the stack while the controller lives until TearDown, so the controller
    // must let go of it before the test returns.
    c.setCatalogService(nullptr);
}

// Every install request the dialogs hand on ends in an answer: started (the dialog closes) or a
// key the dialog shows. A second request for a folder whose install runs, and a request the
// catalogue refuses, are not taken for a start; a started install the updater ends "failed" is
// told in the window.
TEST_F(EntryPoints, EveryInstallRequestIsAnswered)
{
    LauncherController& c = make();
    const QString running = underRoot(QStringLiteral("MyHuman"));
    const QString other = underRoot(QStringLiteral("human (2)"));
    // Product and normalized folder joined by a bar identify a running download; the controller
    // has to arrive at the same key for the request to count as a repeat.
    catalog->activeDownloads = {QStringLiteral("human|") + normalizeInstallPath(running)};

    // catalogAnswer is what the catalogue will reply, result what the dialog gets, and handedOn
    // whether the catalogue is asked at all.
    struct Case { const char* name; QString folder; QString catalogAnswer; QString result; bool handedOn; };
    // In the first row the catalogue would say "started", so the refusal must come from the
    // controller before it asks. The three other rows share one folder, and the successful start
    // comes last because it leaves that folder pending; the two refusals before it must not block
    // it. A start reaches the dialog as an empty string.
    const Case cases[] = {
        {"a folder whose install runs", QStringLiteral("MyHuman"), QStringLiteral("productInstallStarted"),
         QStringLiteral("productInstallAlreadyRunning"), false},
        {"the catalogue refuses", QStringLiteral("human (2)"), QStringLiteral("updatePackageMissing"),
         QStringLiteral("updatePackageMissing"), true},
        {"the updater cannot be started", QStringLiteral("human (2)"), QStringLiteral("productInstallFailed"),
         QStringLiteral("productInstallFailed"), true},
        {"started, or queued behind another job", QStringLiteral("human (2)"), QStringLiteral("productInstallStarted"),
         QString(), true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Cleared for each row, so the count below is that of a single request.
        catalog->installCalls.clear();
        catalog->installAnswer = k.catalogAnswer;
        EXPECT_EQ(c.addProductInstance(QStringLiteral("human"), k.folder), k.result);
        EXPECT_EQ(catalog->installCalls.size(), k.handedOn ? 1 : 0);
        // Only a start waits for its end.
        EXPECT_EQ(c.pendingFreshInstalls().contains(normalizeInstallPath(underRoot(k.folder))), k.result.isEmpty());
    }

    // The started one fails in the updater: the window is told, once.
    QSignalSpy errors(&c, &LauncherController::errorOccurred);
    // The first report finds the folder among the pending installs, removes it and raises the
    // error. The second finds nothing pending and stays silent, so a repeated report does not show
    // the same failure twice.
    c.handleProductInstallFinished(QStringLiteral("human"), false, QString(), other);
    c.handleProductInstallFinished(QStringLiteral("human"), false, QString(), other);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors.first().first().toString(), QStringLiteral("productInstallJobFailed"));
    EXPECT_TRUE(c.pendingFreshInstalls().isEmpty());
}

TEST_F(EntryPoints, InstallableProductsListsCatalogueProductsWithPackages)
{
    LauncherController& c = make(false);
    EXPECT_TRUE(c.installableProducts().isEmpty());
    c.setCatalogService(catalog.get());
    // Of the five entries two remain: dog is dropped though it has a package, cat has no package,
    // and the last has no product id. bird comes without a name and is listed as its id in
    // capitals.
    catalog->entries = {catalogEntry(QStringLiteral("bird")), catalogEntry(QStringLiteral("human"), QStringLiteral("Human KT")),
                        catalogEntry(QStringLiteral("dog"), QStringLiteral("Dog")), catalogEntry(QStringLiteral("cat"), QStringLiteral("Cat")),
                        catalogEntry(QString(), QStringLiteral("Nameless"))};
    // The empty id is on the package list on purpose, so the nameless entry cannot be dropped for
    // lack of a package; its empty id has to be the reason.
    catalog->packages = {QStringLiteral("bird"), QStringLiteral("human"), QStringLiteral("dog"), QString()};
    const QVariantList list = c.installableProducts();
    // Asserted before the list is indexed. The two products keep the order of the catalogue, bird
    // before human.
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0].toMap(), (QVariantMap{{QStringLiteral("productId"), QStringLiteral("bird")},
                                            {QStringLiteral("name"), QStringLiteral("BIRD")}}));
    EXPECT_EQ(list[1].toMap(), (QVariantMap{{QStringLiteral("productId"), QStringLiteral("human")},
                                            {QStringLiteral("name"), QStringLiteral("Human KT")}}));
}
