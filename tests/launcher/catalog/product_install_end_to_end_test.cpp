// A fresh product install from the launcher with the real updater against the release tree of
// tools/release-tree served over HTTPS on 127.0.0.1: the check offers the install, the call the
// applications page makes starts the updater, the job runs to "completed", the launcher
// controller records the installation and writes its desktop entries, and the update list shows
// the installed version.
#include "launcher/catalog/product_catalog_service.h"

#include "launcher/core/ca_file_trust.h"
#include "launcher/core/install_paths.h"
#include "launcher/core/json_file.h"
#include "launcher/core/well_known_files.h"
#include "launcher/installs/launcher_controller.h"
#include "tests/launcher/catalog/catalog_test_env.h"
#include "tests/support/fake_product.h"
#include "tests/support/fixture_server.h"
#include "tests/support/test_paths.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>

using namespace catalogtest;

namespace {

// Desktop entries go to a home folder of the test's own, set before the application starts.
struct OwnHome {
    OwnHome()
    {
        dir = std::make_unique<testsupport::TempDir>();
        const QString home = QString::fromStdString(std::filesystem::canonical(dir->path()).string());
        for (const char* sub : {"/Desktop", "/.config", "/.local/share/applications", "/share"})
            QDir().mkpath(home + QLatin1String(sub));
        auto set = [](const char* name, const QString& value) { qputenv(name, QFile::encodeName(value).constData()); };
        set("HOME", home);
        set("XDG_CONFIG_HOME", home + "/.config");
        set("XDG_DATA_HOME", home + "/.local/share");
        set("XDG_DATA_DIRS", home + "/share");
        set("XDG_DESKTOP_DIR", home + "/Desktop");
        root = home;
    }
    std::unique_ptr<testsupport::TempDir> dir;
    QString root;
};
OwnHome& ownHome()
{
    static OwnHome h;
    return h;
}
const bool g_homeReady = (ownHome(), true);

QStringList desktopEntriesUnder(const QString& folder)
{
    QStringList out;
    QDir dir(folder);
    for (const QFileInfo& info : dir.entryInfoList({"*.desktop"}, QDir::Files))
        out << info.fileName();
    for (const QFileInfo& sub : dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot))
        for (const QString& name : desktopEntriesUnder(sub.absoluteFilePath()))
            out << sub.fileName() + "/" + name;
    return out;
}

// An empty install root with the real updater, and the release tree served over HTTPS.
void startWithTheRealUpdater(const testsupport::TempDir& tree, const testserver::FixtureServer& server)
{
    qputenv(kCaFileEnvironmentVariable, testserver::tlsMaterial().caFile.c_str());
    qputenv("no_proxy", "127.0.0.1,localhost");
    trustCaFileFromEnvironment();
    resetState();

    // Installations below 1.5 are not taken up by the launcher's discovery.
    ASSERT_TRUE(writeReleaseTree(tree.str(), server.url(""), {"--versions", "1.5.0.1,1.5.0.2"}));
    ASSERT_TRUE(writeJsonObject(updaterConfigPath(), {{"catalogUrl", QString::fromStdString(server.url("/catalog.json"))}}));
    const QString updater = QDir(rootDir()).filePath("updater.exe");
    QFile::remove(updater);
    ASSERT_TRUE(QFile::copy(QString::fromStdString((testsupport::stageDir() / "updater.exe").string()), updater));
    QFile::setPermissions(updater, QFile::permissions(updater) | QFileDevice::ExeOwner | QFileDevice::ExeGroup);
}

// The controller and the catalogue wired as the launcher's start-up wires them, and the finished
// installs recorded.
struct WiredLauncher {
    WiredLauncher()
    {
        controller.setCatalogService(&service);
        QObject::connect(&service, kInstallFinished, &controller, &LauncherController::handleProductInstallFinished);
    }
    static constexpr auto kInstallFinished =
        qOverload<const QString&, bool, const QString&, const QString&>(&ProductCatalogService::installFinished);
    LauncherController controller;
    ProductCatalogService service;
    QSignalSpy finished {&service, kInstallFinished};
};

