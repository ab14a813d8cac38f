#include "launcher/installs/install_validation.h"

#include "launcher/core/install_paths.h"
#include "launcher/core/regular_file_read.h"
#include "launcher/core/well_known_files.h"
#include "platform/version_stamp.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QRegularExpression>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// version.h is a few lines; anything larger is not ours.
constexpr qint64 kMaxVersionHeaderBytes = 64 * 1024;

const QRegularExpression& appVersionPattern()
{
    static const QRegularExpression re(QStringLiteral("APP_VERSION\\s+\"([^\"]+)\""));
    return re;
}

const QRegularExpression& digitRunPattern()
{
    static const QRegularExpression re(QStringLiteral("(\\d+)"));
    return re;
}

bool ownedByUsOrRoot(const struct stat& st)
{
    return st.st_uid == 0 || st.st_uid == ::geteuid();
}

// detectInstallVersion with the program's stamp already read.
QString versionOfInstall(const QString& folder, const QString& stamped)
{
    const QString exe = QDir(folder).filePath(vozurevozevExeName());
    if (!stamped.isEmpty())
        return stamped;
    const QString header = readVersionHeader(folder);
    if (header.isEmpty())
        return QStringLiteral("unknown");
    const QFileInfo exeInfo(exe);
    const QFileInfo headerInfo(QDir(folder).filePath(QStringLiteral("version.h")));
    // A program rebuilt after its version.h was written may carry another version.
    if (exeInfo.exists() && headerInfo.exists() && exeInfo.lastModified() > headerInfo.lastModified())
        return QStringLiteral("unknown");
    return header;
}

} // namespace

bool isUpdaterOwnFolder(const QString& path)
{
    const QString cleaned = QDir::cleanPath(QString(path).replace(QLatin1Char('\\'), QLatin1Char('/')));
    const QStringList parts = cleaned.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        if (part.size() > 9 && part.startsWith(QLatin1Char('.')) && part.endsWith(QLatin1String(".v3-next"), Qt::CaseInsensitive))
            return true;
    }
    // The folders of this install tree that the launcher and the updater keep for themselves
    // (config with the products' state and rollback bundles, updater, launcher): judged by where
    // they are, so that a folder elsewhere that merely bears such a name is still searched.
    const QString canonical = QFileInfo(cleaned).canonicalFilePath();
    const QStringList roots = {QDir::cleanPath(installRoot()), canonicalDirPath(installRoot())};
    for (const QString& root : roots) {
        if (root.isEmpty())
            continue;
        for (const QString& candidate : {cleaned, canonical}) {
            if (candidate.isEmpty() || !candidate.startsWith(root + QLatin1Char('/')) || root == QLatin1String("/"))
                continue;
            const QString first = candidate.mid(root.size() + 1).section(QLatin1Char('/'), 0, 0);
            if (isReservedFolderName(first))
                return true;
        }
    }
    return false;
}

bool isCompatibleInstall(const QString& folder, QString* reason, QString* version, StampRead stampRead)
{
    auto set = [&](const QString& text) {
        if (reason)
            *reason = text;
    };
    const QString c = QDir::cleanPath(folder);
    if (c.isEmpty()) {
        set(QStringLiteral("empty path"));
        return false;
    }
    if (hasUpdaterStagingComponent(c) || hasRelocatePathComponent(c) || isUpdaterOwnFolder(c)) {
        set(QStringLiteral("internal updater/staging path"));
        return false;
    }
    const QString exe = QDir(c).filePath(vozurevozevExeName());
    if (!QFileInfo::exists(exe)) {
        set(QStringLiteral("vozurevozev.exe missing"));
        return false;
    }
    QString trustReason;
    if (!isTrustedInstallLocation(c, &trustReason)) {
        set(QStringLiteral("untrusted location: %1").arg(trustReason));
        return false;
    }
    QString stamped;
    if (stampRead == StampRead::CachedOnly) {
        const std::optional<QString> known = knownExeFileVersion(exe);
        if (!known) {
            set(QStringLiteral("vozurevozev version not read yet"));
            return true;
        }
        stamped = *known;
    } else {
        stamped = exeFileVersion(exe);
    }
    if (version)
        *version = versionOfInstall(c, stamped);
    QString v = stamped;
    if (v.isEmpty())
        v = readVersionHeader(c);
    if (v.isEmpty()) {
        set(QStringLiteral("vozurevozev version unknown (accepted without VERSIONINFO)"));
        return true;
    }
    if (!isSupportedVozurevozevVersion(v)) {
        set(QStringLiteral("vozurevozev version %1 < 1.5").arg(v));
        return false;
    }
    return true;
}

namespace {

struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    qint64 mtimeNs = 0;
    bool operator==(const FileIdentity&) const = default;
};

