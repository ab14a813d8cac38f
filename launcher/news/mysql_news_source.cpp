/*
 * Reads the news feed from the database and turns its rows into finished news items. fetchNews
 * opens the connection, runs the feed query, passes the rows to newsItemFromRecord and closes the
 * connection again. That function picks the texts through localizedColumn, has the body reduced to
 * what may be shown and puts the pictures into the image cache. Failures to open, prepare or run
 * come back as errorText with ok left false.
 */
#include "launcher/news/mysql_news_source.h"

#include "launcher/core/logging.h"
#include "launcher/news/news_body_cleaner.h"
#include "launcher/news/news_body_layout.h"
#include "launcher/news/news_database.h"
#include "launcher/news/news_image_cache.h"
#include "launcher/news/news_text.h"
#include "launcher/news/shown_news_body.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>

namespace MySqlNewsSource {

namespace {

// The LEFT JOINs keep news that has no author or stored reaction; those columns are then NULL. A
// NULL date_close means the item does not expire, and a matching row in launcher_news_users hides
// it. newsItemFromRecord reads the columns by name, including the aliases author_fio, author_post,
// author_photo and stored_reaction, so a rename has to be made in both places.
const char* const kFeedQuery =
    "SELECT n.product_id, n.id, n.author_id, n.category, n.title_en, n.title_de, n.title_ru, n.title_it, "
    "n.title_fr, n.title_zh, n.title_es, n.title_nl, n.title_ar, n.title_cs, n.body_en, n.body_de, n.body_ru, "
    "n.body_it, n.body_fr, n.body_zh, n.body_es, n.body_nl, n.body_ar, n.body_cs, n.image, n.published_at, "
    "n.date_close, n.likes_count, n.dislikes_count, a.fio AS author_fio, a.post AS author_post, "
    "a.photo AS author_photo, r.reaction AS stored_reaction FROM launcher_news AS n LEFT JOIN "
    "launcher_news_author AS a ON a.id = n.author_id LEFT JOIN launcher_news_reaction AS r   ON r.product_id = "
    "n.product_id AND r.news_id = n.id WHERE (n.date_close IS NULL OR n.date_close >= NOW()) AND NOT EXISTS (   "
    "SELECT 1 FROM launcher_news_users AS u   WHERE u.product_id = n.product_id AND u.news_id = n.id ) ORDER BY "
    "n.published_at DESC LIMIT :limit";

} // namespace

QString localizedColumn(const QSqlRecord& record, const QString& prefix, const QString& language)
{
    for (const QString& code : newsLanguageOrder(language)) {
        // A code outside the known languages is skipped before it becomes part of a column name.
        if (!newsLanguages().contains(code))
            continue;
        // Trimmed before the test, so a column of blanks counts as missing: if the order is de, en
        // and title_de holds only spaces, title_en is used.
        const QString value = record.value(prefix + code).toString().trimmed();
        if (!value.isEmpty())
            return value;
    }
    return {};
}

NewsItem newsItemFromRecord(const QSqlRecord& record, const QString& language)
{
    NewsItem item;
    item.productId = record.value(QStringLiteral("product_id")).toInt();
    item.newsId = record.value(QStringLiteral("id")).toInt();
    item.authorId = record.value(QStringLiteral("author_id")).toInt();
    item.authorName = record.value(QStringLiteral("author_fio")).toString().trimmed();
    item.authorPost = record.value(QStringLiteral("author_post")).toString().trimmed();
    // A NULL author_id reads as 0. Without this test, all items lacking an author would share the
    // cache name author_0.jpg.
    if (item.authorId > 0)
        item.authorPhotoUrl = cacheNewsImage(QStringLiteral("author_%1.jpg").arg(item.authorId),
                                             record.value(QStringLiteral("author_photo")).toByteArray());
    item.title = localizedColumn(record, QStringLiteral("title_"), language);
    // Shown as rich text: nothing in it may fetch, run or read anything, and laying it out must
    // stay quick. The cleaned body lays out quickly by its bounds; should one still not, the page
    // gets its text alone, found out here on the fetch's thread rather than on the window's.
    const NewsBodyLimits limits;
    const ShownNewsBody body = shownNewsBody(localizedColumn(record, QStringLiteral("body_"), language));
    item.body = body.html;
    if (body.overBudget)
        logWarn(QStringLiteral("News %1-%2: body costs more than %3 ms to lay out, shown as plain text")
                    .arg(item.productId)
                    .arg(item.newsId)
                    .arg(kNewsBodyTrialBudgetMs));
    if (body.cut)
        logWarn(QStringLiteral("News %1-%2: body cut to %3 characters of HTML")
                    .arg(item.productId)
                    .arg(item.newsId)
                    .arg(item.body.size()));
    if (body.flattened)
        logWarn(QStringLiteral("News %1-%2: body nested deeper than %3 levels, inner elements flattened")
                    .arg(item.productId)
                    .arg(item.newsId)
                    .arg(limits.maxDepth));
    if (body.tablesSimplified)
        logWarn(QStringLiteral("News %1-%2: tables too large to lay out lost their spans or were shown as plain blocks")
                    .arg(item.productId)
                    .arg(item.newsId));
    // Made from the reduced body rather than the raw column, so the summary matches what the page
    // shows.
    item.summary = newsSummary(item.body);
    item.dateText = newsDateText(record.value(QStringLiteral("published_at")));
    item.categoryKey = newsCategoryKey(record.value(QStringLiteral("category")).toString());
    // The name carries both ids because the query identifies news by product and id together:
    // product 3, news 17 gives news_3_17.jpg.
    if (item.productId > 0 && item.newsId > 0)
        item.imageUrl = cacheNewsImage(QStringLiteral("news_%1_%2.jpg").arg(item.productId).arg(item.newsId),
                                       record.value(QStringLiteral("image")).toByteArray());
    item.likesCount = record.value(QStringLiteral("likes_count")).toInt();
    item.dislikesCount = record.value(QStringLiteral("dislikes_count")).toInt();
    item.userReaction = record.value(QStringLiteral("stored_reaction")).toString();
    // Comes last because it gets the whole item; a field it should use has to be set above.
    item.shareText = buildShareText(item);
    return item;
}

FetchResult fetchNews(const QString& language, int limit)
{
    FetchResult result;
    QString openError;
    if (!openSystemDatabase(&openError)) {
        result.errorText = openError;
        logWarn(QStringLiteral("Launcher system DB open failed: %1").arg(openError));
        return result;
    }
    {
        // The enclosing block destroys the query before closeSystemDatabase runs, as Qt requires
        // that no query is still using a connection being removed. The false argument fetches the
        // connection without trying to open it again.
        QSqlQuery query(QSqlDatabase::database(systemConnectionName(), false));
        if (!query.prepare(QString::fromLatin1(kFeedQuery))) {
            result.errorText = query.lastError().text();
        } else {
            // Bound after prepare, which sets up the placeholder that the value belongs to.
            query.bindValue(QStringLiteral(":limit"), limit);
            if (!query.exec()) {
                result.errorText = query.lastError().text();
                logWarn(QStringLiteral("Unified news query failed: %1").arg(result.errorText));
            } else {
                while (query.next()) {
                    NewsItem item = newsItemFromRecord(query.record(), language);
                    // An item without a title in any tried language is left out. The limit was
                    // applied in the database before this, so fewer than limit items can come back
                    // although more news exists.
                    if (!item.title.isEmpty())
                        result.items.append(std::move(item));
                }
                result.ok = true;
            }
        }
    }
    // Also reached when prepare or exec failed, so an opened connection is closed on those paths
    // too.
    closeSystemDatabase();
    if (result.ok)
        logInfo(QStringLiteral("Loaded %1 unified news items").arg(result.items.size()));
    return result;
}

} // namespace MySqlNewsSource
