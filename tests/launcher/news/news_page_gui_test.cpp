// The news page drawn on X with the real news service over the seeded news database: loading,
// selection, plain and rich text, pictures, reactions stored in the database, share and load more.
// Screenshots of the page in both themes go to build/screenshots/.
#include "launcher/core/well_known_files.h"
#include "launcher/news/news_body_layout.h"
#include "launcher/news/news_service.h"
#include "tests/launcher/news/event_wait.h"
#include "tests/launcher/news/news_body_attacks.h"
#include "tests/launcher/news/hostile_news_bodies.h"
#include "tests/launcher/news/news_db_server.h"
#include "tests/launcher/news/news_page_window.h"
#include "tests/launcher/news/ordinary_news_bodies.h"
#include "tests/support/fixture_server.h"
#include "tests/support/hang_guard.h"
#include "tests/support/test_paths.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QSqlError>
#include <QSqlQuery>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string s(const QVariant& v) { return v.toString().toStdString(); }

class NewsPageTest : public NewsPageWindowTest {
protected:
    QQuickItem* item(const char* name) { return page->findChild<QQuickItem*>(QString::fromLatin1(name)); }
    QVariant current(const char* key) { return page->property("currentItem").toMap().value(QString::fromLatin1(key)); }
    bool visible(const char* name) { return item(name) && item(name)->isVisible(); }

    void openNewsPage()
    {
        controller.setCurrentPage(QStringLiteral("news"));
        ASSERT_TRUE(waitUntil([&] { return !service->loading(); }));
        QCoreApplication::processEvents();
    }

    void click(QQuickItem* target)
    {
        ASSERT_TRUE(target);
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(window.get(), Qt::LeftButton, {}, centre.toPoint());
    }

    int rowOf(const QString& title)
    {
        for (int row = 0; row < service->model()->count(); ++row)
            if (service->model()->entryAt(row).value(QStringLiteral("title")).toString() == title)
                return row;
        return -1;
    }

    void select(const QString& title)
    {
        const int row = rowOf(title);
        ASSERT_GE(row, 0) << title.toStdString();
        page->setProperty("selectedNews", row);
        QCoreApplication::processEvents();
    }

    // Whether a picture under `item` is still being loaded (pictures load on a thread of their own).
    static bool pictureLoading(QQuickItem* item)
    {
        constexpr int kLoading = 2; // Image.Loading
        if (item->inherits("QQuickImageBase") && item->property("status").toInt() == kLoading)
            return true;
        for (QQuickItem* child : item->childItems())
            if (pictureLoading(child))
                return true;
        return false;
    }

    void screenshot(const QString& name)
    {
        EXPECT_TRUE(waitUntil([&] { return !pictureLoading(window->contentItem()); })) << name.toStdString();
        const QString dir = QString::fromStdString((testsupport::binaryDir() / "screenshots").string());
        QDir().mkpath(dir);
        EXPECT_TRUE(window->grabWindow().save(dir + QLatin1Char('/') + name));
    }

};

// A real picture in the database in place of the seed's placeholder bytes: a gradient with a
// light square, so that a screenshot shows the rounded frame.
void storePicture(const QString& sql, QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, size.width(), size.height());
    gradient.setColorAt(0, QColor(40, 110, 200));
    gradient.setColorAt(1, QColor(230, 120, 60));
    painter.fillRect(image.rect(), gradient);
    painter.fillRect(QRect(size.width() / 3, size.height() / 3, size.width() / 3, size.height() / 3), Qt::white);
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    QSqlQuery query(newsdb::admin());
    query.prepare(sql);
    query.bindValue(QStringLiteral(":picture"), bytes);
    EXPECT_TRUE(query.exec()) << query.lastError().text().toStdString();
}

