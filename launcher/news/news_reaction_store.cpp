// MySqlNewsSource::storeReaction: one reaction row and its counters in one transaction.
#include "launcher/news/mysql_news_source.h"

#include "launcher/news/news_database.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace MySqlNewsSource {

namespace {

// Compared both with the requested reaction and with the text read back from the reaction column,
// so the spelling must match the stored rows.
const QString kLike = QStringLiteral("like");
const QString kDislike = QStringLiteral("dislike");

// A failed statement with the text to report.
struct StepError {
    QString text;
};

// Binds only the placeholders that the statement contains, so one helper serves both tables:
// launcher_news names the item's key column id, launcher_news_reaction names it news_id. The query
// comes back prepared but not run, and callers may bind more values first.
QSqlQuery prepared(const QSqlDatabase& db, const QString& statement, int productId, int newsId)
{
    QSqlQuery query(db);
    query.prepare(statement);
    if (statement.contains(QLatin1String(":product_id")))
        query.bindValue(QStringLiteral(":product_id"), productId);
    if (statement.contains(QLatin1String(":news_id")))
        query.bindValue(QStringLiteral(":news_id"), newsId);
    // ":product_id" and ":news_id" do not contain ":id", because an underscore stands before their
    // "id"; this test therefore matches the bare placeholder only.
    if (statement.contains(QLatin1String(":id")))
        query.bindValue(QStringLiteral(":id"), newsId);
    return query;
}

// Moves the like counter (isLike) or the dislike counter by delta, never below 0. The column name
// is one of two constants, never text from the request.
bool adjustReactionCounter(const QSqlDatabase& db, int productId, int newsId, bool isLike, int delta,
                           QString* error)
{
    if (delta == 0)
        return true;
    const QString column = isLike ? QStringLiteral("likes_count") : QStringLiteral("dislikes_count");
    QSqlQuery query = prepared(
        db,
        QStringLiteral("UPDATE launcher_news SET %1 = GREATEST(0, %1 + :delta) WHERE product_id = :product_id AND id = :id")
            .arg(column),
        productId, newsId);
    query.bindValue(QStringLiteral(":delta"), delta);
    if (query.exec())
        return true;
    *error = query.lastError().text();
    return false;
}

// Steps 4 to 6 inside the open transaction; false with *error on the first failure.
bool applyReaction(const QSqlDatabase& db, int productId, int newsId, const QString& reaction, int* likes,
                   int* dislikes, QString* error)
{
    // Locks the item's row first: concurrent requests for one item then run one after the other,
    // and each reads the previous reaction that the one before it committed.
    QSqlQuery lock = prepared(
        db, QStringLiteral("SELECT likes_count FROM launcher_news WHERE product_id = :product_id AND id = :id FOR UPDATE"),
        productId, newsId);
    if (!lock.exec()) {
        *error = lock.lastError().text();
        return false;
    }
    if (!lock.next()) {
        // The news item is gone: nothing to count against.
        error->clear();
        // The empty text tells this case from a failed statement; storeReaction() then returns
        // false with an empty *errorText.
        return false;
    }

    // Has to be read before the row is deleted or overwritten below, as it decides which counter
    // loses one. It stays empty when no reaction is stored.
    QString previous;
    QSqlQuery previousQuery = prepared(
        db, QStringLiteral("SELECT reaction FROM launcher_news_reaction WHERE product_id = :product_id AND news_id = :news_id"),
        productId, newsId);
    if (previousQuery.exec() && previousQuery.next())
        previous = previousQuery.value(0).toString();

    // Takes the previous reaction out of its counter; with nothing stored it changes nothing and
    // succeeds.
    const auto undoPrevious = [&]() {
        if (previous == kLike)
            return adjustReactionCounter(db, productId, newsId, true, -1, error);
        if (previous == kDislike)
            return adjustReactionCounter(db, productId, newsId, false, -1, error);
        return true;
    };

    // Both an empty text and "none" mean removal. Deleting a row that does not exist succeeds too,
    // and since previous is then empty the counters stay as they are.
    if (reaction.isEmpty() || reaction == QLatin1String("none")) {
        QSqlQuery removal = prepared(
            db, QStringLiteral("DELETE FROM launcher_news_reaction WHERE product_id = :product_id AND news_id = :news_id"),
            productId, newsId);
        if (!removal.exec()) {
            *error = removal.lastError().text();
            return false;
        }
        if (!undoPrevious())
            return false;
    } else {
        // One statement covers the first reaction and a changed one: a duplicate key turns the
        // insert into an update of the existing row.
        QSqlQuery store = prepared(
            db,
            QStringLiteral("INSERT INTO launcher_news_reaction (product_id, news_id, reaction) VALUES (:product_id, "
                           ":news_id, :reaction) ON DUPLICATE KEY UPDATE reaction = VALUES(reaction)"),
            productId, newsId);
        store.bindValue(QStringLiteral(":reaction"), reaction);
        if (!store.exec()) {
            *error = store.lastError().text();
            return false;
        }
        // Sending the same reaction again must not count twice. With 5 likes and 2 dislikes, a
        // change from "like" to "dislike" first gives 4 likes, then 3 dislikes; a second "dislike"
        // leaves 4 and 3.
        if (previous != reaction) {
            if (!undoPrevious())
                return false;
            if (!adjustReactionCounter(db, productId, newsId, reaction == kLike, +1, error))
                return false;
        }
    }

    // Read back inside the transaction, while the item's row is still locked, so the caller gets
    // the values that the commit makes visible, including the floor at 0.
    QSqlQuery counters = prepared(
        db, QStringLiteral("SELECT likes_count, dislikes_count FROM launcher_news WHERE product_id = :product_id AND id = :id"),
        productId, newsId);
    if (!counters.exec() || !counters.next()) {
        *error = counters.lastError().text();
        return false;
    }
    *likes = counters.value(0).toInt();
    *dislikes = counters.value(1).toInt();
    return true;
}

} // namespace

// Blocks on the database, so it belongs on a pool thread. The counters are written only after a
// successful commit, and each of the three output pointers may be null.
bool storeReaction(int productId, int newsId, const QString& reaction, int* likesCount, int* dislikesCount,
                   QString* errorText)
{
    const auto fail = [&](const QString& text) {
        if (errorText)
            *errorText = text;
        return false;
    };
    // Checked before connecting, so an impossible key costs no connection.
    if (productId < 1 || newsId < 1)
        return fail(QStringLiteral("Invalid news reference"));

    QString error;
    if (!openSystemDatabase(&error))
        return fail(error);

    bool committed = false;
    int likes = 0;
    int dislikes = 0;
    {
        // The handle lives in its own block because it must be gone before closeSystemDatabase()
        // unregisters the connection; Qt warns about a connection still in use otherwise. The
        // false keeps database() from opening it by itself.
        QSqlDatabase db = QSqlDatabase::database(systemConnectionName(), false);
        if (!db.transaction()) {
            error = db.lastError().text();
        } else if (!applyReaction(db, productId, newsId, reaction, &likes, &dislikes, &error)) {
            // Undoes the reaction row together with the counters, so that neither is changed
            // without the other. The error text was taken before, from the statement that failed.
            db.rollback();
        } else if (!db.commit()) {
            error = db.lastError().text();
        } else {
            committed = true;
        }
    }
    closeSystemDatabase();
    if (!committed)
        return fail(error);
    if (likesCount)
        *likesCount = likes;
    if (dislikesCount)
        *dislikesCount = dislikes;
    return true;
}

} // namespace MySqlNewsSource
