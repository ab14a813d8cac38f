#include "launcher/installs/install_validation.h"

#include "launcher/core/well_known_files.h"
#include "platform/version_stamp.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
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

bool isCompatibleInstall(const QString& folder, QString* reason, QString* version)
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
    if (hasUpdaterStagingComponent(c) || hasRelocatePathComponent(c)) {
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
    const QString stamped = exeFileVersion(exe);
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

QString exeFileVersion(const QString& exePath)
{
    if (exePath.isEmpty())
        return {};
    const auto stamp = platform::readVersionStamp(std::filesystem::path(exePath.toStdString()));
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

QString readVersionHeader(const QString& folder)
{
    const QString h = QDir(folder).filePath(QStringLiteral("version.h"));
    const QFileInfo info(h);
    if (!info.isFile() || info.size() > kMaxVersionHeaderBytes)
        return {};
    QFile file(h);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    const QByteArray data = file.read(kMaxVersionHeaderBytes + 1);
    if (data.size() > kMaxVersionHeaderBytes)
        return {};
    const auto m = appVersionPattern().match(QString::fromUtf8(data));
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
