#include "tests/launcher/core/core_test_env.h"

#include "tests/support/test_paths.h"

#include <QDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace coretest {

namespace {

class InstallRootEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        tmp_ = std::make_unique<testsupport::TempDir>();
        root_ = QString::fromStdString(std::filesystem::canonical(tmp_->path()).string());
        QDir().mkpath(root_ + QStringLiteral("/launcher/config"));
        ::setenv("QUORENTIX_INSTALL_ROOT", root_.toLocal8Bit().constData(), 1);
    }
    void TearDown() override { tmp_.reset(); }

    std::unique_ptr<testsupport::TempDir> tmp_;
    QString root_;
};

InstallRootEnvironment* g_env =
    static_cast<InstallRootEnvironment*>(::testing::AddGlobalTestEnvironment(new InstallRootEnvironment));

} // namespace

QString installRootDir()
{
    return g_env->root_;
}

QString underRoot(const QString& relative)
{
    return QDir(g_env->root_).filePath(relative);
}

std::filesystem::path probeProgram()
{
    return testsupport::binaryDir() / "test-tools" / "launcher_core_probe";
}

} // namespace coretest
