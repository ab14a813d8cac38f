// The news service against the real news database: reloads on page entry and language change,
// paging by limit, failures, reactions and the share text, as QML sees them.
#include "launcher/installs/launcher_controller.h"
#include "launcher/news/news_body_layout.h"
#include "launcher/news/news_service.h"
#include "launcher/news/shown_news_body.h"
#include "launcher/shell/theme_manager.h"
#include "tests/launcher/news/event_wait.h"
#include "tests/launcher/news/news_db_server.h"
#include "tests/support/qt_print.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QSqlError>
#include <QSqlQuery>
#include <QThreadPool>
#include <QUuid>

#include <functional>

#include <gtest/gtest.h>

namespace {

using testsupport::s;

// Waits on loading() alone, so call it after the step that starts a fetch: with none running it is
// done at once. It tells that the fetch ended, not that it succeeded; the status key tells that.
bool waitForFetch(NewsService& service)
{
    return waitUntil([&] { return !service.loading(); });
}

QString titleAt(NewsService& service, int row)
{
    return service.model()->entryAt(row).value(QStringLiteral("title")).toString();
}

// The theme and the controller belong to the fixture and each test builds its services as locals,
// so a service is destroyed before the two objects it was given pointers to.
class NewsServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        newsdb::server();
        newsdb::configureLauncher();
        // Several tests delete or insert rows, so each one starts from the seeded rows again. A
        // failure here is fatal in SetUp, and the test body is then not run.
        ASSERT_TRUE(newsdb::reseed());
        theme.setUiLanguage(QStringLiteral("en"));
        // A page other than news, so that a test which switches to "news" makes a real change of
        // page, and language changes before that reload nothing.
        controller.setCurrentPage(QStringLiteral("applications"));
    }
    ThemeManager theme;
    LauncherController controller;
};

// Two requests come in a row, one from the page change and one from the explicit call. The signal
// counts show that they pass as a single load: loading goes on once and off once, and the model is
// reset once.
TEST_F(NewsServiceTest, OpeningTheNewsPageReloadsOnceAndTakesOnlyTheLatestFetch)
{
    NewsService service(&controller, &theme);
    EXPECT_EQ(s(service.statusKey()), "newsLoading");
    EXPECT_FALSE(service.loading());
    QSignalSpy loading(&service, &NewsService::loadingChanged);
    QSignalSpy resets(service.model(), &QAbstractItemModel::modelReset);
    QSignalSpy feedReset(&service, &NewsService::feedReset);

    // The page asks again right after the service's own handler did.
    controller.setCurrentPage(QStringLiteral("news"));
    service.refreshFeed();
    EXPECT_TRUE(service.loading());
    EXPECT_TRUE(service.feedRefreshing());
    EXPECT_EQ(loading.count(), 1);
    ASSERT_TRUE(waitForFetch(service));
    // Let the superseded fetch end too: its result must not reach the model.
    QThreadPool::globalInstance()->waitForDone();
    // A result sent from a pool thread to this one arrives only when events are processed. Without
    // this step the counts below would be read before a late result could show up in them.
    QCoreApplication::processEvents();

    EXPECT_EQ(loading.count(), 2);
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(feedReset.count(), 1);
    EXPECT_EQ(s(service.statusKey()), "newsReady");
    // Ten rows asked, one without a title dropped: nine news, no further page.
    EXPECT_EQ(service.model()->count(), 9);
    EXPECT_FALSE(service.canLoadMore());
    EXPECT_EQ(s(titleAt(service, 0)), "Release 2.0");
}

// The seed's row without a title gives way to one with a title, so the first page of ten is full.
// A full page is taken as a sign that more may follow, though no eleventh row exists; only the
// longer page, again with ten rows, settles that there is none.
TEST_F(NewsServiceTest, LoadMoreAsksForALongerPageUntilItIsNotFull)
{
    newsdb::adminExec(QStringLiteral("DELETE FROM launcher_news WHERE title_en = ''"));
    newsdb::adminExec(QStringLiteral("INSERT INTO launcher_news (product_id, id, title_en, published_at) VALUES (3, 9, 'Tenth', NOW())"));
    NewsService service(&controller, &theme);
    QSignalSpy more(&service, &NewsService::canLoadMoreChanged);
    QSignalSpy feedReset(&service, &NewsService::feedReset);

    service.refreshFeed();
    ASSERT_TRUE(waitForFetch(service));
    EXPECT_EQ(service.model()->count(), 10);
    EXPECT_TRUE(service.canLoadMore());

    service.loadMore();
    EXPECT_TRUE(service.loading());
    // loading() is true for both kinds of fetch; feedRefreshing() is true only for a reload from
    // the start, so the two can be told apart.
    EXPECT_FALSE(service.feedRefreshing());
    service.loadMore(); // while loading: nothing
    ASSERT_TRUE(waitForFetch(service));
    EXPECT_EQ(service.model()->count(), 10);
    EXPECT_FALSE(service.canLoadMore());
    // Once to true after the full first page, once to false after the longer page. The feed reset
    // counted below comes from refreshFeed() alone.
    EXPECT_EQ(more.count(), 2);
    EXPECT_EQ(feedReset.count(), 1);

    service.loadMore(); // no further page: nothing
    EXPECT_FALSE(service.loading());
}

