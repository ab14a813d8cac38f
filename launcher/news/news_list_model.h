#pragma once
// The rows of the news feed for QML: a flat list model with named roles plus entry maps looked up
// by row or by (productId, newsId). It only holds and patches rows; the news service fills it.
#include "launcher/news/news_item.h"

#include <QAbstractListModel>
#include <QList>
#include <QVariantMap>

class NewsListModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum NewsRoles {
        NewsIdRole = Qt::UserRole + 1,
        AuthorIdRole,
        AuthorNameRole,
        AuthorPostRole,
        AuthorPhotoUrlRole,
        TitleRole,
        SummaryRole,
        BodyRole,
        DateTextRole,
        CategoryKeyRole,
        ImageUrlRole,
        ShareTextRole,
        LikesCountRole,
        DislikesCountRole,
        UserReactionRole,
        ProductIdRole,
    };
    Q_ENUM(NewsRoles)

    explicit NewsListModel(QObject* parent = nullptr);

    int count() const { return static_cast<int>(items_.size()); }
    Q_INVOKABLE QVariantMap entryAt(int index) const;
    Q_INVOKABLE QVariantMap entryById(int productId, int newsId) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Replaces all rows; countChanged follows every call so that bindings on count re-read.
    void setItems(QList<NewsItem> items);
    // Patches the reaction fields of the first row with the key; nothing when it is gone.
    void updateReaction(int productId, int newsId, const QString& userReaction, int likesCount, int dislikesCount);
    int indexOf(int productId, int newsId) const;

signals:
    void countChanged();

private:
    QList<NewsItem> items_;
};