std::optional<FileIdentity> identityOf(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    return FileIdentity{st.st_dev, st.st_ino, st.st_size, qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

struct KnownStamp {
    FileIdentity identity;
    QString version;
};

QMutex g_stampMutex;
QHash<QString, KnownStamp> g_stamps; // by program path

QString readExeFileVersion(const QString& exePath)
{
    const auto stamp = platform::readVersionStamp(std::filesystem::path(QFile::encodeName(exePath).toStdString()));
    if (!stamp)
        return {};
    // A file version always has four parts; a shorter stamp is padded with zeros.
    QStringList parts = QString::fromStdString(*stamp).split(u'.');
    while (parts.size() < 4)
        parts.append(QStringLiteral("0"));
    for (QString& p : parts)
        p = QString::number(p.toUInt()); // drop leading zeros as a numeric version would
    return parts.join(u'.');
}

} // namespace

std::optional<QString> knownExeFileVersion(const QString& exePath)
{
    const auto identity = identityOf(exePath);
    if (!identity)
        return QString(); // nothing to read
    QMutexLocker lock(&g_stampMutex);
    const auto it = g_stamps.constFind(exePath);
    if (it == g_stamps.cend() || !(it->identity == *identity))
        return std::nullopt;
    return it->version;
}

QString exeFileVersion(const QString& exePath)
{
    if (exePath.isEmpty())
        return {};
    if (const auto known = knownExeFileVersion(exePath))
        return *known;
    // Identity before the read: a program replaced meanwhile is read again next time.
    const auto identity = identityOf(exePath);
    const QString version = readExeFileVersion(exePath);
    if (identity) {
        QMutexLocker lock(&g_stampMutex);
        g_stamps.insert(exePath, KnownStamp{*identity, version});
    }
    return version;
}

void warmExeFileVersions(const QStringList& folders)
{
    for (const QString& folder : folders)
        if (!folder.isEmpty())
            exeFileVersion(QDir(QDir::cleanPath(folder)).filePath(vozurevozevExeName()));
}

QString readVersionHeader(const QString& folder)
{
    // Opened without waiting: something swapped in for the file after a look at it (a FIFO) is
    // refused at the open itself.
    const RegularFileRead read =
        readRegularFileBounded(QDir(folder).filePath(QStringLiteral("version.h")), kMaxVersionHeaderBytes);
    if (read.status != RegularFileRead::Status::Ok)
        return {};
    const auto m = appVersionPattern().match(QString::fromUtf8(read.bytes));
    return m.hasMatch() ? m.captured(1) : QString();
}

bool isSupportedVozurevozevVersion(const QString& version)
{
    QList<int> numbers;
    auto it = digitRunPattern().globalMatch(version);
    while (it.hasNext() && numbers.size() < 2) {
        bool ok = false;
        const int n = it.next().captured(1).toInt(&ok);
        numbers.append(ok ? n : 0);
    }
    if (numbers.isEmpty())
        return false;
    const int major = numbers.at(0);
    const int minor = numbers.size() > 1 ? numbers.at(1) : 0;
    return major > 1 || (major == 1 && minor >= 5);
}

QString detectInstallVersion(const QString& folder)
{
    return versionOfInstall(folder, exeFileVersion(QDir(folder).filePath(vozurevozevExeName())));
}

bool isTrustedInstallLocation(const QString& folder, QString* reason)
{
    auto refuse = [&](const QString& text) {
        if (reason)
            *reason = text;
        return false;
    };
    const QString exe = QFileInfo(QDir(folder).filePath(vozurevozevExeName())).canonicalFilePath();
    if (exe.isEmpty())
        return refuse(QStringLiteral("vozurevozev.exe missing"));

    struct stat st {};
    if (::stat(QFile::encodeName(exe).constData(), &st) != 0)
        return refuse(QStringLiteral("cannot examine %1").arg(exe));
    if (!ownedByUsOrRoot(st))
        return refuse(QStringLiteral("%1 belongs to another user").arg(exe));
    if (st.st_mode & S_IWOTH)
        return refuse(QStringLiteral("%1 is writable by everyone").arg(exe));

    // Walk up from the program's own folder; canonical, so no link leads elsewhere.
    QString dir = QFileInfo(exe).absolutePath();
    for (int level = 0;; ++level) {
        if (::stat(QFile::encodeName(dir).constData(), &st) != 0)
            return refuse(QStringLiteral("cannot examine %1").arg(dir));
        if (!ownedByUsOrRoot(st))
            return refuse(QStringLiteral("%1 belongs to another user").arg(dir));
        if (st.st_mode & S_IWOTH) {
            // The program's folder and its parent must not be shared scratch space at all; higher
            // up a sticky folder (/tmp) is fine, as nobody else can rename our entries in it.
            if (level < 2 || !(st.st_mode & S_ISVTX))
                return refuse(QStringLiteral("%1 is writable by everyone").arg(dir));
        }
        if (dir == QLatin1String("/"))
            break;
        const QString parent = QFileInfo(dir).absolutePath();
        if (parent == dir)
            break;
        dir = parent;
    }
    return true;
}
