// The news database against a real MariaDB server on loopback (TLS, least-privilege account):
// per-thread connections, the feed query with the seed rows, and the reaction store.
#include "launcher/core/logging.h"
#include "launcher/core/well_known_files.h"
#include "tests/launcher/news/hostile_news_bodies.h"
#include "launcher/news/mysql_news_source.h"
#include "launcher/news/news_body_layout.h"
#include "launcher/news/news_database.h"
#include "tests/launcher/news/news_db_server.h"
#include "tests/support/test_paths.h"
#include "tests/support/qt_print.h"
#include "tests/support/scoped_log_file.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpServer>
#include <QUrl>

#include <gtest/gtest.h>

#include <latch>
#include <random>
#include <thread>

#include <sys/stat.h>

namespace {

using MySqlNewsSource::FetchResult;

using testsupport::s;

// Reads the file behind a `file:` URL. When the file can't be opened, as with an empty URL, the
// result is the text `<missing>`, so a comparison fails with something readable and an absent file
// is not mistaken for an empty one.
QByteArray fileBytes(const QString& url)
{
    QFile file(QUrl(url).toLocalFile());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// News ids repeat from product to product (the feed holds 1-1, 2-1 and 3-1), so an item is found
// by both numbers. The pointer goes into `result.items` and lasts only as long as that list is
// alive and unchanged; null means the feed lacks the item.
const NewsItem* find(const FetchResult& result, int productId, int newsId)
{
    for (const NewsItem& item : result.items) {
        if (item.productId == productId && item.newsId == newsId)
            return &item;
    }
    return nullptr;
}

// Runs `work` on a thread of its own and waits for it (connections belong to threads).
template <typename F>
void onOtherThread(F work)
{
    // The lambdas passed here write to the caller's locals by reference. Joining before the return
    // keeps those locals alive for the thread, and lets the caller read the results without a
    // lock.
    std::thread thread(work);
    thread.join();
}

// Each test starts from freshly seeded rows and the launcher's settings for the test server, so
// tests may write wrong settings or change rows without putting them back. A failed reseed is
// fatal in `SetUp()`, and GoogleTest then skips the test's body.
class NewsDatabase : public ::testing::Test {
protected:
    void SetUp() override
    {
        newsdb::server();
        newsdb::configureLauncher();
        ASSERT_TRUE(newsdb::reseed());
    }
};

// Each thread writes only its own slot of the arrays, and they are compared after both joins, so
// no lock is needed. The start values are the failing ones: a thread that could not connect leaves
// id 0, an empty cipher and so a failed expectation.
TEST_F(NewsDatabase, EachThreadHasItsOwnTlsConnectionAndClosesIt)
{
    std::latch bothOpen(2);
    QString names[2];
    QString cipher[2];
    qlonglong connectionIds[2] = {0, 0};
    bool registeredAfterClose[2] = {true, true};
    std::thread threads[2];
    for (int i = 0; i < 2; ++i) {
        threads[i] = std::thread([&, i] {
            QString error;
            // The result is kept rather than acted on at once, because both threads must reach the
            // latch: one that returned early after a failed open would leave the other waiting for
            // ever.
            const bool open = openSystemDatabase(&error);
            bothOpen.arrive_and_wait(); // both connections are open at the same time
            names[i] = systemConnectionName();
            if (open) {
                // The `false` keeps `database()` from opening the connection itself, so only
                // `openSystemDatabase()` can have done it. The query lives in this inner block so
                // that it is gone before the connection is closed; Qt wants no query in use when a
                // connection is removed.
                QSqlQuery query(QSqlDatabase::database(names[i], false));
                if (query.exec(QStringLiteral("SELECT CONNECTION_ID()")) && query.next())
                    connectionIds[i] = query.value(0).toLongLong();
                // The answer is a row of name and value, so the cipher is column 1. The server
                // reports an empty value for a session without TLS.
                if (query.exec(QStringLiteral("SHOW SESSION STATUS LIKE 'Ssl_cipher'")) && query.next())
                    cipher[i] = query.value(1).toString();
            }
            closeSystemDatabase();
            registeredAfterClose[i] = QSqlDatabase::contains(names[i]);
            closeSystemDatabase(); // nothing left to close: does nothing
        });
    }
    for (auto& thread : threads)
        thread.join();

    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(names[i].startsWith(QStringLiteral("launcher_system_"))) << s(names[i]);
        EXPECT_NE(connectionIds[i], 0);
        EXPECT_FALSE(cipher[i].isEmpty()) << "the connection does not use TLS";
        EXPECT_FALSE(registeredAfterClose[i]);
    }
    EXPECT_NE(names[0], names[1]);
    // The names are the launcher's own; the ids come from the server and show two separate
    // sessions, which can be compared because both were open at the same time.
    EXPECT_NE(connectionIds[0], connectionIds[1]);
}

// Goes through settings that fail for different reasons, then connects with the right ones, and at
// the end reads the log of the whole run for the number of failure lines and for values that must
// not be in it.
TEST_F(NewsDatabase, FailedOpensLeaveNoRegistrationAndKeepSettingsOutOfTheLog)
{
    testsupport::TempDir logDir;
    const QString logPath = QString::fromStdString((logDir.path() / "launcher.log").string());
    const testsupport::ScopedLogFile logFile(logPath);

    // Listening on a port the system picks and then closing it gives a port where nothing answers.
    // The number is read before `close()`, since a closed server reports port 0.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const int closedPort = closed.serverPort();
    closed.close();

    const newsdb::Connection& c = newsdb::server();
    struct Case {
        const char* name;
        QJsonObject settings;
        const char* errorPart; // empty: any driver text
    };
    const Case cases[] = {
        {"not configured", QJsonObject(), "News database is not configured"},
        {"server certificate from another CA",
         {{"host", c.host}, {"port", c.port}, {"user", c.user}, {"password", c.password}, {"caFile", c.rogueCaFile}},
         "TLS"},
        {"wrong password",
         {{"host", c.host}, {"port", c.port}, {"user", c.user}, {"password", "wrong-password"}, {"caFile", c.caFile}},
         "Access denied"},
        {"closed port",
         {{"host", c.host}, {"port", closedPort}, {"user", c.user}, {"password", c.password}, {"caFile", c.caFile}},
         ""},
    };
    for (const Case& k : cases) {
        newsdb::writeNewsSettings(k.settings);
        FetchResult result;
        QString openError;
        bool registered = true;
        // All three calls run on one thread because the connection name belongs to the calling
        // thread; asked from the test's thread, `contains()` would look for a different
        // connection.
        onOtherThread([&] {
            result = MySqlNewsSource::fetchNews(QStringLiteral("en"), 10);
            openSystemDatabase(&openError);
            registered = QSqlDatabase::contains(systemConnectionName());
        });
        EXPECT_FALSE(result.ok) << k.name;
        EXPECT_TRUE(result.items.isEmpty()) << k.name;
        EXPECT_FALSE(result.errorText.isEmpty()) << k.name;
        // An empty `errorPart` is contained in every text, so for the closed port the check above,
        // that there is some error text, is the one that counts.
        EXPECT_TRUE(result.errorText.contains(QLatin1String(k.errorPart))) << k.name << ": " << s(result.errorText);
        EXPECT_EQ(openError, result.errorText) << k.name;
        EXPECT_FALSE(registered) << k.name;
    }

    // The same thread connects again once the settings are right: nothing of the failures stuck.
    newsdb::configureLauncher();
    FetchResult result;
    onOtherThread([&] {
        newsdb::configureLauncher(c.rogueCaFile);
        QString error;
        EXPECT_FALSE(openSystemDatabase(&error));
        newsdb::configureLauncher();
        result = MySqlNewsSource::fetchNews(QStringLiteral("en"), 10);
    });
    EXPECT_TRUE(result.ok) << s(result.errorText);

    // Logging is ended before the file is read, so nothing is added to it while the lines are
    // counted.
    shutdownLogging();
    QFile log(logPath);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(log.readAll());
    // More calls fail than lines are expected: two in each of the four cases and one with the
    // other CA make nine, against four lines. A line for every failed call would break this count.
    EXPECT_EQ(text.count(QStringLiteral("Launcher system DB open failed: ")), 4) << s(text);
    // The line of the successful load shows that the log was really being captured, so the search
    // for settings below does not pass on an empty file.
    EXPECT_TRUE(text.contains(QStringLiteral("Loaded ")));
    for (const QString& secret : {c.password, c.user, c.host, c.caFile, c.rogueCaFile})
        EXPECT_FALSE(text.contains(secret)) << "logged: " << s(secret);
}

// Three settings, one rule: with a CA file set, the feed loads over TLS or not at all. A path that
// can't be passed on is refused before connecting, a server without TLS is refused, and only
// settings without a CA file may read in plain text.
TEST_F(NewsDatabase, WithACaFileTheFeedIsNeverReadInPlainText)
{
    testsupport::TempDir logDir;
    const QString logPath = QString::fromStdString((logDir.path() / "launcher.log").string());
    const testsupport::ScopedLogFile logFile(logPath);
    const newsdb::Connection& c = newsdb::server();
    const newsdb::Connection& plain = newsdb::serverWithoutTls();
    // An account that does not insist on TLS, as a less strict server would have it.
    ASSERT_TRUE(newsdb::adminExec(
        QStringLiteral("CREATE USER IF NOT EXISTS 'plain_reader'@'127.0.0.1' IDENTIFIED BY 'Plain-reader-7'")));
    ASSERT_TRUE(newsdb::adminExec(QStringLiteral("GRANT SELECT ON QuorentixSystem.* TO 'plain_reader'@'127.0.0.1'")));
    // The right CA, in a folder whose name holds the option separator.
    testsupport::TempDir caDir;
    const QString odd = QString::fromStdString(caDir.str()) + QStringLiteral("/ca;tls");
    // The folder and the copied CA really exist and the account needs no TLS, so the `;` in the
    // path is the only thing left to refuse. Were the path cut at it, the connection could
    // otherwise go through without the CA.
    ASSERT_TRUE(QDir().mkpath(odd));
    ASSERT_TRUE(QFile::copy(c.caFile, odd + QStringLiteral("/ca.pem")));
    // The server's CONNECTIONS counter goes up with each attempt to connect, successful or not.
    // Equal values before and after therefore mean that the launcher did not even try. This relies
    // on the admin queries not opening a connection of their own between the two readings.
    const auto connections = [] {
        return newsdb::adminValue(QStringLiteral(
            "SELECT VARIABLE_VALUE FROM information_schema.GLOBAL_STATUS WHERE VARIABLE_NAME = 'CONNECTIONS'")).toLongLong();
    };

    struct Case {
        const char* name;
        QJsonObject settings;
        bool loads;
        const char* errorPart;
    };
    const Case cases[] = {
        {"CA path holding ';'",
         {{"host", c.host}, {"port", c.port}, {"user", "plain_reader"}, {"password", "Plain-reader-7"},
          {"caFile", odd + QStringLiteral("/ca.pem")}},
         false, "';'"},
        {"server without TLS, CA set",
         {{"host", plain.host}, {"port", plain.port}, {"user", plain.user}, {"password", plain.password},
          {"caFile", c.caFile}},
         false, "not encrypted"},
        // The same server without a CA: plain text is what the settings ask for.
        {"server without TLS, no CA",
         {{"host", plain.host}, {"port", plain.port}, {"user", plain.user}, {"password", plain.password}}, true, ""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        newsdb::writeNewsSettings(k.settings);
        const qlonglong before = connections();
        FetchResult result;
        onOtherThread([&] { result = MySqlNewsSource::fetchNews(QStringLiteral("en"), 10); });
        EXPECT_EQ(result.ok, k.loads) << s(result.errorText);
        EXPECT_TRUE(result.errorText.contains(QLatin1String(k.errorPart))) << s(result.errorText);
        // The counter is read from the TLS server, so it says something only about the case that
        // names that server's port; the other two cases go to the server without TLS.
        if (k.settings.value(QStringLiteral("port")).toInt() == c.port)
            EXPECT_EQ(connections(), before) << "a connection was attempted";
    }
    shutdownLogging();
    QFile log(logPath);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(log.readAll());
    EXPECT_EQ(text.count(QStringLiteral("Launcher system DB open failed")), 2) << s(text);
}

TEST_F(NewsDatabase, ServerKeepsItsTemporaryFilesInItsOwnFolder)
{
    const QString tmpdir = newsdb::adminValue(QStringLiteral("SELECT @@tmpdir")).toString();
    // Both paths are made canonical, so a symbolic link on the way to the folder does not make the
    // same place look like two.
    EXPECT_EQ(s(QDir(tmpdir).canonicalPath()), s(QDir(newsdb::server().folder + QStringLiteral("/tmp")).canonicalPath()));
}

// One English load is compared with the seed rows field by field; a French load then shows the
// language fallback, and a load with a small limit shows which rows the limit counts.
TEST_F(NewsDatabase, FeedHoldsTheVisibleNewsOfAllProductsNewestFirst)
{
    FetchResult en;
    onOtherThread([&] { en = MySqlNewsSource::fetchNews(QStringLiteral("en"), 50); });
    ASSERT_TRUE(en.ok) << s(en.errorText);
    QStringList keys;
    for (const NewsItem& item : en.items)
        keys << QStringLiteral("%1-%2").arg(item.productId).arg(item.newsId);
    // Closed (1-2), hidden (1-3) and untitled (1-4) rows are missing; the undated one comes last.
    EXPECT_EQ(s(keys.join(QLatin1Char(' '))), "1-1 2-1 3-1 1-5 1-6 1-7 2-2 2-3 1-8");

    const NewsItem* first = find(en, 1, 1);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->authorId, 1);
    EXPECT_EQ(s(first->authorName), "Anna Petrova");
    EXPECT_EQ(s(first->authorPost), "Community manager");
    // Bytes are compared as hex so that a failure prints something readable. The picture must
    // reach the cache file exactly as it is in the row.
    EXPECT_EQ(fileBytes(first->authorPhotoUrl).toHex(), "ffd8ffe000104a464946");
    EXPECT_EQ(fileBytes(first->imageUrl).toHex(), "ffd8ffdb0043");
    EXPECT_EQ(s(first->title), "Release 2.0");
    EXPECT_EQ(s(first->summary), "Faster start.");
    EXPECT_EQ(s(first->categoryKey), "categoryUpdate");
    EXPECT_EQ(s(first->userReaction), "like");
    EXPECT_EQ(first->likesCount, 3);
    EXPECT_EQ(first->dislikesCount, 1);
    // The expected date is read back from the server in the feed's format, so the test holds on
    // whatever day it runs.
    const QString today = newsdb::adminValue(
        QStringLiteral("SELECT DATE_FORMAT(published_at, '%d.%m.%Y') FROM launcher_news WHERE product_id = 1 AND id = 1")).toString();
    EXPECT_EQ(first->dateText, today);
    EXPECT_TRUE(first->shareText.startsWith(QStringLiteral("Release 2.0\n") + today + QStringLiteral("\n\nFaster start.")));
    EXPECT_TRUE(first->shareText.contains(QStringLiteral("Ref: QX-NEWS-1-1")));

    const NewsItem* dog = find(en, 2, 1);
    ASSERT_NE(dog, nullptr);
    EXPECT_EQ(s(dog->categoryKey), "categoryInfo"); // "Update"
    EXPECT_EQ(dog->authorId, 0);
    EXPECT_TRUE(dog->authorName.isEmpty());
    EXPECT_TRUE(dog->imageUrl.isEmpty());
    EXPECT_TRUE(dog->userReaction.isEmpty());

    const NewsItem* noAuthor = find(en, 2, 2);
    ASSERT_NE(noAuthor, nullptr);
    EXPECT_TRUE(noAuthor->authorPhotoUrl.isEmpty());
    EXPECT_EQ(s(noAuthor->categoryKey), "categoryInfo"); // " new"
    EXPECT_FALSE(QFileInfo::exists(newsImageCacheDir() + QStringLiteral("/author_0.jpg")));

    EXPECT_EQ(s(find(en, 1, 5)->summary), "Real paragraph text");
    // A summary is at most 140 characters long. A longer text keeps 137 and gets three dots, 137 +
    // 3 = 140; the 140 letters of the next item come back whole, without dots.
    EXPECT_EQ(s(find(en, 1, 6)->summary), s(QString(137, QLatin1Char('A')) + QStringLiteral("...")));
    EXPECT_EQ(s(find(en, 1, 7)->summary), s(QString(140, QLatin1Char('B'))));
    EXPECT_TRUE(find(en, 1, 8)->dateText.isEmpty());

    // Past the page's own style sheet (its line height), nothing of the database's styles is left.
    const QString pageStyle = newsBodyPageHtml(QStringLiteral("@")).section(QLatin1Char('@'), 0, 0);
    ASSERT_TRUE(find(en, 2, 3)->body.startsWith(pageStyle));
    // The style sheet is cut off by its length, which is right only because the body was just
    // asserted to start with it. Otherwise the page's own `<style` would be found by the loop
    // below, or part of the article would be skipped.
    const QString unsafe = find(en, 2, 3)->body.mid(pageStyle.size());
    for (const char* gone : {"<script", "<style", "<link", "<iframe", "<object", "onclick", "onerror", "evil.example"})
        EXPECT_FALSE(unsafe.contains(QLatin1String(gone), Qt::CaseInsensitive)) << gone << " in " << s(unsafe);
    // The embedded picture must survive, so a cleaner that passed the checks above by dropping
    // everything would fail here.
    EXPECT_TRUE(unsafe.contains(QStringLiteral("src=\"data:image/png")));

    // Each text falls back on its own: Russian title, English body for French.
    FetchResult fr;
    onOtherThread([&] { fr = MySqlNewsSource::fetchNews(QStringLiteral("fr"), 50); });
    const NewsItem* horse = find(fr, 3, 1);
    ASSERT_NE(horse, nullptr);
    EXPECT_EQ(s(horse->title), "Новость");
    EXPECT_EQ(s(horse->summary), "English body");
    // Item 1-1 has an English title too, as the first load showed, and still French gets the
    // Russian one: for titles Russian comes before English.
    EXPECT_EQ(s(find(fr, 1, 1)->title), "Релиз 2.0");

    // The untitled row counts against the limit: 9 rows asked, 8 news returned.
    FetchResult page;
    onOtherThread([&] { page = MySqlNewsSource::fetchNews(QStringLiteral("en"), 9); });
    ASSERT_TRUE(page.ok);
    // The feed has nine titled news and one untitled row among the newest nine. The limit of 9
    // therefore takes eight titled rows and the untitled one, and the last of the order, the
    // undated 1-8, does not fit.
    EXPECT_EQ(page.items.size(), 8);
}

// A cached picture is shown again as it is, unless it is one the page must not be given (from an
// older launcher that checked less, or not a picture at all): that one is written again from the
// row's bytes. A row without a picture gets no URL.
TEST_F(NewsDatabase, CachedPicturesAreKeptOnlyWhileTheyPassTheChecks)
{
    const QString dir = newsImageCacheDir();
    const QString path = dir + QStringLiteral("/news_1_1.jpg");
    const QByteArray rowBytes = QByteArray::fromHex("FFD8FFDB0043");
    const QByteArray small = hostilebodies::blankPng(16, 16);
    testsupport::TempDir outside;
    const QString linked = QString::fromStdString((outside.path() / "small.png").string());
    enum Kind { Bytes, Fifo, Link };
    // `cached` is what lies in the cache before the load, `shown` what the item's URL must lead to
    // after it. Since `small` differs from `rowBytes`, the content alone tells a kept file from a
    // rewritten one. The large picture has 5600 x 5600 = 31,360,000 pixels, about 125 MB at four
    // bytes each, although a blank PNG of that size is a small file.
    const struct Case {
        const char* name;
        Kind kind;
        QByteArray cached;
        QByteArray shown;
    } cases[] = {
        {"a small picture", Bytes, small, small},
        {"a picture of 5600 x 5600", Bytes, hostilebodies::blankPng(5600, 5600), rowBytes},
        {"not a picture", Bytes, "cached", rowBytes},
        {"a FIFO", Fifo, {}, rowBytes},
        {"a link to a picture", Link, small, rowBytes},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The folder is emptied for each case, because a FIFO or link left by the case before
        // would stand in the way of the next one.
        ASSERT_TRUE(QDir(dir).removeRecursively());
        ASSERT_TRUE(QDir().mkpath(dir));
        if (c.kind == Fifo) {
            ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else {
            // For the link case the bytes go to a file outside the cache. They are a picture that
            // would be accepted as a regular file, so showing it would mean that the link was
            // followed.
            QFile file(c.kind == Link ? linked : path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.cached);
            file.close();
            if (c.kind == Link)
                ASSERT_TRUE(QFile::link(linked, path));
        }
        FetchResult result;
        onOtherThread([&] { result = MySqlNewsSource::fetchNews(QStringLiteral("en"), 50); });
        ASSERT_TRUE(result.ok);
        // Only a regular file is read here (a FIFO would block the test).
        ASSERT_TRUE(QFileInfo(path).isFile() && !QFileInfo(path).isSymLink());
        EXPECT_EQ(fileBytes(find(result, 1, 1)->imageUrl), c.shown);
        EXPECT_TRUE(find(result, 2, 1)->imageUrl.isEmpty());
        // Nothing is left beside the pictures (no temporary files).
        for (const QString& name : QDir(dir).entryList(QDir::Files | QDir::System))
            EXPECT_TRUE(name.endsWith(QStringLiteral(".jpg"))) << s(name);
    }
}

// The picture column and the author's photo are shown by Qt's picture readers, which go by the
// bytes whatever the file is named: only bytes of a raster picture are cached; anything else (an
// SVG reads the files it names) gets no URL and no file, and a log line.
TEST_F(NewsDatabase, OnlyRasterPicturesAreCached)
{
    ASSERT_TRUE(QDir(newsImageCacheDir()).removeRecursively());
    testsupport::TempDir logDir;
    const QString logPath = QString::fromStdString((logDir.path() / "launcher.log").string());
    const testsupport::ScopedLogFile logFile(logPath);
    // This SVG refers to a file of the machine. The variants below hide the same text behind a
    // comment holding JPEG marks, an XML declaration or a gzip header, so a check that searches
    // beyond the first bytes for a signature would be caught.
    const QByteArray svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\">"
                           "<image xlink:href=\"/etc/hostname\"/></svg>";
    // Byte strings with zeros inside are given their length, as in the 16 bytes of the PNG header;
    // without it the C string would end at the first zero. `cached` says whether a file, a URL and
    // no log line are expected, or the reverse.
    const struct Case {
        const char* name;
        QByteArray bytes;
        bool cached;
    } cases[] = {
        {"JPEG", QByteArray::fromHex("ffd8ffe000104a464946"), true},
        {"PNG", QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), true},
        {"GIF", QByteArray::fromBase64("R0lGODlhAQABAAAAACw="), true},
        {"SVG", svg, false},
        {"SVG behind a comment", "<!-- \xff\xd8\xff -->" + svg, false},
        {"SVG behind an XML declaration", "<?xml version=\"1.0\"?>" + svg, false},
        {"compressed SVG", QByteArray("\x1f\x8b\x08\x00", 4) + svg, false},
        {"HTML", "<html><body><img src=\"file:///etc/hostname\"></body></html>", false},
        {"XPM", "/* XPM */\nstatic char *x[] = {\"1 1 1 1\", \"a c #000000\", \"a\"};", false},
        {"BMP", QByteArray("BM\x3a\0\0\0\0\0\0\0\x36\0\0\0", 14), false},
        {"a JPEG signature alone", QByteArray("\xff\xd8", 2), false},
    };
    // Each case is stored twice, as an author's photo and as a news picture, so both columns go
    // through the same checks. Ids from 100 up keep clear of the seed rows, and `:id`, used twice
    // in the second statement, ties news 103 to author 103.
    for (int i = 0; i < int(std::size(cases)); ++i) {
        QSqlQuery author(newsdb::admin());
        author.prepare(QStringLiteral("INSERT INTO launcher_news_author (id, fio, post, photo) VALUES (:id, 'Author', 'Post', :photo)"));
        author.bindValue(QStringLiteral(":id"), 100 + i);
        author.bindValue(QStringLiteral(":photo"), cases[i].bytes);
        ASSERT_TRUE(author.exec()) << s(author.lastError().text());
        QSqlQuery news(newsdb::admin());
        news.prepare(QStringLiteral("INSERT INTO launcher_news (product_id, id, author_id, title_en, image, published_at) "
                                    "VALUES (3, :id, :id, :title, :image, NOW())"));
        news.bindValue(QStringLiteral(":id"), 100 + i);
        news.bindValue(QStringLiteral(":title"), QString::fromLatin1(cases[i].name));
        news.bindValue(QStringLiteral(":image"), cases[i].bytes);
        ASSERT_TRUE(news.exec()) << s(news.lastError().text());
    }
    FetchResult result;
    onOtherThread([&] { result = MySqlNewsSource::fetchNews(QStringLiteral("en"), 50); });
    ASSERT_TRUE(result.ok) << s(result.errorText);
    shutdownLogging();
    QFile log(logPath);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(log.readAll());
    for (int i = 0; i < int(std::size(cases)); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const NewsItem* item = find(result, 3, 100 + i);
        // A refused picture costs the news only its picture: the item itself must still be in the
        // feed.
        ASSERT_NE(item, nullptr);
        for (const QString& name : {QStringLiteral("news_3_%1.jpg").arg(100 + i), QStringLiteral("author_%1.jpg").arg(100 + i)}) {
            SCOPED_TRACE(s(name));
            const QString url = name.startsWith(QLatin1String("news")) ? item->imageUrl : item->authorPhotoUrl;
            // The URL, the file and the log line must agree for each name. A file without a URL,
            // or a picture dropped without a line in the log, fails here.
            EXPECT_EQ(!url.isEmpty(), c.cached);
            EXPECT_EQ(QFileInfo::exists(newsImageCacheDir() + QLatin1Char('/') + name), c.cached);
            if (c.cached)
                EXPECT_EQ(fileBytes(url), c.bytes);
            EXPECT_EQ(text.contains(QStringLiteral("News picture %1 dropped").arg(name)), !c.cached) << s(text);
        }
    }
}

struct ReactionCase {
    const char* previous; // stored reaction before, "" for none
    const char* requested;
    const char* row;      // stored reaction after, "" for no row
    int likes;            // counters after, from 5 and 5 (0 and 0 where startAtZero)
    int dislikes;
    bool startAtZero = false;
};

// Each case sets a known state, makes one call, and compares the returned counters with the stored
// ones and with the reaction row. From 5 and 5, `like` to `dislike` gives 4 and 6, and repeating
// `like` changes nothing. From 0 and 0, taking back a like stays at 0 rather than going to -1.
TEST_F(NewsDatabase, ReactionsMoveTheirCountersInOneTransaction)
{
    const ReactionCase cases[] = {
        {"", "like", "like", 6, 5},
        {"", "dislike", "dislike", 5, 6},
        {"like", "like", "like", 5, 5},
        {"like", "dislike", "dislike", 4, 6},
        {"dislike", "like", "like", 6, 4},
        {"like", "none", "", 4, 5},
        {"dislike", "none", "", 5, 4},
        {"", "none", "", 5, 5},
        {"like", "", "", 4, 5},
        {"", "LIKE", "LIKE", 5, 6},
        {"like", "none", "", 0, 0, true},
        {"dislike", "like", "like", 1, 0, true},
    };
    for (const ReactionCase& c : cases) {
        const std::string label = std::string(c.previous) + " -> " + c.requested;
        const int start = c.startAtZero ? 0 : 5;
        // This removes the seed's reaction as well, so the row count at the end of the loop covers
        // the whole table and can only be 1 or 0.
        newsdb::adminExec(QStringLiteral("DELETE FROM launcher_news_reaction"));
        newsdb::adminExec(QStringLiteral("UPDATE launcher_news SET likes_count = %1, dislikes_count = %1 WHERE product_id = 1 AND id = 7").arg(start));
        if (*c.previous)
            newsdb::adminExec(QStringLiteral("INSERT INTO launcher_news_reaction VALUES (1, 7, '%1')").arg(QLatin1String(c.previous)));

        // -1 is no possible counter, so an output that the call never wrote can't pass for a
        // result, not even in the cases that expect 0.
        bool ok = false;
        int likes = -1;
        int dislikes = -1;
        QString error;
        onOtherThread([&] {
            ok = MySqlNewsSource::storeReaction(1, 7, QString::fromLatin1(c.requested), &likes, &dislikes, &error);
        });
        ASSERT_TRUE(ok) << label << ": " << s(error);
        EXPECT_EQ(likes, c.likes) << label;
        EXPECT_EQ(dislikes, c.dislikes) << label;
        EXPECT_EQ(newsdb::adminValue(QStringLiteral("SELECT likes_count FROM launcher_news WHERE product_id = 1 AND id = 7")).toInt(), c.likes) << label;
        EXPECT_EQ(newsdb::adminValue(QStringLiteral("SELECT dislikes_count FROM launcher_news WHERE product_id = 1 AND id = 7")).toInt(), c.dislikes) << label;
        EXPECT_EQ(s(newsdb::adminValue(QStringLiteral("SELECT reaction FROM launcher_news_reaction WHERE product_id = 1 AND news_id = 7")).toString()),
                  c.row) << label;
        // The text read above is empty both for a missing row and for a row with an empty
        // reaction. The count tells them apart: taking a reaction back must delete the row.
        EXPECT_EQ(newsdb::adminValue(QStringLiteral("SELECT COUNT(*) FROM launcher_news_reaction")).toInt(), *c.row ? 1 : 0) << label;
    }
}

TEST_F(NewsDatabase, ReactionsForMissingOrInvalidItemsChangeNothing)
{
    struct Case {
        int productId;
        int newsId;
        const char* error;
    };
    // (1, 99) does not exist: rolled back, with the empty text of a query that found no row.
    const Case cases[] = {{0, 7, "Invalid news reference"}, {1, 0, "Invalid news reference"}, {1, 99, ""}};
    for (const Case& c : cases) {
        bool ok = true;
        // The text starts as something no case expects, so the empty text for item (1, 99) shows
        // that the call did write it. The counter, on the other hand, must keep its -1 when the
        // call fails.
        QString error = QStringLiteral("untouched");
        int likes = -1;
        onOtherThread([&] { ok = MySqlNewsSource::storeReaction(c.productId, c.newsId, QStringLiteral("like"), &likes, nullptr, &error); });
        EXPECT_FALSE(ok) << c.productId << "/" << c.newsId;
        EXPECT_EQ(s(error), c.error);
        EXPECT_EQ(likes, -1);
    }
    EXPECT_EQ(newsdb::adminValue(QStringLiteral("SELECT COUNT(*) FROM launcher_news_reaction")).toInt(), 1); // the seed's (1,1)
}

// Two threads make 40 changes each to one item. Whichever finishes last, the counters must match
// the one row that is left. An update based on an outdated row would leave them out of step, for
// example a like counted twice.
TEST_F(NewsDatabase, ConcurrentTogglesOfOneItemKeepCountersEqualToTheReactionRow)
{
    // The seed has no reaction for item 6, so zero counters agree with the missing row before the
    // threads start; the checks at the end depend on that.
    newsdb::adminExec(QStringLiteral("UPDATE launcher_news SET likes_count = 0, dislikes_count = 0 WHERE product_id = 1 AND id = 6"));
    const QString choices[] = {QStringLiteral("like"), QStringLiteral("dislike"), QStringLiteral("none")};
    std::latch start(2);
    int failures = 0;
    std::mutex failureMutex;
    std::thread threads[2];
    for (int t = 0; t < 2; ++t) {
        threads[t] = std::thread([&, t] {
            // Fixed seeds, 1234 and 1235, give each thread the same series of choices in every
            // run; only the way the two series interleave varies.
            std::mt19937 random(1234u + t);
            start.arrive_and_wait();
            for (int i = 0; i < 40; ++i) {
                QString error;
                if (!MySqlNewsSource::storeReaction(1, 6, choices[random() % 3], nullptr, nullptr, &error)) {
                    // Both threads add to the same counter, so it is changed only under the mutex.
                    std::lock_guard lock(failureMutex);
                    ++failures;
                    ADD_FAILURE() << s(error);
                }
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(failures, 0);
    // With `like` left in the row the counters must be 1 and 0, with `dislike` 0 and 1. If the
    // last change was `none`, there is no row, the text is empty and both must be 0.
    const QString row = newsdb::adminValue(QStringLiteral("SELECT reaction FROM launcher_news_reaction WHERE product_id = 1 AND news_id = 6")).toString();
    EXPECT_EQ(newsdb::adminValue(QStringLiteral("SELECT likes_count FROM launcher_news WHERE product_id = 1 AND id = 6")).toInt(),
              row == QLatin1String("like") ? 1 : 0);
    EXPECT_EQ(newsdb::adminValue(QStringLiteral("SELECT dislikes_count FROM launcher_news WHERE product_id = 1 AND id = 6")).toInt(),
              row == QLatin1String("dislike") ? 1 : 0);
}

} // namespace
