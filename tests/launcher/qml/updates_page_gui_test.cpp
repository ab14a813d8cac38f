// The updates page drawn on X with the real catalogue and update services, both pointed at the
// fixture server on 127.0.0.1: opening the page re-reads local state only and sends the server
// nothing, while a click on the check button does reach it.
#include "launcher/catalog/product_catalog_service.h"
#include "launcher/core/json_file.h"
#include "launcher/core/well_known_files.h"
#include "launcher/installs/launcher_controller.h"
#include "launcher/selfupdate/update_service.h"
#include "launcher/shell/i18n_helper.h"
#include "launcher/shell/theme_manager.h"
#include "tests/launcher/qml/service_fakes.h"
#include "tests/support/fixture_server.h"
#include "tests/support/hang_guard.h"
#include "tests/support/temp_install_root.h"
#include "tests/support/test_paths.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// The fixture lays out a catalogue, a launcher manifest and a sentinel in a temporary folder,
// serves them over HTTP and writes the config with the server's URLs before it builds the
// services. SetUp ends once the window is exposed and the start-up traffic is over, so the test
// can empty the request log and attribute what follows to the page. Silence is shown by order: the
// test's own request closes each round, and anything the launcher sent earlier stands before it in
// the log.
TempInstallRootEnvironment* const g_root = TempInstallRootEnvironment::install();

// Polls while the Qt event loop runs, since a plain sleep would keep network replies on this
// thread from being delivered. The condition is tested before the deadline, so one that already
// holds returns at once; false means the scaled time ran out.
bool waitUntil(const std::function<bool()>& condition)
{
    QDeadlineTimer deadline(testsupport::scaledMs(60000));
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(20);
    }
    return true;
}

// A failed ASSERT leaves only this helper: the test is marked failed, but SetUp carries on. The
// content is flushed when `out` is destroyed on return, before the server is asked for it.
void writeFile(const std::filesystem::path& file, const QByteArray& content)
{
    std::filesystem::create_directories(file.parent_path());
    QFile out(QString::fromStdString(file.string()));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(content);
}

// Gives each request as one string, such as "GET /sentinel", so that a whole log can be compared
// at once. Callers pass 1 where an entry must come and 0 where an empty log is acceptable.
std::vector<std::string> logged(const testserver::FixtureServer& server, std::size_t atLeast)
{
    std::vector<std::string> lines;
    for (const testserver::Request& r : server.requests(atLeast))
        lines.push_back(r.method + " " + r.path);
    return lines;
}

class UpdatesPageOnline : public ::testing::Test {
protected:
    void SetUp() override
    {
        writeFile(files.path() / "catalog.json", R"({"products":[{"id":"human","displayName":"Human"}]})");
        writeFile(files.path() / "launcher/stable/manifest.json", R"({"version":"1.0.0.0"})");
        writeFile(files.path() / "sentinel", "x");
        server = std::make_unique<testserver::FixtureServer>(files.path());
        const QJsonObject config{
            {QStringLiteral("catalogUrl"), QString::fromStdString(server->url("/catalog.json"))},
            {QStringLiteral("manifestUrl"), QString::fromStdString(server->url("/launcher/stable/manifest.json"))}};
        ASSERT_TRUE(writeJsonObject(updaterConfigPath(), config));

        // The style has to be chosen before any QML that uses Qt Quick Controls is loaded.
        QQuickStyle::setStyle(QStringLiteral("Basic"));
        theme.setUiLanguage(QStringLiteral("en"));
        theme.setThemeMode(QStringLiteral("dark"));
        i18n.setLanguage(QStringLiteral("en"));
        controller = std::make_unique<LauncherController>();
        updates = std::make_unique<UpdateService>();
        catalog = std::make_unique<ProductCatalogService>();

        engine.addImportPath(QStringLiteral("qrc:/"));
        // The names must be in the context before create(), which evaluates the page's bindings.
        // The context does not own these objects; the fixture does.
        QQmlContext* context = engine.rootContext();
        context->setContextProperty(QStringLiteral("themeManager"), &theme);
        context->setContextProperty(QStringLiteral("i18n"), &i18n);
        context->setContextProperty(QStringLiteral("launcherController"), controller.get());
        context->setContextProperty(QStringLiteral("updateService"), updates.get());
        context->setContextProperty(QStringLiteral("productCatalogService"), catalog.get());
        // The probe of the news database is not this test's subject; the fake records the call.
        context->setContextProperty(QStringLiteral("networkStatus"), &networkStatus);
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport Quorentix.Launcher\n"
                          "Window { width: 1100; height: 720; visible: true; color: themeManager.bgMain\n"
                          "  UpdatesPage { objectName: 'page'; anchors.fill: parent } }\n",
                          QUrl(QStringLiteral("qrc:/updates_page_test.qml")));
        window.reset(qobject_cast<QQuickWindow*>(component.create()));
        ASSERT_TRUE(window) << component.errorString().toStdString();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        page = window->findChild<QQuickItem*>(QStringLiteral("page"));
        ASSERT_TRUE(page);

