#include "tests/launcher/core/core_test_env.h"

#include "tests/support/temp_install_root.h"
#include "tests/support/test_paths.h"

#include <QDir>

namespace coretest {

namespace {

TempInstallRootEnvironment* g_env = TempInstallRootEnvironment::install();

} // namespace

QString installRootDir()
{
    return g_env->root();
}

QString underRoot(const QString& relative)
{
    return QDir(g_env->root()).filePath(relative);
}

std::filesystem::path probeProgram()
{
    return testsupport::binaryDir() / "test-tools" / "launcher_core_probe";
}

} // namespace coretest