TEST(ProductInstallEndToEnd, FreshInstallWithTheRealUpdater)
{
    testsupport::TempDir tree;
    testserver::FixtureServer server(tree.path(), testserver::Scheme::Https);
    startWithTheRealUpdater(tree, server);
    if (::testing::Test::HasFatalFailure())
        return;

    WiredLauncher wired;
    LauncherController& controller = wired.controller;
    ProductCatalogService& service = wired.service;
    QSignalSpy& finished = wired.finished;

    ASSERT_TRUE(waitForCatalogReply(service));
    ASSERT_TRUE(waitFor([&] { return !service.checking(); }));
    ASSERT_TRUE(service.isInstallAvailable("human"));
    ASSERT_TRUE(service.updaterAvailable());

    const QString folder = QDir(rootDir()).filePath("Games/Human");
    EXPECT_EQ(controller.beginProductInstall("human", folder), QString());
    EXPECT_EQ(service.statusMessage(), QStringLiteral("productInstallStarted"));
    ASSERT_TRUE(waitFor([&] { return !finished.isEmpty(); })) << takeLogLines().join('\n').toStdString();
    const QList<QVariant> end = finished.first();
    EXPECT_EQ(end.at(0).toString(), QStringLiteral("human"));
    EXPECT_TRUE(end.at(1).toBool()) << takeLogLines().join('\n').toStdString();
    EXPECT_EQ(end.at(2).toString(), QStringLiteral("1.5.0.2"));
    EXPECT_EQ(normalizeInstallPath(end.at(3).toString()), normalizeInstallPath(folder));
    EXPECT_TRUE(QFile::exists(QDir(folder).filePath(vozurevozevExeName())));

    // The controller records the installation and writes its desktop entries.
    ASSERT_TRUE(waitFor([&] {
        for (const InstallRecord& r : controller.installList())
            if (r.path == normalizeInstallPath(folder))
                return true;
        return false;
    }));
    ASSERT_TRUE(waitFor([&] { return !desktopEntriesUnder(ownHome().root + "/Desktop").isEmpty(); }));
    EXPECT_FALSE(desktopEntriesUnder(ownHome().root + "/.local/share/applications").isEmpty());

    // The update list shows the installation at its new version, with nothing more to offer.
    ASSERT_TRUE(waitFor([&] {
        for (const ProductUpdateRow& row : service.products()->states())
            if (row.productId == QLatin1String("human") && row.installed
                && normalizeInstallPath(row.installPath) == normalizeInstallPath(folder))
                return row.localVersion == QLatin1String("1.5.0.2");
        return false;
    }));
    // The updater's state for the product (channel, release sequence) is kept.
    const QJsonObject state = readObject(copyStateFiles("human", QString()).installedState);
    EXPECT_EQ(state.value("releaseSequence").toInteger(), 102);
    EXPECT_EQ(finished.size(), 1);
}

// The application cards of one folder: "<installed 1|0>:<folder key>" of each "human" card.
QStringList humanCards(const LauncherController& controller)
{
    QStringList out;
    for (const QVariant& v : controller.applicationCards()) {
        const QVariantMap card = v.toMap();
        if (card.value("productId").toString() == QLatin1String("human"))
            out << QStringLiteral("%1:%2").arg(card.value("installed").toBool() ? 1 : 0).arg(card.value("path").toString());
    }
    return out;
}