TEST_F(NewsServiceTest, FailedFetchEmptiesTheFeedAndShowsTheError)
{
    newsdb::adminExec(QStringLiteral("DELETE FROM launcher_news WHERE title_en = ''"));
    newsdb::adminExec(QStringLiteral("INSERT INTO launcher_news (product_id, id, title_en, published_at) VALUES (3, 9, 'Tenth', NOW())"));
    NewsService service(&controller, &theme);
    service.refreshFeed();
    ASSERT_TRUE(waitForFetch(service));
    // Needed for the step below: without a further page loadMore() does nothing, the wait would
    // end at once and no failure would be seen.
    ASSERT_TRUE(service.canLoadMore());

    QSignalSpy feedReset(&service, &NewsService::feedReset);
    // The service already exists and has fetched once, so the error below also shows that emptied
    // settings reach a running service.
    newsdb::writeNewsSettings({});
    service.loadMore();
    ASSERT_TRUE(waitForFetch(service));
    EXPECT_EQ(s(service.statusKey()), "newsError");
    EXPECT_EQ(service.model()->count(), 0);
    EXPECT_FALSE(service.canLoadMore());
    EXPECT_EQ(feedReset.count(), 0);
}

TEST_F(NewsServiceTest, LanguageChangesReloadOnlyWhileTheNewsPageIsShown)
{
    NewsService service(&controller, &theme);
    theme.setUiLanguage(QStringLiteral("ru"));
    // The language changed while another page was shown, so nothing is fetched yet; the Russian
    // title below comes with the fetch that entering the news page starts.
    EXPECT_FALSE(service.loading());

    controller.setCurrentPage(QStringLiteral("news"));
    ASSERT_TRUE(waitForFetch(service));
    EXPECT_EQ(s(titleAt(service, 0)), "Релиз 2.0");

    theme.setUiLanguage(QStringLiteral("de"));
    EXPECT_TRUE(service.loading());
    ASSERT_TRUE(waitForFetch(service));
    // No German title: Russian comes first among the fallbacks.
    EXPECT_EQ(s(titleAt(service, 0)), "Релиз 2.0");
    // The first row falls back to Russian and this one shows an English title: the fallback is
    // chosen for each row, not for the feed as a whole.
    EXPECT_EQ(s(titleAt(service, 1)), "Dog news");

    // Without a theme manager the texts are Russian; without a controller nothing reloads by itself.
    NewsService bare(nullptr, nullptr);
    bare.refreshFeed();
    ASSERT_TRUE(waitForFetch(bare));
    EXPECT_EQ(s(titleAt(bare, 0)), "Релиз 2.0");
    NewsService noController(nullptr, &theme);
    theme.setUiLanguage(QStringLiteral("en"));
    EXPECT_FALSE(noController.loading());
}

TEST_F(NewsServiceTest, ReactionsPatchTheRowOrReportTheFailure)
{
    NewsService service(&controller, &theme);
    service.refreshFeed();
    ASSERT_TRUE(waitForFetch(service));
    QSignalSpy failed(&service, &NewsService::reactionFailed);
    // Reads the model anew at each call, so the waits below see the row as patched and not a copy
    // from before the reaction.
    const auto row = [&] { return service.model()->entryById(1, 7); };

    service.setReaction(1, 7, QStringLiteral("like"));
    ASSERT_TRUE(waitUntil([&] { return row().value(QStringLiteral("likesCount")).toInt() == 1; }));
    EXPECT_EQ(s(row().value(QStringLiteral("userReaction")).toString()), "like");

    service.setReaction(1, 7, QStringLiteral("none"));
    ASSERT_TRUE(waitUntil([&] { return row().value(QStringLiteral("likesCount")).toInt() == 0; }));
    EXPECT_EQ(s(row().value(QStringLiteral("userReaction")).toString()), "none");

    // A product id of 0 is refused. The error comes through the signal, and row 1, 7 keeps the
    // "none" set before.
    service.setReaction(0, 7, QStringLiteral("like"));
    ASSERT_TRUE(waitUntil([&] { return failed.count() == 1; }));
    EXPECT_EQ(s(failed.at(0).at(0).toString()), "Invalid news reference");
    EXPECT_EQ(s(row().value(QStringLiteral("userReaction")).toString()), "none");
}

