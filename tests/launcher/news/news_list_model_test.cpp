// The news list model: roles, entry maps, lookups by key, resets and reaction patches.
#include "launcher/news/news_list_model.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

// Likes start at 1, so a test can tell a patched count from an untouched one; fields not set here
// keep their defaults.
NewsItem item(int productId, int newsId, const QString& title)
{
    NewsItem n;
    n.productId = productId;
    n.newsId = newsId;
    n.title = title;
    n.likesCount = 1;
    return n;
}

// Two rows share newsId 7 under different products; the key (1, 9) occurs twice.
QList<NewsItem> rows()
{
    return {item(1, 7, QStringLiteral("human 7")), item(2, 7, QStringLiteral("dog 7")),
            item(1, 9, QStringLiteral("first 9")), item(1, 9, QStringLiteral("second 9"))};
}

// Checks the numbers as well as the names: 257 to 272 inclusive makes the 16 roles, so a role
// inserted in the middle would shift the ones after it and fail here.
TEST(NewsListModel, RolesAndEntryMaps)
{
    NewsListModel model;
    model.setItems(rows());
    const QHash<int, QByteArray> roles = model.roleNames();
    ASSERT_EQ(roles.size(), 16);
    EXPECT_EQ(roles.value(257), "newsId");
    EXPECT_EQ(roles.value(271), "userReaction");
    EXPECT_EQ(roles.value(272), "productId");

    const QModelIndex second = model.index(1);
    EXPECT_EQ(model.data(second, NewsListModel::ProductIdRole).toInt(), 2);
    EXPECT_EQ(model.data(second, NewsListModel::TitleRole).toString(), QStringLiteral("dog 7"));
    // One below the first role and one above the last.
    for (int role : {256, 273})
        EXPECT_FALSE(model.data(second, role).isValid()) << role;
    EXPECT_FALSE(model.data(QModelIndex(), NewsListModel::TitleRole).isValid());
    EXPECT_FALSE(model.data(model.index(4), NewsListModel::TitleRole).isValid());
    // The list is flat: a valid row used as parent has no children.
    EXPECT_EQ(model.rowCount(second), 0);

    const QVariantMap entry = model.entryAt(0);
    EXPECT_EQ(entry.size(), 16);
    EXPECT_EQ(entry.value(QStringLiteral("newsId")).typeId(), QMetaType::Int);
    // item() never sets a summary, yet its entry still has to be typed as a string, not left
    // invalid.
    EXPECT_EQ(entry.value(QStringLiteral("summary")).typeId(), QMetaType::QString);
    EXPECT_TRUE(model.entryAt(-1).isEmpty());
    EXPECT_TRUE(model.entryAt(model.count()).isEmpty());
    // newsId 7 exists under products 1 and 2 only; both halves of the key have to match.
    EXPECT_TRUE(model.entryById(3, 7).isEmpty());
    EXPECT_EQ(model.entryById(2, 7).value(QStringLiteral("title")).toString(), QStringLiteral("dog 7"));
    // A key that occurs twice resolves to its first row.
    EXPECT_EQ(model.indexOf(1, 9), 2);
    EXPECT_EQ(model.entryById(1, 9).value(QStringLiteral("title")).toString(), QStringLiteral("first 9"));
}

TEST(NewsListModel, SetItemsAlwaysAnnouncesTheCount)
{
    NewsListModel model;
    QSignalSpy count(&model, &NewsListModel::countChanged);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    model.setItems(rows());
    model.setItems(rows());
    model.setItems({});
    // The counts go 0 to 4, 4 to 4 and 4 to 0: the second call leaves the size as it was and still
    // has to signal.
    EXPECT_EQ(count.count(), 3);
    EXPECT_EQ(reset.count(), 3);
    EXPECT_EQ(model.count(), 0);
}

TEST(NewsListModel, ReactionUpdatePatchesOnlyTheFirstRowOfItsKey)
{
    NewsListModel model;
    // QList shares its data between copies, so this second handle shows whether a patch inside the
    // model detaches first.
    const QList<NewsItem> shared = rows();
    model.setItems(shared);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

    model.updateReaction(1, 7, QStringLiteral("none"), 0, 4);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toModelIndex().row(), 0);
    EXPECT_EQ(changed.at(0).at(1).toModelIndex().row(), 0);
    EXPECT_EQ(changed.at(0).at(2).value<QList<int>>(),
              (QList<int>{NewsListModel::LikesCountRole, NewsListModel::DislikesCountRole, NewsListModel::UserReactionRole}));
    EXPECT_EQ(model.entryAt(0).value(QStringLiteral("userReaction")).toString(), QStringLiteral("none"));
    EXPECT_EQ(model.entryAt(0).value(QStringLiteral("dislikesCount")).toInt(), 4);
    // Same newsId, other product: untouched; and the caller's list is not changed behind its back.
    EXPECT_EQ(model.entryAt(1).value(QStringLiteral("likesCount")).toInt(), 1);
    EXPECT_EQ(shared.at(0).likesCount, 1);

    // Rows 2 and 3 both have the key (1, 9): row 2 goes to 5 likes, row 3 stays at 1.
    model.updateReaction(1, 9, QStringLiteral("like"), 5, 0);
    EXPECT_EQ(model.entryAt(2).value(QStringLiteral("likesCount")).toInt(), 5);
    EXPECT_EQ(model.entryAt(3).value(QStringLiteral("likesCount")).toInt(), 1);

    // Drops the signals of the two updates above, so that the count shows only what the unknown
    // key (3, 1) causes.
    changed.clear();
    model.updateReaction(3, 1, QStringLiteral("like"), 9, 9);
    EXPECT_EQ(changed.count(), 0);
}

} // namespace