TEST_F(NewsPageTest, EnteringThePageLoadsTheFeedAndShowsTheNewestArticle)
{
    storePicture(QStringLiteral("UPDATE launcher_news SET image = :picture WHERE product_id = 1 AND id = 1"),
                 QSize(640, 360));
    storePicture(QStringLiteral("UPDATE launcher_news_author SET photo = :picture WHERE id = 1"), QSize(96, 96));
    page->setProperty("selectedNews", 4);
    controller.setCurrentPage(QStringLiteral("news"));
    EXPECT_TRUE(page->property("showFeedLoader").toBool());
    EXPECT_TRUE(visible("feedLoader"));
    EXPECT_FALSE(visible("contentRow"));
    ASSERT_TRUE(waitUntil([&] { return !service->loading(); }));
    QCoreApplication::processEvents();

    EXPECT_FALSE(visible("feedLoader"));
    EXPECT_TRUE(visible("contentRow"));
    EXPECT_EQ(page->property("selectedNews").toInt(), 0);
    EXPECT_EQ(item("previewRepeater")->property("count").toInt(), 9);
    EXPECT_EQ(s(item("articleTitle")->property("text")), "Release 2.0");
    // Picture, category and author of the newest news, all from the database.
    EXPECT_TRUE(visible("articlePicture"));
    EXPECT_FALSE(s(current("imageUrl")).empty());
    // Both pictures decode from the cache (status Ready).
    for (const char* frame : {"articlePicture", "avatar"}) {
        QObject* picture = item(frame)->findChild<QObject*>(QStringLiteral("picture"));
        ASSERT_TRUE(picture);
        EXPECT_TRUE(waitUntil([&] { return picture->property("status").toInt() == 1; })) << frame;
    }
    EXPECT_EQ(s(item("articleCategory")->property("label")), "Update");
    EXPECT_TRUE(visible("authorSection"));
    EXPECT_EQ(s(item("authorRow")->property("authorName")), s(current("authorName")));
    EXPECT_FALSE(visible("listStatus"));
    EXPECT_FALSE(visible("panelStatus"));
    EXPECT_FALSE(visible("loadMoreButton")); // nine rows, no further page
    screenshot(QStringLiteral("news_page_dark.png"));
    theme.setThemeMode(QStringLiteral("light"));
    screenshot(QStringLiteral("news_page_light.png"));

    // Tapping a preview selects it; an article without picture, author and date shows none of them.
    QQuickItem* repeater = item("previewRepeater");
    const int noAuthor = rowOf(QStringLiteral("Dog news"));
    ASSERT_GE(noAuthor, 0);
    QQuickItem* preview = nullptr;
    QMetaObject::invokeMethod(repeater, "itemAt", Q_RETURN_ARG(QQuickItem*, preview), Q_ARG(int, noAuthor));
    ASSERT_TRUE(preview);
    click(preview);
    EXPECT_EQ(page->property("selectedNews").toInt(), noAuthor);
    EXPECT_TRUE(preview->property("selected").toBool());
    EXPECT_FALSE(visible("articlePicture"));
    EXPECT_FALSE(visible("authorSection"));
    select(QStringLiteral("Undated"));
    EXPECT_FALSE(visible("articleDate"));
    EXPECT_TRUE(visible("articleCategory"));
}

TEST_F(NewsPageTest, DatabaseTextsArePlainAndOnlyTheCleanedBodyIsRich)
{
    ASSERT_TRUE(newsdb::adminExec(QStringLiteral(
        "UPDATE launcher_news SET title_en = '<img src=\"http://127.0.0.1:9/t.png\"><b>Bold</b>' "
        "WHERE product_id = 1 AND id = 1")));
    openNewsPage();
    EXPECT_EQ(s(item("articleTitle")->property("text")), "<img src=\"http://127.0.0.1:9/t.png\"><b>Bold</b>");
    EXPECT_EQ(item("articleTitle")->property("textFormat").toInt(), int(Qt::PlainText));

    select(QStringLiteral("Unsafe body"));
    const QString body = item("articleBody")->property("text").toString();
    EXPECT_EQ(item("articleBody")->property("textFormat").toInt(), int(Qt::RichText));
    EXPECT_TRUE(body.contains(QStringLiteral("Text")));
    for (const char* gone : {"http://", "<script", "<link", "<iframe", "<object", "onclick", "onerror"})
        EXPECT_FALSE(body.contains(QLatin1String(gone), Qt::CaseInsensitive)) << gone;
}

