/*
 * Provides the shared ground of the self-update tests: files in one install root, a shell script
 * standing in for the updater, and a local release server. A test resets the files, writes
 * settings and a plan, and lets the launcher code start the script, which appends to
 * fake-updater.starts and replaces the job file line by line. The functions here read those same
 * files back, so the script's record format and its parsers must change together. Waiting goes
 * through waitUntil, which runs Qt events on the calling thread, so the services under test make
 * progress meanwhile.
 */
#include "tests/launcher/selfupdate/selfupdate_fixture.h"
#include "tests/support/hang_guard.h"

#include "launcher/core/ca_file_trust.h"
#include "launcher/core/json_file.h"
#include "platform/process.h"
#include "platform/release_platform.h"
#include "tests/support/temp_install_root.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QThread>

#include <cstdlib>

#include <gtest/gtest.h>

namespace selfupdatetest {
namespace {

// Set during static initialisation, before main runs, so test bodies can ask for paths.
TempInstallRootEnvironment* const g_root = TempInstallRootEnvironment::install();

QString rootPath(const QString& name)
{
    return installRoot() + QLatin1Char('/') + name;
}

// The fake updater: records its start, then plays the plan (one JSON object a line), replacing
// the job file for each line the way an atomic writer would. A line "wait NAME" holds the run
// until the file NAME exists in the root (at most a minute), as a download in progress would.
const char* const kFakeUpdater = R"SH(#!/bin/sh
root="$(pwd)"
{
  printf 'cwd=%s\n' "$root"
  printf 'pid=%s\n' "$$"
  for a in "$@"; do printf 'arg=%s\n' "$a"; done
  printf 'end\n'
} >> "$root/fake-updater.starts"
if [ -f "$root/fake-updater.plan" ]; then
  while IFS= read -r line; do
    case "$line" in
      "wait "*)
        n=0
        while [ ! -e "$root/${line#wait }" ] && [ "$n" -lt 600 ]; do sleep 0.1; n=$((n + 1)); done ;;
      *)
        printf '%s\n' "$line" > "$root/config/download.job.json.fake.$$"
        mv -f "$root/config/download.job.json.fake.$$" "$root/config/download.job.json" ;;
    esac
  done < "$root/fake-updater.plan"
fi
printf 'done\n' >> "$root/fake-updater.starts"
exit 0
)SH";

// The launcher's own way of trusting a test server's CA.
void trustTestCa()
{
    // A local static runs this once per process, however many servers are created. The variable
    // must be set before the call that reads it, and programs started later with this process's
    // environment inherit it.
    static const bool done = [] {
        qputenv(kCaFileEnvironmentVariable, testserver::tlsMaterial().caFile.c_str());
        trustCaFileFromEnvironment();
        return true;
    }();
    (void)done;
}

} // namespace

QString installRoot()
{
    return g_root->root();
}

QString sharedConfig(const QString& name)
{
    return rootPath(QStringLiteral("config/") + name);
}

