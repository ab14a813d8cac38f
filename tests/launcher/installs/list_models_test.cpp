// The application and installation list models under Qt's model tester.
#include "launcher/installs/app_catalog_model.h"
#include "launcher/installs/install_list_model.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

// Builds one row from its id: "human" gives the name "HUMAN" and the description
// "humanDescription". The installed flag also decides the version and updateAvailable, but the
// path is passed separately, so a test can make a row that is installed yet has no folder.
AppCardEntry card(const QString& id, bool installed = false, const QString& path = QString())
{
    AppCardEntry e;
    e.productId = id;
    e.name = id.toUpper();
    e.description = id + QStringLiteral("Description");
    e.accent = QStringLiteral("blue");
    e.version = installed ? QStringLiteral("1.6.0.0") : QStringLiteral("unknown");
    e.installPath = path;
    e.installed = installed;
    e.updateAvailable = installed;
    return e;
}

// The path comes from the product name, while the id is taken as given. Callers therefore spell
// out an id that agrees with the path, such as "human|/opt/humans" for the product "humans".
InstallRecord install(const QString& id, const QString& product, const QString& version)
{
    InstallRecord r;
    r.installId = id;
    r.product = product;
    r.version = version;
    r.path = QStringLiteral("/opt/") + product;
    r.folder = product;
    r.hasVozurevozev = true;
    return r;
}

} // namespace

TEST(AppCatalogModel, RolesCarryTheRowValues)
{
    AppCatalogModel model;
    // Attached while the model is still empty, so the tester watches the change from no rows to
    // two. In Fatal mode a broken model rule ends the run at once.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.setEntries({card(QStringLiteral("human"), true, QStringLiteral("/opt/humans")), card(QStringLiteral("dog"))});
    model.setSelectedRow(1);

    const QHash<int, QByteArray> names = model.roleNames();
    // The role numbers are literals on purpose of comparison with the enum: Qt::UserRole is 256,
    // so 257 is UserRole + 1. The numbers 263 and 265 are gaps and carry no name.
    const struct {
        int role;
        QByteArray name;
        QVariant row0;
    } roles[] = {
        {257, "productId", QStringLiteral("human")},
        {258, "name", QStringLiteral("HUMAN")},
        {259, "description", QStringLiteral("humanDescription")},
        {260, "accent", QStringLiteral("blue")},
        {261, "version", QStringLiteral("1.6.0.0")},
        {262, "installPath", QStringLiteral("/opt/humans")},
        {264, "installed", true},
        {266, "updateAvailable", true},
        {267, "selected", false},
    };
    // The loop below finds missing or renamed roles; this size check is what finds an extra one.
    EXPECT_EQ(names.size(), std::size(roles));
    for (const auto& r : roles) {
        EXPECT_EQ(names.value(r.role), r.name);
        EXPECT_EQ(model.data(model.index(0), r.role), r.row0) << r.name.constData();
    }
    EXPECT_EQ(model.data(model.index(0), Qt::DisplayRole), QStringLiteral("HUMAN"));
    EXPECT_EQ(model.data(model.index(1), AppCatalogModel::SelectedRole), true);
    // 256 + 7 is 263, the gap between installPath and installed, so a valid row must still answer
    // with an invalid value.
    EXPECT_FALSE(model.data(model.index(0), Qt::UserRole + 7).isValid());
    EXPECT_FALSE(model.data(model.index(2), AppCatalogModel::NameRole).isValid());
    // A row of a flat list has no children. A count other than zero here would make views treat
    // the list as a tree.
    EXPECT_EQ(model.rowCount(model.index(0)), 0);

    EXPECT_EQ(model.productIdAt(1), QStringLiteral("dog"));
    EXPECT_EQ(model.productIdAt(2), QString());
    EXPECT_EQ(model.productIdAt(-1), QString());
    const QVariantMap m = model.entryAt(0);
    // QVariantMap sorts its keys, hence the alphabetical order. The map holds seven of the nine
    // roles: updateAvailable and selected are left out.
    EXPECT_EQ(m.keys(), (QStringList{"accent", "description", "installPath", "installed", "name", "productId", "version"}));
    EXPECT_EQ(m.value(QStringLiteral("installPath")), QStringLiteral("/opt/humans"));
    EXPECT_TRUE(model.entryAt(-1).isEmpty());
    EXPECT_TRUE(model.entryAt(2).isEmpty());
}

TEST(AppCatalogModel, SelectionSignalsOnlyRealChanges)
{
    AppCatalogModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy selection(&model, &AppCatalogModel::selectionChanged);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    // Three rows make 0 to 2 the valid selections, with -1 for none.
    model.setEntries({card(QStringLiteral("human")), card(QStringLiteral("dog")), card(QStringLiteral("horse"))});

    // row asked, selected row afterwards, whether it signalled
    const struct {
        // The steps build on each other, so their order matters. After 2 is selected, 3 and -2 are
        // refused and leave 2 in place; -1 then clears the selection and 0 sets it anew.
        int row;
        int selected;
        bool signalled;
    } steps[] = {
        {2, 2, true},   {2, 2, false}, // the current row again
        {3, 2, false},                 // the row count
        {-2, 2, false}, {-1, -1, true}, {0, 0, true},
    };
    for (const auto& s : steps) {
        // Emptying both spies first makes the counts below belong to this one call.
        selection.clear();
        changed.clear();
        model.setSelectedRow(s.row);
        EXPECT_EQ(model.selectedRow(), s.selected) << s.row;
        EXPECT_EQ(selection.size(), s.signalled ? 1 : 0) << s.row;
        // This has to be an ASSERT because changed[0] is read below and would be out of range if
        // no signal came.
        ASSERT_EQ(changed.size(), s.signalled ? 1 : 0) << s.row;
        if (s.signalled) {
            // A real change reports the whole range, rows 0 to 2, even when the selection is
            // cleared, but names one role, so views need not fetch the others again.
            EXPECT_EQ(changed[0][0].toModelIndex().row(), 0);
            EXPECT_EQ(changed[0][1].toModelIndex().row(), 2);
            EXPECT_EQ(changed[0][2].value<QList<int>>(), QList<int>{AppCatalogModel::SelectedRole});
        }
    }
}

