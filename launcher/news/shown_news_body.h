#pragma once
// Article bodies as the News page is given them, made once for each body: cleaning and weighing a
// body costs up to a few tenths of a second, and every fetch, reload and longer page brings the
// same bodies again. Kept by a digest of the body as the database holds it, bounded in size, the
// least recently used going first. Safe on any thread.
#include <QByteArray>
#include <QCache>
#include <QMutex>
#include <QString>

#include <functional>

struct ShownNewsBody {
    QString html;                  // what the page is given
    bool cut = false;              // text was left out for size
    bool flattened = false;        // elements were unwrapped for depth
    bool tablesSimplified = false; // tables lost their spans or became blocks
    bool overBudget = false;       // its form cost too much to lay out: its text alone
};

class NewsBodyCache {
public:
    // Keeps shown bodies of at most maxUnits UTF-16 units in all.
    explicit NewsBodyCache(qsizetype maxUnits);
    // The shown form of the body: kept from an earlier call, else made by `make` (outside the
    // lock, so that bodies are made on several threads at once) and kept.
    ShownNewsBody shown(const QString& body, const std::function<ShownNewsBody(const QString&)>& make);
    // The UTF-16 units of the shown bodies kept.
    qsizetype heldUnits() const;

private:
    mutable QMutex mutex_;
    QCache<QByteArray, ShownNewsBody> cache_;
};

// The body of a news item as the page is given it: cleaned (news_body_cleaner.h) and weighed
// (news_body_layout.h) once, through one cache of the process that keeps 4 Mi units.
ShownNewsBody shownNewsBody(const QString& body);
// How many bodies shownNewsBody has cleaned and weighed in this process (not taken from the cache).
qint64 newsBodiesWeighed();
