/*
 * Checks how the list model behind the product rows takes a fresh list of rows and which signals
 * views get for it. Tests build rows from keys of the form product|path, hand them to setStates
 * and read the answers back by role name, as a view would. The fixture's model tester listens to
 * the same model, so a broken insert, move or remove stops the run even where no expectation looks
 * for it. Signal spies and persistent indexes show that rows are matched by key rather than reset;
 * the later tests pin the values computed from a row's fields.
 */
#include "launcher/catalog/product_update_list_model.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>
#include <iterator>

namespace {

// Splits the key at its first separator: "human|/a" gives product "human" and path "/a", while
// "dog|" gives an empty path. A further separator would stay inside the path.
ProductUpdateRow row(const QString& key)
{
    ProductUpdateRow r;
    r.instanceKey = key;
    r.productId = key.section(QLatin1Char('|'), 0, 0);
    r.installPath = key.section(QLatin1Char('|'), 1);
    return r;
}

// Finds the role number by its name, so the tests don't depend on the numbering. An unknown name
// gives -1; the default would otherwise be 0, which is Qt::DisplayRole.
QVariant roleOf(const ProductUpdateListModel& model, int row, const char* name)
{
    const int role = model.roleNames().key(QByteArray(name), -1);
    return model.data(model.index(row), role);
}

class UpdateListModel : public ::testing::Test {
protected:
    ProductUpdateListModel model;
    // Declared after the model because it is built on a pointer to it and has to be destroyed
    // first. In Fatal mode a violated model contract ends the process instead of being counted as
    // a test failure.
    QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::Fatal};
};

TEST_F(UpdateListModel, RebuildsWithoutResetWhenTheRowsStay)
{
    const QList<ProductUpdateRow> rows = {row("human|/a"), row("human|/b"), row("dog|")};
    model.setStates(rows);
    ASSERT_EQ(model.rowCount(), 3);

    // The spies are made after the first fill, so its inserts are not counted below.
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy states(&model, &ProductUpdateListModel::statesChanged);

    model.setStates(rows);
    EXPECT_EQ(resets.size(), 0);
    EXPECT_EQ(changes.size(), 0);
    // Taking an identical list is still announced once, although no row changed.
    EXPECT_EQ(states.size(), 1);

    QList<ProductUpdateRow> progressed = rows;
    progressed[1].bytesDownloaded = 512;
    progressed[1].bytesTotal = 1024;
    progressed[1].status = QStringLiteral("downloading");
    model.setStates(progressed);
    EXPECT_EQ(resets.size(), 0);
    // Only row 1 differs, so one signal covering rows 1 to 1 is expected rather than one for the
    // whole list.
    ASSERT_EQ(changes.size(), 1);
    EXPECT_EQ(changes[0][0].value<QModelIndex>().row(), 1);
    EXPECT_EQ(changes[0][1].value<QModelIndex>().row(), 1);
    // In Qt an empty role list means that all roles may have changed. Views then also read
    // computed roles such as progress again, here 512 / 1024 = 0.5.
    EXPECT_TRUE(changes[0][2].value<QList<int>>().isEmpty());
    EXPECT_DOUBLE_EQ(roleOf(model, 1, "progress").toDouble(), 0.5);

    // A channel renamed, or offering a new version, is a change of the row like any other.
    QList<ProductUpdateRow> withChannels = progressed;
    ProductChannel stable;
    stable.id = QStringLiteral("stable");
    stable.name = QStringLiteral("Stable");
    stable.version = QStringLiteral("2.0.0.0");
    withChannels[0].availableChannels = {stable};
    model.setStates(withChannels);
    // Drops the signal caused by giving row 0 its channel, so that only the edits below are
    // counted.
    changes.clear();
    const struct {
        const char* name;
        void (*edit)(ProductChannel&);
    } channelEdits[] = {
        {"renamed", [](ProductChannel& c) { c.name = QStringLiteral("Stable (renamed)"); }},
        {"new target version", [](ProductChannel& c) { c.version = QStringLiteral("2.1.0.0"); }},
        {"closed for switches", [](ProductChannel& c) { c.availableForSwitch = false; }},
    };
    for (const auto& e : channelEdits) {
        SCOPED_TRACE(e.name);
        changes.clear();
        // Each edit starts from a new copy of the base list, so exactly one channel field differs
        // from what the model holds.
        QList<ProductUpdateRow> edited = withChannels;
        e.edit(edited[0].availableChannels[0]);
        model.setStates(edited);
        EXPECT_EQ(resets.size(), 0);
        ASSERT_EQ(changes.size(), 1);
        EXPECT_EQ(changes[0][0].value<QModelIndex>().row(), 0);
        // The role gives the channels as a list of maps, so this reads the edited values as a view
        // gets them. For the switch edit name and version are unchanged, and the signal count
        // above is what proves the change was noticed.
        const QVariantMap shown = roleOf(model, 0, "availableChannels").toList().value(0).toMap();
        EXPECT_EQ(shown.value("name").toString(), edited[0].availableChannels[0].name);
        EXPECT_EQ(shown.value("version").toString(), edited[0].availableChannels[0].version);
        // Puts the base rows back so the next edit is again a single difference. The signal this
        // causes is cleared at the top of the loop.
        model.setStates(withChannels);
    }

    // Empty to empty: nothing but the notification.
    model.setStates({});
    // Forgets what emptying the filled model emitted; only the second, empty list is measured.
    resets.clear();
    states.clear();
    model.setStates({});
    EXPECT_EQ(resets.size(), 0);
    EXPECT_EQ(states.size(), 1);
}

