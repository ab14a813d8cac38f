/*
 * Creates the install root before the program's tests run and removes it after them.
 */
#include "tests/support/temp_install_root.h"

#include <QDir>

#include <cstdlib>
#include <filesystem>

void TempInstallRootEnvironment::SetUp()
{
    tmp_ = std::make_unique<testsupport::TempDir>();
    // Resolves links in the temporary path, so root() compares equal to other canonical paths.
    root_ = QString::fromStdString(std::filesystem::canonical(tmp_->path()).string());
    QDir().mkpath(root_ + QStringLiteral("/launcher/config"));
    QDir().mkpath(root_ + QStringLiteral("/config"));
    qputenv("QUORENTIX_INSTALL_ROOT", root_.toLocal8Bit().constData());
}

void TempInstallRootEnvironment::TearDown()
{
    // Destroying the TempDir deletes the whole tree.
    tmp_.reset();
}

TempInstallRootEnvironment* TempInstallRootEnvironment::install()
{
    return static_cast<TempInstallRootEnvironment*>(::testing::AddGlobalTestEnvironment(new TempInstallRootEnvironment));
}
