/*
 * Gives the catalogue tests a shared install root and log, and the helpers to fill that root,
 * drive the service's event loop and read back results. Tests usually begin with resetState, then
 * lay down installations and registry records before constructing a service, and wait on it by
 * pumping Qt events on the calling thread. The log file and the read offset into it last for the
 * whole process, so log lines are consumed in call order across tests.
 */
#include "tests/launcher/catalog/catalog_test_env.h"
#include "tests/support/hang_guard.h"

#include "launcher/core/install_paths.h"
#include "launcher/core/json_file.h"
#include "launcher/core/logging.h"
#include "launcher/core/well_known_files.h"
#include "launcher/installs/install_record.h"
#include "launcher/installs/install_registry.h"
#include "platform/process.h"
#include "tests/support/fake_product.h"
#include "tests/support/test_paths.h"
#include "tests/support/temp_install_root.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <gtest/gtest.h>

namespace catalogtest {

namespace {

// Initialised before g_logEnv because it is defined above it; LogEnvironment reads the root
// through this pointer.
TempInstallRootEnvironment* g_root = TempInstallRootEnvironment::install();

class LogEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        initLogging(QDir(g_root->root()).filePath(QStringLiteral("test.log")));
    }
    void TearDown() override { shutdownLogging(); }
};
::testing::Environment* const g_logEnv = ::testing::AddGlobalTestEnvironment(new LogEnvironment);

// Byte position up to which takeLogLines has read. It is valid only while test.log keeps growing,
// which is why resetState spares that file.
qint64 g_logOffset = 0;

void emptyFolder(const QString& folder)
{
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
}

} // namespace

QString rootDir() { return g_root->root(); }

QString sharedPath(const QString& relative)
{
    return QDir(sharedConfigDir()).filePath(relative);
}

QString writeFile(const QString& file, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(file).absolutePath());
    QFile f(file);
    // EXPECT rather than ASSERT, since ASSERT cannot be used in a function that returns a value;
    // the path is returned even when opening fails.
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << file.toStdString();
    f.write(content);
    return file;
}

QByteArray readFile(const QString& file)
{
    QFile f(file);
    // A file that cannot be opened and an empty one give the same result.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QJsonObject readObject(const QString& file)
{
    QJsonObject object;
    readJsonObject(file, &object);
    return object;
}

void resetState()
{
    emptyFolder(sharedConfigDir());
    emptyFolder(QDir(rootDir()).filePath(QStringLiteral("launcher/config")));
    // Every other folder and file of the root too: an updater.exe left by an earlier test would
    // have the next one's check start silent downloads. The program's log stays.
    const QDir root(rootDir());
    for (const QFileInfo& entry : root.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        const QString name = entry.fileName();
        // The first two were handled above; anything under launcher outside launcher/config
        // therefore survives a reset.
        if (name == QLatin1String("config") || name == QLatin1String("launcher") || name == QLatin1String("test.log"))
            continue;
        // isDir() follows links, so a link to a folder has to be told apart: only the link is
        // removed and its target keeps its contents.
        if (entry.isDir() && !entry.isSymLink())
            QDir(entry.filePath()).removeRecursively();
        else
            QFile::remove(entry.filePath());
    }
}

QString makeInstall(const QString& folder, const QString& version)
{
    testsupport::FakeProductSpec spec;
    spec.version = version.toStdString();
    testsupport::writeFakeProduct(QFile::encodeName(QDir(folder).filePath(vozurevozevExeName())).toStdString(), spec);
    QDir().mkpath(QDir(folder).filePath(QStringLiteral("resources")));
    return folder;
}

void writeRegistry(const QList<QPair<QString, QString>>& installs)
{
    InstallRecordList records;
    for (const auto& [productId, folder] : installs) {
        InstallRecord r;
        r.path = folder;
        r.folder = QDir(folder).dirName();
        r.product = r.folder;
        r.productId = productId;
        // Not taken from the stamp makeInstall wrote, so the registry itself never tells a test's
        // version.
        r.version = QStringLiteral("unknown");
        r.hasVozurevozev = true;
        // The folder goes in along with the product id, because two copies of one product share
        // the id.
        r.installId = makeInstallId(productId, folder);
        records << r;
    }
    // A failure here leaves only this function; the calling test runs on.
    ASSERT_TRUE(saveInstallRegistry(records));
}

QStringList takeLogLines()
{
    shutdownLogging(); // flushes; the next message opens the file again
    QFile f(QDir(rootDir()).filePath(QStringLiteral("test.log")));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    f.seek(g_logOffset);
    const QByteArray tail = f.readAll();
    // Counted in bytes before decoding, as seek() needs: after 120 bytes from offset 0, the next
    // call starts at 120, however many characters they held.
    g_logOffset += tail.size();
    return QString::fromUtf8(tail).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

bool hasLine(const QStringList& lines, const QString& text)
{
    for (const QString& l : lines) {
        if (l.contains(text))
            return true;
    }
    return false;
}

bool waitFor(const std::function<bool()>& condition)
{
    QDeadlineTimer deadline(testsupport::scaledMs(60000));
    // The condition is tested before the deadline, so one that already holds returns without
    // processing events, and the last round of events still counts.
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        // processEvents returns early when nothing is pending; the pause keeps the loop from
        // spinning.
        QThread::msleep(5);
    }
    return true;
}

bool writeReleaseTree(const std::string& folder, const std::string& baseUrl,
                      const std::vector<std::string>& generatorArguments)
{
    std::vector<std::string> args = {
        (testsupport::sourceDir() / "tools" / "release-tree" / "make_release_tree.py").string(),
        "--out", folder, "--base-url", baseUrl, "--fake-product", testsupport::fakeProductBinary().string()};
    args.insert(args.end(), generatorArguments.begin(), generatorArguments.end());
    std::string error;
    const platform::RunResult result =
        platform::runAndWait("/usr/bin/python3", args, std::chrono::seconds(120), {}, &error);
    EXPECT_TRUE(result.started && result.exitCode == 0) << "make_release_tree.py: " << error;
    return result.started && result.exitCode == 0;
}

bool waitForCatalogReply(ProductCatalogService& service)
{
    // Before the event loop has run, loading() can be false merely because the request has not
    // begun. The wait therefore needs a start and then an end; the signal also catches a load that
    // begins and finishes between two polls. A request that ended before this call is not seen,
    // and the wait runs to its deadline.
    bool started = service.loading();
    const QMetaObject::Connection watch = QObject::connect(
        &service, &ProductCatalogService::stateChanged, &service, [&] { started = started || service.loading(); });
    const bool done = waitFor([&] { return started && !service.loading(); });
    // The lambda refers to the local flag, so it must not outlive this call, while the service
    // does.
    QObject::disconnect(watch);
    return done;
}

QStringList ids(const QList<ProductCatalogEntry>& entries)
{
    QStringList out;
    for (const ProductCatalogEntry& e : entries)
        out << e.id;
    return out;
}

QString jobPath(const QString& folder)
{
    return productJobFilePath(QStringLiteral("human"), folder);
}

} // namespace catalogtest
