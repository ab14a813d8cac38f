/*
 * Sets up one temporary folder that stands in for a whole machine and points the environment at it
 * during static initialisation, so that code under test finds its install root, home and system
 * folders there. A listener empties those folders before each test, while the folder's path, the
 * environment and the log file last for the whole program. The path helpers and the log reader
 * share the single Machine object, whose offset lets takeLogLines return just what was logged
 * since its previous call.
 */
#include "tests/launcher/installs/installs_test_env.h"

#include "launcher/core/logging.h"
#include "launcher/core/well_known_files.h"
#include "tests/support/fake_product.h"
#include "tests/support/test_paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

namespace installstest {

namespace {

// The machine's folders as each test finds them: empty but for the folders themselves.
void makeMachineFolders(const QString& dir)
{
    QDir().mkpath(dir + QStringLiteral("/root/launcher/config"));
    QDir().mkpath(dir + QStringLiteral("/home/Desktop"));
    QDir().mkpath(dir + QStringLiteral("/home/.config"));
    QDir().mkpath(dir + QStringLiteral("/home/.local/share/applications"));
    QDir().mkpath(dir + QStringLiteral("/usr/share/applications"));
    for (const char* d : {"/pf", "/pf86", "/drive", "/public"})
        QDir().mkpath(dir + QLatin1String(d));
}

struct Machine {
    Machine()
    {
        tmp = std::make_unique<testsupport::TempDir>();
        // Symbolic links are resolved here because tests compare these paths with the working
        // directory a child process reports, which the system gives in resolved form.
        dir = QString::fromStdString(std::filesystem::canonical(tmp->path()).string());
        makeMachineFolders(dir);
        auto set = [&](const char* name, const QString& value) {
            qputenv(name, QFile::encodeName(value).constData());
        };
        set("QUORENTIX_INSTALL_ROOT", dir + QStringLiteral("/root"));
        set("HOME", dir + QStringLiteral("/home"));
        set("XDG_CONFIG_HOME", dir + QStringLiteral("/home/.config"));
        set("XDG_DATA_HOME", dir + QStringLiteral("/home/.local/share"));
        set("XDG_DATA_DIRS", dir + QStringLiteral("/usr/share"));
        set("ProgramFiles", dir + QStringLiteral("/pf"));
        set("ProgramFiles(x86)", dir + QStringLiteral("/pf86"));
        set("SystemDrive", dir + QStringLiteral("/drive"));
        set("PUBLIC", dir + QStringLiteral("/public"));
        logFile = dir + QStringLiteral("/test.log");
    }
    std::unique_ptr<testsupport::TempDir> tmp;
    QString dir;
    QString logFile;
    // Count of log bytes that takeLogLines has already handed out; it grows over the whole
    // program, not per test.
    qint64 logOffset = 0;
};

// Built during static initialisation, before main() creates the application object.
Machine& machine()
{
    // A function-local static is built on first use, so a static initialiser that calls machine()
    // early still gets a complete object.
    static Machine m;
    return m;
}
const bool g_machineReady = (machine(), true);

// Logging starts once the application object exists.
class LogEnvironment : public ::testing::Environment {
public:
    void SetUp() override { initLogging(machine().logFile); }
    void TearDown() override { shutdownLogging(); }
};
::testing::Environment* const g_logEnv = ::testing::AddGlobalTestEnvironment(new LogEnvironment);

// Every test starts on an empty machine, whatever the tests before it installed, linked or left:
// the searches of the next one would find it (the install root and the environment stay the
// program's own; the log file beside the folders stays too).
class FreshMachineForEachTest : public ::testing::EmptyTestEventListener {
public:
    void OnTestStart(const ::testing::TestInfo&) override
    {
        // Removing a top folder takes everything below it along. Other entries beside these seven
        // stay, so a test that writes to "elsewhere" or to a record file must clear it itself.
        for (const char* d : {"root", "home", "usr", "pf", "pf86", "drive", "public"})
            QDir(machine().dir + QLatin1Char('/') + QLatin1String(d)).removeRecursively();
        makeMachineFolders(machine().dir);
    }
};
// The test framework takes ownership of the appended listener. OnTestStart runs before the
// fixture's SetUp, so a fixture finds the folders already fresh.
const bool g_freshMachineForEachTest = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshMachineForEachTest);
    return true;
}();

void emptyFolder(const QString& folder)
{
    QDir d(folder);
    d.removeRecursively();
    QDir().mkpath(folder);
}

} // namespace

QString machineDir() { return machine().dir; }
QString path(const QString& relative) { return QDir(machine().dir).filePath(relative); }
QString installRootDir() { return path(QStringLiteral("root")); }
QString homeDir() { return path(QStringLiteral("home")); }
QString desktopDir() { return path(QStringLiteral("home/Desktop")); }
QString userMenuDir() { return path(QStringLiteral("home/.local/share/applications")); }
QString systemMenuDir() { return path(QStringLiteral("usr/share/applications")); }
QString programFilesDir() { return path(QStringLiteral("pf")); }
QString programFilesX86Dir() { return path(QStringLiteral("pf86")); }
QString systemDriveDir() { return path(QStringLiteral("drive")); }
QString publicDir() { return path(QStringLiteral("public")); }

QString writeFile(const QString& file, const QByteArray& content)
{
    // Missing parent folders are created first, since opening a file for writing does not create
    // them.
    QDir().mkpath(QFileInfo(file).absolutePath());
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(content) != content.size())
        throw std::runtime_error("cannot write fixture file");
    return file;
}

QString makeInstall(const QString& folder, const QString& version)
{
    // The compiled fake product, with the stamp it is asked for (or none).
    testsupport::FakeProductSpec spec;
    // An empty version becomes an empty string in the spec, which asks for a program without a
    // stamp.
    spec.version = version.toStdString();
    testsupport::writeFakeProduct(
        std::filesystem::path(QFile::encodeName(QDir(folder).filePath(vozurevozevExeName())).toStdString()), spec);
    QDir().mkpath(QDir(folder).filePath(QStringLiteral("resources")));
    return QDir::cleanPath(folder);
}

void resetMachineState()
{
    QFile::remove(installRegistryPath());
    QFile::remove(settingsFilePath());
    QFile::remove(productCatalogCachePath());
    for (const QString& job : listProductJobFiles())
        QFile::remove(job);
    emptyFolder(desktopDir());
    emptyFolder(userMenuDir());
    emptyFolder(systemMenuDir());
}

QStringList takeLogLines()
{
    shutdownLogging(); // flushes; the next message opens the file again
    QFile f(machine().logFile);
    QStringList lines;
    if (f.open(QIODevice::ReadOnly)) {
        // Skips what earlier calls returned: with an offset of 120 and a file of 200 bytes, 80
        // bytes are read and the offset becomes 200.
        f.seek(machine().logOffset);
        const QByteArray data = f.readAll();
        machine().logOffset += data.size();
        // Text that ends in a newline splits into a last empty piece, which the check below drops
        // together with blank lines.
        for (const QByteArray& line : data.split('\n'))
            if (!line.isEmpty())
                lines.append(QString::fromUtf8(line));
    }
    return lines;
}

bool hasLine(const QStringList& lines, const QString& text)
{
    for (const QString& l : lines)
        if (l.contains(text))
            return true;
    return false;
}

} // namespace installstest
