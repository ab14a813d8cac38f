#include "launcher/news/shown_news_body.h"

#include "launcher/news/news_body_cleaner.h"
#include "launcher/news/news_body_layout.h"

#include <QCryptographicHash>
#include <QMutexLocker>

#include <atomic>

namespace {

// A digest rather than the body itself: bodies come from outside, and one made to collide with
// another's key would show the other's text.
QByteArray keyOf(const QString& body)
{
    return QCryptographicHash::hash(
        QByteArrayView(reinterpret_cast<const char*>(body.utf16()), body.size() * qsizetype(sizeof(char16_t))),
        QCryptographicHash::Sha256);
}

std::atomic<qint64> bodiesWeighed{0};

} // namespace

NewsBodyCache::NewsBodyCache(qsizetype maxUnits) : cache_(maxUnits) {}

ShownNewsBody NewsBodyCache::shown(const QString& body, const std::function<ShownNewsBody(const QString&)>& make)
{
    const QByteArray key = keyOf(body);
    {
        const QMutexLocker lock(&mutex_);
        if (const ShownNewsBody* kept = cache_.object(key))
            return *kept;
    }
    ShownNewsBody made = make(body);
    const QMutexLocker lock(&mutex_);
    // Each costs at least one unit, so that empty bodies are bounded too.
    cache_.insert(key, new ShownNewsBody(made), std::max<qsizetype>(1, made.html.size()));
    return made;
}

qsizetype NewsBodyCache::heldUnits() const
{
    const QMutexLocker lock(&mutex_);
    return cache_.totalCost();
}

ShownNewsBody shownNewsBody(const QString& body)
{
    static NewsBodyCache cache(4 * 1024 * 1024);
    return cache.shown(body, [](const QString& raw) {
        ++bodiesWeighed;
        const CleanedNewsBody cleaned = cleanNewsBody(raw);
        ShownNewsBody shown;
        shown.html = newsBodyWithinBudget(cleaned.html, kNewsBodyTrialBudgetMs, &shown.overBudget);
        shown.cut = cleaned.cut;
        shown.flattened = cleaned.flattened;
        shown.tablesSimplified = cleaned.tablesSimplified;
        return shown;
    });
}

qint64 newsBodiesWeighed()
{
    return bodiesWeighed.load();
}