TEST_F(NewsServiceTest, ShareTextGoesToTheClipboard)
{
    NewsService service(&controller, &theme);
    service.refreshFeed();
    ASSERT_TRUE(waitForFetch(service));
    QSignalSpy copied(&service, &NewsService::shareCopied);

    // No such news is in the feed: the call returns false and the signal stays silent.
    EXPECT_FALSE(service.copyShareText(3, 77));
    EXPECT_EQ(copied.count(), 0);
    ASSERT_TRUE(service.copyShareText(2, 1));
    EXPECT_EQ(copied.count(), 1);
    EXPECT_EQ(s(QGuiApplication::clipboard()->text()),
              s(service.model()->entryById(2, 1).value(QStringLiteral("shareText")).toString()));
    EXPECT_TRUE(QGuiApplication::clipboard()->text().endsWith(QStringLiteral("Ref: QX-NEWS-2-1\n\n\u2014 Quorentix Launcher")));
}

// A body is cleaned and weighed once while it stays the same: a reload and a longer page weigh
// only the bodies they bring anew, and a body changed in the database is weighed again.
TEST_F(NewsServiceTest, ABodyIsWeighedOnceWhileItStaysTheSame)
{
    ASSERT_TRUE(newsdb::adminExec(QStringLiteral("DELETE FROM launcher_news")));
    // Bodies of this run alone: the process keeps what earlier tests weighed.
    const QString run = QUuid::createUuid().toString(QUuid::WithoutBraces);
    for (int id = 1; id <= 12; ++id) {
        QSqlQuery insert(newsdb::admin());
        insert.prepare(QStringLiteral("INSERT INTO launcher_news (product_id, id, title_en, body_en, published_at) "
                                      "VALUES (3, :id, 'Title', :body, NOW() - INTERVAL :id MINUTE)"));
        insert.bindValue(QStringLiteral(":id"), id);
        insert.bindValue(QStringLiteral(":body"), QStringLiteral("<p>Body %1 of %2</p><table><tr><td>a</td><td>b</td></tr></table>").arg(id).arg(run));
        ASSERT_TRUE(insert.exec()) << s(insert.lastError().text());
    }
    NewsService service(&controller, &theme);
    // The counter belongs to the whole process, so only its growth over one step says anything.
    // The step must start a fetch, whose end is awaited before the second reading. EXPECT and not
    // ASSERT, as ASSERT returns without a value and cannot stand in a lambda that returns one.
    const auto weighedBy = [&](const std::function<void()>& step) {
        const qint64 before = newsBodiesWeighed();
        step();
        EXPECT_TRUE(waitForFetch(service));
        return newsBodiesWeighed() - before;
    };
    EXPECT_EQ(weighedBy([&] { service.refreshFeed(); }), 10);
    EXPECT_EQ(weighedBy([&] { service.refreshFeed(); }), 0);
    ASSERT_TRUE(service.canLoadMore());
    // The longer page holds all twelve bodies, but ten are known from the first page: only two are
    // weighed.
    EXPECT_EQ(weighedBy([&] { service.loadMore(); }), 2);
    EXPECT_EQ(service.model()->count(), 12);
    ASSERT_TRUE(newsdb::adminExec(QStringLiteral("UPDATE launcher_news SET body_en = '<p>Changed</p>' WHERE id = 3")));
    // Only the changed body is weighed, and the model then holds its page HTML, not the text as
    // written in the database.
    EXPECT_EQ(weighedBy([&] { service.refreshFeed(); }), 1);
    EXPECT_EQ(s(service.model()->entryById(3, 3).value(QStringLiteral("body")).toString()),
              s(newsBodyPageHtml(QStringLiteral("<p>Changed</p>"))));
}

} // namespace
