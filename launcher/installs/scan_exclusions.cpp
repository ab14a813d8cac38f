/*
 * Decides which folders a scan leaves out, from the path text and from a process-wide snapshot of
 * mount points. refreshExcludedMountPoints parses the kernel's mount table and replaces the
 * snapshot; isExcludedScanPath reads it, and loads it first if no refresh has run yet. Later
 * mounts go unnoticed until the next refresh, so a walk should refresh before it starts. A
 * read-write lock guards the snapshot, which lets several threads ask at once.
 */
#include "launcher/installs/scan_exclusions.h"

#include "launcher/core/regular_file_read.h"
#include "launcher/core/well_known_files.h"

#include <QDir>
#include <QFile>
#include <QReadWriteLock>
#include <QSet>

namespace {

// Names are compared whole with the third field of a mount line, so FUSE systems are listed with
// their subtype, as in "fuse.sshfs".
const QSet<QString>& excludedFileSystemTypes()
{
    static const QSet<QString> types = {
        // pseudo
        QStringLiteral("proc"), QStringLiteral("sysfs"), QStringLiteral("devtmpfs"), QStringLiteral("devpts"),
        QStringLiteral("securityfs"), QStringLiteral("cgroup"), QStringLiteral("cgroup2"), QStringLiteral("pstore"),
        QStringLiteral("bpf"), QStringLiteral("debugfs"), QStringLiteral("tracefs"), QStringLiteral("configfs"),
        QStringLiteral("fusectl"), QStringLiteral("mqueue"), QStringLiteral("hugetlbfs"), QStringLiteral("autofs"),
        QStringLiteral("binfmt_misc"), QStringLiteral("efivarfs"), QStringLiteral("rpc_pipefs"), QStringLiteral("nsfs"),
        QStringLiteral("selinuxfs"), QStringLiteral("fuse.gvfsd-fuse"), QStringLiteral("fuse.portal"),
        // temporary
        QStringLiteral("tmpfs"), QStringLiteral("ramfs"),
        // network
        QStringLiteral("nfs"), QStringLiteral("nfs4"), QStringLiteral("cifs"), QStringLiteral("smb3"),
        QStringLiteral("smbfs"), QStringLiteral("ncpfs"), QStringLiteral("afs"), QStringLiteral("ceph"),
        QStringLiteral("glusterfs"), QStringLiteral("9p"), QStringLiteral("davfs"), QStringLiteral("fuse.sshfs"),
        QStringLiteral("fuse.rclone"), QStringLiteral("fuse.davfs2"), QStringLiteral("fuse.glusterfs"),
        QStringLiteral("fuse.cephfs"),
    };
    return types;
}

// Never installation places, whether or not they are separate mounts here.
const QStringList& fixedExcludedRoots()
{
    static const QStringList roots = {QStringLiteral("/proc"), QStringLiteral("/sys"), QStringLiteral("/dev"),
                                      QStringLiteral("/run")};
    return roots;
}

// /proc/self/mounts writes blanks, tabs, newlines and backslashes in octal (\040).
QString unescapeMountField(const QString& field)
{
    QString out;
    for (qsizetype i = 0; i < field.size(); ++i) {
        // An escape needs three more characters after the backslash. In "my\040disk" the digits
        // 040 are octal for 32, a blank; i moves on by 3 and the loop adds 1, giving "my disk".
        // Anything that is not octal is copied as it stands.
        if (field.at(i) == u'\\' && i + 3 < field.size()) {
            bool ok = false;
            const int code = field.mid(i + 1, 3).toInt(&ok, 8);
            if (ok) {
                out.append(QChar(code));
                i += 3;
                continue;
            }
        }
        out.append(field.at(i));
    }
    return out;
}

// points and loaded change together under the lock. loaded tells "not read yet" from "read, and
// nothing is excluded".
struct MountSnapshot {
    QReadWriteLock lock;
    QStringList points;
    bool loaded = false;
};

MountSnapshot& snapshot()
{
    static MountSnapshot s;
    return s;
}

QStringList readMountPoints()
{
    // Read as every file from outside is: without waiting, up to a bound (procfs gives no size).
    const RegularFileRead read = readRegularFileBounded(QStringLiteral("/proc/self/mounts"), 4 * 1024 * 1024);
    // A failed read yields no points; the refresh still stores that as loaded, and the tests on
    // the path text go on applying.
    if (read.status != RegularFileRead::Status::Ok)
        return {};
    return excludedMountPointsIn(QString::fromUtf8(read.bytes));
}

// The slash test keeps siblings apart: "/dev/shm" is below "/dev", "/devices" is not. The index
// stays in range because a path that starts with root but differs from it is longer.
bool isAtOrBelow(const QString& path, const QString& root)
{
    return path == root || (path.startsWith(root) && path.at(root.size()) == u'/');
}

} // namespace

QStringList excludedMountPointsIn(const QString& mountsText)
{
    QStringList points;
    const QStringList lines = mountsText.split(u'\n', Qt::SkipEmptyParts);
    for (const QString& line : lines) {
        const QStringList fields = line.split(u' ', Qt::SkipEmptyParts);
        if (fields.size() < 3)
            continue;
        // Unescaping comes after the split on blanks; done earlier, a decoded blank would cut the
        // mount point in two.
        const QString point = QDir::cleanPath(unescapeMountField(fields.at(1)));
        // The root is left out even when its type is listed, since excluding "/" would end a walk
        // from there at its first folder.
        if (point.isEmpty() || point == QLatin1String("/") || !point.startsWith(u'/'))
            continue;
        if (excludedFileSystemTypes().contains(fields.at(2)) && !points.contains(point))
            points.append(point);
    }
    return points;
}

void refreshExcludedMountPoints()
{
    // The table is read before the lock is taken, so readers wait only while the lists are
    // swapped.
    QStringList points = readMountPoints();
    MountSnapshot& s = snapshot();
    QWriteLocker locker(&s.lock);
    s.points = std::move(points);
    s.loaded = true;
}

bool isExcludedScanPath(const QString& path)
{
    const QString c = QDir::cleanPath(path);
    if (c.isEmpty())
        return true;
    if (hasRelocatePathComponent(c))
        return true;
    // Inside these folders, not the folders themselves (they are counted, not entered).
    if (c.contains(QLatin1String("/node_modules/")) || c.contains(QLatin1String("/.git/")))
        return true;
    for (const QString& root : fixedExcludedRoots())
        if (isAtOrBelow(c, root))
            return true;

    // A walk does not cross into such a file system; a root given inside one is still walked.
    MountSnapshot& s = snapshot();
    {
        // This lock has to end with its block: the refresh below takes the write lock, which would
        // wait forever on a read lock held by the same thread.
        QReadLocker locker(&s.lock);
        if (s.loaded)
            return s.points.contains(c);
    }
    refreshExcludedMountPoints();
    QReadLocker locker(&s.lock);
    return s.points.contains(c);
}
