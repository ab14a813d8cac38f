/*
 * Builds small folder trees on disk and checks which installations the scans return, which folders
 * they enter and what progress they report. A recorder supplies the scan hooks and keeps the
 * reports in order, so the tests can compare them once a scan has returned. The expected folder
 * counts are exact, so adding a folder to the drive tree changes them. The exclusion rules are
 * also checked directly, with literal mount table text and paths.
 */
#include "launcher/installs/location_scanners.h"

#include "launcher/installs/scan_exclusions.h"
#include "tests/launcher/installs/installs_test_env.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <atomic>

using namespace installstest;

namespace {

// Keeps the progress reports of one scan. The callback made by hooks() holds a pointer to this
// object, so the recorder must stay in place until the scan is over. Without an argument the
// cancel function is empty, and the scan runs to its end.
struct Recorder {
    QList<InstallSearchProgress> reports;
    ScanHooks hooks(std::function<bool()> cancel = {})
    {
        return ScanHooks{std::move(cancel), [this](const InstallSearchProgress& p) { reports.append(p); }};
    }
};

TEST(LocationScanners, ProgramFilesFindMakerFolders)
{
    // The two maker folders differ in letter case and in the "GmbH" suffix, and both must be
    // recognised.
    const QString a = makeInstall(programFilesDir() + QStringLiteral("/QUORENTIX/QUORENTIX HUMAN KT"), QStringLiteral("1.6.0.0"));
    const QString b = makeInstall(programFilesX86Dir() + QStringLiteral("/Quorentix GmbH/dogs"), QStringLiteral("1.6.0.0"));
    // A file deep inside an installation maps to the installation; staging copies never count.
    makeInstall(a + QStringLiteral("/resources/updater-temp/copy"), QStringLiteral("1.6.0.0"));
    makeInstall(programFilesDir() + QStringLiteral("/Other Maker/horses"), QStringLiteral("1.6.0.0"));
    // The comparison is exact, in content and order: Program Files comes before the x86 folder,
    // the copy inside the first installation adds no entry, and the other maker is absent.
    EXPECT_EQ(scanProgramFiles(), (QStringList{a, b}));
    // Removed so that these installations cannot turn up in a later scan.
    QDir(programFilesDir()).removeRecursively();
    QDir(programFilesX86Dir()).removeRecursively();
}

// The drive walk over 24 folders: reports at folder 1, 10 and 20, at the root and at the end;
// links, hidden folders, node_modules contents and relocate folders are not entered.
TEST(LocationScanners, DriveWalkReportsAndSkips)
{
    const QString root = systemDriveDir();
    // The numbers are padded to two digits, d00 to d19, which is why d05 and d00 can be named
    // directly below.
    for (int i = 0; i < 20; ++i)
        QDir().mkpath(QStringLiteral("%1/d%2").arg(root).arg(i, 2, 10, QChar(u'0')));
    const QString inst = makeInstall(root + QStringLiteral("/d05/human"), QStringLiteral("1.6.0.0"));
    QDir().mkpath(root + QStringLiteral("/node_modules/pkg"));
    // The node_modules folder itself is counted, but pkg and this installation below it are not.
    makeInstall(root + QStringLiteral("/node_modules/pkg/hidden-by-exclusion"), QStringLiteral("1.6.0.0"));
    makeInstall(root + QStringLiteral("/.cache/human"), QStringLiteral("1.6.0.0"));
    makeInstall(root + QStringLiteral("/relocate/human"), QStringLiteral("1.6.0.0"));
    // The link points back to the root, so a walk that followed it would go round in circles.
    ASSERT_TRUE(QFile::link(root, root + QStringLiteral("/d00/loop")));

    Recorder rec;
    const QStringList found = scanSystemDrive(rec.hooks());
    EXPECT_EQ(found, QStringList{inst});
    // root + 20 dNN + human + resources + node_modules = 24 folders
    ASSERT_FALSE(rec.reports.isEmpty());
    const InstallSearchProgress last = rec.reports.last();
    EXPECT_EQ(last.foldersScanned, 24);
    EXPECT_EQ(last.foundCount, 1);
    EXPECT_EQ(last.rootIndex, 0);
    EXPECT_EQ(last.rootCount, 1);
    // The final report names the root again, not the last folder visited.
    EXPECT_EQ(last.currentPath, root);
    EXPECT_FALSE(last.cancelled);
    QList<int> counts;
    for (const auto& p : rec.reports)
        counts.append(p.foldersScanned);
    EXPECT_EQ(counts, (QList<int>{0, 1, 10, 20, 24}));
    // The report before this one has a count of 0 and announces the root; here the root itself has
    // been counted as folder 1.
    EXPECT_EQ(rec.reports[1].currentPath, root);
}

TEST(LocationScanners, WalkEdgeCases)
{
    {   // no roots: only the final report
        Recorder rec;
        EXPECT_TRUE(scanFolderTrees({}, rec.hooks()).isEmpty());
        ASSERT_EQ(rec.reports.size(), 1);
        // An empty list still reports a root count of 1, so a progress fraction can be worked out
        // without dividing by zero.
        EXPECT_EQ(rec.reports[0].rootCount, 1);
        EXPECT_EQ(rec.reports[0].rootIndex, 0);
        EXPECT_EQ(rec.reports[0].currentPath, QString());
    }
    {   // cancelled before the first root
        Recorder rec;
        // The cancel function says yes from the first question, so the one report is the final one
        // and the root is not even announced.
        EXPECT_TRUE(scanFolderTrees({systemDriveDir()}, rec.hooks([] { return true; })).isEmpty());
        ASSERT_EQ(rec.reports.size(), 1);
        EXPECT_TRUE(rec.reports[0].cancelled);
    }
    {   // a missing root: its start report, nothing counted; the same folder twice is listed once
        const QString inst = makeInstall(path(QStringLiteral("twice/human")), QStringLiteral("1.6.0.0"));
        Recorder rec;
        const QString missing = path(QStringLiteral("no-such"));
        // The third root is the installation that the second root already leads to, so it is found
        // by two routes and must appear once.
        const QStringList found = scanFolderTrees({missing, path(QStringLiteral("twice")), inst}, rec.hooks());
        EXPECT_EQ(found, QStringList{inst});
        EXPECT_EQ(rec.reports[0].currentPath, missing);
        EXPECT_EQ(rec.reports[1].currentPath, path(QStringLiteral("twice")));
        // Still 0 after the missing root, which shows that a folder that does not exist is not
        // counted.
        EXPECT_EQ(rec.reports[1].foldersScanned, 0);
    }
    {   // an empty folder argument: nothing at all
        Recorder rec;
        // Unlike an empty list of roots, an empty folder name does not even produce a final
        // report.
        EXPECT_TRUE(scanFolderTree(QString(), rec.hooks()).isEmpty());
        EXPECT_TRUE(rec.reports.isEmpty());
    }
    // The drive walk starts at "SystemDrive", or at "/" when that names no folder.
    EXPECT_EQ(systemDriveRoots(), QStringList{systemDriveDir()});
    const QByteArray drive = qgetenv("SystemDrive");
    qputenv("SystemDrive", QFile::encodeName(path(QStringLiteral("no-such-drive"))));
    EXPECT_EQ(systemDriveRoots(), QStringList{QStringLiteral("/")});
    // The environment belongs to the whole process, so the old value is put back for the tests
    // that follow.
    qputenv("SystemDrive", drive);
}

// Cancelling stops the walk at the next question: no further folder is examined.
TEST(LocationScanners, CancelStopsPromptly)
{
    const QString root = path(QStringLiteral("big"));
    // With the root this makes 401 folders, so a stop at 30 is far from the natural end.
    for (int i = 0; i < 200; ++i)
        QDir().mkpath(QStringLiteral("%1/a%2/b").arg(root).arg(i));
    std::atomic<bool> cancel{false};
    Recorder rec;
    ScanHooks hooks = rec.hooks([&] { return cancel.load(); });
    // The recording callback is copied before it is replaced, because the new one calls it and
    // would otherwise call itself.
    auto progress = hooks.onProgress;
    hooks.onProgress = [&](const InstallSearchProgress& p) {
        progress(p);
        // Reports come at every tenth folder, so the number compared here must be a multiple of
        // ten or the flag would not be set.
        if (p.foldersScanned == 30)
            cancel = true;
    };
    scanFolderTree(root, hooks);
    ASSERT_GE(rec.reports.size(), 2);
    EXPECT_EQ(rec.reports.last().foldersScanned, 30);
    EXPECT_TRUE(rec.reports.last().cancelled);
}

TEST(LocationScanners, ExcludedPaths)
{
    const QString mounts = QStringLiteral(
        "/dev/vda / ext4 rw 0 0\n"
        "tmpfs / tmpfs rw 0 0\n"
        "proc /proc proc rw 0 0\n"
        "tmpfs /tmp tmpfs rw 0 0\n"
        "srv:/export /mnt/net\\040share nfs4 rw 0 0\n"
        "/dev/vdb /data ext4 rw 0 0\n"
        "sshfs#me@h: /home/me/remote fuse.sshfs rw 0 0\n");
    // The file system type decides: proc, tmpfs, nfs4 and fuse.sshfs are excluded, while ext4 on
    // /data is kept. The root stays in even though a tmpfs line names it. The octal escape \040 in
    // the table is decoded to a space.
    EXPECT_EQ(excludedMountPointsIn(mounts),
              (QStringList{QStringLiteral("/proc"), QStringLiteral("/tmp"), QStringLiteral("/mnt/net share"),
                           QStringLiteral("/home/me/remote")}));

    // Whole folder names are compared, so /processes is not taken for /proc nor "relocated" for
    // "relocate", while "Relocate" matches despite its capital. A node_modules folder passes but
    // its contents do not, in line with the count in the drive walk.
    const struct {
        const char* path;
        bool excluded;
    } cases[] = {
        {"", true}, {"/proc", true}, {"/proc/1", true}, {"/sys/class", true}, {"/dev", true}, {"/run/user", true},
        {"/processes", false}, {"/x/node_modules", false}, {"/x/node_modules/y", true}, {"/x/.git/objects", true},
        {"/x/Relocate/human", true}, {"/x/relocated/human", false}, {"/opt/QUORENTIX", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isExcludedScanPath(QString::fromUtf8(c.path)), c.excluded) << c.path;
}

} // namespace