// Counts the opens of a FIFO for reading: it opens the writing end without blocking, which
// succeeds only while a reader waits in its open, and closes it again at once, so that the reader
// sees an empty file and goes on instead of waiting for good.
class FifoReaderWatch {
public:
    explicit FifoReaderWatch(std::string path)
        : path_(std::move(path))
        , thread_([this] {
            while (!stop_) {
                const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0) {
                    ++opens_;
                    ::close(fd);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        })
    {
    }
    ~FifoReaderWatch()
    {
        stop_ = true;
        thread_.join();
    }
    int opens() const { return opens_; }

private:
    std::string path_;
    std::atomic<bool> stop_{false};
    std::atomic<int> opens_{0};
    std::thread thread_;
};

// Whatever a body holds, the article's rich text fetches nothing, reads no local file and lays out
// in bounded time: every attack body is shown in the page's own body text against a loopback
// server that must not be asked for anything, with the local file its SVG pictures name a FIFO
// whose every open is seen.
TEST_F(NewsPageTest, AttackBodiesFetchNoAddressReadNoFileAndHangNothing)
{
    testsupport::TempDir served;
    testserver::FixtureServer server(served.path());
    const QString base = QString::fromStdString(server.url(""));
    testsupport::TempDir local;
    const std::string fifo = (local.path() / "icon.png").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    FifoReaderWatch fifoReaders(fifo);
    const QList<newsattacks::Attack> attacks = newsattacks::attacks(base, QString::fromStdString(fifo));
    ASSERT_TRUE(newsdb::adminExec(QStringLiteral("DELETE FROM launcher_news")));
    for (int i = 0; i < attacks.size(); ++i) {
        QSqlQuery insert(newsdb::admin());
        insert.prepare(QStringLiteral("INSERT INTO launcher_news (product_id, id, title_en, body_en, published_at) "
                                      "VALUES (3, :id, :title, :body, NOW() - INTERVAL :age MINUTE)"));
        insert.bindValue(QStringLiteral(":id"), 100 + i);
        insert.bindValue(QStringLiteral(":title"), QString::fromLatin1(attacks[i].name));
        insert.bindValue(QStringLiteral(":body"), attacks[i].body);
        insert.bindValue(QStringLiteral(":age"), i);
        ASSERT_TRUE(insert.exec()) << insert.lastError().text().toStdString();
    }
    openNewsPage();
    while (service->canLoadMore()) {
        service->loadMore();
        ASSERT_TRUE(waitUntil([&] { return !service->loading(); }));
    }
    ASSERT_EQ(service->model()->count(), attacks.size());

    QQuickItem* body = item("articleBody");
    // Frames are counted on this thread: the render thread announces each one, and a signal spy
    // filled from there while this thread reads and clears it is a data race.
    // Shared with the connection: a call still queued when this test ends finds its counter.
    const auto framesDrawn = std::make_shared<int>(0);
    const QMetaObject::Connection counting = QObject::connect(
        window.get(), &QQuickWindow::frameSwapped, window.get(), [framesDrawn] { ++*framesDrawn; },
        Qt::QueuedConnection);
    const auto stopCounting = qScopeGuard([counting] { QObject::disconnect(counting); });
    for (const newsattacks::Attack& attack : attacks) {
        SCOPED_TRACE(attack.name);
        // A span of a million columns kept the window laying out for minutes.
        const testsupport::HangGuard guard(std::string("showing the attack body ") + attack.name, std::chrono::seconds(60));
        *framesDrawn = 0;
        select(QString::fromLatin1(attack.name));
        ASSERT_EQ(current("title").toString(), QString::fromLatin1(attack.name));
        ASSERT_EQ(body->property("text").toString(), current("body").toString());
        // Laid out and drawn, and drawn once more: every picture it names has been asked for.
        ASSERT_TRUE(waitUntil([&] { return *framesDrawn >= 1; }));
        const int drawn = *framesDrawn;
        window->update();
        ASSERT_TRUE(waitUntil([&] { return *framesDrawn > drawn; }));
        EXPECT_TRUE(body->property("text").toString().contains(attack.visibleText));
        EXPECT_EQ(fifoReaders.opens(), 0) << "the body made the page open the local file its SVG names";
    }

    // A text of the same engine showing a picture and a background picture: its requests reach
    // the server, and any request of the bodies above would have come before them.
    QQmlComponent probeComponent(&engine);
    probeComponent.setData("import QtQuick\nText { width: 300; textFormat: Text.RichText }",
                           QUrl(QStringLiteral("qrc:/fetch_probe.qml")));
    std::unique_ptr<QQuickItem> probe(qobject_cast<QQuickItem*>(probeComponent.create()));
    ASSERT_TRUE(probe) << probeComponent.errorString().toStdString();
    probe->setParentItem(window->contentItem());
    probe->setProperty("text", QStringLiteral("<img src=\"%1/probe.png\"><p style=\"background-image:url(%1/probe-bg.png)\">"
                                              "probe</p>")
                                   .arg(base));
    ASSERT_TRUE(waitUntil([&] { return server.requests().size() >= 2; }));
    QStringList paths;
    for (const testserver::Request& request : server.requests())
        paths << QString::fromStdString(request.path);
    paths.sort();
    EXPECT_EQ(paths.join(QLatin1Char(' ')).toStdString(), "/probe-bg.png /probe.png");

    // The same text showing an SVG picture that names the FIFO: the watch sees its open.
    const QByteArray svg = QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
                                          "width=\"8\" height=\"8\"><image width=\"8\" height=\"8\" xlink:href=\"%1\"/></svg>")
                               .arg(QString::fromStdString(fifo))
                               .toUtf8();
    probe->setProperty("text", QStringLiteral("<img src=\"data:image/svg+xml;base64,%1\">probe").arg(QLatin1String(svg.toBase64())));
    EXPECT_TRUE(waitUntil([&] { return fifoReaders.opens() > 0; }));
}

