/*
 * Serves the feed's rows to QML in two ways that read the same data: data() for delegates and
 * entry maps for single lookups. Both take a field through fieldFor(), and roleTable() supplies
 * the role names that are also the keys of the maps. Rows change either all together inside a
 * model reset or, for a reaction, in place with a signal for that row. A new field needs its role
 * in the enum, in fieldFor() and in roleTable().
 */
#include "launcher/news/news_list_model.h"

namespace {

// A role without a case here gives an invalid QVariant, which is also what views get for the
// built-in roles such as Qt::DisplayRole.
QVariant fieldFor(const NewsItem& item, int role)
{
    switch (role) {
    case NewsListModel::NewsIdRole: return item.newsId;
    case NewsListModel::AuthorIdRole: return item.authorId;
    case NewsListModel::AuthorNameRole: return item.authorName;
    case NewsListModel::AuthorPostRole: return item.authorPost;
    case NewsListModel::AuthorPhotoUrlRole: return item.authorPhotoUrl;
    case NewsListModel::TitleRole: return item.title;
    case NewsListModel::SummaryRole: return item.summary;
    case NewsListModel::BodyRole: return item.body;
    case NewsListModel::DateTextRole: return item.dateText;
    case NewsListModel::CategoryKeyRole: return item.categoryKey;
    case NewsListModel::ImageUrlRole: return item.imageUrl;
    case NewsListModel::ShareTextRole: return item.shareText;
    case NewsListModel::LikesCountRole: return item.likesCount;
    case NewsListModel::DislikesCountRole: return item.dislikesCount;
    case NewsListModel::UserReactionRole: return item.userReaction;
    case NewsListModel::ProductIdRole: return item.productId;
    default: return {};
    }
}

// Built on the first call and shared afterwards. Renaming an entry changes the property name in
// delegates and the key in entry maps alike; NewsService::copyShareText() looks up "shareText" by
// it.
const QHash<int, QByteArray>& roleTable()
{
    static const QHash<int, QByteArray> roles = {
        {NewsListModel::NewsIdRole, "newsId"},
        {NewsListModel::AuthorIdRole, "authorId"},
        {NewsListModel::AuthorNameRole, "authorName"},
        {NewsListModel::AuthorPostRole, "authorPost"},
        {NewsListModel::AuthorPhotoUrlRole, "authorPhotoUrl"},
        {NewsListModel::TitleRole, "title"},
        {NewsListModel::SummaryRole, "summary"},
        {NewsListModel::BodyRole, "body"},
        {NewsListModel::DateTextRole, "dateText"},
        {NewsListModel::CategoryKeyRole, "categoryKey"},
        {NewsListModel::ImageUrlRole, "imageUrl"},
        {NewsListModel::ShareTextRole, "shareText"},
        {NewsListModel::LikesCountRole, "likesCount"},
        {NewsListModel::DislikesCountRole, "dislikesCount"},
        {NewsListModel::UserReactionRole, "userReaction"},
        {NewsListModel::ProductIdRole, "productId"},
    };
    return roles;
}

QVariantMap entryMap(const NewsItem& item)
{
    QVariantMap map;
    const auto& roles = roleTable();
    for (auto it = roles.begin(); it != roles.end(); ++it)
        map.insert(QString::fromLatin1(it.value()), fieldFor(item, it.key()));
    return map;
}

} // namespace

NewsListModel::NewsListModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

int NewsListModel::rowCount(const QModelIndex& parent) const
{
    // A flat list has no children, so a valid parent has to report 0 rows.
    return parent.isValid() ? 0 : count();
}

QVariant NewsListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= count())
        return {};
    return fieldFor(items_.at(index.row()), role);
}

QHash<int, QByteArray> NewsListModel::roleNames() const
{
    return roleTable();
}

QVariantMap NewsListModel::entryAt(int index) const
{
    // An index out of range gives an empty map, as an unknown key does in entryById(); a map made
    // from a row is never empty.
    if (index < 0 || index >= count())
        return {};
    return entryMap(items_.at(index));
}

QVariantMap NewsListModel::entryById(int productId, int newsId) const
{
    const int row = indexOf(productId, newsId);
    return row < 0 ? QVariantMap() : entryMap(items_.at(row));
}

// Linear search for the first match; both ids must agree, since a newsId alone is not the key. -1
// when there is none.
int NewsListModel::indexOf(int productId, int newsId) const
{
    for (int i = 0; i < count(); ++i) {
        if (items_.at(i).productId == productId && items_.at(i).newsId == newsId)
            return i;
    }
    return -1;
}

void NewsListModel::setItems(QList<NewsItem> items)
{
    // The swap has to stay between begin and end of the reset: views drop their indexes and read
    // all rows afresh afterwards.
    beginResetModel();
    items_ = std::move(items);
    endResetModel();
    emit countChanged();
}

void NewsListModel::updateReaction(int productId, int newsId, const QString& userReaction, int likesCount,
                                   int dislikesCount)
{
    const int row = indexOf(productId, newsId);
    if (row < 0)
        return;
    NewsItem& item = items_[row];
    item.userReaction = userReaction;
    item.likesCount = likesCount;
    item.dislikesCount = dislikesCount;
    const QModelIndex at = index(row);
    // Naming the three roles lets views leave the other bindings of the row alone, and without a
    // reset they keep their position.
    emit dataChanged(at, at, {LikesCountRole, DislikesCountRole, UserReactionRole});
}
