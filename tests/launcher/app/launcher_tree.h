#pragma once
// A private install tree around a copy of the staged launcher, for tests that run the real
// program: its own install root, per-user runtime folder, home and empty "system drive", so
// that runs never meet each other, a developer's own launcher or the machine's real folders.
#include "tests/support/test_paths.h"

#include <QProcess>
#include <QString>
#include <QStringList>

#include <filesystem>
#include <memory>

class LauncherTree {
public:
    enum class Program {
        Shipped,       // the staged launcher
        WithTestHooks, // the tests' own build, which honours QUORENTIX_TEST_MAIN_QML_TYPE
    };
    explicit LauncherTree(Program program = Program::Shipped);

    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path launcherExe() const { return root_ / "launcher" / "launcher.exe"; }
    std::filesystem::path logFile() const { return root_ / "launcher" / "launcher.log"; }
    std::filesystem::path runtimeDir() const { return runtime_; }
    QString socketPath() const { return QString::fromStdString((runtime_ / "quorentix_launcher_ipc").string()); }

    QProcessEnvironment environment() const;
    // Starts the launcher (not waiting for anything); extra variables override the tree's.
    std::unique_ptr<QProcess> start(const QStringList& arguments = {},
                                    const QProcessEnvironment& extra = QProcessEnvironment()) const;

    QString log() const;
    // Waits until the log holds `needle` at least `count` times (the bound grows with the test time factor).
    bool waitForLog(const QString& needle, int count = 1, int timeoutMs = 20000) const;
    // Sends raw bytes to the running launcher's command socket.
    bool sendCommand(const QByteArray& bytes) const;

private:
    testsupport::TempDir temp_;
    std::filesystem::path root_;
    std::filesystem::path runtime_;
};

// Ends a process the test started: SIGTERM, then SIGKILL if it does not go.
void stopProcess(QProcess& process);
