#include "tests/launcher/shell/shell_test_env.h"

#include "tests/support/test_paths.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace shelltest {

namespace {

class InstallRootEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        tmp_ = std::make_unique<testsupport::TempDir>();
        root_ = QString::fromStdString(std::filesystem::canonical(tmp_->path()).string());
        QDir().mkpath(root_ + QStringLiteral("/launcher/config"));
        QDir().mkpath(root_ + QStringLiteral("/config"));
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

QString settingsPath()
{
    return g_env->root_ + QStringLiteral("/launcher/config/settings.json");
}

void writeSettingsText(const QByteArray& text)
{
    QDir(settingsPath()).removeRecursively();
    QFile::remove(settingsPath());
    if (text.isNull())
        return;
    QFile f(settingsPath());
    if (f.open(QIODevice::WriteOnly))
        f.write(text);
}

QByteArray readSettingsText()
{
    QFile f(settingsPath());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace shelltest
