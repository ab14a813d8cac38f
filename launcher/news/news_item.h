#pragma once
// One news row as the feed shows it, keyed by (productId, newsId). Built on a pool thread by the
// news source and handed to the GUI thread by value.
#include <QString>

struct NewsItem {
    int productId = 0;
    int newsId = 0;
    int authorId = 0;
    QString authorName;
    QString authorPost;
    QString authorPhotoUrl;
    QString title;
    QString summary;
    // Rich text, already cleaned of active content.
    QString body;
    QString dateText;
    QString categoryKey;
    QString imageUrl;
    QString shareText;
    int likesCount = 0;
    int dislikesCount = 0;
    // "like", "dislike", empty when none is stored, "none" after a removal through the page.
    QString userReaction;
};