        // The start-up requests (the catalogue) run to their end first.
        ASSERT_TRUE(waitUntil([&] { return catalog->catalogLoaded() && !catalog->loading() && !catalog->checking(); }));
        // A check still running here could log its request after the test clears the log and pass
        // for traffic of the page.
        ASSERT_TRUE(waitUntil([&] { return !updates->checking(); }));
    }

    // A request of the test's own, so that everything the launcher sent before it is logged first.
    void sendSentinel()
    {
        // Declared before the reply, so the reply is destroyed first; the manager is its parent
        // and would otherwise delete it a second time.
        QNetworkAccessManager network;
        std::unique_ptr<QNetworkReply> reply(
            network.get(QNetworkRequest(QUrl(QString::fromStdString(server->url("/sentinel"))))));
        ASSERT_TRUE(waitUntil([&] { return reply->isFinished(); }));
    }

    void click(const char* name)
    {
        auto* target = page->findChild<QQuickItem*>(QString::fromLatin1(name));
        ASSERT_TRUE(target) << name;
        // Mouse events take window coordinates, so an item of 100 x 30 at scene position (200,
        // 400) is clicked at (250, 415).
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(window.get(), Qt::LeftButton, {}, centre.toPoint());
    }

    // Members are destroyed in reverse order: the window and the engine go before the services and
    // helpers their bindings read, and the server before the folder it serves.
    testsupport::TempDir files;
    std::unique_ptr<testserver::FixtureServer> server;
    ThemeManager theme;
    I18nHelper i18n;
    FakeNetworkStatusMonitor networkStatus;
    std::unique_ptr<LauncherController> controller;
    std::unique_ptr<UpdateService> updates;
    std::unique_ptr<ProductCatalogService> catalog;
    QQmlEngine engine;
    std::unique_ptr<QQuickWindow> window;
    QQuickItem* page = nullptr;
};

TEST_F(UpdatesPageOnline, EnteringThePageSendsNothingButTheCheckButtonDoes)
{
    // Shows that launcher requests do reach this log; without that, the silence checked below
    // would prove nothing.
    ASSERT_GT(server->requests(1).size(), 0u) << "the catalogue was not fetched from the fixture server";
    server->clearRequests();

    for (const char* tab : {"0", "1"}) {
        page->setProperty("activeTab", QString::fromLatin1(tab).toInt());
        // Leaves the page first, so that the next call is a real entry in both rounds.
        controller->navigateTo(QStringLiteral("applications"));
        controller->navigateTo(QStringLiteral("updates"));
        QTest::qWait(testsupport::scaledMs(50)); // what the page starts on entry, it starts now
        sendSentinel();
        // One stray manifest request would make the log two entries long and fail the comparison.
        EXPECT_EQ(logged(*server, 1), std::vector<std::string>{"GET /sentinel"}) << "tab " << tab;
        server->clearRequests();
    }
    EXPECT_EQ(networkStatus.callCount(QStringLiteral("probeDatabasePortNow")), 0);

    // The launcher tab's check button asks the server for the launcher manifest.
    page->setProperty("activeTab", 1);
    click("checkButton");
    // Read without waiting, so the probe must be called before click() returns.
    EXPECT_EQ(networkStatus.callCount(QStringLiteral("probeDatabasePortNow")), 1);
    // The log was emptied after the last round, so a manifest request found here came after it;
    // other requests beside it do no harm.
    ASSERT_TRUE(waitUntil([&] {
        for (const std::string& line : logged(*server, 0))
            if (line == "GET /launcher/stable/manifest.json")
                return true;
        return false;
    }));
}

} // namespace
