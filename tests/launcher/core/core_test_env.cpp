/*
 * Helpers for the tests of this folder: paths below the temporary install root, the probe program,
 * and file access that reports its own errors. Failures are recorded without ending the test, so
 * the caller runs on after them.
 */
#include "tests/launcher/core/core_test_env.h"

#include "tests/support/temp_install_root.h"
#include "tests/support/test_paths.h"

#include "launcher/core/json_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace coretest {

namespace {

// Set while the program's globals are initialised, before a test can call underRoot().
TempInstallRootEnvironment* g_env = TempInstallRootEnvironment::install();

} // namespace

QString underRoot(const QString& relative)
{
    return QDir(g_env->root()).filePath(relative);
}

std::filesystem::path probeProgram()
{
    return testsupport::binaryDir() / "test-tools" / "launcher_core_probe";
}

void writeBytes(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        ADD_FAILURE() << "cannot write " << path.toStdString();
}

QJsonObject readObject(const QString& path)
{
    QJsonObject o;
    EXPECT_TRUE(readJsonObject(path, &o)) << path.toStdString();
    return o;
}

} // namespace coretest
