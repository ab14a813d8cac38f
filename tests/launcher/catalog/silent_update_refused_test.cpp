// Silent updates that the real updater refuses, against a release tree served over HTTPS on
// 127.0.0.1: the launcher retries each copy a few times and then leaves it to the user.
#include "launcher/catalog/product_catalog_service.h"

#include "launcher/core/ca_file_trust.h"
#include "launcher/core/install_paths.h"
#include "launcher/core/json_file.h"
#include "launcher/core/well_known_files.h"
#include "platform/process.h"
#include "tests/launcher/catalog/catalog_test_env.h"
#include "tests/launcher/catalog/fake_updater.h"
#include "tests/launcher/catalog/real_updater_bench.h"
#include "tests/support/fixture_server.h"
#include "tests/support/test_paths.h"

#include <QDir>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>

using namespace catalogtest;
namespace fs = std::filesystem;

namespace {

constexpr int kSilentAttempts = 3;

class RefusedSilentUpdate : public RealUpdaterBench {};

// Two copies at 1.0.0.2, whose job files still carry that version from the run that installed it.
// The server then offers 1.0.0.3 under the installed release's sequence number, which the updater
// refuses. Each copy is tried the limit's number of times; after that no run starts by itself, and
// the cards still offer the update.
TEST_F(RefusedSilentUpdate, RetriesOfARefusedReleaseStopAtTheLimit)
{
    const QStringList folders = {QDir(installRoot()).filePath("QUORENTIX HUMAN KT"),
                                 QDir(installRoot()).filePath("Human Two")};
    publish({"--latest", "B"});
    for (const QString& folder : folders) {
        installDirectly(folder);
        ASSERT_EQ(readObject(productJobFilePath("human", folder)).value("version").toString(), "1.0.0.2");
    }
    writeRegistry({{"human", folders[0]}, {"human", folders[1]}});
    publish({"--versions", "1.0.0.1,1.0.0.3", "--latest", "B"});
    const int runsBefore = startedRuns();
    const int allowed = runsBefore + kSilentAttempts * int(folders.size());
    takeLogLines();

    // The service's own start-up check finds the update and the silent pre-download takes it.
    CheckedCatalog service;
    QStringList lines;
    auto gaveUp = [&](const QString& folder) {
        return hasLine(lines, QStringLiteral("(%1) failed %2x for 1.0.0.3 \u2014 no more auto-retries")
                                  .arg(normalizeInstallPath(folder))
                                  .arg(kSilentAttempts));
    };
    const bool settled = waitFor([&] {
        lines << takeLogLines();
        return startedRuns() > allowed || (gaveUp(folders[0]) && gaveUp(folders[1]));
    });
    if (startedRuns() > allowed) {
        // Ends the retries before the server goes away.
        service.setSilentProductDownload(false);
        waitFor([&] { return finishedRuns() == startedRuns() && !service.hasRunningDownload(); });
        FAIL() << "the updater ran " << startedRuns() - runsBefore << " times for " << folders.size() << " copies";
    }
    ASSERT_TRUE(settled) << readFile(sharedPath("updater.log")).right(3000).toStdString();
    EXPECT_EQ(readFile(sharedPath("updater.log")).count("Refusing schema v3 downgrade or releaseSequence collision."),
              kSilentAttempts * folders.size());
    ASSERT_TRUE(waitFor([&] { return finishedRuns() == startedRuns() && !service.hasRunningDownload(); }));
    EXPECT_EQ(startedRuns(), allowed);

    // The pre-download decides in the call: a copy it takes is queued or running when it returns.
    service.startSilentPreDownload();
    for (const QString& folder : folders) {
        SCOPED_TRACE(folder.toStdString());
        EXPECT_FALSE(service.isQueuedForInstall("human", folder));
        EXPECT_FALSE(service.isDownloadActiveForProduct("human", folder));
        bool offered = false;
        for (const ProductUpdateRow& row : service.products()->states()) {
            if (row.productId == "human" && row.installPath == normalizeInstallPath(folder))
                offered = row.updateAvailable && row.remoteVersion == "1.0.0.3";
        }
        EXPECT_TRUE(offered) << "the card still offers the update";
    }
    EXPECT_EQ(startedRuns(), allowed);
}

} // namespace
