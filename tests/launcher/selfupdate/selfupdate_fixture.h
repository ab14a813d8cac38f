#pragma once
// What the self-update tests share: one temporary install root for the test program, a fake
// updater (a script at <root>/updater.exe that records how it was started and writes the launcher
// job file from a plan), and a release server on 127.0.0.1 serving a launcher manifest and package.
#include "launcher/selfupdate/update_timings.h"
#include "tests/support/fixture_server.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>

namespace selfupdatetest {

QString installRoot();
QString sharedConfig(const QString& name);

// Removes settings.json, the job file, updater.config.json, the markers and the fake's records.
void resetFiles();

// The fake updater. Each start appends one record: its working folder, then its arguments. When
// a plan is set, it then writes each plan object in turn as config/download.job.json.
void installFakeUpdater();
void removeFakeUpdater();
void setUpdaterPlan(const QList<QJsonObject>& jobs);
// A plan entry that holds the fake until touch(name) has created the file.
QJsonObject waitForFile(const QString& name);
void touch(const QString& name);
// Waits until every fake whose start has been recorded (waitForUpdaterStarts) has ended; false
// after 60 s.
bool waitForUpdatersToEnd();
QList<QStringList> updaterStarts();
// Waits (events running) until the fake has been started `count` times; false after 60 s.
bool waitForUpdaterStarts(int count);

// updater.config.json naming the launcher manifest (stable; the test channel is derived).
void writeUpdaterConfig(const QString& manifestUrl, const QString& channel = QString());

void writeJob(const QJsonObject& job);
QJsonObject readJob();
QJsonObject readSettingsFile();
void writeSettingsFile(const QJsonObject& settings);

// Runs events until the condition holds; false when it still does not after 60 s.
bool waitUntil(const std::function<bool()>& condition);

// A launcher manifest and package served by the fixture server; updater.config.json of the install
// root (the shared one unless another is given) points the launcher at it.
class ReleaseServer {
public:
    explicit ReleaseServer(testserver::Scheme scheme = testserver::Scheme::Https, const QString& root = QString());
    ~ReleaseServer();
    // Writes /launcher/<channel>/manifest.json with the version and one package for our platform
    // at /pkg/launcher-<version>.zip (served, 100 bytes) unless a package object is given.
    void publish(const QString& version, const QString& channel = QStringLiteral("stable"));
    void publishManifest(const QByteArray& body, const QString& channel = QStringLiteral("stable"));
    // Any file, at a path starting with '/'.
    void publishFile(const QString& path, const QByteArray& bytes);
    QString url(const QString& path) const;
    testserver::FixtureServer& server() { return *server_; }
    // Requests for paths starting with the prefix, as "METHOD path".
    QStringList requests(const QString& prefix, std::size_t atLeast = 0) const;

private:
    std::unique_ptr<QTemporaryDir> root_;
    std::unique_ptr<testserver::FixtureServer> server_;
};

// Timings for tests: the real rules, polled and retried within milliseconds.
UpdateTimings fastTimings();

} // namespace selfupdatetest