// Waits in two stages: first for the records to balance, then for the recorded processes to be
// gone. Either stage timing out makes the result false.
bool waitForUpdatersToEnd()
{
    // The pids are taken from the records as they stand on entry. A missing file gives no pid
    // lines.
    const QByteArray starts = [] {
        QFile file(rootPath(QStringLiteral("fake-updater.starts")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    const QList<QByteArray> lines = starts.split('\n');
    // The script writes "end" after its start record and "done" as its last output. Two starts
    // with one finished give 2 and 1, so the wait goes on.
    bool ended = waitUntil([] {
        QFile file(rootPath(QStringLiteral("fake-updater.starts")));
        // Without a record file no start has been recorded, so there is nothing to wait for.
        if (!file.open(QIODevice::ReadOnly))
            return true;
        const QList<QByteArray> lines = file.readAll().split('\n');
        return lines.count("end") == lines.count("done");
    });
    // "done" is printed just before the script exits, so the process can outlive that line for a
    // moment.
    for (const QByteArray& line : lines) {
        if (!line.startsWith("pid="))
            continue;
        const pid_t pid = line.mid(4).toInt();
        // The start time distinguishes the fake from a later process given the same pid; 0 is used
        // when none can be read.
        const platform::ProcessIdentity process{pid, platform::processStartTime(pid).value_or(0)};
        // The wait stands left of && so that it still runs for this pid after an earlier one has
        // timed out.
        ended = waitUntil([&] { return !platform::isRunning(process); }) && ended;
    }
    return ended;
}

// Creating fake-updater.go first releases a fake whose plan waits for that name; one waiting for
// another name runs on until that file appears or its own limit of 600 sleeps passes.
void resetFiles()
{
    // Fakes of the previous case may still be writing the job file.
    touch(QStringLiteral("fake-updater.go"));
    waitForUpdatersToEnd();
    // Removed after the wait, since a running fake could write the job file again. A
    // fake-updater.go left behind would let the next plan's wait pass at once. updater.exe is not
    // in the list and survives a reset.
    for (const QString& name :
         {QStringLiteral("launcher/config/settings.json"), QStringLiteral("config/download.job.json"),
          QStringLiteral("config/updater.config.json"), QStringLiteral("config/skip-auto-update-once"),
          QStringLiteral("fake-updater.starts"), QStringLiteral("fake-updater.plan"), QStringLiteral("fake-updater.go")})
        QFile::remove(rootPath(name));
}

void touch(const QString& name)
{
    QFile file(rootPath(name));
    // Append creates a missing file but leaves the content of an existing one alone.
    if (file.open(QIODevice::WriteOnly | QIODevice::Append))
        file.close();
}

// The "@wait" key is a marker for setUpdaterPlan, which turns the object into a "wait NAME" line,
// so it never reaches the job file.
QJsonObject waitForFile(const QString& name)
{
    return {{QStringLiteral("@wait"), name}};
}

void installFakeUpdater()
{
    QFile file(rootPath(QStringLiteral("updater.exe")));
    // A failed ASSERT leaves this helper only; the calling test carries on with the failure
    // recorded.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(kFakeUpdater);
    // Closing flushes the script and gives up the write handle; Linux refuses to execute a file
    // that is open for writing.
    file.close();
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                        | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                        | QFileDevice::ExeOther);
}

void removeFakeUpdater()
{
    QFile::remove(rootPath(QStringLiteral("updater.exe")));
}

void setUpdaterPlan(const QList<QJsonObject>& jobs)
{
    QByteArray text;
    // The script reads one job a line, so the JSON must be compact: indented output would be taken
    // for several jobs. The newline after the last entry matters too, because the shell's read
    // reports failure on an unterminated line and the loop would skip it.
    for (const QJsonObject& job : jobs) {
        if (job.contains(QStringLiteral("@wait")))
            text += "wait " + job.value(QStringLiteral("@wait")).toString().toUtf8() + '\n';
        else
            text += QJsonDocument(job).toJson(QJsonDocument::Compact) + '\n';
    }
    QFile file(rootPath(QStringLiteral("fake-updater.plan")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}

// Lines "cwd=/r", "arg=--x", "end" give the record {"/r", "--x"}. The pid and done lines are
// passed over, and a record still without its "end" is left out.
QList<QStringList> updaterStarts()
{
    QFile file(rootPath(QStringLiteral("fake-updater.starts")));
    QList<QStringList> starts;
    if (!file.open(QIODevice::ReadOnly))
        return starts;
    QStringList current;
    for (const QByteArray& raw : file.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw);
        if (line.startsWith(QLatin1String("cwd=")))
            current = QStringList{line.mid(4)};
        else if (line.startsWith(QLatin1String("arg=")))
            current << line.mid(4);
        else if (line == QLatin1String("end"))
            starts << current;
    }
    return starts;
}

bool waitForUpdaterStarts(int count)
{
    // Counts since the last resetFiles, which deletes the records.
    return waitUntil([count] { return updaterStarts().size() >= count; });
}

void writeUpdaterConfig(const QString& manifestUrl, const QString& channel)
{
    QJsonObject config{{QStringLiteral("manifestUrl"), manifestUrl}};
    if (!channel.isEmpty())
        config.insert(QStringLiteral("updateChannel"), channel);
    ASSERT_TRUE(writeJsonObject(sharedConfig(QStringLiteral("updater.config.json")), config));
}

void writeJob(const QJsonObject& job)
{
    ASSERT_TRUE(writeJsonObject(sharedConfig(QStringLiteral("download.job.json")), job));
}

QJsonObject readJob()
{
    QJsonObject job;
    readJsonObject(sharedConfig(QStringLiteral("download.job.json")), &job);
    return job;
}

QJsonObject readSettingsFile()
{
    QJsonObject settings;
    readJsonObject(rootPath(QStringLiteral("launcher/config/settings.json")), &settings);
    return settings;
}

void writeSettingsFile(const QJsonObject& settings)
{
    ASSERT_TRUE(writeJsonObject(rootPath(QStringLiteral("launcher/config/settings.json")), settings));
}

bool waitUntil(const std::function<bool()>& condition)
{
    // The condition is tested before the deadline in each round, so it gets one more look after
    // the last batch of events.
    QDeadlineTimer deadline(testsupport::scaledMs(60000));
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        // With no events pending this returns at once, and the short sleep keeps the loop from
        // spinning.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

ReleaseServer::ReleaseServer(testserver::Scheme scheme, const QString& root)
    : root_(std::make_unique<QTemporaryDir>())
{
    if (scheme != testserver::Scheme::Http)
        trustTestCa();
    // The server must exist before the configuration is written, because url() asks it for the
    // address.
    server_ = std::make_unique<testserver::FixtureServer>(root_->path().toStdString(), scheme);
    if (root.isEmpty()) {
        writeUpdaterConfig(url(QStringLiteral("/launcher/stable/manifest.json")));
    } else {
        const QJsonObject config{{QStringLiteral("manifestUrl"), url(QStringLiteral("/launcher/stable/manifest.json"))}};
        EXPECT_TRUE(writeJsonObject(root + QStringLiteral("/config/updater.config.json"), config));
    }
}

// Members go in reverse order of declaration, so the server is destroyed before the folder it
// serves.
ReleaseServer::~ReleaseServer() = default;

QString ReleaseServer::url(const QString& path) const
{
    return QString::fromStdString(server_->url(path.toStdString()));
}

void ReleaseServer::publish(const QString& version, const QString& channel)
{
    const QString packagePath = QStringLiteral("/pkg/launcher-%1.zip").arg(version);
    publishFile(packagePath, QByteArray(100, 'z'));
    // The stated size of 5000000 differs on purpose from the 100 bytes served: it shows that a
    // displayed size comes from the manifest.
    const QJsonObject manifest{
        {QStringLiteral("schemaVersion"), 2},
        {QStringLiteral("version"), version},
        {QStringLiteral("releaseNotes"), QStringLiteral("Notes for %1").arg(version)},
        {QStringLiteral("packages"),
         QJsonArray{QJsonObject{{QStringLiteral("platform"), QString::fromLatin1(platform::kReleasePlatform)},
                                {QStringLiteral("kind"), QStringLiteral("full")},
                                {QStringLiteral("url"), url(packagePath)},
                                {QStringLiteral("size"), 5000000}}}}};
    publishManifest(QJsonDocument(manifest).toJson(), channel);
}

void ReleaseServer::publishManifest(const QByteArray& body, const QString& channel)
{
    publishFile(QStringLiteral("/launcher/%1/manifest.json").arg(channel), body);
}

void ReleaseServer::publishFile(const QString& path, const QByteArray& bytes)
{
    const QString file = root_->path() + path;
    QDir().mkpath(QFileInfo(file).absolutePath());
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    out.write(bytes);
}

QStringList ReleaseServer::requests(const QString& prefix, std::size_t atLeast) const
{
    QStringList out;
    // atLeast is applied before the prefix filter, so it counts requests for other paths, such as
    // the manifest, as well.
    for (const testserver::Request& request : server_->requests(atLeast)) {
        const QString path = QString::fromStdString(request.path);
        if (path.startsWith(prefix))
            out << QString::fromStdString(request.method) + QLatin1Char(' ') + path;
    }
    return out;
}

// Timings not set here keep their defaults; a test that needs a shorter request time-out sets it
// on the result.
UpdateTimings fastTimings()
{
    UpdateTimings timings;
    timings.jobPollIntervalMs = 10;
    timings.deferredDownloadDelayMs = 10;
    return timings;
}

} // namespace selfupdatetest
