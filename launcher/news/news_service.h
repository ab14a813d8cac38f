#pragma once
// The news feed for QML: loads it page by page in the background, publishes the rows through its
// list model, stores reactions in the background and copies share texts. Reloads by itself when
// the news page is opened and when the UI language changes while the page is shown.
#include "launcher/news/mysql_news_source.h"
#include "launcher/news/news_list_model.h"

#include <QFutureWatcher>
#include <QObject>
#include <QString>

class LauncherController;
class ThemeManager;

class NewsService : public QObject {
    Q_OBJECT
    Q_PROPERTY(NewsListModel* model READ model CONSTANT)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(bool feedRefreshing READ feedRefreshing NOTIFY loadingChanged)
    Q_PROPERTY(QString statusKey READ statusKey NOTIFY statusChanged)
    Q_PROPERTY(bool canLoadMore READ canLoadMore NOTIFY canLoadMoreChanged)

public:
    NewsService(LauncherController* launcherController, ThemeManager* themeManager, QObject* parent = nullptr);
    ~NewsService() override;

    NewsListModel* model() { return &model_; }
    bool loading() const { return loading_; }
    bool feedRefreshing() const { return refreshing_ && loading_; }
    QString statusKey() const { return statusKey_; }
    bool canLoadMore() const { return canLoadMore_; }

    Q_INVOKABLE void refreshFeed();
    Q_INVOKABLE void loadMore();
    Q_INVOKABLE void setReaction(int productId, int newsId, QString reaction);
    Q_INVOKABLE bool copyShareText(int productId, int newsId);

signals:
    void loadingChanged();
    void statusChanged();
    void canLoadMoreChanged();
    void feedReset();
    void shareCopied();
    void reactionFailed(QString message);

private:
    void startFetch();
    void onFetchFinished(QFutureWatcher<MySqlNewsSource::FetchResult>* watcher, qint64 generation, int limit);
    void reloadWhenNewsPageShown();
    void setStatusKey(const QString& key);

    LauncherController* launcherController_;
    ThemeManager* themeManager_;
    NewsListModel model_;
    bool loading_ = false;
    QString statusKey_ = QStringLiteral("newsLoading");
    bool canLoadMore_ = false;
    bool refreshing_ = true;
    int pageLimit_ = 10;
    qint64 fetchGeneration_ = 0;
    QFutureWatcher<MySqlNewsSource::FetchResult>* fetchWatcher_ = nullptr;
};
