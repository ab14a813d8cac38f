#pragma once
// The private MariaDB news server of tools/news-db/start_news_db.sh, started once per test
// program on first use and stopped at exit, with the seed rows of tests/fixtures/news/seed.sql.
// Tests point the launcher at it through settings.json and check results through an administrator
// connection over the Unix socket.
#include <QJsonObject>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>

#include <memory>

namespace newsdb {

struct Connection {
    QString host;
    int port = 0;
    QString user;
    QString password;
    QString caFile;
    QString rogueCaFile;
    QString socket;
    QString folder; // the server's own folder (data, socket, temporary files)
};

// Starts the server on first call; throws when it cannot.
const Connection& server();
// A second server, started on first call, that offers no TLS (its account does not require it);
// it holds the schema without seed rows.
const Connection& serverWithoutTls();
// Writes the "newsDatabase" settings for the server (with another CA file when given).
void configureLauncher(const QString& caFile = QString());
// Writes "newsDatabase" settings as given (an empty object removes the configuration).
void writeNewsSettings(const QJsonObject& object);
// The administrator connection of the calling (main) thread.
QSqlDatabase admin();
// Runs one statement as administrator; false (and a test failure) when it fails.
bool adminExec(const QString& sql);
// The first column of the first row, invalid when there is none.
QVariant adminValue(const QString& sql);
// Runs an SQL file as administrator (several statements).
bool adminRunFile(const QString& path);
// Empties the tables and loads tests/fixtures/news/seed.sql again.
bool reseed();

} // namespace newsdb
