// The launcher's self-update with the real programs: the staged launcher and updater in a private
// install tree, a newer launcher release served over HTTPS on 127.0.0.1 with a test CA. The
// running launcher finds the release and has it downloaded silently; with automatic updates on it
// calls "Restart and install" itself (the invokable the updates page calls), and the updater closes
// it, installs the package and starts it again, its settings kept.
#include "launcher/catalog/version_rules.h"
#include "tests/support/hang_guard.h"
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

#include <filesystem>
#include <string>
#include <vector>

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
    EXPECT_TRUE(python.waitForFinished(testsupport::scaledMs(120000)));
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

// The test's own install tree: the real updater would otherwise stay in the root that the other
// self-update tests of this program share (where it is found in place of their fake), and the
// launcher's homes and settings would outlive the test.
TEST(SelfUpdateEndToEnd, FoundDownloadedSilentlyThenRestartedAtTheNewVersion)
{
    QTemporaryDir tree;
    ASSERT_TRUE(tree.isValid());
    const QString root = QFileInfo(tree.path()).canonicalFilePath();
    const auto inRoot = [&](const QString& rel) { return root + QLatin1Char('/') + rel; };
    const QString launcherExe = inRoot(QStringLiteral("launcher/launcher.exe"));
    const QString oldVersion = QStringLiteral(QUORENTIX_VERSION);
    QString newVersion = oldVersion;
    newVersion[newVersion.size() - 1] = newVersion.back() == QLatin1Char('9') ? QLatin1Char('8') : QLatin1Char('9');
    ASSERT_LT(compareVersions(oldVersion, newVersion), 0) << "pick a version above " << oldVersion.toStdString();

    // The install tree: both real programs, and a home of its own for what the launcher touches.
    const QByteArray staged = readAll(QString::fromStdString((testsupport::stageDir() / "launcher" / "launcher.exe").string()));
    ASSERT_FALSE(staged.isEmpty()) << "build the launcher target";
    writeAll(launcherExe, staged);
    QFile::setPermissions(launcherExe, QFile::permissions(launcherExe) | QFileDevice::ExeOwner);
    const QString updaterExe = inRoot(QStringLiteral("updater/updater.exe"));
    writeAll(updaterExe, readAll(QString::fromStdString((testsupport::stageDir() / "updater.exe").string())));
    QFile::setPermissions(updaterExe, QFile::permissions(updaterExe) | QFileDevice::ExeOwner);
    QDir().mkpath(inRoot(QStringLiteral("launcher/config")));
    QDir().mkpath(inRoot(QStringLiteral("config")));
    QTemporaryDir sandbox;
    const auto at = [&](const char* rel) { return sandbox.filePath(QString::fromLatin1(rel)); };
    for (const char* dir : {"run", "home/.config", "home/.local/share", "home/.cache", "drive", "programs"})
        QDir().mkpath(at(dir));
    QFile::setPermissions(at("run"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // Only the launcher (and the updater it starts) see the tree and the homes; this process keeps
    // its own environment for the tests that follow.
    const std::pair<std::string, QString> environment[] = {
        {"QUORENTIX_INSTALL_ROOT", root},
        {"XDG_RUNTIME_DIR", at("run")},          {"HOME", at("home")},
        {"XDG_CONFIG_HOME", at("home/.config")}, {"XDG_DATA_HOME", at("home/.local/share")},
        {"XDG_CACHE_HOME", at("home/.cache")},   {"SystemDrive", at("drive")},
        {"ProgramFiles", at("programs")},        {"ProgramFiles(x86)", at("programs")},
        {"PUBLIC", at("home")},
    };

    // The release, served over HTTPS; the CA reaches both programs through QUORENTIX_CA_FILE (set
    // in this process by the server, as is the proxy bypass for 127.0.0.1).
    ReleaseServer server(testserver::Scheme::Https, root);
    std::vector<std::string> names;
    for (const auto& entry : environment)
        names.push_back(entry.first);
    std::vector<std::string> childEnvironment = platform::environmentWithout(names);
    for (const auto& [name, value] : environment)
        childEnvironment.push_back(name + '=' + QFile::encodeName(value).toStdString());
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
    writeAll(inRoot(QStringLiteral("config/updater.config.json")), QJsonDocument(config).toJson());
    writeAll(inRoot(QStringLiteral("launcher/config/settings.json")),
             QJsonDocument(QJsonObject{{QStringLiteral("autoUpdateLauncher"), true},
                                       {QStringLiteral("silentUpdateDownload"), true},
                                       {QStringLiteral("uiLanguage"), QStringLiteral("de")}})
                 .toJson());
    const auto readObject = [&](const char* rel) {
        return QJsonDocument::fromJson(readAll(inRoot(QString::fromLatin1(rel)))).object();
    };

    // Whatever launcher runs from the tree is ended with the test, also when it fails.
    struct StopLaunchers {
        QString exe;
        ~StopLaunchers() { stopLaunchers(exe); }
    } stopAtEnd{launcherExe};

    // The launcher starts, checks, and has the package downloaded in the background.
    ASSERT_TRUE(platform::spawnDetached(QFile::encodeName(launcherExe).toStdString(), {"--autostart"},
                                        QFile::encodeName(root).toStdString(), nullptr, &childEnvironment));
    const QString launcherLog = inRoot(QStringLiteral("launcher/launcher.log"));
    const auto logHas = [&](const QString& text) { return QString::fromUtf8(readAll(launcherLog)).contains(text); };
    EXPECT_TRUE(waitUntil([&] { return logHas(QStringLiteral("Launcher update %1 downloaded and ready to install").arg(newVersion)); }))
        << readAll(launcherLog).toStdString();
    EXPECT_EQ(readObject("config/download.job.json").value(QStringLiteral("status")).toString(), QStringLiteral("ready"));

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
    const QJsonObject settings = readObject("launcher/config/settings.json");
    EXPECT_EQ(settings.value(QStringLiteral("uiLanguage")).toString(), QStringLiteral("de"));
    EXPECT_TRUE(settings.value(QStringLiteral("silentUpdateDownload")).toBool());
    EXPECT_EQ(settings.value(QStringLiteral("acknowledgedInstalledVersion")).toString(), newVersion);
    EXPECT_EQ(readObject("config/download.job.json").value(QStringLiteral("status")).toString(), QStringLiteral("completed"));
}

} // namespace