QStringList keysOf(const ProductUpdateListModel& model)
{
    QStringList keys;
    for (int i = 0; i < model.rowCount(); ++i)
        keys << roleOf(model, i, "instanceKey").toString();
    return keys;
}

// The version marks which list a row's values came from: the tests give each list its own and
// check that no row still shows an older one.
QList<ProductUpdateRow> rowsOf(const QStringList& keys, const QString& version)
{
    QList<ProductUpdateRow> rows;
    for (const QString& key : keys) {
        ProductUpdateRow r = row(key);
        r.localVersion = version;
        rows << r;
    }
    return rows;
}

// Rows that come, go or move are inserted, removed or moved; every row that stays keeps its
// index in the views (a persistent index follows it), so its card, an open dialog on it, the
// focus and the scroll place stay. The values of every row are the new ones, in the new order.
TEST_F(UpdateListModel, RowsThatStayKeepTheirPlaceInTheViews)
{
    // The keys alone decide what stays. In "mixed", b and d stay but change order, a, c and e go,
    // and x, y and z are new.
    const struct {
        const char* name;
        QStringList before;
        QStringList after;
    } cases[] = {
        {"an uninstall's row ends", {"human|/opt/h", "human|", "dog|"}, {"human|", "dog|"}},
        {"a check adds a copy", {"human|/a", "dog|"}, {"human|/a", "human|/b", "dog|"}},
        {"a job's row takes another's place", {"human|", "dog|"}, {"human|/new", "dog|"}},
        {"last to first", {"a|", "b|", "c|"}, {"c|", "a|", "b|"}},
        {"first to last", {"a|", "b|", "c|"}, {"b|", "c|", "a|"}},
        {"reversed", {"a|", "b|", "c|", "d|"}, {"d|", "c|", "b|", "a|"}},
        {"mixed", {"a|", "b|", "c|", "d|", "e|"}, {"d|", "x|", "b|", "y|", "z|"}},
        {"all new", {"a|", "b|"}, {"c|", "d|", "e|"}},
        {"emptied", {"a|", "b|"}, {}},
        {"filled", {}, {"a|", "b|"}},
        {"a key given twice", {"a|", "a|", "b|"}, {"b|", "a|"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The model still holds the rows of the case before, so this step is a rebuild too. It
        // happens before the spies exist and is not counted.
        model.setStates(rowsOf(c.before, QStringLiteral("1")));
        // Qt moves persistent indexes along with their rows and invalidates them on removal. Taken
        // in list order, held.at(i) belongs to c.before.at(i).
        QList<QPersistentModelIndex> held;
        for (int i = 0; i < model.rowCount(); ++i)
            held << QPersistentModelIndex(model.index(i));
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy states(&model, &ProductUpdateListModel::statesChanged);

        model.setStates(rowsOf(c.after, QStringLiteral("2")));

        EXPECT_EQ(resets.size(), 0);
        EXPECT_EQ(states.size(), 1);
        EXPECT_EQ(keysOf(model), c.after);
        for (int i = 0; i < model.rowCount(); ++i)
            EXPECT_EQ(roleOf(model, i, "localVersion").toString(), "2") << i;
        for (qsizetype i = 0; i < c.before.size(); ++i) {
            const QString& key = c.before.at(i);
            // With a key given twice either of its rows may be the one that stays, so neither
            // index has a fixed expectation. The unique keys of that case are still checked.
            if (c.before.count(key) > 1)
                continue;
            if (c.after.contains(key)) {
                ASSERT_TRUE(held.at(i).isValid()) << qPrintable(key);
                // In "reversed", the index taken for "a|" at row 0 has to read row 3 afterwards.
                EXPECT_EQ(held.at(i).row(), c.after.indexOf(key)) << qPrintable(key);
            } else {
                EXPECT_FALSE(held.at(i).isValid()) << qPrintable(key);
            }
        }
    }
}

// A listener of the model's signals may rebuild the rows while the model is still taking a list
// (a card made for a new row asks the service something that rebuilds them). The list given last
// wins, and the model never sees it in the middle of an insert or remove.
TEST_F(UpdateListModel, AListGivenWhileAnotherIsTakenFollowsIt)
{
    // Going from start to asked needs each kind of change the cases listen for: b goes, x comes, c
    // moves ahead of a, and the version changes from 1 to 2. Without one of them its case would
    // never call the listener.
    const QList<ProductUpdateRow> start = rowsOf({"a|", "b|", "c|"}, QStringLiteral("1"));
    const QList<ProductUpdateRow> asked = rowsOf({"c|", "x|", "a|"}, QStringLiteral("2"));
    const QList<ProductUpdateRow> inside = rowsOf({"y|", "a|", "c|", "b|"}, QStringLiteral("3"));
    using Rebuild = std::function<void()>;
    using Connect = QMetaObject::Connection (*)(ProductUpdateListModel&, const Rebuild&);
    const struct {
        const char* name;
        // The signals have different parameters, so each case wraps its own connect call. Qt lets
        // a callable without parameters listen to all of them.
        Connect connect;
    } cases[] = {
        {"a row removed",
         [](ProductUpdateListModel& m, const Rebuild& r) {
             return QObject::connect(&m, &QAbstractItemModel::rowsRemoved, r);
         }},
        {"a row moved",
         [](ProductUpdateListModel& m, const Rebuild& r) {
             return QObject::connect(&m, &QAbstractItemModel::rowsMoved, r);
         }},
        {"a row inserted",
         [](ProductUpdateListModel& m, const Rebuild& r) {
             return QObject::connect(&m, &QAbstractItemModel::rowsInserted, r);
         }},
        {"values changed",
         [](ProductUpdateListModel& m, const Rebuild& r) {
             return QObject::connect(&m, &QAbstractItemModel::dataChanged, r);
         }},
        {"the rows taken",
         [](ProductUpdateListModel& m, const Rebuild& r) {
             return QObject::connect(&m, &ProductUpdateListModel::statesChanged, r);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        model.setStates(start);
        bool rebuilt = false;
        // Connected without a receiver object, the callback runs directly inside the emitting
        // setStates call, which makes the second list arrive while the first is being taken.
        const QMetaObject::Connection connection = c.connect(model, [&] {
            // Taking the inner list emits the same signals again; without this guard the callback
            // would keep calling itself.
            if (rebuilt)
                return;
            rebuilt = true;
            model.setStates(inside);
        });
        QSignalSpy states(&model, &ProductUpdateListModel::statesChanged);

        model.setStates(asked);

        EXPECT_TRUE(rebuilt);
        // The expected order is that of the inner list, although the outer call is the one that
        // returns last.
        EXPECT_EQ(keysOf(model), (QStringList{"y|", "a|", "c|", "b|"}));
        for (int i = 0; i < model.rowCount(); ++i)
            EXPECT_EQ(roleOf(model, i, "localVersion").toString(), "3") << i;
        // One announcement for each of the two lists: the inner one neither swallows nor repeats
        // the outer one's.
        EXPECT_EQ(states.size(), 2);
        // The callback refers to this round's rebuilt flag, which is gone after the iteration, and
        // the next round's setStates would call it.
        QObject::disconnect(connection);
    }
}

TEST_F(UpdateListModel, ComputedRoles)
{
    // Progress is done / total, held within bounds: 10 of 0 gives 0.0 and 30 of 20 gives 1.0. A
    // queue position above 0 turns an idle or empty status into queued. Status texts match by
    // exact case, so "Downloading" counts as unknown and shows idle.
    const struct {
        const char* name;
        QString status;
        qint64 done, total;
        int queuePosition;
        double progress;
        bool downloadActive;
        QString statusKey;
    } cases[] = {
        {"no total", "downloading", 10, 0, 0, 0.0, true, "updateStatusDownloading"},
        {"more than the total", "installing", 30, 20, 0, 1.0, true, "updateStatusInstalling"},
        {"idle but waiting in the queue", "idle", 0, 0, 2, 0.0, true, "updateStatusQueued"},
        {"empty status waiting in the queue", "", 0, 0, 1, 0.0, true, "updateStatusQueued"},
        {"idle", "idle", 0, 0, 0, 0.0, false, "updateStatusIdle"},
        {"uninstalling shows idle", "uninstalling", 0, 0, 0, 0.0, false, "updateStatusIdle"},
        {"paused", "paused", 5, 10, 0, 0.5, true, "updateStatusPaused"},
        {"ready", "ready", 0, 0, 0, 0.0, true, "updateStatusReady"},
        {"queued", "queued", 0, 0, 0, 0.0, true, "updateStatusQueued"},
        {"completed", "completed", 10, 10, 0, 1.0, false, "updateStatusCompleted"},
        {"failed", "failed", 0, 0, 0, 0.0, false, "updateStatusFailed"},
        {"cancelled", "cancelled", 0, 0, 0, 0.0, false, "updateStatusCancelled"},
        {"unknown text", "Downloading", 0, 0, 0, 0.0, false, "updateStatusIdle"},
    };
    for (const auto& c : cases) {
        ProductUpdateRow r = row("human|/a");
        r.status = c.status;
        r.bytesDownloaded = c.done;
        r.bytesTotal = c.total;
        r.queuePosition = c.queuePosition;
        model.setStates({r});
        EXPECT_DOUBLE_EQ(roleOf(model, 0, "progress").toDouble(), c.progress) << c.name;
        EXPECT_EQ(roleOf(model, 0, "downloadActive").toBool(), c.downloadActive) << c.name;
        EXPECT_EQ(roleOf(model, 0, "jobStatusKey").toString(), c.statusKey) << c.name;
    }
}

TEST_F(UpdateListModel, ChannelRoles)
{
    // Fields not set here keep the defaults of ProductChannel; the check of availableForSwitch at
    // the end of the test relies on that.
    auto channel = [](const char* id, const char* status, const char* upgrade = "") {
        ProductChannel c;
        c.id = QString::fromLatin1(id);
        c.name = c.id;
        c.status = QString::fromLatin1(status);
        c.recommendedUpgradeChannelId = QString::fromLatin1(upgrade);
        return c;
    };
    // An upgrade is recommended when the installed channel is deprecated, disabled or missing from
    // a list that isn't empty. The target is the successor the channel names, even if the list
    // lacks it as with "lts", otherwise "stable" if listed, otherwise empty.
    const struct {
        const char* name;
        QString installed;
        QList<ProductChannel> channels;
        bool recommended;
        QString upgrade;
    } cases[] = {
        {"active channel", "beta", {channel("stable", "active"), channel("beta", "active")}, false, ""},
        {"deprecated, names its successor", "beta", {channel("stable", "active"), channel("beta", "deprecated", "lts")},
         true, "lts"},
        {"disabled, stable offered", "beta", {channel("stable", "active"), channel("beta", "disabled")}, true, "stable"},
        {"deprecated, no stable", "beta", {channel("beta", "deprecated")}, true, ""},
        {"no installed channel", "", {channel("beta", "deprecated")}, false, ""},
        {"no channel list known", "old", {}, false, ""},
        // The server no longer offers the channel: the row says so as for a channel being retired.
        {"no longer listed, no stable", "old", {channel("lts", "active")}, true, ""},
        {"installed channel no longer listed", "old", {channel("stable", "active")}, true, "stable"},
    };
    for (const auto& c : cases) {
        ProductUpdateRow r = row("human|/a");
        r.installedChannelId = c.installed;
        r.availableChannels = c.channels;
        model.setStates({r});
        EXPECT_EQ(roleOf(model, 0, "channelUpgradeRecommended").toBool(), c.recommended) << c.name;
        EXPECT_EQ(roleOf(model, 0, "recommendedUpgradeChannelId").toString(), c.upgrade) << c.name;
    }

    // Reads the row left by the last case, so that case has to stay last and offer exactly the
    // stable channel.
    const QVariantList maps = roleOf(model, 0, "availableChannels").toList();
    ASSERT_EQ(maps.size(), 1);
    const QVariantMap stable = maps[0].toMap();
    EXPECT_EQ(stable.value("id").toString(), "stable");
    EXPECT_TRUE(stable.value("availableForSwitch").toBool());
    // Pins the number of fields a channel map hands to views; a field added to the map needs this
    // count raised.
    EXPECT_EQ(stable.keys().size(), 12);
}

// "Up to date" is said only of an installation whose finished check offered nothing newer.
TEST_F(UpdateListModel, UpToDateOnlyWhenACheckSaidSo)
{
    const struct {
        const char* name;
        bool installed;
        const char* local;
        const char* remote;
        bool updateAvailable;
        bool checking;
        bool upToDate;
    } cases[] = {
        {"checked, same version", true, "1.4.0.0", "1.4.0.0", false, false, true},
        {"checked, older release offered", true, "1.4.0.0", "1.3.9.0", false, false, true},
        {"never checked", true, "1.4.0.0", "", false, false, false},
        {"check running", true, "1.4.0.0", "1.4.0.0", false, true, false},
        {"update on offer", true, "1.4.0.0", "1.5.0.0", true, false, false},
        // A newer release whose package could not be reached is no update, nor is the copy current.
        {"newer release not offered", true, "1.4.0.0", "1.5.0.0", false, false, false},
        {"not installed", false, "0.0.0.0", "1.4.0.0", false, false, false},
    };
    QList<ProductUpdateRow> rows;
    for (const auto& c : cases) {
        // The growing list size makes the keys unique, "human|/0", "human|/1" and so on, and keeps
        // row i in step with cases[i] for the loop below.
        ProductUpdateRow r = row(QStringLiteral("human|/%1").arg(rows.size()));
        r.installed = c.installed;
        r.localVersion = QString::fromLatin1(c.local);
        r.remoteVersion = QString::fromLatin1(c.remote);
        r.updateAvailable = c.updateAvailable;
        r.checking = c.checking;
        rows << r;
    }
    model.setStates(rows);
    for (int i = 0; i < int(std::size(cases)); ++i)
        EXPECT_EQ(roleOf(model, i, "upToDate").toBool(), cases[i].upToDate) << cases[i].name;
}

TEST_F(UpdateListModel, RolesAndOutOfRangeAnswers)
{
    const QHash<int, QByteArray> names = model.roleNames();
    // The roles run without a gap from UserRole + 1 to UserRole + 30; a new role changes this
    // count and the out-of-range check below.
    EXPECT_EQ(names.size(), 30);
    EXPECT_EQ(names.value(Qt::UserRole + 1), "productId");
    EXPECT_EQ(names.value(Qt::UserRole + 29), "queueTotal");
    EXPECT_EQ(names.value(Qt::UserRole + 30), "upToDate");

    model.setStates({row("human|/a")});
    // The model serves named roles only, so a standard role gets an invalid value, as do the
    // number after the last role and a row past the end.
    EXPECT_FALSE(model.data(model.index(0), Qt::DisplayRole).isValid());
    EXPECT_FALSE(model.data(model.index(0), Qt::UserRole + 31).isValid());
    EXPECT_FALSE(model.data(model.index(1), Qt::UserRole + 1).isValid());
    EXPECT_EQ(roleOf(model, 0, "instanceKey").toString(), "human|/a");
}

} // namespace
