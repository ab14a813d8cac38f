/*
 * Checks the rules that decide whether a folder is accepted as an installation: its version, where
 * that version is read from, and where the folder lies and who may write there. The tests build
 * small installations on disk and then change file times, modes or owners to reach each rule.
 * isCompatibleInstall brings the rules together and gives a reason text, which is compared as well
 * because it tells which rule decided. The rule for the updater's own folders is tested on path
 * text alone.
 */
#include "launcher/installs/install_validation.h"

#include "tests/launcher/installs/installs_test_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

using namespace installstest;

namespace {

// Sets access and modification time alike, in whole seconds, so that two files can be given
// exactly equal ages. A failed assertion leaves only this helper and not the calling test.
void setMtime(const QString& file, qint64 secondsSinceEpoch)
{
    struct utimbuf t {secondsSinceEpoch, secondsSinceEpoch};
    ASSERT_EQ(::utime(QFile::encodeName(file).constData(), &t), 0);
}

TEST(InstallValidation, SupportedVersions)
{
    // Parts are compared as numbers, so 1.10 is above 1.5, and a missing minor part counts as 0:
    // "2" passes while "1" does not. A leading v and a suffix such as -beta do not matter.
    const struct {
        const char* text;
        bool ok;
    } cases[] = {
        {"1.5", true}, {"1.5.0.0", true}, {"2", true}, {"1.10-beta", true}, {"v1.6", true},
        {"1.4.9.9", false}, {"1", false}, {"0.9", false}, {"", false}, {"beta", false},
        {"99999999999.1", false}, // too large for a number: counts as 0
    };
    for (const auto& c : cases)
        EXPECT_EQ(isSupportedVozurevozevVersion(QString::fromUtf8(c.text)), c.ok) << c.text;
}

TEST(InstallValidation, VersionFromStampOrHeader)
{
    const QString stamped = makeInstall(path(QStringLiteral("ver/stamped")), QStringLiteral("1.6.2"));
    // A stamp of three parts comes back with four, while the text from version.h further down is
    // returned just as it is written there.
    EXPECT_EQ(exeFileVersion(QDir(stamped).filePath(QStringLiteral("vozurevozev.exe"))), QStringLiteral("1.6.2.0"));
    EXPECT_EQ(detectInstallVersion(stamped), QStringLiteral("1.6.2.0"));

    // No stamp: version.h counts unless the program is newer than it.
    const QString plain = makeInstall(path(QStringLiteral("ver/plain")));
    // With neither a stamp nor a header there is no version to report.
    EXPECT_EQ(detectInstallVersion(plain), QStringLiteral("unknown"));
    // The first define counts, so the result is 1.6.2 and not 9, and more than one blank after the
    // name is accepted.
    const QString header = writeFile(QDir(plain).filePath(QStringLiteral("version.h")),
                                     "#pragma once\n#define APP_VERSION  \"1.6.2\"\n#define APP_VERSION \"9\"\n");
    const QString exe = QDir(plain).filePath(QStringLiteral("vozurevozev.exe"));
    // Equal times are the boundary case: the program is not newer, so the header still counts.
    // Making the program 100 seconds newer below turns the version into unknown.
    setMtime(exe, 1700000000);
    setMtime(header, 1700000000);
    EXPECT_EQ(readVersionHeader(plain), QStringLiteral("1.6.2"));
    EXPECT_EQ(detectInstallVersion(plain), QStringLiteral("1.6.2"));
    setMtime(exe, 1700000100);
    EXPECT_EQ(detectInstallVersion(plain), QStringLiteral("unknown"));
    // An unknown version does not rule an installation out; only a known one below 1.5 does.
    EXPECT_TRUE(isCompatibleInstall(plain));

    // An oversized version.h is not read at all.
    const QString big = makeInstall(path(QStringLiteral("ver/big")));
    // The define stands in the very first line, so a reader that merely cut the file off at its
    // limit would still find 1.6; the empty result shows that the size is checked first.
    writeFile(QDir(big).filePath(QStringLiteral("version.h")),
              QByteArray("#define APP_VERSION \"1.6\"\n") + QByteArray(128 * 1024, ' '));
    EXPECT_EQ(readVersionHeader(big), QString());
}

TEST(InstallValidation, CompatibleInstalls)
{
    const QString v15 = makeInstall(path(QStringLiteral("compat/v15")), QStringLiteral("1.5.0.0"));
    const QString v14 = makeInstall(path(QStringLiteral("compat/v14")), QStringLiteral("1.4.9.9"));
    const QString bare = makeInstall(path(QStringLiteral("compat/bare")));
    const QString header12 = makeInstall(path(QStringLiteral("compat/h12")));
    // Written after the program, so the program is not newer and the header's 1.2 is used, which
    // is enough to refuse the folder without any stamp.
    writeFile(QDir(header12).filePath(QStringLiteral("version.h")), "#define APP_VERSION \"1.2\"\n");
    // The name is in mixed case, and the version would pass by itself, so the refusal can only
    // come from the path.
    const QString staging = makeInstall(path(QStringLiteral("compat/Updater-Backup/human")), QStringLiteral("1.6.0.0"));
    const QString relocate = makeInstall(path(QStringLiteral("compat/relocate/human")), QStringLiteral("1.6.0.0"));
    QDir().mkpath(path(QStringLiteral("compat/empty")));

    // The reason is also filled for an accepted folder whose version is unknown; it stays empty
    // only when a known version passes.
    const struct {
        QString folder;
        bool ok;
        QString reason;
    } cases[] = {
        {v15, true, QString()},
        {v14, false, QStringLiteral("vozurevozev version 1.4.9.9 < 1.5")},
        {bare, true, QStringLiteral("vozurevozev version unknown (accepted without VERSIONINFO)")},
        {header12, false, QStringLiteral("vozurevozev version 1.2 < 1.5")},
        {staging, false, QStringLiteral("internal updater/staging path")},
        {relocate, false, QStringLiteral("internal updater/staging path")},
        {path(QStringLiteral("compat/empty")), false, QStringLiteral("vozurevozev.exe missing")},
        {QString(), false, QStringLiteral("empty path")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder.toStdString());
        // A fresh string for each row, so that no reason from the row before can be mistaken for
        // this one's.
        QString reason;
        EXPECT_EQ(isCompatibleInstall(c.folder, &reason), c.ok);
        EXPECT_EQ(reason, c.reason);
    }
}

// The launcher's and the updater's own folders are told by where they lie in this install tree;
// the same names elsewhere are ordinary folders.
TEST(InstallValidation, UpdaterOwnFoldersByPlace)
{
    const QString root = installRootDir();
    // None of these folders is created, so the answer comes from the path alone. "Config" shows
    // that case is ignored, config below MyHuman shows that the name counts only directly under
    // the root, and the "-other" row is a sibling that merely shares the root's leading text.
    const struct {
        QString folder;
        bool own;
    } cases[] = {
        {root + QStringLiteral("/config/products/human/rollback/QUORENTIX HUMAN KT"), true},
        {root + QStringLiteral("/Config/products/human/files"), true},
        {root + QStringLiteral("/updater/QUORENTIX HUMAN KT"), true},
        {root + QStringLiteral("/launcher/human"), true},
        {root + QStringLiteral("/games/.QUORENTIX HUMAN KT.v3-next"), true},
        {root + QStringLiteral("/QUORENTIX HUMAN KT"), false},
        {root + QStringLiteral("/MyHuman/config/products"), false},
        {path(QStringLiteral("elsewhere/config/products/QUORENTIX HUMAN KT")), false},
        {path(QStringLiteral("elsewhere/updater")), false},
        {root + QStringLiteral("-other/config/x"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder.toStdString());
        EXPECT_EQ(isUpdaterOwnFolder(c.folder), c.own);
    }
}

// A program in a place where anybody may create or swap files is never offered.
TEST(InstallValidation, UntrustedLocations)
{
    const QString shared = path(QStringLiteral("trust/shared"));
    const QString open = path(QStringLiteral("trust/open"));
    QDir().mkpath(shared);
    QDir().mkpath(open + QStringLiteral("/a/b"));
    // The mode is set with chmod because the process's umask limits what mkpath creates. The
    // sticky bit is set here but not on the folder in the next line, and both kinds must be
    // refused.
    ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(open + QStringLiteral("/a")).constData(), 0777), 0);
    const QString inShared = makeInstall(shared + QStringLiteral("/human"), QStringLiteral("1.6.0.0"));
    // Here the program lies directly in the shared folder, while the case above has a subfolder of
    // its own inside it.
    const QString directlyShared = makeInstall(shared, QStringLiteral("1.6.0.0"));
    // The open folder is two levels above the installation, so looking only at the installation
    // folder or its direct parent would miss it.
    const QString belowOpen = makeInstall(open + QStringLiteral("/a/b/human"), QStringLiteral("1.6.0.0"));
    const QString writableExe = makeInstall(path(QStringLiteral("trust/exe")), QStringLiteral("1.6.0.0"));
    // Only the program file is opened up and its folder keeps its normal mode, so the file's own
    // permissions must be looked at as well.
    ASSERT_EQ(::chmod(QFile::encodeName(writableExe + QStringLiteral("/vozurevozev.exe")).constData(), 0777), 0);
    const QString fine = makeInstall(path(QStringLiteral("trust/fine")), QStringLiteral("1.6.0.0"));

    for (const QString& folder : {inShared, directlyShared, belowOpen, writableExe}) {
        QString reason;
        EXPECT_FALSE(isCompatibleInstall(folder, &reason)) << folder.toStdString();
        EXPECT_TRUE(reason.startsWith(QStringLiteral("untrusted location:"))) << reason.toStdString();
    }
    EXPECT_TRUE(isTrustedInstallLocation(fine)); // below the sticky /tmp, in a folder of our own

    // A folder that belongs to another user (only root can make one here).
    if (::geteuid() == 0) {
        const QString foreign = makeInstall(path(QStringLiteral("trust/foreign/human")), QStringLiteral("1.6.0.0"));
        // Only the parent changes its owner, after the installation was made; the installation
        // folder still belongs to the user running the test, so the refusal has to come from
        // checking the folders above it.
        ASSERT_EQ(::chown(QFile::encodeName(path(QStringLiteral("trust/foreign"))).constData(), 65534, 65534), 0);
        QString reason;
        EXPECT_FALSE(isTrustedInstallLocation(foreign, &reason));
        EXPECT_TRUE(reason.contains(QStringLiteral("belongs to another user"))) << reason.toStdString();
    }
}

} // namespace
