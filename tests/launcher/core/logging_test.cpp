// The log: line format, levels and level words, backtrace after errors, switching files, the
// default file, a log path that cannot be opened, many writers and processes, rotation, and the
// lock-free emergency writer.
#include "launcher/core/emergency_log.h"
#include "tests/support/hang_guard.h"
#include "launcher/core/log_file_sink.h"
#include "launcher/core/logging.h"
#include "tests/launcher/core/core_test_env.h"
#include "tests/support/test_paths.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>
#include <spdlog/logger.h>

#include <future>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace {

struct Line {
    QDateTime time;
    QString level;
    qint64 thread = 0;
    QString text;
};

// All lines of the file; lines that do not have the log pattern come back with an empty level.
QList<Line> readLines(const QString& path)
{
    static const QRegularExpression pattern(
        R"(^\[(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3})\] \[([a-z]+)\] \[thread (\d+)\] (.*)$)");
    QFile f(path);
    QList<Line> lines;
    if (!f.open(QIODevice::ReadOnly))
        return lines;
    for (const QByteArray& raw : f.readAll().split('\n')) {
        if (raw.isEmpty())
            continue;
        const QString text = QString::fromUtf8(raw);
        const QRegularExpressionMatch m = pattern.match(text);
        Line line;
        if (m.hasMatch()) {
            line.time = QDateTime::fromString(m.captured(1), "yyyy-MM-dd HH:mm:ss.zzz");
            line.level = m.captured(2);
            line.thread = m.captured(3).toLongLong();
            line.text = m.captured(4);
        } else {
            line.text = text;
        }
        lines.append(line);
    }
    return lines;
}

QString tempFile(const testsupport::TempDir& tmp, const QString& name)
{
    return QString::fromStdString(tmp.str()) + "/" + name;
}

// Each test sends the process-wide log to files of its own; afterwards the program's log goes
// back to where it was, not to a file in the test's removed folder.
class Logging : public ::testing::Test {
protected:
    void SetUp() override { previous_ = currentLogFilePath(); }
    void TearDown() override
    {
        shutdownLogging();
        initLogging(previous_);
        shutdownLogging();
    }

private:
    QString previous_;
};

} // namespace

TEST_F(Logging, LineFormatLevelsAndLevelWords)
{
    testsupport::TempDir tmp;
    const QString path = tempFile(tmp, "launcher.log");
    const QDateTime before = QDateTime::currentDateTime().addMSecs(-1);
    initLogging("  " + path + "  ");
    EXPECT_EQ(currentLogFilePath(), path);

    const struct {
        std::function<void()> write;
        QString level;
        QString text;
    } cases[] = {
        {[] { logInfo("plain info"); }, "info", "plain info"},
        {[] { logWarn("a warning"); }, "warning", "a warning"},
        {[] { logAtLevel(" warning ", "word warning"); }, "warning", "word warning"},
        {[] { logAtLevel("debug", "word debug"); }, "debug", "word debug"},
        {[] { logAtLevel("qt", "hello"); }, "info", "qt: hello"},
        {[] { logAtLevel("", "no word"); }, "info", ": no word"},
        {[] { logAtLevel(" Verbose ", "odd word"); }, "info", " Verbose : odd word"},
        {[] { logWithLevel("error", "lower-case name"); }, "info", "lower-case name"},
        {[] { logWithLevel("WARNING", "long name"); }, "warning", "long name"},
        {[] { logInfo("braces {} {0} {:>5} and 100% %s"); }, "info", "braces {} {0} {:>5} and 100% %s"},
        {[] { logInfo("Grüße, Привет"); }, "info", "Grüße, Привет"},
    };
    for (const auto& c : cases)
        c.write();
    shutdownLogging();
    const QDateTime after = QDateTime::currentDateTime();

    const QList<Line> lines = readLines(path);
    ASSERT_EQ(lines.size(), std::size(cases));
    const qint64 tid = ::syscall(SYS_gettid);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(cases[i].text.toStdString());
        EXPECT_EQ(lines[i].level, cases[i].level);
        EXPECT_EQ(lines[i].text, cases[i].text);
        EXPECT_EQ(lines[i].thread, tid);
        EXPECT_TRUE(lines[i].time >= before && lines[i].time <= after)
            << lines[i].time.toString(Qt::ISODateWithMs).toStdString();
    }
}

