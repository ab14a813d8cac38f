// The launcher's self-update with the real programs: the staged launcher and updater in a private
// install tree, a newer launcher release served over HTTPS on 127.0.0.1 with a test CA. The
// running launcher finds the release and has it downloaded silently; with automatic updates on it
// calls "Restart and install" itself (the invokable the updates page calls), and the updater closes
// it, installs the package and starts it again, its settings kept.
#include "launcher/catalog/version_rules.h"
#include "platform/process.h"
#include "platform/version_stamp.h"
#include "tests/launcher/selfupdate/selfupdate_fixture.h"
#include "tests/support/test_paths.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace {

namespace fs = std::filesystem;
using namespace selfupdatetest;

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeAll(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

QByteArray utf16(const QString& text)
{
    return QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
}

// The staged launcher as a release of another version: its version texts (the embedded stamp
// and the application version) rewritten in place, same length.
QByteArray launcherOfVersion(const QByteArray& staged, const QString& from, const QString& to)
{
    QByteArray bytes = staged;
    EXPECT_EQ(from.size(), to.size());
    EXPECT_GT(bytes.count(from.toUtf8()), 0);
    EXPECT_GT(bytes.count(utf16(from)), 0);
    bytes.replace(from.toUtf8(), to.toUtf8());
    bytes.replace(utf16(from), utf16(to));
    return bytes;
}

// A launcher package: launcher/launcher.exe, executable.
QByteArray launcherPackage(const QByteArray& launcher)
{
    QTemporaryDir dir;
    writeAll(dir.filePath(QStringLiteral("launcher.exe")), launcher);
    const QString zip = dir.filePath(QStringLiteral("package.zip"));
    QProcess python;
    python.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"), QStringLiteral(R"(import sys, zipfile
with zipfile.ZipFile(sys.argv[2], "w", zipfile.ZIP_DEFLATED) as z:
    info = zipfile.ZipInfo("launcher/launcher.exe")
    info.external_attr = 0o100755 << 16
    info.compress_type = zipfile.ZIP_DEFLATED
    z.writestr(info, open(sys.argv[1], "rb").read())
)"),
                  dir.filePath(QStringLiteral("launcher.exe")), zip});
    EXPECT_TRUE(python.waitForFinished(120000));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    return readAll(zip);
}

bool launcherRuns(const QString& exe)
{
    return platform::findProcessByExecutable(QFile::encodeName(exe).toStdString()).has_value();
}

void stopLaunchers(const QString& exe)
{
    for (const auto& process : platform::findProcessesByExecutable(QFile::encodeName(exe).toStdString())) {
        platform::forceTerminate(process);
        platform::waitForExit(process, std::chrono::seconds(10));
    }
}