// The picture column and the author's photo go to the window's picture loader, shared by every
// picture, which reads by the bytes whatever the file is named: an SVG there read local files,
// and one naming a FIFO blocked the loader for good, so that no later picture appeared. Such
// pictures are not shown; the FIFO is never opened and the next article's picture appears.
TEST_F(NewsPageTest, PicturesOtherThanRasterPicturesAreNotShown)
{
    testsupport::TempDir local;
    const std::string fifo = (local.path() / "photo.png").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    FifoReaderWatch fifoReaders(fifo);
    const QByteArray svg = QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
                                          "width=\"8\" height=\"8\"><image width=\"8\" height=\"8\" xlink:href=\"%1\"/></svg>")
                               .arg(QString::fromStdString(fifo))
                               .toUtf8();
    ASSERT_TRUE(newsdb::adminExec(QStringLiteral("DELETE FROM launcher_news")));
    QSqlQuery author(newsdb::admin());
    author.prepare(QStringLiteral("INSERT INTO launcher_news_author (id, fio, post, photo) VALUES (50, 'Svg Author', 'Post', :photo)"));
    author.bindValue(QStringLiteral(":photo"), svg);
    ASSERT_TRUE(author.exec()) << author.lastError().text().toStdString();
    QSqlQuery news(newsdb::admin());
    news.prepare(QStringLiteral("INSERT INTO launcher_news (product_id, id, author_id, title_en, body_en, image, published_at) VALUES "
                                "(3, 300, 50, 'SVG picture', '<p>Text</p>', :svg, NOW()), "
                                "(3, 301, 0, 'Raster picture', '<p>Text</p>', NULL, NOW() - INTERVAL 1 MINUTE)"));
    news.bindValue(QStringLiteral(":svg"), svg);
    ASSERT_TRUE(news.exec()) << news.lastError().text().toStdString();
    storePicture(QStringLiteral("UPDATE launcher_news SET image = :picture WHERE product_id = 3 AND id = 301"), QSize(64, 36));
    {
        const testsupport::HangGuard guard("opening the news page", std::chrono::seconds(60));
        openNewsPage();
    }
    ASSERT_EQ(current("title").toString(), QStringLiteral("SVG picture"));
    EXPECT_TRUE(current("imageUrl").toString().isEmpty());
    EXPECT_TRUE(current("authorPhotoUrl").toString().isEmpty());
    EXPECT_FALSE(visible("articlePicture"));
    EXPECT_TRUE(visible("authorSection")); // with the initial in place of the photo
    EXPECT_FALSE(QFileInfo::exists(newsImageCacheDir() + QStringLiteral("/news_3_300.jpg")));
    EXPECT_FALSE(QFileInfo::exists(newsImageCacheDir() + QStringLiteral("/author_50.jpg")));

    select(QStringLiteral("Raster picture"));
    EXPECT_TRUE(visible("articlePicture"));
    QObject* picture = item("articlePicture")->findChild<QObject*>(QStringLiteral("picture"));
    ASSERT_TRUE(picture);
    EXPECT_TRUE(waitUntil([&] { return picture->property("status").toInt() == 1; })); // Image.Ready
    EXPECT_EQ(fifoReaders.opens(), 0) << "a picture of the database made the page open the FIFO its SVG names";
}