TEST_F(Logging, ErrorRepeatsTheRecentMessagesOnce)
{
    testsupport::TempDir tmp;
    const QString path = tempFile(tmp, "launcher.log");
    initLogging(path);
    logInfo("first");
    logWarn("second");
    logError("boom");
    logInfo("after");
    logAtLevel(" Critical", "again");
    shutdownLogging();

    QStringList texts;
    for (const Line& l : readLines(path))
        texts.append(l.text);
    // Behind each error: a block with the messages since the previous dump, the error included.
    const int start1 = texts.indexOf(QRegularExpression(".*Backtrace Start.*"));
    ASSERT_GE(start1, 0) << texts.join('\n').toStdString();
    EXPECT_EQ(texts.mid(0, 3), QStringList({"first", "second", "boom"}));
    EXPECT_EQ(texts.mid(start1 + 1, 3), QStringList({"first", "second", "boom"}));
    EXPECT_TRUE(texts[start1 + 4].contains("Backtrace End"));
    EXPECT_EQ(texts.mid(start1 + 5, 2), QStringList({"after", "again"}));
    EXPECT_EQ(readLines(path)[start1 + 6].level, "critical");
    const int start2 = texts.indexOf(QRegularExpression(".*Backtrace Start.*"), start1 + 1);
    ASSERT_GT(start2, start1);
    EXPECT_EQ(texts.mid(start2 + 1, 2), QStringList({"after", "again"}));
    EXPECT_TRUE(texts[start2 + 3].contains("Backtrace End"));
}

TEST_F(Logging, InitLoggingMovesFurtherOutputToTheNewFile)
{
    testsupport::TempDir tmp;
    const QString a = tempFile(tmp, "a/first.log");
    const QString b = tempFile(tmp, "b/deeper/second.log");
    initLogging(a);
    logInfo("to a");
    initLogging(b);
    EXPECT_EQ(currentLogFilePath(), b);
    logInfo("to b");
    shutdownLogging();
    ASSERT_EQ(readLines(a).size(), 1);
    EXPECT_EQ(readLines(a).first().text, "to a");
    ASSERT_EQ(readLines(b).size(), 1);
    EXPECT_EQ(readLines(b).first().text, "to b");
}

TEST_F(Logging, UnopenableLogFileKeepsTheProcessRunning)
{
    testsupport::TempDir tmp;
    const QString folder = tempFile(tmp, "launcher.log");
    QDir().mkpath(folder);
    initLogging(folder);
    logInfo("only on the console");
    logError("still fine");
    EXPECT_EQ(currentLogFilePath(), folder);
    EXPECT_TRUE(QFileInfo(folder).isDir());
    const QString good = tempFile(tmp, "good.log");
    initLogging(good);
    logInfo("back in a file");
    shutdownLogging();
    ASSERT_EQ(readLines(good).size(), 1);
}

TEST_F(Logging, ManyThreadsWriteWholeLines)
{
    testsupport::TempDir tmp;
    const QString path = tempFile(tmp, "launcher.log");
    initLogging(path);
    constexpr int kThreads = 4;
    constexpr int kLines = 2000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i)
                logInfo(QStringLiteral("writer %1 line %2").arg(t).arg(i));
        });
    }
    for (auto& th : threads)
        th.join();
    shutdownLogging();
    const QList<Line> lines = readLines(path);
    ASSERT_EQ(lines.size(), kThreads * kLines);
    std::vector<int> next(kThreads, 0);
    for (const Line& l : lines) {
        ASSERT_EQ(l.level, "info") << l.text.toStdString();
        const QStringList parts = l.text.split(' ');
        const int t = parts.value(1).toInt();
        EXPECT_EQ(parts.value(3).toInt(), next[t]++);  // each writer's lines in its own order
    }
}

