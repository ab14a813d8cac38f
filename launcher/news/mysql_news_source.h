#pragma once
// The news database as the launcher uses it: the feed query and the reaction store. Plain
// functions for pool threads; each call opens the thread's connection and closes it again.
#include "launcher/news/news_item.h"

#include <QList>
#include <QString>

class QSqlRecord;

namespace MySqlNewsSource {

struct FetchResult {
    QList<NewsItem> items;
    QString errorText;
    // The query ran to its end (also with no rows).
    bool ok = false;
};

// The newest news of all products, at most `limit` rows, texts in `language` with fallbacks.
FetchResult fetchNews(const QString& language, int limit);

// The first non-empty trimmed column <prefix><code> over newsLanguageOrder(language).
QString localizedColumn(const QSqlRecord& record, const QString& prefix, const QString& language);
// One feed row as a news item; pictures are cached on the way.
NewsItem newsItemFromRecord(const QSqlRecord& record, const QString& language);

// Stores "like", "dislike" or a removal ("none" or empty) of one news item and moves its counters
// in one transaction that locks the item's row. True when committed; the counters then hold the
// values after the change. A news item that no longer exists fails with an empty error text.
bool storeReaction(int productId, int newsId, const QString& reaction, int* likesCount, int* dislikesCount,
                   QString* errorText);

} // namespace MySqlNewsSource