// A body far larger or deeper than an article, or with a table whose spans make a huge grid,
// reaches the page bounded, and the page stays usable. (20 rows of 20 cells spanning 32 x 32 froze
// the window for minutes when the news page opened.)
TEST_F(NewsPageTest, HugeDeepAndSpanningBodiesReachThePageBounded)
{
    QString table = QStringLiteral("<table border=\"1\">");
    for (int row = 0; row < 20; ++row) {
        table += QStringLiteral("<tr>");
        for (int column = 0; column < 20; ++column)
            table += QStringLiteral("<td colspan=\"32\" rowspan=\"32\">%1</td>").arg(row * 20 + column);
        table += QStringLiteral("</tr>");
    }
    table += QStringLiteral("</table>");
    const struct {
        const char* title;
        QString body;
        bool cutDown;     // to less than a quarter
        QString lastText; // the end of the text shown
        const char* screenshot;
    } cases[] = {
        {"Huge", QStringLiteral("<p>Paragraph of a very long article.</p>").repeated(60000), true, QString(),
         "news_page_huge_body.png"},
        {"Deep", QStringLiteral("Top") + QStringLiteral("<div><table><tr><td>").repeated(2000) + QStringLiteral("Bottom"), true,
         QStringLiteral("Bottom"), nullptr},
        {"Spanning table", table, false, QStringLiteral("399"), "news_page_spanning_table.png"},
    };
    ASSERT_TRUE(newsdb::adminExec(QStringLiteral("DELETE FROM launcher_news")));
    int id = 200;
    for (const auto& c : cases) {
        QSqlQuery insert(newsdb::admin());
        insert.prepare(QStringLiteral("INSERT INTO launcher_news (product_id, id, title_en, body_en, published_at) "
                                      "VALUES (3, :id, :title, :body, NOW() - INTERVAL :age MINUTE)"));
        insert.bindValue(QStringLiteral(":id"), id);
        insert.bindValue(QStringLiteral(":title"), QString::fromLatin1(c.title));
        insert.bindValue(QStringLiteral(":body"), c.body);
        insert.bindValue(QStringLiteral(":age"), id++ - 200);
        ASSERT_TRUE(insert.exec()) << insert.lastError().text().toStdString();
    }
    {
        // Opening the page shows the newest article at once.
        const testsupport::HangGuard guard("opening the news page", std::chrono::seconds(60));
        openNewsPage();
    }
    ASSERT_EQ(service->model()->count(), 3);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        const testsupport::HangGuard guard(std::string("showing the body ") + c.title, std::chrono::seconds(60));
        select(QString::fromLatin1(c.title));
        QQuickItem* body = item("articleBody");
        const QString shown = body->property("text").toString();
        EXPECT_FALSE(shown.isEmpty());
        if (c.cutDown)
            EXPECT_LT(shown.size(), c.body.size() / 4);
        EXPECT_GT(body->property("contentHeight").toReal(), 0); // laid out
        if (!c.lastText.isEmpty()) {
            QTextDocument document;
            document.setHtml(shown);
            EXPECT_TRUE(document.toPlainText().trimmed().endsWith(c.lastText)) << s(document.toPlainText().right(200));
        }
        if (c.screenshot)
            screenshot(QString::fromLatin1(c.screenshot));
    }
}

// Bodies whose form once held the window: each is shown when the page opens, and again after
// another article, under a bound that only a hang passes (showing one takes a fraction of a
// second), holding less than a quarter gigabyte more, and its last word is still there. Each form is a test of its own, so that one that
// holds the window names itself.
class NewsPageHostileBodyTest : public NewsPageTest, public ::testing::WithParamInterface<int> {};