// A second launcher start writes into the running launcher's log before it hands over: lines of
// several processes in one file stay whole.
TEST_F(Logging, SeveralProcessesWriteWholeLinesIntoOneFile)
{
    testsupport::TempDir tmp;
    const QString path = tempFile(tmp, "launcher.log");
    constexpr int kWriters = 4;
    constexpr int kLines = 1500; // about 2.6 MB together: below the rotation size
    std::vector<std::unique_ptr<QProcess>> writers;
    for (int w = 0; w < kWriters; ++w) {
        auto p = std::make_unique<QProcess>();
        p->setStandardOutputFile(QProcess::nullDevice());
        p->start(QString::fromStdString(coretest::probeProgram().string()),
                 {"log-writer", path, QStringLiteral("w%1").arg(w), QString::number(kLines)});
        writers.push_back(std::move(p));
    }
    for (auto& p : writers) {
        ASSERT_TRUE(p->waitForFinished(testsupport::scaledMs(120000)));
        ASSERT_EQ(p->exitCode(), 0);
    }
    const QList<Line> lines = readLines(path);
    ASSERT_EQ(lines.size(), kWriters * kLines);
    const QString filler(400, QLatin1Char('x'));
    std::vector<int> next(kWriters, 0);
    for (const Line& l : lines) {
        const QStringList parts = l.text.split(' ');
        ASSERT_EQ(l.level, "info") << "torn line: " << l.text.left(120).toStdString();
        ASSERT_EQ(parts.size(), 3) << l.text.left(120).toStdString();
        ASSERT_EQ(parts[2], filler);
        const int w = parts[0].mid(1).toInt();
        EXPECT_EQ(parts[1].toInt(), next[w]++);
    }
}

// Rotation with a small limit: a file another writer holds is never rotated under it; once that
// writer is gone the file rotates, keeping three older files.
TEST_F(Logging, LogFileRotatesOnlyWhenNoOtherWriterHoldsIt)
{
    testsupport::TempDir tmp;
    const std::string path = (tmp.path() / "app.log").string();
    const auto makeLogger = [&](const char* name) {
        auto logger = std::make_shared<spdlog::logger>(name, std::make_shared<LogFileSink>(path, 1000, 3));
        logger->set_pattern("%v");
        return logger;
    };
    const auto fileSize = [](const std::filesystem::path& p) {
        return std::filesystem::exists(p) ? std::filesystem::file_size(p) : std::uintmax_t(0);
    };
    const std::string line(99, 'a'); // 100 bytes with the line feed

    auto running = makeLogger("running");
    auto second = makeLogger("second");
    for (int i = 0; i < 30; ++i)
        second->info(line);
    running->info(line);
    EXPECT_EQ(fileSize(path), 3100u) << "rotated while another writer held the file";
    EXPECT_FALSE(std::filesystem::exists(tmp.path() / "app.1.log"));

    second.reset(); // the second start ends
    // Refused rotations are retried after 64 KiB more; a writer alone rotates at once.
    auto alone = makeLogger("alone");
    running.reset();
    alone->info(line);
    EXPECT_EQ(fileSize(path), 100u);
    EXPECT_EQ(fileSize(tmp.path() / "app.1.log"), 3100u);

    for (int i = 0; i < 40; ++i)
        alone->info(line);
    EXPECT_LE(fileSize(path), 1000u);
    EXPECT_EQ(fileSize(tmp.path() / "app.1.log"), 1000u);
    EXPECT_EQ(fileSize(tmp.path() / "app.3.log"), 1000u);
    EXPECT_FALSE(std::filesystem::exists(tmp.path() / "app.4.log"));
}

TEST_F(Logging, DefaultFileBeforeInitialisation)
{
    testsupport::TempDir tmp;
    const QString dir = QString::fromStdString(std::filesystem::canonical(tmp.path()).string());
    const QString exe = dir + "/bin/launcher.exe";
    QDir().mkpath(dir + "/bin");
    ASSERT_TRUE(QFile::copy(QString::fromStdString(coretest::probeProgram().string()), exe));
    QProcess p;
    p.start(exe, {"log-before-init"});
    ASSERT_TRUE(p.waitForFinished(testsupport::scaledMs(30000)));
    // The last line of the output; the console copy of the log line comes first.
    EXPECT_EQ(QString::fromUtf8(p.readAllStandardOutput()).split('\n').last(), dir + "/bin/logs/app.log");
    const QList<Line> lines = readLines(dir + "/bin/logs/app.log");
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines.first().text, "probe line before initLogging");
}

