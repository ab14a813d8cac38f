// The updates page drawn on X with the real catalogue service while a product is installed for the
// first time: the copy being installed is shown as such, and no card offers the product's install
// beside it (that Install would start nothing but a duplicate request). Once the job ends without
// a copy the offer is back. Screenshots of each state go to build/screenshots/.
#include "launcher/catalog/product_catalog_service.h"
#include "launcher/core/asset_resolver.h"
#include "launcher/core/json_file.h"
#include "launcher/core/well_known_files.h"
#include "launcher/selfupdate/update_service.h"
#include "launcher/shell/i18n_helper.h"
#include "launcher/shell/theme_manager.h"
#include "tests/launcher/catalog/catalog_test_env.h"
#include "tests/launcher/catalog/fake_updater.h"
#include "tests/support/test_paths.h"

#include <QDir>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace catalogtest;

namespace {

// What the page asks of the controller: the page shown and the coming-soon rule. (The real
// controller searches the machine's shortcut folders for installations when it starts.)
class PageController : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString currentPage READ currentPage NOTIFY currentPageChanged)
public:
    QString currentPage() const { return QStringLiteral("updates"); }
    Q_INVOKABLE bool isComingSoonProduct(const QString&) const { return false; }
    Q_INVOKABLE QString iconUrl(const QString& iconKey) const { return assetPathToUrl(iconPathForKey(iconKey)); }
signals:
    void currentPageChanged();
};

struct Card {
    QString name;
    bool downloadActive = false;
    bool installBadge = false;
    QString mainText;
    bool mainEnabled = false;
};

class FreshInstallOnTheUpdatesPage : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetState();
        installRecordingUpdater();
        writeRegistry({});
        // No update server: the catalogue request is refused at once and the launcher's own
        // catalogue stands.
        ASSERT_TRUE(writeJsonObject(updaterConfigPath(),
                                    QJsonObject{{"catalogUrl", "http://127.0.0.1:1/catalog.json"}}));

        QQuickStyle::setStyle(QStringLiteral("Basic"));
        theme.setUiLanguage(QStringLiteral("en"));
        theme.setThemeMode(QStringLiteral("dark"));
        i18n.setLanguage(QStringLiteral("en"));
        updates = std::make_unique<UpdateService>();
        catalog = std::make_unique<CheckedCatalog>();
        // The service refreshes a turn after it is made: what it then fetches and checks has
        // ended before the test sets what a check found.
        QObject::connect(catalog.get(), &ProductCatalogService::stateChanged, catalog.get(),
                         [this] { refreshed = refreshed || catalog->loading(); });

        engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlContext* context = engine.rootContext();
        context->setContextProperty(QStringLiteral("themeManager"), &theme);
        context->setContextProperty(QStringLiteral("i18n"), &i18n);
        context->setContextProperty(QStringLiteral("launcherController"), &controller);
        context->setContextProperty(QStringLiteral("updateService"), updates.get());
        context->setContextProperty(QStringLiteral("productCatalogService"), catalog.get());
        // Only a click on a check button reaches it; this test clicks none.
        context->setContextProperty(QStringLiteral("networkStatus"), &networkStatus);
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport Quorentix.Launcher\n"
                          "Window { width: 1100; height: 720; visible: true; color: themeManager.bgMain\n"
                          "  UpdatesPage { objectName: 'page'; anchors.fill: parent } }\n",
                          QUrl(QStringLiteral("qrc:/fresh_install_updates_page_test.qml")));
        window.reset(qobject_cast<QQuickWindow*>(component.create()));
        ASSERT_TRUE(window) << component.errorString().toStdString();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        page = window->findChild<QQuickItem*>(QStringLiteral("page"));
        ASSERT_TRUE(page);
        ASSERT_TRUE(waitFor([&] { return refreshed && !catalog->loading() && !catalog->checking(); }));
        QObject::disconnect(catalog.get(), &ProductCatalogService::stateChanged, catalog.get(), nullptr);
        QTest::qWait(100);
        ASSERT_FALSE(catalog->loading() || catalog->checking());
    }

    // The shown cards of the product's copies, in page order.
    std::vector<Card> cardsOf(const QString& productId) const
    {
        std::vector<Card> cards;
        // Repeated cards are the page's items, not its QObject children.
        QList<QQuickItem*> items;
        QList<QQuickItem*> open{page};
        while (!open.isEmpty()) {
            QQuickItem* item = open.takeLast();
            items << item;
            open << item->childItems();
        }
        std::sort(items.begin(), items.end(), [](QQuickItem* a, QQuickItem* b) { return a->y() < b->y(); });
        for (QQuickItem* item : items) {
            if (!item->objectName().startsWith(QLatin1String("productCard")) || !item->isVisible()
                || item->property("productId").toString() != productId)
                continue;
            const auto* badge = item->findChild<QQuickItem*>(QStringLiteral("installBadge"));
            const auto* main = item->findChild<QQuickItem*>(QStringLiteral("mainAction"));
            cards.push_back({item->objectName(), item->property("downloadActive").toBool(),
                             badge && badge->isVisible(), main ? main->property("text").toString() : QString(),
                             main && main->isEnabled()});
        }
        return cards;
    }

    void writeJob(const QString& folder, const QString& status)
    {
        ASSERT_TRUE(writeJsonObject(jobPath(folder),
                                    QJsonObject{{"product", "human"}, {"productDir", folder}, {"status", status},
                                                {"message", status}, {"bytesDownloaded", 168},
                                                {"bytesTotal", 400}, {"speedKbps", 8}}));
    }

    void shoot(const QString& state)
    {
        QTest::qWait(50);
        const QString shots = QString::fromStdString((testsupport::binaryDir() / "screenshots").string());
        QDir().mkpath(shots);
        window->grabWindow().save(shots + QStringLiteral("/UpdatesPage-fresh-install-") + state
                                  + QStringLiteral(".png"));
    }

    ThemeManager theme;
    I18nHelper i18n;
    QObject networkStatus;
    PageController controller;
    bool refreshed = false;
    std::unique_ptr<UpdateService> updates;
    std::unique_ptr<CheckedCatalog> catalog;
    QQmlEngine engine;
    std::unique_ptr<QQuickWindow> window;
    QQuickItem* page = nullptr;
};

