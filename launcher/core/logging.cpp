#include "launcher/core/logging.h"

#include "launcher/core/async_log_sink.h"
#include "launcher/core/emergency_log.h"
#include "launcher/core/log_file_sink.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>

#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <ctime>
#include <memory>
#include <vector>

namespace {

constexpr const char* kLoggerName = "async_logger";
constexpr const char* kPattern = "[%Y-%m-%d %H:%M:%S.%e] [%^%l%$] [thread %t] %v";
constexpr std::size_t kQueueSize = 8192;
constexpr std::size_t kMaxFileBytes = 5242880;
constexpr std::size_t kRotatedFiles = 3;

struct LogState {
    QMutex mutex;
    QString path;
    std::shared_ptr<spdlog::logger> logger;
    std::function<bool()> gate;
};

LogState& state()
{
    // Never destroyed: messages from static destructors and late threads still find it.
    static LogState* s = new LogState;
    return *s;
}

// The worker stamps lines with local time, and glibc reads TZ from the environment on the first
// conversion (tzset() reads it on every call). Any such read races with a setenv on another thread
// (the launcher and its tests set and unset variables while threads run), and a setenv that grows
// the environment frees the array the read walks. So it is read once, while the program loads and
// no thread of it runs yet: not on the worker, nor on whichever thread (re)starts the log.
[[maybe_unused]] const bool timeZoneRead = [] {
    tzset();
    return true;
}();

// Called with the log mutex held.
void ensureLogger(LogState& s)
{
    if (s.logger)
        return;
    if (s.path.isEmpty())
        s.path = defaultLogFilePath();
    QDir().mkpath(QFileInfo(s.path).absolutePath());
    publishEmergencyLogFilePath(QFile::encodeName(s.path).constData());

    std::vector<spdlog::sink_ptr> sinks;
    sinks.push_back(std::make_shared<spdlog::sinks::stdout_color_sink_mt>(spdlog::color_mode::automatic));
    std::string fileError;
    try {
        sinks.push_back(
            std::make_shared<LogFileSink>(QFile::encodeName(s.path).toStdString(), kMaxFileBytes, kRotatedFiles));
    } catch (const spdlog::spdlog_ex& e) {
        // No log file (a folder in its place, no space): the console alone keeps the messages.
        fileError = e.what();
    }
    spdlog::drop(kLoggerName);
    // Writers only queue; the sink's one worker writes and flushes, and sleeps while idle.
    auto logger = std::make_shared<spdlog::logger>(
        kLoggerName, std::make_shared<AsyncLogSink>(std::move(sinks), kQueueSize));
    logger->set_pattern(kPattern, spdlog::pattern_time_type::local);
    logger->set_level(spdlog::level::trace);
    logger->flush_on(spdlog::level::err);
    logger->enable_backtrace(64);
    spdlog::set_default_logger(logger);
    s.logger = logger;
    if (!fileError.empty())
        logger->warn("Cannot open log file {}: {}", QFile::encodeName(s.path).toStdString(), fileError);
}

spdlog::level::level_enum levelFromName(const QString& name)
{
    if (name == QLatin1String("DEBUG"))
        return spdlog::level::debug;
    if (name == QLatin1String("WARN") || name == QLatin1String("WARNING"))
        return spdlog::level::warn;
    if (name == QLatin1String("ERROR"))
        return spdlog::level::err;
    if (name == QLatin1String("CRITICAL"))
        return spdlog::level::critical;
    return spdlog::level::info;
}

} // namespace

QString defaultLogFilePath()
{
    const QString base =
        QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QDir::currentPath();
    return QDir(base).filePath(QStringLiteral("logs/app.log"));
}

void initLogging(const QString& path)
{
    LogState& s = state();
    QMutexLocker lock(&s.mutex);
    s.path = path.trimmed();
    if (s.path.isEmpty())
        s.path = defaultLogFilePath();
    s.logger.reset();
    ensureLogger(s);
}

void initDefaultLogging()
{
    initLogging(QString());
}

void shutdownLogging()
{
    LogState& s = state();
    QMutexLocker lock(&s.mutex);
    if (s.logger)
        s.logger->flush();
    s.logger.reset();
    spdlog::shutdown(); // releases the last reference: the worker writes what is queued and ends
}

void logWithLevel(const QString& levelName, const QString& text)
{
    LogState& s = state();
    QMutexLocker lock(&s.mutex);
    if (s.gate && !s.gate())
        return;
    ensureLogger(s);
    const spdlog::level::level_enum level = levelFromName(levelName);
    const QByteArray utf8 = text.toUtf8();
    s.logger->log(level, "{}", std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
    if (level >= spdlog::level::err) {
        s.logger->dump_backtrace();
        s.logger->flush();
    }
}

void logInfo(const QString& text)
{
    logWithLevel(QStringLiteral("INFO"), text);
}

void logWarn(const QString& text)
{
    logWithLevel(QStringLiteral("WARN"), text);
}

void logError(const QString& text)
{
    logWithLevel(QStringLiteral("ERROR"), text);
}

void logAtLevel(const QString& level, const QString& text)
{
    const QString u = level.trimmed().toUpper();
    QString name = QStringLiteral("INFO");
    if (u == QLatin1String("DEBUG") || u == QLatin1String("INFO") || u == QLatin1String("WARN")
        || u == QLatin1String("ERROR") || u == QLatin1String("CRITICAL"))
        name = u;
    else if (u == QLatin1String("WARNING"))
        name = QStringLiteral("WARN");
    const bool plain = (u == name) || u == QLatin1String("WARNING");
    logWithLevel(name, plain ? text : level + QStringLiteral(": ") + text);
}

QString currentLogFilePath()
{
    LogState& s = state();
    QMutexLocker lock(&s.mutex);
    if (s.path.isEmpty())
        s.path = defaultLogFilePath();
    return s.path;
}

void setLogGate(std::function<bool()> gate)
{
    LogState& s = state();
    QMutexLocker lock(&s.mutex);
    s.gate = std::move(gate);
}
