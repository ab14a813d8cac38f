// The desktop colour scheme as the launcher reads it: the portal's "color-scheme" setting over a
// real session bus (a private dbus-daemon, with a child copy of this program serving the portal
// interface), and the palette fallback when no portal answers.
#include "launcher/shell/color_scheme_source.h"
#include "tests/support/hang_guard.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QPalette>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Checks DesktopColorSchemeSource first through its pure conversion functions, then against a live
// bus. The parent test starts a PrivateBus, launches this same program again as the portal, and
// waits until the service name is taken before it builds a source. The environment variables
// PORTAL_CHILD and READER_CHILD pick which role a started copy plays, so a test body can hold both
// the parent's code and a child's. The portal child runs until it is sent QuitForTest.
const char kService[] = "org.freedesktop.portal.Desktop";
const char kPath[] = "/org/freedesktop/portal/desktop";

// The part of the desktop portal the launcher uses, plus a way for the test to change the value.
class FakePortalSettings : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    uint scheme = 1;

public Q_SLOTS:
    QDBusVariant Read(const QString& group, const QString& key)
    {
        // The reply is a variant holding a variant holding the uint, so a reader has to unwrap two
        // levels to reach the number. Other keys get an empty string instead of a D-Bus error.
        if (group == "org.freedesktop.appearance" && key == "color-scheme")
            return QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant(scheme)))); // Read nests twice
        return QDBusVariant(QVariant(QString()));
    }
    void SetForTest(uint value)
    {
        // Stored before the signal goes out, so a Read made in response to the signal already
        // returns the new value.
        scheme = value;
        // The signal wraps the value only once, unlike Read, so the source meets both depths.
        Q_EMIT SettingChanged("org.freedesktop.appearance", "color-scheme", QDBusVariant(QVariant(value)));
    }
    // Ends the exec() loop in the child's test body, which lets that process finish normally.
    void QuitForTest() { QCoreApplication::quit(); }

Q_SIGNALS:
    void SettingChanged(const QString& group, const QString& key, const QDBusVariant& value);
};

// Owns one dbus-daemon for the lifetime of the object. The address stays empty if the daemon does
// not start or prints nothing in time, so callers check it before use.
class PrivateBus {
public:
    // listenAt: a unix socket path to listen on (default: a bus address of the daemon's choosing).
    explicit PrivateBus(const QString& listenAt = {})
    {
        // With --nofork the daemon remains the very process that QProcess started, so terminate()
        // reaches it. With --print-address it writes its address to standard output, where the
        // constructor picks it up.
        QStringList args{"--session", "--nofork", "--print-address"};
        if (!listenAt.isEmpty())
            args << "--address=unix:path=" + listenAt;
        daemon_.start("dbus-daemon", args);
        if (daemon_.waitForStarted(testsupport::scaledMs(5000)) && daemon_.waitForReadyRead(testsupport::scaledMs(5000)))
            address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    }
    ~PrivateBus()
    {
        daemon_.terminate();
        daemon_.waitForFinished(testsupport::scaledMs(3000));
    }
    QString address() const { return address_; }

private:
    QProcess daemon_;
    QString address_;
};

// Blocks for up to 5000 ms and drops the reply. It uses the process-wide session bus, so
// DBUS_SESSION_BUS_ADDRESS must already name the private bus.
void callPortal(const char* method, const QVariantList& args)
{
    QDBusMessage m = QDBusMessage::createMethodCall(kService, kPath, "org.freedesktop.portal.Settings", method);
    m.setArguments(args);
    QDBusConnection::sessionBus().call(m, QDBus::Block, 5000);
}

} // namespace

TEST(ColorSchemeSource, PortalValuesAndPaletteLightness)
{
    struct Case { QVariant value; SystemColorScheme scheme; };
    // Only the unsigned values 1 and 2 carry a preference. 0, an out-of-range 7, an invalid
    // variant and text all come out as Unknown.
    const Case portal[] = {
        {QVariant(1u), SystemColorScheme::Dark},    {QVariant(2u), SystemColorScheme::Light},
        {QVariant(0u), SystemColorScheme::Unknown}, {QVariant(7u), SystemColorScheme::Unknown},
        {QVariant(), SystemColorScheme::Unknown},   {QVariant("dark"), SystemColorScheme::Unknown},
    };
    for (const Case& c : portal)
        EXPECT_EQ(DesktopColorSchemeSource::fromPortalValue(c.value), c.scheme) << c.value.toString().toStdString();
    EXPECT_EQ(DesktopColorSchemeSource::fromWindowLightness(30), SystemColorScheme::Dark);
    // 127 and 128 pin the boundary: the lower half of the 0 to 255 lightness range is dark, the
    // upper half light.
    EXPECT_EQ(DesktopColorSchemeSource::fromWindowLightness(127), SystemColorScheme::Dark);
    EXPECT_EQ(DesktopColorSchemeSource::fromWindowLightness(128), SystemColorScheme::Light);
}

