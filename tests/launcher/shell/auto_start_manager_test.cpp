// The start-at-login preference in settings.json and the XDG autostart entry it maintains, in a
// temporary XDG_CONFIG_HOME; the entry must survive any folder name the launcher may live in.
#include "tests/support/qt_print.h"
#include "tests/support/hang_guard.h"
#include "launcher/core/desktop_entry.h"
#include "launcher/core/logging.h"
#include "launcher/shell/auto_start_manager.h"
#include "tests/launcher/shell/shell_test_env.h"
#include "tests/support/test_paths.h"
#include "tests/support/scoped_log_file.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <cstdlib>

using shelltest::readSettingsText;
using shelltest::writeSettingsText;

namespace {

QJsonValue storedPreference()
{
    return QJsonDocument::fromJson(readSettingsText()).object().value("startWithWindows");
}

QString readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// desktop-file-validate's verdict: empty when the file is valid.
QString validate(const QString& path)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start("desktop-file-validate", {path});
    if (!p.waitForFinished(testsupport::scaledMs(30000)))
        return "desktop-file-validate did not finish";
    const QString out = QString::fromUtf8(p.readAll()).trimmed();
    return p.exitCode() == 0 && !out.contains("error") ? QString() : out + " (exit " + QString::number(p.exitCode()) + ")";
}

class AutoStartTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        config = QString::fromStdString(dir.str()) + "/xdg-config";
        // A child started by a test keeps the folder its parent gave it.
        if (qEnvironmentVariableIntValue("AUTOSTART_CHILD") != 1)
            qputenv("XDG_CONFIG_HOME", config.toLocal8Bit().constData());
        entry = config + "/autostart/quorentix-launcher.desktop";
        writeSettingsText(QByteArray());
    }
    testsupport::TempDir dir;
    QString config;
    QString entry;
};

} // namespace

TEST_F(AutoStartTest, FirstStartStoresTheDefaultAndRegisters)
{
    AutoStartManager autostart;
    EXPECT_TRUE(autostart.enabled());
    EXPECT_TRUE(autostart.supported());
    EXPECT_EQ(storedPreference(), QJsonValue(true));
    EXPECT_EQ(AutoStartManager::autostartEntryPath(), entry);
    EXPECT_FALSE(QFileInfo::exists(entry)); // the constructor leaves the desktop alone

    autostart.syncToSystem();
    const auto parsed = readDesktopEntry(entry);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->name, "Quorentix Launcher");
    EXPECT_EQ(parsed->program, QCoreApplication::applicationFilePath());
    EXPECT_EQ(parsed->arguments, QStringList{"--autostart"});
    EXPECT_EQ(validate(entry), "");
}

TEST_F(AutoStartTest, ReadsTheStoredPreference)
{
    struct Case { QByteArray json; bool enabled; QJsonValue storedAfter; };
    const Case cases[] = {
        {R"({"startWithWindows": false, "themeMode": "dark"})", false, QJsonValue(false)},
        {R"({"startWithWindows": true})", true, QJsonValue(true)},
        {R"({"startWithWindows": "no"})", true, QJsonValue("no")}, // present but not a boolean: true
        {R"({"themeMode": "dark"})", true, QJsonValue(true)},      // absent: default stored
        {"{ broken", false, QJsonValue(QJsonValue::Undefined)}, // damaged: unknown, left for the settings writer
    };
    for (const Case& c : cases) {
        writeSettingsText(c.json);
        AutoStartManager autostart;
        EXPECT_EQ(autostart.enabled(), c.enabled) << c.json.constData();
        EXPECT_EQ(storedPreference(), c.storedAfter) << c.json.constData();
    }
    writeSettingsText(R"({"themeMode": "dark"})");
    AutoStartManager keepsOthers;
    EXPECT_EQ(QJsonDocument::fromJson(readSettingsText()).object().value("themeMode").toString(), "dark");
}

// The start-up sync never overrides what it cannot know or what the user chose in the desktop:
// an unreadable preference, or an entry the desktop switched off, stays exactly as it is.
TEST_F(AutoStartTest, StartLeavesTheEntryAloneWhenThePreferenceIsUnknownOrTheDesktopSwitchedItOff)
{
    const QString active = "[Desktop Entry]\nType=Application\nName=Quorentix Launcher\nExec=\"/old/launcher.exe\" --autostart\n";
    const struct {
        const char* name;
        QByteArray settings; // null: a folder where settings.json belongs
        QString entry;       // empty: no entry
        bool enabled;
    } cases[] = {
        {"settings cannot be read, no entry", QByteArray(), "", false},
        {"settings damaged, no entry", "{ broken", "", false},
        {"settings damaged, an entry", "{ broken", active, true},
        {"settings damaged, entry switched off", "{ broken", active + "Hidden=true\n", false},
        {"hidden by the desktop", R"({"startWithWindows": true})", active + "Hidden=true\n", true},
        {"disabled by GNOME", R"({"startWithWindows": true})", active + "X-GNOME-Autostart-enabled=false\n", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeSettingsText(c.settings.isNull() ? QByteArray("") : c.settings);
        if (c.settings.isNull()) {
            QFile::remove(shelltest::settingsPath());
            QDir().mkpath(shelltest::settingsPath());
        }
        QFile::remove(entry);
        if (!c.entry.isEmpty()) {
            QDir().mkpath(config + "/autostart");
            QFile f(entry);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.entry.toUtf8());
        }
        const QByteArray settingsBefore = readSettingsText();

        AutoStartManager autostart;
        autostart.syncToSystem();
        EXPECT_EQ(autostart.enabled(), c.enabled);
        EXPECT_EQ(QFileInfo::exists(entry), !c.entry.isEmpty());
        EXPECT_EQ(readFile(entry), c.entry);
        EXPECT_EQ(readSettingsText(), settingsBefore);
    }
    QDir(shelltest::settingsPath()).removeRecursively();

    // Switched on again in the launcher: the user's new choice is written.
    writeSettingsText(R"({"startWithWindows": false})");
    AutoStartManager autostart;
    autostart.setEnabled(true);
    const auto parsed = readDesktopEntry(entry);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->program, QCoreApplication::applicationFilePath());
    EXPECT_FALSE(readFile(entry).contains("X-GNOME-Autostart-enabled"));
}