TEST_P(NewsPageHostileBodyTest, ShowsWithoutHoldingTheWindow)
{
    const hostilebodies::Body form = (hostilebodies::knownForms() + hostilebodies::blockAndRunForms()).at(GetParam());
    SCOPED_TRACE(form.name.toStdString());
    ASSERT_TRUE(newsdb::adminExec(QStringLiteral("DELETE FROM launcher_news")));
    QSqlQuery insert(newsdb::admin());
    insert.prepare(QStringLiteral("INSERT INTO launcher_news (product_id, id, title_en, body_en, published_at) VALUES "
                                  "(3, 400, 'Hostile', :body, NOW()), (3, 401, 'Plain', '<p>Plain</p>', NOW() - INTERVAL 1 MINUTE)"));
    insert.bindValue(QStringLiteral(":body"), form.html);
    ASSERT_TRUE(insert.exec()) << insert.lastError().text().toStdString();
    const auto framesDrawn = std::make_shared<int>(0);
    const QMetaObject::Connection counting = QObject::connect(
        window.get(), &QQuickWindow::frameSwapped, window.get(), [framesDrawn] { ++*framesDrawn; }, Qt::QueuedConnection);
    const auto stopCounting = qScopeGuard([counting] { QObject::disconnect(counting); });
    const auto drawnTwice = [&] {
        *framesDrawn = 0;
        ASSERT_TRUE(waitUntil([&] { return *framesDrawn >= 1; }));
        const int drawn = *framesDrawn;
        window->update();
        ASSERT_TRUE(waitUntil([&] { return *framesDrawn > drawn; }));
    };
    const std::chrono::seconds bound(10);
    const qint64 memoryBefore = hostilebodies::residentBytes();
    {
        const testsupport::HangGuard guard("opening the news page on " + form.name.toStdString(), bound);
        openNewsPage();
        ASSERT_EQ(current("title").toString(), QStringLiteral("Hostile"));
        drawnTwice();
    }
    {
        const testsupport::HangGuard guard("showing another article after " + form.name.toStdString(), bound);
        select(QStringLiteral("Plain"));
        drawnTwice();
    }
    {
        const testsupport::HangGuard guard("showing " + form.name.toStdString() + " again", bound);
        select(QStringLiteral("Hostile"));
        drawnTwice();
    }
    EXPECT_LT(hostilebodies::residentBytes() - memoryBefore, qint64(256) << 20);
    QTextDocument shown;
    shown.setHtml(item("articleBody")->property("text").toString());
    EXPECT_TRUE(shown.toPlainText().contains(QLatin1String(hostilebodies::kHostileMarker)));
}

INSTANTIATE_TEST_SUITE_P(KnownForms, NewsPageHostileBodyTest,
                         ::testing::Range(0, int(hostilebodies::knownForms().size() +
                                                 hostilebodies::blockAndRunForms().size())));

// Bodies as authors write them keep their form on the page: every table a table with its rows and
// cells, every word, picture, heading and list item, in the page's line height, laid out as they
// were weighed and without holding the window. (A 10 x 10 table of one-word cells turned the whole
// article into one run-on paragraph, one of three-word cells into a hundred lines.)
TEST_F(NewsPageTest, OrdinaryBodiesKeepTheirTablesAndText)
{
    QList<ordinarybodies::Body> bodies = ordinarybodies::knownForms();
    ordinarybodies::Generator generator(20261219);
    for (int i = 0; i < 8; ++i)
        bodies << generator.next();
    ASSERT_TRUE(newsdb::adminExec(QStringLiteral("DELETE FROM launcher_news")));
    for (int i = 0; i < bodies.size(); ++i) {
        QSqlQuery insert(newsdb::admin());
        insert.prepare(QStringLiteral("INSERT INTO launcher_news (product_id, id, title_en, body_en, published_at) "
                                      "VALUES (3, :id, :title, :body, NOW() - INTERVAL :age MINUTE)"));
        insert.bindValue(QStringLiteral(":id"), 500 + i);
        insert.bindValue(QStringLiteral(":title"), bodies[i].name);
        insert.bindValue(QStringLiteral(":body"), bodies[i].html);
        insert.bindValue(QStringLiteral(":age"), i);
        ASSERT_TRUE(insert.exec()) << insert.lastError().text().toStdString();
    }
    {
        const testsupport::HangGuard guard("opening the news page", std::chrono::seconds(60));
        openNewsPage();
    }
    while (service->canLoadMore()) {
        service->loadMore();
        ASSERT_TRUE(waitUntil([&] { return !service->loading(); }));
    }
    ASSERT_EQ(service->model()->count(), bodies.size());

    const auto framesDrawn = std::make_shared<int>(0);
    const QMetaObject::Connection counting = QObject::connect(
        window.get(), &QQuickWindow::frameSwapped, window.get(), [framesDrawn] { ++*framesDrawn; }, Qt::QueuedConnection);
    const auto stopCounting = qScopeGuard([counting] { QObject::disconnect(counting); });
    QQuickItem* body = item("articleBody");
    for (const ordinarybodies::Body& written : bodies) {
        SCOPED_TRACE(written.name.toStdString());
        {
            const testsupport::HangGuard guard("showing " + written.name.toStdString(), std::chrono::seconds(10));
            *framesDrawn = 0;
            select(written.name);
            ASSERT_TRUE(waitUntil([&] { return *framesDrawn >= 1; }));
            const int drawn = *framesDrawn;
            window->update();
            ASSERT_TRUE(waitUntil([&] { return *framesDrawn > drawn; }));
        }
        const QString shown = body->property("text").toString();
        ASSERT_EQ(shown, current("body").toString());
        const QStringList lost = ordinarybodies::formLost(written, shown);
        EXPECT_TRUE(lost.isEmpty()) << lost.join(QStringLiteral("; ")).toStdString();
        // The page lays the body out as it was weighed: the same height at its width.
        QTextDocument weighed;
        layOutNewsBody(weighed, shown, body->width());
        EXPECT_NEAR(body->property("contentHeight").toReal(), weighed.size().height(), 2);
    }
    select(bodies.first().name);
    screenshot(QStringLiteral("news_page_ordinary_table.png"));
}