TEST(ColorSchemeSource, FollowsThePortalOverARealSessionBus)
{
    // Portal role, also started by the runtime folder test through this test's filter.
    if (qEnvironmentVariableIntValue("PORTAL_CHILD") == 1) {
        FakePortalSettings settings;
        QDBusConnection bus = QDBusConnection::sessionBus();
        // The object is exported before the name is claimed, because the parent takes the name's
        // appearance as the sign that calls will be answered.
        ASSERT_TRUE(bus.registerObject(kPath, &settings, QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals));
        ASSERT_TRUE(bus.registerService(kService));
        QCoreApplication::exec();
        return;
    }

    PrivateBus bus;
    ASSERT_FALSE(bus.address().isEmpty());
    // Has to come before the first sessionBus() call, since Qt opens that connection once and
    // keeps it. The environment copied below then passes the address to the child too.
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8());
    QProcess portal;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("PORTAL_CHILD", "1");
    portal.setProcessEnvironment(env);
    portal.setProcessChannelMode(QProcess::ForwardedChannels);
    portal.start(QCoreApplication::applicationFilePath(),
                 {"--gtest_filter=ColorSchemeSource.FollowsThePortalOverARealSessionBus"});
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected());
    // Without this wait the source could make its first read before the portal exists and fall
    // back to the palette.
    ASSERT_TRUE(QTest::qWaitFor(
        [] { return QDBusConnection::sessionBus().interface()->isServiceRegistered(kService).value(); }, 10000));

    DesktopColorSchemeSource source;
    // Dark comes from the fake portal's starting value of 1.
    EXPECT_EQ(source.colorScheme(), SystemColorScheme::Dark);

    QSignalSpy changed(&source, &ColorSchemeSource::colorSchemeChanged);
    callPortal("SetForTest", {QVariant(2u)});
    ASSERT_TRUE(QTest::qWaitFor([&] { return changed.count() == 1; }, testsupport::scaledMs(5000)));
    EXPECT_EQ(source.colorScheme(), SystemColorScheme::Light);

    // No preference: the palette decides; a dark palette then reads as dark.
    QGuiApplication::setPalette(QPalette(QColor(20, 20, 24)));
    // The palette is already dark here: (20, 20, 24) has lightness (20 + 24) / 2 = 22, below 128.
    // Dropping the preference therefore turns Light into Dark, the second change.
    callPortal("SetForTest", {QVariant(0u)});
    ASSERT_TRUE(QTest::qWaitFor([&] { return changed.count() == 2; }, testsupport::scaledMs(5000)));
    EXPECT_EQ(source.colorScheme(), SystemColorScheme::Dark);
    QGuiApplication::setPalette(QPalette(QColor(240, 240, 240)));
    // Checked without waiting, so the palette change must be signalled before setPalette returns.
    // Lightness 240 gives Light.
    EXPECT_EQ(changed.count(), 3);
    EXPECT_EQ(source.colorScheme(), SystemColorScheme::Light);

    callPortal("QuitForTest", {});
    EXPECT_TRUE(portal.waitForFinished(testsupport::scaledMs(10000)));
}

// A session whose bus is only at $XDG_RUNTIME_DIR/bus (no address in the environment) still
// follows the portal; the reading side runs in a child started without the address.
TEST(ColorSchemeSource, FindsTheSessionBusInTheRuntimeFolder)
{
    if (qEnvironmentVariableIntValue("READER_CHILD") == 1) {
        ASSERT_TRUE(qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"));
        DesktopColorSchemeSource source;
        EXPECT_EQ(source.colorScheme(), SystemColorScheme::Dark);
        return;
    }

    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    // The socket is named "bus" inside the temporary folder, exactly where the reader will look
    // once XDG_RUNTIME_DIR points there.
    PrivateBus bus(runtime.filePath("bus"));
    ASSERT_FALSE(bus.address().isEmpty());
    // A separately named connection, because this process's sessionBus() may already be bound to
    // another bus. It serves for polling the name and for the final quit call.
    QDBusConnection check = QDBusConnection::connectToBus(bus.address(), "runtime-folder-check");
    ASSERT_TRUE(check.isConnected());

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    QProcess portal;
    QProcessEnvironment portalEnv = env;
    portalEnv.insert("PORTAL_CHILD", "1");
    portalEnv.insert("DBUS_SESSION_BUS_ADDRESS", bus.address());
    portal.setProcessEnvironment(portalEnv);
    portal.setProcessChannelMode(QProcess::ForwardedChannels);
    portal.start(QCoreApplication::applicationFilePath(),
                 {"--gtest_filter=ColorSchemeSource.FollowsThePortalOverARealSessionBus"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return check.interface()->isServiceRegistered(kService).value(); }, testsupport::scaledMs(10000)));

    QProcess reader;
    QProcessEnvironment readerEnv = env;
    // Removed explicitly because the copied environment may hold an address, which would bypass
    // the runtime folder lookup.
    readerEnv.remove("DBUS_SESSION_BUS_ADDRESS");
    readerEnv.insert("XDG_RUNTIME_DIR", runtime.path());
    readerEnv.insert("READER_CHILD", "1");
    reader.setProcessEnvironment(readerEnv);
    reader.setProcessChannelMode(QProcess::ForwardedChannels);
    reader.start(QCoreApplication::applicationFilePath(),
                 {"--gtest_filter=ColorSchemeSource.FindsTheSessionBusInTheRuntimeFolder"});
    ASSERT_TRUE(reader.waitForFinished(testsupport::scaledMs(20000)));
    // Tested along with the exit code, which means nothing if the reader crashed.
    EXPECT_EQ(reader.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(reader.exitCode(), 0);

    // Built by hand because callPortal would send it over sessionBus(), not over this bus.
    QDBusMessage quit = QDBusMessage::createMethodCall(kService, kPath, "org.freedesktop.portal.Settings", "QuitForTest");
    check.call(quit, QDBus::Block, 5000);
    EXPECT_TRUE(portal.waitForFinished(testsupport::scaledMs(10000)));
}

#include "color_scheme_source_test.moc"
