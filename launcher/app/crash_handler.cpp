#include "launcher/app/crash_handler.h"

#include "launcher/core/emergency_log.h"
#include "launcher/core/logging.h"
#include "platform/posix_file.h"

#include <QByteArray>
#include <QFile>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <exception>

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

namespace {

// Everything the signal handler touches is prepared here, outside of it: the encoded report path
// in a fixed buffer, the alternate stack, and libgcc loaded by one early backtrace() call. The log
// file path is published by initLogging for the emergency writer.
constexpr size_t kPathMax = 4096;
char g_reportPath[kPathMax];
std::atomic<bool> g_inCrash{false};
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
thread_local bool t_inMessageHandler = false;

void copyPath(char* dst, const QString& path)
{
    const QByteArray encoded = QFile::encodeName(path);
    const size_t n = std::min(static_cast<size_t>(encoded.size()), kPathMax - 1);
    std::memcpy(dst, encoded.constData(), n);
    dst[n] = '\0';
}

// Async-signal-safe text building: a fixed buffer and plain appends.
struct LineBuffer {
    char data[1024];
    size_t len = 0;
    void add(const char* text)
    {
        while (*text && len < sizeof(data) - 1)
            data[len++] = *text++;
    }
    void addUnsigned(unsigned long long value, unsigned base)
    {
        char digits[32];
        int n = 0;
        do {
            const unsigned d = static_cast<unsigned>(value % base);
            digits[n++] = static_cast<char>(d < 10 ? '0' + d : 'a' + d - 10);
            value /= base;
        } while (value != 0);
        while (n > 0 && len < sizeof(data) - 1)
            data[len++] = digits[--n];
    }
};

const char* signalName(int sig)
{
    switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGABRT: return "SIGABRT";
    default: return "signal";
    }
}

void writeReport(int sig, const void* address)
{
    if (g_reportPath[0] == '\0')
        return;
    const int fd = ::open(g_reportPath, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    LineBuffer head;
    head.add("Quorentix Launcher " QUORENTIX_VERSION " crash report\n");
    head.add("time: ");
    head.addUnsigned(static_cast<unsigned long long>(::time(nullptr)), 10);
    head.add(" (seconds since the epoch)\npid: ");
    head.addUnsigned(static_cast<unsigned long long>(::getpid()), 10);
    head.add("\nsignal: ");
    head.addUnsigned(static_cast<unsigned>(sig), 10);
    head.add(" (");
    head.add(signalName(sig));
    head.add(")\naddress: 0x");
    head.addUnsigned(reinterpret_cast<uintptr_t>(address), 16);
    head.add("\nbacktrace:\n");
    platform::writeAll(fd, head.data, head.len);
    void* frames[64];
    const int count = ::backtrace(frames, 64);
    ::backtrace_symbols_fd(frames, count, fd);
    platform::writeAll(fd, "\n", 1);
    ::close(fd);
}

void fatalSignalHandler(int sig, siginfo_t* info, void*)
{
    if (g_inCrash.exchange(true)) {
        // Another thread is writing the report; it ends the process when done.
        for (;;)
            ::pause();
    }
    const void* address = info ? info->si_addr : nullptr;
    LineBuffer line;
    line.add("[CRASH] unhandled SEH exception code=0x");
    line.addUnsigned(static_cast<unsigned>(sig), 16);
    line.add(" addr=0x");
    line.addUnsigned(reinterpret_cast<uintptr_t>(address), 16);
    line.add(" \xe2\x80\x94 see launcher-crash.RPT");
    appendEmergencyLogLine(line.data, line.len);
    writeReport(sig, address);

    // Default action, then the signal again: a fault re-executes and ends the process, a raised
    // signal is delivered once this handler returns. Either way the exit status stays the signal.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    ::sigemptyset(&dfl.sa_mask);
    ::sigaction(sig, &dfl, nullptr);
    ::raise(sig);
}

} // namespace

void writeEmergencyLogLine(const QString& line)
{
    const QByteArray utf8 = line.toUtf8();
    appendEmergencyLogLine(utf8.constData(), static_cast<size_t>(utf8.size()));
}

void qtMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (t_inMessageHandler)
        return; // a message caused by the logging itself
    t_inMessageHandler = true;
    struct Reset {
        ~Reset() { t_inMessageHandler = false; }
    } reset;

    QString text = message;
    if (context.file && *context.file)
        text += QStringLiteral(" (%1:%2)").arg(QString::fromUtf8(context.file)).arg(context.line);

    switch (type) {
    case QtDebugMsg:
        logAtLevel(QStringLiteral("qt"), text);
        break;
    case QtInfoMsg:
        logInfo(QStringLiteral("[qt] ") + text);
        break;
    case QtWarningMsg:
        logWarn(QStringLiteral("[qt] ") + text);
        break;
    case QtCriticalMsg:
        logError(QStringLiteral("[qt] ") + text);
        break;
    case QtFatalMsg:
        logError(QStringLiteral("[qt-fatal] ") + text);
        // Qt aborts right after this returns, before the logger's thread writes the line.
        writeEmergencyLogLine(QStringLiteral("[qt-fatal] ") + text);
        break;
    }
}

void terminateHandler()
{
    QString reason = QStringLiteral("(no active exception)");
    if (const std::exception_ptr current = std::current_exception()) {
        try {
            std::rethrow_exception(current);
        } catch (const std::exception& e) {
            reason = e.what() ? QString::fromUtf8(e.what()) : QString();
        } catch (...) {
            reason = QStringLiteral("(non-std exception)");
        }
    }
    writeEmergencyLogLine(QStringLiteral("[CRASH] std::terminate: %1").arg(reason));
    std::abort();
}

void installCrashHandlers(const QString& reportPath)
{
    copyPath(g_reportPath, reportPath);
    std::set_terminate(terminateHandler);

    // The first backtrace() loads libgcc, which is not safe inside a signal handler.
    void* warmUp[4];
    ::backtrace(warmUp, 4);

    // A stack overflow leaves no stack to run the handler on.
    static char alternateStack[128 * 1024];
    stack_t ss {};
    ss.ss_sp = alternateStack;
    ss.ss_size = sizeof(alternateStack);
    ::sigaltstack(&ss, nullptr);

    struct sigaction action {};
    action.sa_sigaction = fatalSignalHandler;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    ::sigemptyset(&action.sa_mask);
    for (const int sig : kFatalSignals)
        ::sigaction(sig, &action, nullptr);
}
