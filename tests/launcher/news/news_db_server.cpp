/*
 * Runs private MariaDB servers for the news tests through a start and a stop shell script, and
 * lets tests change and query their data. A Server object spans one run: its constructor runs the
 * start script and reads the connection.env it leaves, its destructor runs the stop script. Two
 * function-local statics hold the objects, filled on first use and emptied by a gtest environment
 * at the end of the run. The administrator helpers go over the seeded server's socket, so the
 * first call starts that server if nothing has yet.
 */
#include "tests/launcher/news/news_db_server.h"

#include "launcher/core/settings_file.h"
#include "tests/support/test_paths.h"

#include <QFile>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSqlError>
#include <QSqlQuery>

#include <gtest/gtest.h>

#include <stdexcept>

namespace newsdb {

namespace {

QString toolsDir() { return QString::fromStdString((testsupport::sourceDir() / "tools" / "news-db").string()); }
QString seedFile()
{
    return QString::fromStdString((testsupport::sourceDir() / "tests" / "fixtures" / "news" / "seed.sql").string());
}

class Server {
public:
    explicit Server(bool tls)
    {
        folder_ = QString::fromStdString(dir_.str());
        connection_.folder = folder_;
        QProcess start;
        start.setProcessChannelMode(QProcess::ForwardedChannels);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("NEWS_DB_TLS"), tls ? QStringLiteral("on") : QStringLiteral("off"));
        start.setProcessEnvironment(environment);
        QStringList arguments{toolsDir() + QStringLiteral("/start_news_db.sh"), folder_};
        if (tls)
            arguments << seedFile();
        start.start(QStringLiteral("/bin/bash"), arguments);
        // Waits without a time limit; a bash that cannot be started also makes the wait return
        // false and ends in the same exception.
        if (!start.waitForFinished(-1) || start.exitCode() != 0)
            throw std::runtime_error("start_news_db.sh failed");
        QFile env(folder_ + QStringLiteral("/connection.env"));
        if (!env.open(QIODevice::ReadOnly))
            throw std::runtime_error("no connection.env");
        // Unknown keys are skipped, and a key the file lacks leaves its field at the default, such
        // as port 0.
        while (!env.atEnd()) {
            const QString line = QString::fromUtf8(env.readLine()).trimmed();
            const QString key = line.section(QLatin1Char('='), 0, 0);
            // Taking everything from section 1 on keeps later equals signs: NEWS_DB_PASSWORD=a=b
            // gives the value a=b.
            const QString value = line.section(QLatin1Char('='), 1);
            if (key == QLatin1String("NEWS_DB_HOST")) connection_.host = value;
            else if (key == QLatin1String("NEWS_DB_PORT")) connection_.port = value.toInt();
            else if (key == QLatin1String("NEWS_DB_USER")) connection_.user = value;
            else if (key == QLatin1String("NEWS_DB_PASSWORD")) connection_.password = value;
            else if (key == QLatin1String("NEWS_DB_CA")) connection_.caFile = value;
            else if (key == QLatin1String("NEWS_DB_ROGUE_CA")) connection_.rogueCaFile = value;
            else if (key == QLatin1String("NEWS_DB_SOCKET")) connection_.socket = value;
        }
    }
    ~Server()
    {
        // Connection names are global to the program, so only the server that owns news_admin may
        // remove it.
        if (admin_) {
            {
                // The false keeps a closed connection from being opened just to be closed. The
                // inner block ends the handle's life before removeDatabase, which warns while a
                // connection is still in use.
                QSqlDatabase db = QSqlDatabase::database(QStringLiteral("news_admin"), false);
                db.close();
            }
            QSqlDatabase::removeDatabase(QStringLiteral("news_admin"));
        }
        QProcess::execute(QStringLiteral("/bin/bash"), {toolsDir() + QStringLiteral("/stop_news_db.sh"), folder_});
    }
    const Connection& connection() const { return connection_; }
    // Whether the administrator connection belongs to this server (the seeded one).
    bool admin_ = false;

private:
    testsupport::TempDir dir_;
    QString folder_;
    Connection connection_;
};

std::unique_ptr<Server>& instance()
{
    static std::unique_ptr<Server> server;
    return server;
}

std::unique_ptr<Server>& instanceWithoutTls()
{
    static std::unique_ptr<Server> server;
    return server;
}

// Stops the server and drops the administrator connection while the application object and the
// SQL driver are still there (static destructors run after both are gone).
class StopAtTearDown : public ::testing::Environment {
public:
    void TearDown() override
    {
        instance().reset();
        instanceWithoutTls().reset();
    }
};

// gtest takes ownership of the environment; the variable exists only so that the registration runs
// during static initialization.
[[maybe_unused]] ::testing::Environment* const g_stop = ::testing::AddGlobalTestEnvironment(new StopAtTearDown);

} // namespace