// The news picture and the author's photo are decoded whole by the window's picture loader: a
// PNG of a few KB can hold 5600 x 5600 pixels. Such pictures are not cached nor shown; one of the
// bound's size is.
TEST_F(NewsPageTest, PicturesOfTooManyPixelsAreNotShown)
{
    ASSERT_TRUE(newsdb::adminExec(QStringLiteral("DELETE FROM launcher_news")));
    QSqlQuery author(newsdb::admin());
    author.prepare(QStringLiteral("INSERT INTO launcher_news_author (id, fio, post, photo) VALUES (51, 'Big Author', 'Post', :photo)"));
    author.bindValue(QStringLiteral(":photo"), hostilebodies::blankPng(5600, 5600));
    ASSERT_TRUE(author.exec()) << author.lastError().text().toStdString();
    QSqlQuery news(newsdb::admin());
    news.prepare(QStringLiteral("INSERT INTO launcher_news (product_id, id, author_id, title_en, body_en, image, published_at) VALUES "
                                "(3, 310, 51, 'Huge picture', '<p>Text</p>', :huge, NOW()), "
                                "(3, 311, 0, 'Largest picture', '<p>Text</p>', :largest, NOW() - INTERVAL 1 MINUTE)"));
    news.bindValue(QStringLiteral(":huge"), hostilebodies::blankPng(5600, 5600));
    news.bindValue(QStringLiteral(":largest"), hostilebodies::blankPng(2048, 2048));
    ASSERT_TRUE(news.exec()) << news.lastError().text().toStdString();
    {
        const testsupport::HangGuard guard("opening the news page", std::chrono::seconds(60));
        openNewsPage();
    }
    ASSERT_EQ(current("title").toString(), QStringLiteral("Huge picture"));
    EXPECT_TRUE(current("imageUrl").toString().isEmpty());
    EXPECT_TRUE(current("authorPhotoUrl").toString().isEmpty());
    EXPECT_FALSE(visible("articlePicture"));
    EXPECT_FALSE(QFileInfo::exists(newsImageCacheDir() + QStringLiteral("/news_3_310.jpg")));
    EXPECT_FALSE(QFileInfo::exists(newsImageCacheDir() + QStringLiteral("/author_51.jpg")));

    select(QStringLiteral("Largest picture"));
    EXPECT_TRUE(visible("articlePicture"));
    QObject* picture = item("articlePicture")->findChild<QObject*>(QStringLiteral("picture"));
    ASSERT_TRUE(picture);
    EXPECT_TRUE(waitUntil([&] { return picture->property("status").toInt() == 1; })); // Image.Ready
}

