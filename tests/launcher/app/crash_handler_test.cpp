// Crash and message handling: each crash runs in a child process (a death test) that sets up
// logging and the handlers as the launcher does and then fails; the parent reads what the child
// left behind.
#include "launcher/app/crash_handler.h"
#include "launcher/core/logging.h"
#include "tests/support/test_paths.h"
#include "tests/support/scoped_log_file.h"

#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <functional>
#include <stdexcept>

namespace {

QString readAll(const std::filesystem::path& path)
{
    QFile file(QString::fromStdString(path.string()));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

// The crash probe: a child run of this same test program (the disabled test below, enabled by
// the parent) that sets up logging and the handlers as the launcher does and then fails.
// Not instrumented: in the sanitizer build the write must reach the handler as SIGSEGV.
[[gnu::noinline, gnu::no_sanitize_undefined, gnu::no_sanitize_address]] void writeThroughNull(volatile int* p)
{
    *p = 42;
}

// Recursing without end is the point: it overflows the stack.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winfinite-recursion"
[[gnu::noinline]] int recurseForever(int depth)
{
    volatile char pad[4096];
    pad[0] = static_cast<char>(depth);
    return recurseForever(depth + 1) + pad[0];
}
#pragma GCC diagnostic pop

const std::map<std::string, std::function<void()>>& failures()
{
    static const std::map<std::string, std::function<void()>> table = {
        {"segv", [] { writeThroughNull(nullptr); }},
        {"stack-overflow", [] { recurseForever(0); }},
        {"std-throw", [] { throw std::runtime_error("disk on fire"); }},
        {"non-std-throw", [] { throw 7; }},
        {"terminate", [] { std::terminate(); }},
        {"qfatal", [] { qFatal("fatal %s", "state"); }},
    };
    return table;
}

TEST(CrashProbe, DISABLED_Run)
{
    const std::string what = qEnvironmentVariable("CRASH_PROBE_CASE").toStdString();
    ASSERT_TRUE(failures().count(what));
    initLogging(qEnvironmentVariable("CRASH_PROBE_LOG"));
    qInstallMessageHandler(qtMessageHandler);
    installCrashHandlers(qEnvironmentVariable("CRASH_PROBE_REPORT"));
    failures().at(what)();
}

// Runs the probe for one case; returns the signal that ended it (0 when it exited normally).
int runProbe(const std::string& what, const std::filesystem::path& log, const std::filesystem::path& report)
{
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const pid_t pid = ::fork();
    if (pid == 0) {
        const struct rlimit noCore {0, 0}; // no core files from the probe
        ::setrlimit(RLIMIT_CORE, &noCore);
        ::setenv("CRASH_PROBE_CASE", what.c_str(), 1);
        ::setenv("CRASH_PROBE_LOG", log.c_str(), 1);
        ::setenv("CRASH_PROBE_REPORT", report.c_str(), 1);
        ::execl(self.c_str(), self.c_str(), "--gtest_also_run_disabled_tests", "--gtest_filter=CrashProbe.DISABLED_Run",
                "--gtest_catch_exceptions=0", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

TEST(CrashHandlerTest, FatalFailuresLeaveTheCrashLineAndAReport)
{
    const struct {
        const char* what;
        int signal;             // what the process dies of
        const char* logPattern; // a line the log file must hold
    } cases[] = {
        {"segv", SIGSEGV, R"(^\[CRASH\] unhandled SEH exception code=0xb addr=0x0 — see launcher-crash\.RPT$)"},
        {"stack-overflow", SIGSEGV, R"(^\[CRASH\] unhandled SEH exception code=0xb addr=0x[0-9a-f]+ — see launcher-crash\.RPT$)"},
        {"std-throw", SIGABRT, R"(^\[CRASH\] std::terminate: disk on fire$)"},
        {"non-std-throw", SIGABRT, R"(^\[CRASH\] std::terminate: \(non-std exception\)$)"},
        {"terminate", SIGABRT, R"(^\[CRASH\] std::terminate: \(no active exception\)$)"},
        {"qfatal", SIGABRT, R"(^\[qt-fatal\] fatal state$)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir dir;
        const auto log = dir.path() / "launcher.log";
        const auto report = dir.path() / "config" / "launcher-crash.RPT";
        std::filesystem::create_directories(report.parent_path());

        EXPECT_EQ(runProbe(c.what, log, report), c.signal);

        const QString logText = readAll(log);
        EXPECT_TRUE(logText.contains(QRegularExpression(QString::fromUtf8(c.logPattern),
                                                        QRegularExpression::MultilineOption)))
            << logText.toStdString();
        // Every fatal signal, the abort after terminate and qFatal included, is reported.
        EXPECT_TRUE(logText.contains(QStringLiteral("[CRASH] unhandled SEH exception code=0x%1 ").arg(c.signal, 0, 16)))
            << logText.toStdString();
        const QString reportText = readAll(report);
        EXPECT_TRUE(reportText.contains(QStringLiteral("\nsignal: %1 (").arg(c.signal))) << reportText.toStdString();
        EXPECT_TRUE(reportText.contains(QRegularExpression(QStringLiteral("backtrace:\n.*0x[0-9a-f]+"),
                                                           QRegularExpression::DotMatchesEverythingOption)))
            << reportText.toStdString();
    }
}

TEST(QtMessageHandlerTest, QtMessagesReachTheLogWithTheirPrefixes)
{
    testsupport::TempDir dir;
    const auto log = dir.path() / "launcher.log";
    const testsupport::ScopedLogFile logFile(QString::fromStdString(log.string()));
    const struct {
        QtMsgType type;
        const char* file;
        int line;
        const char* text;
        const char* expected; // level and message of the log line
    } cases[] = {
        {QtWarningMsg, "Main.qml", 12, "binding loop", "[warning] [thread *] [qt] binding loop (Main.qml:12)"},
        {QtWarningMsg, nullptr, 0, "no source", "[warning] [thread *] [qt] no source"},
        {QtWarningMsg, "", 5, "empty source", "[warning] [thread *] [qt] empty source"},
        {QtDebugMsg, nullptr, 0, "debug text", "[info] [thread *] qt: debug text"},
        {QtInfoMsg, nullptr, 0, "info text", "[info] [thread *] [qt] info text"},
        {QtCriticalMsg, "a.cpp", 3, "critical text", "[error] [thread *] [qt] critical text (a.cpp:3)"},
    };
    for (const auto& c : cases) {
        QMessageLogContext context(c.file, c.line, nullptr, "default");
        qtMessageHandler(c.type, context, QString::fromUtf8(c.text));
    }
    shutdownLogging(); // flushes
    const QString text = readAll(log);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        QString pattern = QRegularExpression::escape(QString::fromUtf8(c.expected));
        pattern.replace(QStringLiteral("\\*"), QStringLiteral("\\d+"));
        EXPECT_TRUE(text.contains(QRegularExpression(pattern))) << text.toStdString();
    }
}

} // namespace