const Connection& server()
{
    // A constructor that throws leaves the pointer empty, so the next call tries to start the
    // server again.
    if (!instance()) {
        instance() = std::make_unique<Server>(true);
        instance()->admin_ = true;
    }
    return instance()->connection();
}

const Connection& serverWithoutTls()
{
    if (!instanceWithoutTls())
        instanceWithoutTls() = std::make_unique<Server>(false);
    return instanceWithoutTls()->connection();
}

void writeNewsSettings(const QJsonObject& object)
{
    // ASSERT_TRUE returns from this function only; the calling test goes on with the failure
    // recorded.
    ASSERT_TRUE(writeSettingsValues({{QStringLiteral("newsDatabase"), object}}));
}

void configureLauncher(const QString& caFile)
{
    const Connection& c = server();
    writeNewsSettings({{QStringLiteral("host"), c.host},
                       {QStringLiteral("port"), c.port},
                       {QStringLiteral("user"), c.user},
                       {QStringLiteral("password"), c.password},
                       {QStringLiteral("caFile"), caFile.isEmpty() ? c.caFile : caFile}});
}

QSqlDatabase admin()
{
    const QString name = QStringLiteral("news_admin");
    if (QSqlDatabase::contains(name))
        return QSqlDatabase::database(name);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), name);
    db.setDatabaseName(QStringLiteral("QuorentixSystem"));
    db.setUserName(QStringLiteral("root"));
    db.setConnectOptions(QStringLiteral("UNIX_SOCKET=") + server().socket);
    // The closed handle is returned all the same and its name stays registered, so the next call
    // tries to open it again.
    if (!db.open())
        ADD_FAILURE() << "admin connection: " << db.lastError().text().toStdString();
    return db;
}

bool adminExec(const QString& sql)
{
    QSqlQuery query(admin());
    if (query.exec(sql))
        return true;
    ADD_FAILURE() << sql.toStdString() << ": " << query.lastError().text().toStdString();
    return false;
}

QVariant adminValue(const QString& sql)
{
    QSqlQuery query(admin());
    // An invalid result can also mean a failed statement; the recorded test failure tells the two
    // apart.
    if (!query.exec(sql)) {
        ADD_FAILURE() << sql.toStdString() << ": " << query.lastError().text().toStdString();
        return {};
    }
    return query.next() ? query.value(0) : QVariant();
}

bool adminRunFile(const QString& path)
{
    QProcess client;
    client.setProcessChannelMode(QProcess::ForwardedChannels);
    client.setStandardInputFile(path);
    // --no-defaults must come first to be honoured, and keeps the machine's option files out.
    client.start(QStringLiteral("mariadb"), {QStringLiteral("--no-defaults"), QStringLiteral("--socket=") + server().socket,
                                             QStringLiteral("-uroot"), QStringLiteral("QuorentixSystem")});
    const bool ok = client.waitForFinished(-1) && client.exitStatus() == QProcess::NormalExit && client.exitCode() == 0;
    if (!ok)
        ADD_FAILURE() << "mariadb < " << path.toStdString() << " failed";
    return ok;
}

bool reseed()
{
    // Reactions name a news_id and news an author_id, so rows go before the ones they refer to.
    // The first failure stops here, before seeding half-emptied tables.
    for (const char* table : {"launcher_news_reaction", "launcher_news_users", "launcher_news", "launcher_news_author"}) {
        if (!adminExec(QStringLiteral("DELETE FROM %1").arg(QLatin1String(table))))
            return false;
    }
    return adminRunFile(seedFile());
}

} // namespace newsdb
