#include "launcher/news/news_database.h"

#include "launcher/news/news_database_settings.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <unistd.h>

namespace {

const QString kDriver = QStringLiteral("QMYSQL");
const QString kDatabaseName = QStringLiteral("QuorentixSystem");

void dropRegistration(const QString& name)
{
    {
        QSqlDatabase db = QSqlDatabase::database(name, false);
        if (db.isOpen())
            db.close();
    }
    // The handle above is gone before the registration goes.
    QSqlDatabase::removeDatabase(name);
}

// Driver texts name the host and the account ("Access denied for user 'x'@'host'"); the callers
// log them, and the connection settings stay out of the log.
QString withoutSettings(QString text, const NewsDatabaseSettings& settings)
{
    const std::pair<QString, const char*> values[] = {{settings.password, "<password>"},
                                                      {settings.caFile, "<ca file>"},
                                                      {settings.user, "<user>"},
                                                      {settings.host, "<host>"}};
    for (const auto& [value, placeholder] : values) {
        if (!value.isEmpty())
            text.replace(value, QLatin1String(placeholder));
    }
    return text;
}

const QString kCaFileUnusable = QStringLiteral(
    "The CA file path of the news database holds ';' and cannot be passed to the database client; "
    "not connecting without TLS");
const QString kNotEncrypted =
    QStringLiteral("The news database connection is not encrypted although a CA file is set; not using it");

bool configure(QSqlDatabase& db, const NewsDatabaseSettings& settings)
{
    db.setDatabaseName(kDatabaseName);
    db.setHostName(settings.host);
    db.setPort(settings.port);
    db.setUserName(settings.user);
    db.setPassword(settings.password);
    return applySystemConnectOptions(db, settings.caFile);
}

// The client library falls back to plain text when the server offers no TLS, even with a CA
// given; the session's cipher tells.
bool sessionIsEncrypted(const QSqlDatabase& db)
{
    QSqlQuery query(db);
    return query.exec(QStringLiteral("SHOW SESSION STATUS LIKE 'Ssl_cipher'")) && query.next()
        && !query.value(1).toString().trimmed().isEmpty();
}

} // namespace

QString systemConnectionName()
{
    // Not QThread::currentThreadId(): pool threads reuse those values at once.
    return QStringLiteral("launcher_system_%1").arg(static_cast<qint64>(::gettid()));
}

static bool caFileCanBePassed(const QString& caFile)
{
    // The option string is split at ';': such a path would arrive cut, and the connection would
    // silently go without TLS.
    return !caFile.contains(QLatin1Char(';'));
}

bool applySystemConnectOptions(QSqlDatabase& db, const QString& caFile)
{
    if (!caFile.isEmpty() && !caFileCanBePassed(caFile))
        return false;
    // No MYSQL_OPT_RECONNECT: a silent reconnect inside a transaction would run its remaining
    // statements in autocommit. Every operation opens its own connection anyway.
    QString options = QStringLiteral(
        "MYSQL_OPT_CONNECT_TIMEOUT=5;MYSQL_OPT_READ_TIMEOUT=10;MYSQL_OPT_WRITE_TIMEOUT=10");
    // With a CA the client speaks TLS and checks the server's chain against it.
    if (!caFile.isEmpty())
        options += QStringLiteral(";SSL_CA=") + caFile;
    db.setConnectOptions(options);
    return true;
}

void configureSystemDatabase(QSqlDatabase& db)
{
    configure(db, readNewsDatabaseSettings());
}

bool openSystemDatabase(QString* errorText)
{
    const QString name = systemConnectionName();
    const auto fail = [&](const QString& text) {
        if (errorText)
            *errorText = text;
        return false;
    };

    if (QSqlDatabase::contains(name)) {
        bool valid = false;
        {
            QSqlDatabase db = QSqlDatabase::database(name, false);
            valid = db.isValid();
            if (valid && db.isOpen())
                return true;
        }
        // A stale entry (left by a thread whose id the kernel handed out again) is set up afresh.
        dropRegistration(name);
    }

    const NewsDatabaseSettings settings = readNewsDatabaseSettings();
    if (!settings.isConfigured())
        return fail(QStringLiteral("News database is not configured"));

    QString error;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(kDriver, name);
        if (!db.isValid()) {
            error = QStringLiteral("MySQL driver is not available");
        } else if (!configure(db, settings)) {
            error = kCaFileUnusable;
        } else if (db.open()) {
            if (settings.caFile.isEmpty() || sessionIsEncrypted(db))
                return true;
            error = kNotEncrypted;
        } else {
            error = withoutSettings(db.lastError().text(), settings);
            if (error.trimmed().isEmpty())
                error = QStringLiteral("Cannot connect to the news database");
        }
    }
    // Nothing of a failed open stays registered: the next operation starts clean.
    dropRegistration(name);
    return fail(error);
}

void closeSystemDatabase()
{
    const QString name = systemConnectionName();
    if (!QSqlDatabase::contains(name))
        return;
    dropRegistration(name);
}
