#include "tests/launcher/news/news_page_window.h"

#include "launcher/core/well_known_files.h"
#include "tests/launcher/news/news_db_server.h"

#include <QDir>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQuickStyle>
#include <QTest>

void NewsPageWindowTest::SetUp()
{
    newsdb::server();
    newsdb::configureLauncher();
    ASSERT_TRUE(newsdb::reseed());
    // The picture cache keeps a file once written, whatever the database holds later: each test
    // starts with an empty one, as the reseeded database does (another test's picture of the
    // same news otherwise stood in for this test's, by the order the tests ran in).
    ASSERT_TRUE(QDir(newsImageCacheDir()).removeRecursively());
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    theme.setUiLanguage(QStringLiteral("en"));
    theme.setThemeMode(QStringLiteral("dark"));
    i18n.setLanguage(QStringLiteral("en"));
    controller.setCurrentPage(QStringLiteral("applications"));
    service = std::make_unique<NewsService>(&controller, &theme);

    engine.addImportPath(QStringLiteral("qrc:/"));
    QQmlContext* context = engine.rootContext();
    context->setContextProperty(QStringLiteral("themeManager"), &theme);
    context->setContextProperty(QStringLiteral("i18n"), &i18n);
    context->setContextProperty(QStringLiteral("launcherController"), &controller);
    context->setContextProperty(QStringLiteral("newsService"), service.get());
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport Quorentix.Launcher\n"
                      "Window { width: 1100; height: 720; visible: true; color: themeManager.bgMain\n"
                      "  NewsPage { objectName: 'page'; anchors.fill: parent } }\n",
                      QUrl(QStringLiteral("qrc:/news_page_window.qml")));
    window.reset(qobject_cast<QQuickWindow*>(component.create()));
    ASSERT_TRUE(window) << component.errorString().toStdString();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    page = window->findChild<QQuickItem*>(QStringLiteral("page"));
    ASSERT_TRUE(page);
}