TEST_F(NewsPageTest, ReactionsAreStoredAndToggledFromTheBar)
{
    openNewsPage();
    select(QStringLiteral("Dog news")); // no reaction stored yet
    const auto stored = [] {
        return newsdb::adminValue(QStringLiteral(
            "SELECT reaction FROM launcher_news_reaction WHERE product_id = 2 AND news_id = 1")).toString();
    };
    struct Step {
        const char* button;
        const char* reaction; // as the row and the bar show it afterwards
        const char* row;      // as stored in the database ("" = no row)
    };
    const Step steps[] = {
        {"likeButton", "like", "like"},       // Yes without a reaction
        {"dislikeButton", "dislike", "dislike"}, // No while "like" is stored
        {"dislikeButton", "none", ""},        // No again removes it
        {"likeButton", "like", "like"},
        {"likeButton", "none", ""},           // Yes again removes it
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(std::string(step.button) + " -> " + step.reaction);
        click(item(step.button));
        ASSERT_TRUE(waitUntil([&] { return current("userReaction").toString() == QLatin1String(step.reaction); }));
        EXPECT_EQ(stored().toStdString(), step.row);
        const std::string reaction = step.reaction;
        EXPECT_EQ(item("likeButton")->property("active").toBool(), reaction == "like");
        EXPECT_EQ(item("dislikeButton")->property("active").toBool(), reaction == "dislike");
    }
}

TEST_F(NewsPageTest, ShareOpensTheToastAndEscapeClosesIt)
{
    openNewsPage();
    QObject* toast = page->findChild<QObject*>(QStringLiteral("shareToast"));
    ASSERT_TRUE(toast);
    click(item("shareLink"));
    ASSERT_TRUE(waitUntil([&] { return toast->property("visible").toBool(); }));
    EXPECT_TRUE(page->findChild<QObject*>(QStringLiteral("shareToastTimer"))->property("running").toBool());
    screenshot(QStringLiteral("news_page_share_toast.png"));
    QTest::keyClick(window.get(), Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return !toast->property("visible").toBool(); }));
}

TEST_F(NewsPageTest, LoadMoreKeepsTheRowsAndTheSelection)
{
    ASSERT_TRUE(newsdb::adminExec(QStringLiteral("DELETE FROM launcher_news WHERE title_en = ''")));
    for (int id = 20; id < 24; ++id)
        ASSERT_TRUE(newsdb::adminExec(QStringLiteral(
            "INSERT INTO launcher_news (product_id, id, title_en, published_at) "
            "VALUES (3, %1, 'Older %1', NOW() - INTERVAL 2 DAY)").arg(id)));
    openNewsPage();
    ASSERT_EQ(service->model()->count(), 10);
    ASSERT_TRUE(visible("loadMoreButton"));
    page->setProperty("selectedNews", 3);
    const QString selectedTitle = current("title").toString();

    click(item("loadMoreButton"));
    EXPECT_FALSE(visible("loadMoreButton")); // hidden while the fetch runs
    EXPECT_FALSE(page->property("showFeedLoader").toBool());
    EXPECT_TRUE(visible("article"));
    ASSERT_TRUE(waitUntil([&] { return !service->loading(); }));
    QCoreApplication::processEvents();
    EXPECT_GT(service->model()->count(), 10);
    EXPECT_EQ(page->property("selectedNews").toInt(), 3);
    EXPECT_EQ(current("title").toString(), selectedTitle);
    EXPECT_FALSE(visible("loadMoreButton"));
}

TEST_F(NewsPageTest, AnEmptyOrFailedFeedShowsTheStatusInBothColumns)
{
    struct Case {
        const char* name;
        bool configured;
        const char* text;
    };
    for (const Case& c : {Case{"empty", true, "No news"}, Case{"failed", false, "Could not load news"}}) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(newsdb::adminExec(QStringLiteral("DELETE FROM launcher_news")));
        if (!c.configured)
            newsdb::writeNewsSettings(QJsonObject());
        controller.setCurrentPage(QStringLiteral("applications"));
        openNewsPage();
        EXPECT_EQ(s(item("listStatus")->property("text")), c.text);
        EXPECT_EQ(s(item("panelStatus")->property("text")), c.text);
        EXPECT_TRUE(visible("listStatus"));
        EXPECT_TRUE(visible("panelStatus"));
        EXPECT_FALSE(visible("article"));
        EXPECT_FALSE(visible("loadMoreButton"));
    }
}

} // namespace
