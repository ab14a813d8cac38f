// Usage:
//   launcher_core_probe paths
//       prints the resolved install layout as one JSON object, creates the launcher and shared
//       config folders as the launcher's start-up does, and reports the launcher config folder
//       again ("launcherConfigDirAfterCreate").
//   launcher_core_probe json-writer <file> <key> <count>
//       <count> locked read-modify-write cycles on <file>, each setting <key> to the cycle number.
//   launcher_core_probe log-writer <file> <tag> <count>
//       logs <count> long lines "<tag> <n> xxx..." into <file>, as a second launcher start does
//       into the running one's log.
//   launcher_core_probe log-while-environment-grows <file> <count>
//       logs its first line into <file> and at once adds <count> environment variables, as
//       a program does that sets variables while its log starts; then logs a second line.
//   launcher_core_probe log-from-a-thread-while-environment-grows <file> <count>
//       starts logging into <file> and stops it again, as a test does between cases; then a
//       second thread <count> times logs "line <n>" (which starts logging again) and stops
//       logging, while this thread empties the environment and adds variables to it again.
//   launcher_core_probe log-before-init
//       logs one line before logging was initialised and prints the log file path in use.
//   launcher_core_probe product-view <productId> <folder>
//       prints what the launcher reads of one product installation as one JSON object: the
//       version of its files ("diskVersion"), the updater's installed state ("stateVersion",
//       "stateRuntimeId", "stateChannel"; absent without a state).
#include "launcher/catalog/product_installed_state.h"
#include "launcher/catalog/release_channels.h"
#include "launcher/core/install_paths.h"
#include "launcher/core/logging.h"
#include "launcher/core/settings_file.h"
#include "launcher/core/well_known_files.h"
#include "launcher/installs/install_validation.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

int printPaths()
{
    QJsonObject out;
    out.insert("applicationDir", applicationDir());
    out.insert("installRoot", installRoot());
    out.insert("layout", installLayoutName());
    out.insert("sharedConfigDir", sharedConfigDir());
    out.insert("launcherConfigDir", launcherConfigDir());
    out.insert("updaterExe", updaterExePath());
    out.insert("launcherExe", findLauncherExe());
    out.insert("candidateBaseDirs", QJsonArray::fromStringList(candidateBaseDirs()));
    QDir().mkpath(launcherConfigDir());
    QDir().mkpath(sharedConfigDir());
    out.insert("launcherConfigDirAfterCreate", launcherConfigDir());
    std::fputs(QJsonDocument(out).toJson(QJsonDocument::Compact).constData(), stdout);
    return 0;
}

int jsonWriter(const QStringList& args)
{
    if (args.size() < 5)
        return 2;
    const QString file = args.at(2);
    const QString key = args.at(3);
    const int count = args.at(4).toInt();
    for (int i = 1; i <= count; ++i) {
        if (!updateJsonFileLocked(file, [&](QJsonObject& o, JsonReadStatus) { o.insert(key, i); }))
            return 1;
    }
    return 0;
}

int logWriter(const QStringList& args)
{
    if (args.size() < 5)
        return 2;
    initLogging(args.at(2));
    const QString filler(400, QLatin1Char('x'));
    const int count = args.at(4).toInt();
    for (int i = 0; i < count; ++i)
        logInfo(QStringLiteral("%1 %2 %3").arg(args.at(3)).arg(i).arg(filler));
    shutdownLogging();
    return 0;
}

// Adds (or sets again) the probe's environment variable number i.
void addProbeVariable(int i)
{
    ::setenv(QByteArray("LOG_PROBE_VARIABLE_" + QByteArray::number(i)).constData(), "1", 1);
}

int logWhileEnvironmentGrows(const QStringList& args)
{
    if (args.size() < 4)
        return 2;
    initLogging(args.at(2));
    logInfo(QStringLiteral("first line"));
    const int count = args.at(3).toInt();
    for (int i = 0; i < count; ++i)
        addProbeVariable(i);
    logInfo(QStringLiteral("second line"));
    shutdownLogging();
    return 0;
}

int logFromAThreadWhileEnvironmentGrows(const QStringList& args)
{
    if (args.size() < 4)
        return 2;
    initLogging(args.at(2));
    shutdownLogging();
    const int count = args.at(3).toInt();
    std::atomic<bool> done = false;
    std::thread writer([&] {
        for (int i = 0; i < count; ++i) {
            // Not QString::arg: it reads the environment itself.
            logInfo(QStringLiteral("line ") + QString::number(i));
            shutdownLogging();
        }
        done = true;
    });
    // A read of a freed environment array goes astray most often while the array is small; so the
    // environment is emptied (which frees it) and grows from nothing again and again.
    while (!done) {
        for (int i = 0; i < 4; ++i)
            addProbeVariable(i);
        ::clearenv();
    }
    writer.join();
    return 0;
}

int logBeforeInit()
{
    logInfo(QStringLiteral("probe line before initLogging"));
    const QString path = currentLogFilePath();
    shutdownLogging();
    std::fputs(path.toUtf8().constData(), stdout);
    return 0;
}

int productView(const QStringList& args)
{
    if (args.size() < 4)
        return 2;
    const QString productId = args.at(2);
    const QString folder = args.at(3);
    QJsonObject out;
    out.insert("diskVersion", detectInstallVersion(folder));
    QJsonObject state;
    if (readProductInstalledState(productId, QString(), &state)) {
        out.insert("stateVersion", state.value("version").toString());
        out.insert("stateRuntimeId", state.value("runtimeId").toString());
        out.insert("stateChannel", readInstalledChannelState(state).installedChannelId);
    }
    std::fputs(QJsonDocument(out).toJson(QJsonDocument::Compact).constData(), stdout);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString mode = args.value(1);
    if (mode == QLatin1String("paths"))
        return printPaths();
    if (mode == QLatin1String("json-writer"))
        return jsonWriter(args);
    if (mode == QLatin1String("log-writer"))
        return logWriter(args);
    if (mode == QLatin1String("log-while-environment-grows"))
        return logWhileEnvironmentGrows(args);
    if (mode == QLatin1String("log-from-a-thread-while-environment-grows"))
        return logFromAThreadWhileEnvironmentGrows(args);
    if (mode == QLatin1String("log-before-init"))
        return logBeforeInit();
    if (mode == QLatin1String("product-view"))
        return productView(args);
    std::fputs("unknown mode\n", stderr);
    return 2;
}