TEST(AppCatalogModel, NewRowsDropASelectionPastTheEndSilently)
{
    AppCatalogModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.setEntries({card(QStringLiteral("human")), card(QStringLiteral("dog")), card(QStringLiteral("horse"))});
    model.setSelectedRow(2);
    // Created after row 2 was selected, so that selection is not counted.
    QSignalSpy selection(&model, &AppCatalogModel::selectionChanged);

    // Three rows shrink to two, so the selected row 2 no longer exists and becomes -1 without
    // selectionChanged. Row 0 could be launched, yet canLaunch is false because nothing is
    // selected. Whoever follows the signal must read the selection again after new rows arrive.
    model.setEntries({card(QStringLiteral("human"), true, QStringLiteral("/opt/h")), card(QStringLiteral("dog"))});
    EXPECT_EQ(model.selectedRow(), -1);
    EXPECT_EQ(selection.size(), 0);
    EXPECT_FALSE(model.canLaunch());
    model.setSelectedRow(0);
    EXPECT_EQ(selection.size(), 1);
    EXPECT_TRUE(model.canLaunch());

    // A row that is still there stays selected through a reset.
    model.setEntries({card(QStringLiteral("human"), true), card(QStringLiteral("dog")), card(QStringLiteral("x"))});
    // The human row comes back without a path, so canLaunch turns false although the selection did
    // not move: it needs both the installed flag and a folder.
    EXPECT_EQ(model.selectedRow(), 0);
    EXPECT_FALSE(model.canLaunch()) << "installed but without a folder";
    model.setEntries({});
    EXPECT_EQ(model.selectedRow(), -1);
    EXPECT_EQ(model.rowCount(), 0);
}

// Each setInstalls call hands over the complete list, not a difference. The tester stays attached
// while the list grows, changes, shrinks and empties, so the row signals must agree with the rows
// at each stage.
TEST(InstallListModel, FollowsTheInstallListThroughInsertsRemovalsAndChanges)
{
    InstallListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(model.roleNames(),
              (QHash<int, QByteArray>{{257, "installId"}, {258, "product"}, {259, "version"}, {260, "path"}, {261, "folder"}}));

    model.setInstalls({install(QStringLiteral("human|/opt/humans"), QStringLiteral("humans"), QStringLiteral("1.6.0.0"))});
    model.setInstalls({install(QStringLiteral("human|/opt/humans"), QStringLiteral("humans"), QStringLiteral("1.6.0.0")),
                       install(QStringLiteral("dog|/opt/dogs"), QStringLiteral("dogs"), QStringLiteral("unknown"))});
    ASSERT_EQ(model.rowCount(), 2);
    const QModelIndex dog = model.index(1);
    // The "v" is put before whatever the version holds, so "unknown" shows as "vunknown".
    EXPECT_EQ(model.data(dog, Qt::DisplayRole), QStringLiteral("dogs | vunknown"));
    EXPECT_EQ(model.data(dog, InstallListModel::IdRole), QStringLiteral("dog|/opt/dogs"));
    EXPECT_EQ(model.data(dog, InstallListModel::ProductRole), QStringLiteral("dogs"));
    EXPECT_EQ(model.data(dog, InstallListModel::VersionRole), QStringLiteral("unknown"));
    EXPECT_EQ(model.data(dog, InstallListModel::PathRole), QStringLiteral("/opt/dogs"));
    EXPECT_EQ(model.data(dog, InstallListModel::FolderRole), QStringLiteral("dogs"));
    // Five roles end at 261, so UserRole + 6, which is 262, is the first number without a value.
    EXPECT_FALSE(model.data(dog, Qt::UserRole + 6).isValid());
    EXPECT_EQ(model.installIdAt(0), QStringLiteral("human|/opt/humans"));
    EXPECT_EQ(model.installIdAt(2), QString());
    EXPECT_EQ(model.installIdAt(-1), QString());

    // A version change, then a removal.
    model.setInstalls({install(QStringLiteral("dog|/opt/dogs"), QStringLiteral("dogs"), QStringLiteral("1.7.0.0"))});
    // The new list drops human and changes the version of dog in one call, so dog moves from row 1
    // to row 0. Its index is fetched again because a plain QModelIndex must not be kept across
    // such changes.
    EXPECT_EQ(model.data(model.index(0), Qt::DisplayRole), QStringLiteral("dogs | v1.7.0.0"));
    EXPECT_FALSE(model.data(model.index(1), Qt::DisplayRole).isValid());
    model.setInstalls({});
    EXPECT_EQ(model.rowCount(), 0);
}