// A second copy of "human" installed through "Add application" into a folder the user names, beside
// the first. While it installs, the applications page has a card for it in its install state (the
// placeholder card of a product is gone once one copy is installed); a second request for the same
// folder is answered; once installed the copy has its card, nothing to restore (there was nothing
// before it) and nothing to update. An install into a folder the updater refuses is told.
TEST(ProductInstallEndToEnd, SecondCopyIntoAFolderOfItsOwnNaming)
{
    testsupport::TempDir tree;
    testserver::FixtureServer server(tree.path(), testserver::Scheme::Https);
    startWithTheRealUpdater(tree, server);
    if (::testing::Test::HasFatalFailure())
        return;

    WiredLauncher wired;
    LauncherController& controller = wired.controller;
    ProductCatalogService& service = wired.service;
    QSignalSpy& finished = wired.finished;
    QSignalSpy errors(&controller, &LauncherController::errorOccurred);
    // Each finished job has its product checked again a moment later; an install asked for while
    // a check runs is answered "checking", so each step waits for that check's end.
    int checksEnded = 0;
    bool wasChecking = service.checking();
    QObject::connect(&service, &ProductCatalogService::stateChanged, [&] {
        if (wasChecking && !service.checking())
            ++checksEnded;
        wasChecking = service.checking();
    });
    ASSERT_TRUE(waitForCatalogReply(service));
    ASSERT_TRUE(waitFor([&] { return !service.checking(); }));
    auto recorded = [&](const QString& folder) {
        for (const InstallRecord& r : controller.installList())
            if (r.path == normalizeInstallPath(folder) && r.hasVozurevozev)
                return true;
        return false;
    };

    const QString first = QDir(rootDir()).filePath("QUORENTIX HUMAN KT");
    int checks = checksEnded;
    ASSERT_EQ(controller.beginProductInstall("human", QString()), QString());
    ASSERT_TRUE(waitFor([&] { return finished.size() == 1 && recorded(first) && checksEnded > checks && !service.checking(); }))
        << takeLogLines().join('\n').toStdString();
    EXPECT_EQ(humanCards(controller), QStringList{"1:" + normalizeInstallPath(first)});

    const QString second = QDir(rootDir()).filePath("MyHuman");
    QSignalSpy cardsChanged(&controller, &LauncherController::stateChanged);
    checks = checksEnded;
    ASSERT_EQ(controller.addProductInstance("human", "MyHuman"), QString());
    EXPECT_FALSE(cardsChanged.isEmpty()) << "the page reads its cards again";
    EXPECT_EQ(humanCards(controller), (QStringList{"1:" + normalizeInstallPath(first), "0:" + normalizeInstallPath(second)}));
    EXPECT_TRUE(service.isDownloadActiveForProduct("human", second));
    EXPECT_FALSE(service.isDownloadActiveForProduct("human", first));
    // The Updates page has its row too: the job, and no version yet (nothing to update from).
    const ProductUpdateListModel& rows = *service.products();
    const auto rowOf = [&](const QString& folder) -> std::optional<QModelIndex> {
        for (int i = 0; i < rows.rowCount(QModelIndex()); ++i)
            if (rows.index(i).data(ProductUpdateListModel::InstallPathRole).toString() == normalizeInstallPath(folder))
                return rows.index(i);
        return std::nullopt;
    };
    const auto copyRow = rowOf(second);
    ASSERT_TRUE(copyRow.has_value());
    EXPECT_TRUE(copyRow->data(ProductUpdateListModel::DownloadActiveRole).toBool());
    EXPECT_FALSE(copyRow->data(ProductUpdateListModel::InstalledRole).toBool());
    EXPECT_FALSE(copyRow->data(ProductUpdateListModel::UpdateAvailableRole).toBool());
    EXPECT_EQ(controller.addProductInstance("human", "MyHuman"), QStringLiteral("productInstallAlreadyRunning"));

    ASSERT_TRUE(waitFor([&] { return finished.size() == 2 && recorded(second) && checksEnded > checks && !service.checking(); }))
        << takeLogLines().join('\n').toStdString();
    EXPECT_TRUE(finished.last().at(1).toBool());
    const QStringList bothInstalled = {"1:" + normalizeInstallPath(second), "1:" + normalizeInstallPath(first)};
    EXPECT_EQ(humanCards(controller), bothInstalled);
    for (const QString& folder : {first, second})
        EXPECT_EQ(service.rollbackVersionForProduct("human", folder), QString()) << folder.toStdString();
    checks = checksEnded;
    service.checkForUpdates();
    ASSERT_TRUE(waitFor([&] { return checksEnded > checks && !service.checking(); }));
    EXPECT_EQ(service.availableUpdateCount(), 0);
    EXPECT_TRUE(errors.isEmpty()) << errors.first().first().toString().toStdString();

    // The launcher's own checks let this folder pass; the updater takes no path with "..".
    const QString refused = QDir(rootDir()).filePath("My..Human");
    ASSERT_EQ(controller.beginProductInstall("human", refused), QString());
    ASSERT_TRUE(waitFor([&] { return !errors.isEmpty(); })) << takeLogLines().join('\n').toStdString();
    EXPECT_EQ(errors.first().first().toString(), QStringLiteral("productInstallFolderRefused"));
    EXPECT_EQ(errors.size(), 1);
    EXPECT_FALSE(QFileInfo::exists(refused));
    EXPECT_EQ(humanCards(controller), bothInstalled);
}

} // namespace