TEST(SelfUpdateEndToEnd, FoundDownloadedSilentlyThenRestartedAtTheNewVersion)
{
    const QString root = installRoot();
    const QString launcherExe = root + QStringLiteral("/launcher/launcher.exe");
    const QString oldVersion = QStringLiteral(QUORENTIX_VERSION);
    QString newVersion = oldVersion;
    newVersion[newVersion.size() - 1] = newVersion.back() == QLatin1Char('9') ? QLatin1Char('8') : QLatin1Char('9');
    ASSERT_LT(compareVersions(oldVersion, newVersion), 0) << "pick a version above " << oldVersion.toStdString();

    // The install tree: both real programs, and a home of its own for what the launcher touches.
    const QByteArray staged = readAll(QString::fromStdString((testsupport::stageDir() / "launcher" / "launcher.exe").string()));
    ASSERT_FALSE(staged.isEmpty()) << "build the launcher target";
    writeAll(launcherExe, staged);
    QFile::setPermissions(launcherExe, QFile::permissions(launcherExe) | QFileDevice::ExeOwner);
    const QString updaterExe = root + QStringLiteral("/updater/updater.exe");
    writeAll(updaterExe, readAll(QString::fromStdString((testsupport::stageDir() / "updater.exe").string())));
    QFile::setPermissions(updaterExe, QFile::permissions(updaterExe) | QFileDevice::ExeOwner);
    QTemporaryDir sandbox;
    const auto at = [&](const char* rel) { return sandbox.filePath(QString::fromLatin1(rel)); };
    for (const char* dir : {"run", "home/.config", "home/.local/share", "home/.cache", "drive", "programs"})
        QDir().mkpath(at(dir));
    QFile::setPermissions(at("run"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const std::pair<const char*, QString> environment[] = {
        {"XDG_RUNTIME_DIR", at("run")},          {"HOME", at("home")},
        {"XDG_CONFIG_HOME", at("home/.config")}, {"XDG_DATA_HOME", at("home/.local/share")},
        {"XDG_CACHE_HOME", at("home/.cache")},   {"SystemDrive", at("drive")},
        {"ProgramFiles", at("programs")},        {"ProgramFiles(x86)", at("programs")},
        {"PUBLIC", at("home")},
    };
    for (const auto& [name, value] : environment)
        ::setenv(name, QFile::encodeName(value).constData(), 1);

    // The release, served over HTTPS; the CA reaches both programs through QUORENTIX_CA_FILE.
    ReleaseServer server;
    const QByteArray package = launcherPackage(launcherOfVersion(staged, oldVersion, newVersion));
    ASSERT_FALSE(package.isEmpty());
    server.publishFile(QStringLiteral("/pkg/launcher.zip"), package);
    const QJsonObject manifest{
        {QStringLiteral("schemaVersion"), 2},
        {QStringLiteral("productId"), QStringLiteral("launcher")},
        {QStringLiteral("version"), newVersion},
        {QStringLiteral("packages"),
         QJsonArray{QJsonObject{
             {QStringLiteral("platform"), QStringLiteral("windows-x64")},
             {QStringLiteral("kind"), QStringLiteral("full")},
             {QStringLiteral("url"), server.url(QStringLiteral("/pkg/launcher.zip"))},
             {QStringLiteral("sha256"), QString::fromLatin1(QCryptographicHash::hash(package, QCryptographicHash::Sha256).toHex())},
             {QStringLiteral("size"), double(package.size())}}}}};
    server.publishManifest(QJsonDocument(manifest).toJson());
    QJsonObject config;
    config.insert(QStringLiteral("manifestUrl"), server.url(QStringLiteral("/launcher/stable/manifest.json")));
    config.insert(QStringLiteral("enableSpeedProbe"), false);
    writeAll(sharedConfig(QStringLiteral("updater.config.json")), QJsonDocument(config).toJson());
    writeSettingsFile({{QStringLiteral("autoUpdateLauncher"), true},
                       {QStringLiteral("silentUpdateDownload"), true},
                       {QStringLiteral("uiLanguage"), QStringLiteral("de")}});

    // Whatever launcher runs from the tree is ended with the test, also when it fails.
    struct StopLaunchers {
        QString exe;
        ~StopLaunchers() { stopLaunchers(exe); }
    } stopAtEnd{launcherExe};

    // The launcher starts, checks, and has the package downloaded in the background.
    ASSERT_TRUE(platform::spawnDetached(QFile::encodeName(launcherExe).toStdString(), {"--autostart"},
                                        QFile::encodeName(root).toStdString()));
    const QString launcherLog = root + QStringLiteral("/launcher/launcher.log");
    const auto logHas = [&](const QString& text) { return QString::fromUtf8(readAll(launcherLog)).contains(text); };
    EXPECT_TRUE(waitUntil([&] { return logHas(QStringLiteral("Launcher update %1 downloaded and ready to install").arg(newVersion)); }))
        << readAll(launcherLog).toStdString();
    EXPECT_EQ(readJob().value(QStringLiteral("status")).toString(), QStringLiteral("ready"));

    // "Restart and install": with automatic launcher updates and silent downloads on, the launcher
    // calls it itself once the package is ready. A second call from here would start a second
    // updater racing the launcher's own, whose start of the launcher could land between the
    // other's closing of the launcher and its install.

    // The updater replaces the launcher and starts it again; the new one sees its own update.
    EXPECT_TRUE(waitUntil([&] {
        return logHas(QStringLiteral("Launcher is running freshly installed update %1").arg(newVersion));
    })) << readAll(launcherLog).toStdString();
    EXPECT_EQ(platform::readVersionStamp(QFile::encodeName(launcherExe).toStdString()).value_or(""),
              newVersion.toStdString());
    EXPECT_TRUE(launcherRuns(launcherExe));
    const QJsonObject settings = readSettingsFile();
    EXPECT_EQ(settings.value(QStringLiteral("uiLanguage")).toString(), QStringLiteral("de"));
    EXPECT_TRUE(settings.value(QStringLiteral("silentUpdateDownload")).toBool());
    EXPECT_EQ(settings.value(QStringLiteral("acknowledgedInstalledVersion")).toString(), newVersion);
    EXPECT_EQ(readJob().value(QStringLiteral("status")).toString(), QStringLiteral("completed"));
}

} // namespace