TEST_F(FreshInstallOnTheUpdatesPage, TheCopyBeingInstalledTakesTheOffersPlace)
{
    catalog->offer("human");
    QTest::qWait(20);
    std::vector<Card> cards = cardsOf("human");
    ASSERT_EQ(cards.size(), 1u);
    EXPECT_TRUE(cards[0].installBadge);
    EXPECT_EQ(cards[0].mainText, "Install");
    EXPECT_TRUE(cards[0].mainEnabled);

    const QString fresh = rootDir() + "/games/Fresh Human";
    catalog->installProduct("human", fresh);
    ASSERT_TRUE(catalog->isDownloadActiveForProduct("human", fresh));

    // The job as the updater reports it: waiting, moving, held.
    const struct {
        const char* state;
        const char* file; // nothing written yet for the first
        const char* shown;
    } steps[] = {
        {"started", nullptr, "Queued"},
        {"downloading", "downloading", "Downloading"},
        {"paused", "paused", "Paused"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.state);
        if (step.file) {
            writeJob(fresh, QString::fromLatin1(step.file));
            catalog->pollDownloadJobs();
        }
        QTest::qWait(20);
        cards = cardsOf("human");
        ASSERT_EQ(cards.size(), 1u) << "a card beside the copy being installed";
        EXPECT_TRUE(cards[0].downloadActive);
        EXPECT_FALSE(cards[0].installBadge);
        EXPECT_EQ(cards[0].mainText, QString::fromLatin1(step.shown));
        EXPECT_FALSE(cards[0].mainEnabled);
        shoot(QString::fromLatin1(step.state));
    }

    // Cancelled, and no copy made: the product is on offer again.
    writeJob(fresh, QStringLiteral("cancelled"));
    catalog->pollDownloadJobs();
    ASSERT_TRUE(waitFor([&] { return !catalog->isDownloadActiveForProduct("human", fresh); }));
    QTest::qWait(20);
    cards = cardsOf("human");
    ASSERT_EQ(cards.size(), 1u);
    EXPECT_FALSE(cards[0].downloadActive);
    EXPECT_TRUE(cards[0].installBadge);
    EXPECT_EQ(cards[0].mainText, "Install");
    EXPECT_TRUE(cards[0].mainEnabled);
    shoot(QStringLiteral("cancelled"));
}

} // namespace

#include "fresh_install_updates_page_gui_test.moc"
