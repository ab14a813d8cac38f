// What QML reaches of the launcher controller: pages, the selected application and its list,
// installations as maps, the application cards and the user manual.
#include "launcher/installs/launcher_controller.h"
#include "tests/support/hang_guard.h"

#include "launcher/core/install_paths.h"
#include "launcher/core/well_known_files.h"
#include "launcher/installs/install_registry.h"
#include "tests/launcher/installs/controller_catalog.h"
#include "tests/launcher/installs/installs_test_env.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QThreadPool>
#include <QUrl>
#include <gtest/gtest.h>

#include <memory>

using namespace installstest;

// Receives what the controller hands to the desktop's handler for local files.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    // QDesktopServices calls this by the name "open" given at registration, so it has to stay a
    // slot with one QUrl parameter, in a class with Q_OBJECT.
    void open(const QUrl& url) { urls << url; }
};

namespace {

// Gives each test an emptied install root and a controller that has finished its first discovery.
// Folders and registry entries that a test wants found at the start have to exist before it calls
// make().
class Surface : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetMachineState();
        QDir(installRootDir()).removeRecursively();
        QDir().mkpath(installRootDir() + QStringLiteral("/launcher/config"));
    }
    void TearDown() override
    {
        // The controller goes first, then the pool is drained, so that no background job is still
        // working in folders that the next SetUp deletes.
        controller.reset();
        QThreadPool::globalInstance()->waitForDone();
    }
    LauncherController& make()
    {
        controller = std::make_unique<LauncherController>();
        controller->setTimings({3600000, 15000, 100});
        // wait() looks for an emission from the moment it is called and runs the event loop
        // meanwhile, so nothing may process events between construction and here. A timeout fails
        // the test but still returns the controller.
        QSignalSpy rediscovered(controller.get(), &LauncherController::installRediscoveryFinished);
        EXPECT_TRUE(rediscovered.wait(testsupport::scaledMs(20000)));
        return *controller;
    }
    std::unique_ptr<LauncherController> controller;
};

// Picks one value from each map in the list's order. A map without the key adds an empty string,
// so a missing value shows up in a comparison and does not shorten the list.
QStringList ids(const QVariantList& maps, const char* key = "productId")
{
    QStringList out;
    for (const QVariant& v : maps)
        out << v.toMap().value(QLatin1String(key)).toString();
    return out;
}

} // namespace

TEST_F(Surface, PagesAreAFixedList)
{
    LauncherController& c = make();
    QSignalSpy changed(&c, &LauncherController::currentPageChanged);
    EXPECT_EQ(c.currentPage(), QStringLiteral("applications"));
    // A page name in the wrong case, an unknown one, an empty one and the page already shown: all
    // four leave the page alone and emit nothing.
    for (const char* ignored : {"Updates", "downloads", "", "applications"})
        c.navigateTo(QLatin1String(ignored));
    EXPECT_EQ(changed.count(), 0);
    c.navigateTo(QStringLiteral("updates"));
    // Goes through the Qt property, as a QML assignment would; with the navigateTo() before it
    // that makes two signals.
    c.setProperty("currentPage", QStringLiteral("about"));
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(c.currentPage(), QStringLiteral("about"));
    EXPECT_EQ(c.version(), QStringLiteral("1.0.1.95"));
}

TEST_F(Surface, SelectionFollowsTheApplicationList)
{
    makeInstall(QDir(installRootDir()).filePath(QStringLiteral("humans")), QStringLiteral("1.6.0.0"));
    const QString dog = makeInstall(QDir(installRootDir()).filePath(QStringLiteral("dogs")), QStringLiteral("1.6.0.0"));
    LauncherController& c = make();
    ASSERT_EQ(c.appCatalog()->rowCount(), 2); // human, and dog because it is installed
    EXPECT_EQ(c.selectedProductId(), QStringLiteral("human"));
    EXPECT_FALSE(c.selectedAppRunning());

    QSignalSpy product(&c, &LauncherController::selectedProductIdChanged);
    QSignalSpy state(&c, &LauncherController::stateChanged);
    // The second call selects the row already selected, so both counters stay at one.
    c.selectApp(1);
    c.selectApp(1);
    EXPECT_EQ(product.count(), 1);
    EXPECT_EQ(state.count(), 1);
    EXPECT_EQ(c.selectedProductId(), QStringLiteral("dog"));

    // The dog installation disappears: row 0 was not selected, the selection moves there.
    QDir(dog).removeRecursively();
    // The list is rebuilt from the folders found now: dog drops out, one row is left, and the move
    // to human brings the product counter from one to two.
    c.refresh();
    ASSERT_EQ(c.appCatalog()->rowCount(), 1);
    EXPECT_EQ(c.appCatalog()->selectedRow(), 0);
    EXPECT_EQ(c.selectedProductId(), QStringLiteral("human"));
    EXPECT_EQ(product.count(), 2);
}