TEST_F(AutoStartTest, SwitchingRemovesAndRestoresTheEntryAndLogsOnlyChanges)
{
    // In the install root of the whole program: later tests still log there, and a folder of
    // this test alone would be made again after it was removed.
    const QString logPath = QFileInfo(shelltest::settingsPath()).absolutePath() + "/autostart-test.log";
    QFile::remove(logPath);
    const testsupport::ScopedLogFile logFile(logPath);
    {
        AutoStartManager autostart;
        autostart.syncToSystem();
        autostart.syncToSystem(); // already registered: nothing written, nothing logged
        ASSERT_TRUE(QFileInfo::exists(entry));

        QSignalSpy changed(&autostart, &AutoStartManager::enabledChanged);
        autostart.setEnabled(false);
        autostart.setEnabled(false);
        EXPECT_EQ(changed.count(), 1);
        EXPECT_FALSE(QFileInfo::exists(entry));
        EXPECT_EQ(storedPreference(), QJsonValue(false));
        autostart.syncToSystem(); // nothing to remove: silent

        AutoStartManager again;
        EXPECT_FALSE(again.enabled());
        again.setEnabled(true);
        EXPECT_TRUE(QFileInfo::exists(entry));
        EXPECT_EQ(storedPreference(), QJsonValue(true));
    }
    shutdownLogging();
    const QString log = readFile(logPath);
    EXPECT_EQ(log.count("Registered launcher in the desktop autostart ("), 2) << log.toStdString();
    EXPECT_EQ(log.count("Removed launcher from the desktop autostart ("), 1) << log.toStdString();
}

TEST_F(AutoStartTest, AnEntryNamingAnotherPathIsRewrittenAndAFolderInTheWayIsReported)
{
    AutoStartManager autostart;
    QDir().mkpath(config + "/autostart");
    // The same path in other letter case names another file on Linux.
    DesktopEntry old;
    old.name = "Quorentix Launcher";
    old.program = QCoreApplication::applicationFilePath().toUpper();
    old.arguments = {"--autostart"};
    ASSERT_TRUE(writeDesktopEntry(entry, old, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    autostart.syncToSystem();
    EXPECT_EQ(readDesktopEntry(entry)->program, QCoreApplication::applicationFilePath());

    QFile::remove(entry);
    ASSERT_TRUE(QDir().mkpath(entry)); // a folder where the entry belongs
    autostart.syncToSystem();          // reported, not fatal
    EXPECT_TRUE(QFileInfo(entry).isDir());
    autostart.setEnabled(false);
    EXPECT_TRUE(QFileInfo(entry).isDir());
    EXPECT_EQ(storedPreference(), QJsonValue(false));
}

// The launcher installed in a folder whose name holds blanks, quotes, '$', '%' and a backslash:
// a copy of this test program runs from there and registers itself.
TEST_F(AutoStartTest, EntryOfALauncherInAnOddlyNamedFolderIsValidAndExact)
{
    if (qEnvironmentVariableIntValue("AUTOSTART_CHILD") == 1) {
        AutoStartManager autostart;
        autostart.syncToSystem();
        return;
    }
    const QString folder = QString::fromStdString(dir.str()) + "/My \"Quoted\" $Apps 100% back\\slash";
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString exe = folder + "/launcher.exe";
    ASSERT_TRUE(QFile::copy(QCoreApplication::applicationFilePath(), exe));
    QFile::setPermissions(exe, QFile::permissions(exe) | QFileDevice::ExeOwner);

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("AUTOSTART_CHILD", "1");
    env.insert("XDG_CONFIG_HOME", config);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(exe, {"--gtest_filter=AutoStartTest.EntryOfALauncherInAnOddlyNamedFolderIsValidAndExact"});
    ASSERT_TRUE(child.waitForFinished(testsupport::scaledMs(60000)));
    ASSERT_EQ(child.exitCode(), 0) << child.readAll().constData();

    const QString dirText = QString::fromStdString(dir.str());
    const QString expected = "[Desktop Entry]\n"
                             "Type=Application\n"
                             "Version=1.0\n"
                             "Name=Quorentix Launcher\n"
                             "Exec=\"" + dirText + "/My \\\\\"Quoted\\\\\" \\\\$Apps 100%% back\\\\\\\\slash/launcher.exe\" --autostart\n"
                             "Terminal=false\n";
    EXPECT_EQ(readFile(entry), expected);
    EXPECT_EQ(validate(entry), "");
    const auto parsed = readDesktopEntry(entry);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->program, exe);
    EXPECT_EQ(parsed->arguments, QStringList{"--autostart"});
}
