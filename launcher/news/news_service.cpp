/*
 * Runs the feed's database work on pool threads and takes each result back through a
 * QFutureWatcher on this object's thread, where the model and the flags are changed. A fetch goes
 * from refreshFeed() or loadMore() through startFetch() to onFetchFinished(); fetchWatcher_ marks
 * the one fetch that still counts. Further pages are not appended: the list is fetched again with
 * a larger limit and replaced. Reactions take a separate way, each with its own watcher, and patch
 * a single row.
 */
#include "launcher/news/news_service.h"

#include "launcher/core/logging.h"
#include "launcher/installs/launcher_controller.h"
#include "launcher/shell/theme_manager.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QtConcurrent/QtConcurrentRun>

namespace {

constexpr int kPageSize = 10;

// The result of one reaction task, handed back by value.
struct ReactionResult {
    int productId = 0;
    int newsId = 0;
    QString reaction;
    int likesCount = 0;
    int dislikesCount = 0;
    QString errorText;
    bool ok = false;
};

} // namespace

// Either pointer may be null: without the controller nothing reloads by itself, without the theme
// manager the feed is fetched in "ru".
NewsService::NewsService(LauncherController* launcherController, ThemeManager* themeManager, QObject* parent)
    : QObject(parent)
    , launcherController_(launcherController)
    , themeManager_(themeManager)
{
    if (launcherController_) {
        connect(launcherController_, &LauncherController::currentPageChanged, this,
                &NewsService::reloadWhenNewsPageShown);
    }
    if (themeManager_) {
        connect(themeManager_, &ThemeManager::uiLanguageChanged, this, &NewsService::reloadWhenNewsPageShown);
    }
}

NewsService::~NewsService() = default;

void NewsService::reloadWhenNewsPageShown()
{
    if (launcherController_ && launcherController_->currentPage() == QLatin1String("news"))
        refreshFeed();
}

void NewsService::setStatusKey(const QString& key)
{
    if (statusKey_ == key)
        return;
    statusKey_ = key;
    emit statusChanged();
}

void NewsService::refreshFeed()
{
    pageLimit_ = kPageSize;
    // Kept until the fetch ends, where it decides whether feedReset() is emitted; loadMore()
    // clears it.
    refreshing_ = true;
    startFetch();
}

void NewsService::loadMore()
{
    // Ignoring calls during a fetch keeps the limit from growing twice for one page: it goes from
    // 10 to 20, and to 30 only after that fetch has ended.
    if (loading_ || !canLoadMore_)
        return;
    refreshing_ = false;
    pageLimit_ += kPageSize;
    startFetch();
}

void NewsService::startFetch()
{
    // A refresh may replace a fetch that is still running; loading_ then simply stays true,
    // without a second signal.
    if (!loading_) {
        loading_ = true;
        emit loadingChanged();
    }
    setStatusKey(QStringLiteral("newsLoading"));
    const qint64 generation = ++fetchGeneration_;
    const int limit = pageLimit_;
    const QString language = themeManager_ ? themeManager_->uiLanguage() : QStringLiteral("ru");

    if (fetchWatcher_) {
        // The task behind it runs to its end; its result is never looked at.
        disconnect(fetchWatcher_, nullptr, this, nullptr);
        fetchWatcher_->deleteLater();
        fetchWatcher_ = nullptr;
    }
    auto* watcher = new QFutureWatcher<MySqlNewsSource::FetchResult>(this);
    fetchWatcher_ = watcher;
    // Connected before setFuture(), so that even a task that ends at once is reported. The limit
    // is captured by value because the result must be compared with what this fetch asked for.
    connect(watcher, &QFutureWatcherBase::finished, this,
            [this, watcher, generation, limit] { onFetchFinished(watcher, generation, limit); });
    // The task gets copies only and does not touch the service, which may change or be destroyed
    // while it runs.
    watcher->setFuture(QtConcurrent::run([language, limit] { return MySqlNewsSource::fetchNews(language, limit); }));
}

void NewsService::onFetchFinished(QFutureWatcher<MySqlNewsSource::FetchResult>* watcher, qint64 generation,
                                  int limit)
{
    if (watcher != fetchWatcher_) {
        watcher->deleteLater();
        return;
    }
    const MySqlNewsSource::FetchResult result = watcher->result();
    // Cleared before the signals below: a handler that starts a new fetch must not find the
    // finished watcher here.
    fetchWatcher_ = nullptr;
    watcher->deleteLater();
    if (generation != fetchGeneration_)
        return;

    if (loading_) {
        loading_ = false;
        emit loadingChanged();
    }
    const bool couldLoadMore = canLoadMore_;
    if (result.ok) {
        model_.setItems(result.items);
        // A full result suggests that more rows exist. With a limit of 20, 20 rows keep loading
        // possible and 13 end it; if there are exactly 20, the next fetch returns 20 for a limit
        // of 30 and ends it then.
        canLoadMore_ = result.items.size() >= limit;
        if (canLoadMore_ != couldLoadMore)
            emit canLoadMoreChanged();
        setStatusKey(result.items.isEmpty() ? QStringLiteral("newsEmpty") : QStringLiteral("newsReady"));
        if (refreshing_)
            emit feedReset();
    } else {
        // A failure empties the list instead of leaving old rows. As canLoadMore_ goes off as
        // well, only a refresh can start the next fetch, again with the first page.
        model_.setItems({});
        canLoadMore_ = false;
        if (couldLoadMore)
            emit canLoadMoreChanged();
        setStatusKey(QStringLiteral("newsError"));
        logWarn(QStringLiteral("News refresh failed: %1").arg(result.errorText));
    }
}

// Does not wait and does not touch the row in advance; the page changes when the stored counters
// arrive. Several reactions may be under way at once, since each call has its own watcher.
void NewsService::setReaction(int productId, int newsId, QString reaction)
{
    auto* watcher = new QFutureWatcher<ReactionResult>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        const ReactionResult result = watcher->result();
        watcher->deleteLater();
        // The row is found by its key, not by a remembered index, because the list may have been
        // replaced in the meantime.
        if (result.ok)
            model_.updateReaction(result.productId, result.newsId, result.reaction, result.likesCount,
                                  result.dislikesCount);
        else
            emit reactionFailed(result.errorText);
    });
    watcher->setFuture(QtConcurrent::run([productId, newsId, reaction] {
        ReactionResult result;
        result.productId = productId;
        result.newsId = newsId;
        result.reaction = reaction;
        result.ok = MySqlNewsSource::storeReaction(productId, newsId, reaction, &result.likesCount,
                                                   &result.dislikesCount, &result.errorText);
        return result;
    }));
}

bool NewsService::copyShareText(int productId, int newsId)
{
    // An empty map means that the row is no longer in the list.
    const QVariantMap entry = model_.entryById(productId, newsId);
    if (entry.isEmpty())
        return false;
    const QString text = entry.value(QStringLiteral("shareText")).toString();
    if (text.isEmpty())
        return false;
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return false;
    clipboard->setText(text, QClipboard::Clipboard);
    emit shareCopied();
    return true;
}