TEST_F(Surface, SelectionChangeOfRowZeroIsSignalled)
{
    LauncherController& c = make();
    // The controller is given a pointer to this local object and lives until TearDown, when the
    // object is already gone; hence the setCatalogService(nullptr) at the end of the test.
    TestCatalog catalog;
    catalog.entries = {catalogEntry(QStringLiteral("cat"), QStringLiteral("Cat")), catalogEntry(QStringLiteral("human"))};
    c.setCatalogService(&catalog);
    c.refresh(); // rows: human, cat
    ASSERT_EQ(c.appCatalog()->rowCount(), 2);
    c.selectApp(1);
    // The catalogue now lists only "bird": the selected "cat" is gone, the selection moves to row 0.
    catalog.entries = {catalogEntry(QStringLiteral("bird"), QStringLiteral("Bird"))};
    QSignalSpy product(&c, &LauncherController::selectedProductIdChanged);
    c.refresh();
    EXPECT_EQ(c.selectedProductId(), QStringLiteral("bird"));
    EXPECT_GE(product.count(), 1);
    // Row 0 selected, and the product in row 0 changes: still signalled.
    catalog.entries = {catalogEntry(QStringLiteral("cat"), QStringLiteral("Cat"))};
    product.clear();
    c.refresh();
    // The row number is the same before and after, so a comparison of row numbers alone would miss
    // this change from bird to cat.
    EXPECT_EQ(c.appCatalog()->selectedRow(), 0);
    EXPECT_EQ(c.selectedProductId(), QStringLiteral("cat"));
    EXPECT_GE(product.count(), 1);
    c.setCatalogService(nullptr);
}

TEST_F(Surface, InstallationsAndCardsForQml)
{
    makeInstall(QDir(installRootDir()).filePath(QStringLiteral("humans")), QStringLiteral("1.6.0.0"));
    // A stored installation of a product the launcher does not know by name.
    InstallRecord labs;
    labs.path = makeInstall(path(QStringLiteral("elsewhere/Labs")), QStringLiteral("1.6.0.0"));
    labs.folder = QStringLiteral("Labs");
    labs.installId = QStringLiteral("labs-id");
    labs.version = QStringLiteral("1.6.0.0");
    labs.hasVozurevozev = true;
    ASSERT_TRUE(saveInstallRegistry({labs}));
    LauncherController& c = make();
    EXPECT_TRUE(c.installsForProduct(QString()).isEmpty());
    EXPECT_EQ(ids(c.installsForProduct(QStringLiteral("human")), "folder"), QStringList{QStringLiteral("humans")});
    // Discovery names every folder's product, so no record is without one here.
    EXPECT_TRUE(c.installsWithoutProduct().isEmpty());
    // The stored id "labs-id" does not survive: the installation comes back with an install id
    // made of the product id "labs", a bar and the path.
    EXPECT_EQ(ids(c.installsForProduct(QStringLiteral("labs")), "installId"), QStringList{QStringLiteral("labs|") + labs.path});
    EXPECT_TRUE(c.isComingSoonProduct(QStringLiteral("horse")));
    EXPECT_FALSE(c.isComingSoonProduct(QStringLiteral("human")));
    // Dog and horse have cards here without being installed; the product that has no name in the
    // launcher comes last.
    EXPECT_EQ(ids(c.applicationCards()), (QStringList{QStringLiteral("human"), QStringLiteral("dog"),
                                                      QStringLiteral("horse"), QStringLiteral("labs")}));
    EXPECT_TRUE(c.applicationCards().first().toMap().value(QStringLiteral("installed")).toBool());
}

TEST_F(Surface, UserManualCarriesItsLanguage)
{
    LauncherController& c = make();
    UrlCatcher catcher;
    // The registration holds for the whole process, so later file URLs would still come here; the
    // test takes it back at its end.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
    QSignalSpy errors(&c, &LauncherController::errorOccurred);

    struct Case { const char* uiLanguage; const char* lang; };
    // Both "de" and "de-DE" lead to German. "DE" ends at English, so the match minds case, and an
    // unsupported or empty language falls back to English as well.
    const Case cases[] = {{"de", "de"}, {"de-DE", "de"}, {"en", "en"}, {"ru", "en"}, {"DE", "en"}, {"", "en"}};
    const QString manual = QDir(launcherConfigDir()).filePath(QStringLiteral("launcher-handbuch.html"));
    for (const Case& k : cases) {
        // Without this the file of the previous round would satisfy the existence check below.
        QFile::remove(manual);
        catcher.urls.clear();
        c.openUserManual(QLatin1String(k.uiLanguage));
        ASSERT_EQ(catcher.urls.size(), 1) << k.uiLanguage;
        EXPECT_TRUE(QFile::exists(manual)) << k.uiLanguage; // written anew every time
        // What is opened forwards to the manual with the language in the query.
        QFile page(catcher.urls.first().toLocalFile());
        ASSERT_TRUE(page.open(QIODevice::ReadOnly)) << k.uiLanguage;
        EXPECT_TRUE(page.readAll().contains("launcher-handbuch.html?lang=" + QByteArray(k.lang))) << k.uiLanguage;
        EXPECT_EQ(QFileInfo(page.fileName()).absolutePath(), QFileInfo(manual).absolutePath());
    }
    EXPECT_EQ(errors.count(), 0);

    // A folder where the manual should go: the error key, nothing opened.
    QFile::remove(manual);
    // A directory holding the file's name makes writing the manual fail.
    QDir().mkpath(manual);
    catcher.urls.clear();
    c.openUserManual(QStringLiteral("de"));
    EXPECT_TRUE(catcher.urls.isEmpty());
    ASSERT_EQ(errors.count(), 1);
    EXPECT_EQ(errors.first().first().toString(), QStringLiteral("error"));
    QDir(manual).removeRecursively();
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
}

#include "controller_surface_test.moc"