// Runs a probe mode that changes the environment while it logs in ten fresh processes, each
// into a file of its own; each must end normally and write exactly `expected`.
namespace {

void runEnvironmentProbeTenTimes(const QString& mode, const QString& count, const QStringList& expected)
{
    testsupport::TempDir tmp;
    for (int run = 0; run < 10; ++run) {
        const QString path = tempFile(tmp, QStringLiteral("run%1.log").arg(run));
        QProcess p;
        p.setStandardOutputFile(QProcess::nullDevice());
        p.start(QString::fromStdString(coretest::probeProgram().string()), {mode, path, count});
        ASSERT_TRUE(p.waitForFinished(testsupport::scaledMs(60000)));
        ASSERT_EQ(p.exitStatus(), QProcess::NormalExit) << "run " << run;
        ASSERT_EQ(p.exitCode(), 0) << "run " << run << ": " << p.readAllStandardError().toStdString();
        const QList<Line> lines = readLines(path);
        ASSERT_EQ(lines.size(), expected.size()) << "run " << run;
        for (int i = 0; i < expected.size(); ++i)
            EXPECT_EQ(lines.at(i).text, expected.at(i)) << "run " << run;
    }
}

} // namespace

// A program that sets environment variables while its first line is being written: the worker
// must not read the environment then (the time zone), or it walks an array setenv has freed.
// The race is narrow; several fresh processes give it the chance, and the sanitizer build sees a
// read of freed memory where the normal build would go on.
TEST_F(Logging, FirstLineWhileTheEnvironmentGrows)
{
    runEnvironmentProbeTenTimes("log-while-environment-grows", "2000", {"first line", "second line"});
}

// The log started again (after a stop, as tests and late messages do) by a thread other than the
// one that changes the environment: starting it must not read the environment either.
TEST_F(Logging, RestartOnAnotherThreadWhileTheEnvironmentChanges)
{
    constexpr int kLines = 200;
    QStringList expected;
    for (int i = 0; i < kLines; ++i)
        expected.append(QStringLiteral("line %1").arg(i));
    runEnvironmentProbeTenTimes("log-from-a-thread-while-environment-grows", QString::number(kLines), expected);
}

TEST_F(Logging, EmergencyWriterNeedsNoLoggerLock)
{
    testsupport::TempDir tmp;
    const QString path = tempFile(tmp, "launcher.log");
    initLogging(path);
    ASSERT_STREQ(emergencyLogFilePath(), QFile::encodeName(path).constData());

    // The gate runs while the logger's lock is held: a crash path that needed that lock would hang.
    bool finishedInTime = false;
    setLogGate([&] {
        auto done = std::async(std::launch::async, [] { return appendEmergencyLogLine("[CRASH] code=11 addr=0x0"); });
        finishedInTime = done.wait_for(std::chrono::seconds(20)) == std::future_status::ready && done.get();
        return true;
    });
    logError("fatal path");
    setLogGate(nullptr);
    shutdownLogging();
    EXPECT_TRUE(finishedInTime);

    QStringList texts;
    for (const Line& l : readLines(path))
        texts.append(l.text);
    EXPECT_TRUE(texts.contains("[CRASH] code=11 addr=0x0")) << texts.join('\n').toStdString();
    EXPECT_TRUE(texts.contains("fatal path"));
}

TEST_F(Logging, GateDropsMessages)
{
    testsupport::TempDir tmp;
    const QString path = tempFile(tmp, "launcher.log");
    initLogging(path);
    setLogGate([] { return false; });
    logError("dropped");
    setLogGate(nullptr);
    logInfo("kept");
    shutdownLogging();
    ASSERT_EQ(readLines(path).size(), 1);
    EXPECT_EQ(readLines(path).first().text, "kept");
}

// Lines reach the file while the logger keeps running: an error (and what was queued before it)
// is in the file when the call returns; a plain line arrives without any flush being asked for.
TEST_F(Logging, LinesReachTheFileWithoutShutdown)
{
    testsupport::TempDir tmp;
    const QString path = tempFile(tmp, "launcher.log");
    initLogging(path);
    for (int i = 0; i < 200; ++i)
        logInfo(QStringLiteral("queued %1").arg(i));
    logError("the error");
    QList<Line> lines = readLines(path);
    ASSERT_GE(lines.size(), 201);
    EXPECT_EQ(lines.at(199).text, "queued 199");
    EXPECT_EQ(lines.at(200).text, "the error");

    logInfo("after the error");
    const qsizetype before = lines.size();
    for (int i = 0; i < 2000 && lines.size() == before; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        lines = readLines(path);
    }
    ASSERT_EQ(lines.size(), before + 1);
    EXPECT_EQ(lines.last().text, "after the error");
    shutdownLogging();
}
