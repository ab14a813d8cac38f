/*
 * Places a recording executable at the path the updater is started from, reads back the arguments
 * of its run, and builds catalogue rows for installed copies. The recorder has to be installed
 * before the action that starts the updater, because installing it deletes the record the later
 * read waits for.
 */
#include "tests/launcher/catalog/fake_updater.h"

#include "launcher/core/install_paths.h"
#include "launcher/core/well_known_files.h"
#include "tests/launcher/catalog/catalog_test_env.h"
#include "tests/support/fake_product.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace catalogtest {

QString updaterPath()
{
    return QDir(installRoot()).filePath(QStringLiteral("updater.exe"));
}

QString updaterRecordPath()
{
    return QDir(rootDir()).filePath(QStringLiteral("updater-run.rec"));
}

void installRecordingUpdater()
{
    QFile::remove(updaterRecordPath());
    testsupport::FakeProductSpec spec;
    spec.behaviour = {{"record", QFile::encodeName(updaterRecordPath()).toStdString()}};
    testsupport::writeFakeProduct(QFile::encodeName(updaterPath()).toStdString(), spec);
}

std::vector<std::string> recordedUpdaterArguments()
{
    const auto record = testsupport::waitForFakeProductRecord(updaterRecordPath().toStdString());
    // A missing record gives an empty list and no test failure here, so the caller has to check
    // what it got.
    if (!record)
        return {};
    EXPECT_EQ(record->cwd, installRoot().toStdString());
    return record->arguments;
}

ProductUpdateRow installedRow(const QString& productId, const QString& folder, const QString& remoteVersion)
{
    ProductUpdateRow row;
    row.productId = productId;
    // The key below is built from the normalized path, so this has to be set first.
    row.installPath = normalizeInstallPath(folder);
    row.instanceKey = productJobKey(productId, row.installPath);
    row.displayName = productId;
    row.installed = true;
    row.localVersion = QStringLiteral("1.0.0.0");
    row.remoteVersion = remoteVersion;
    row.updateAvailable = !remoteVersion.isEmpty();
    return row;
}

} // namespace catalogtest
