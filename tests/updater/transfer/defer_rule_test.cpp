/*
 * Checks when shouldDeferDownload moves a download to the background: when its total size exceeds
 * the configured limit or the measured speed is below the minimum. Forcing the download or
 * switching deferring off overrides both reasons.
 */
#include "updater/transfer/defer_rule.h"

#include "updater/manifest/manifest_v2.h"
#include "updater/manifest/updater_config.h"

#include <gtest/gtest.h>

namespace {

updater::ManifestPackage package(std::uint64_t size)
{
    updater::ManifestPackage p;
    p.size = size;
    return p;
}

TEST(DeferRule, LargeOrSlowDownloadsGoToTheBackground)
{
    updater::UpdaterConfig config;
    config.maxImmediatePackageSizeBytes = 1000;
    config.minDownloadSpeedKbps = 256;

    // Both limits are exclusive: 600 + 400 = 1000 still downloads at once and 601 + 400 does not;
    // a speed of 256 passes and 255 defers. The primary package counts only when the chain is
    // empty, so its 5000 in the first case is ignored. Without a measured speed, size alone
    // decides.
    const struct {
        const char* name;
        std::vector<std::uint64_t> chain;
        std::uint64_t primary;
        std::optional<std::uint32_t> speed;
        bool force;
        bool deferLarge;
        bool defer;
    } cases[] = {
        {"chain at the limit", {600, 400}, 5000, std::nullopt, false, true, false},
        {"chain one byte over", {600, 401}, 0, std::nullopt, false, true, true},
        {"empty chain: the primary package", {}, 1001, std::nullopt, false, true, true},
        {"empty chain, small primary", {}, 1000, std::nullopt, false, true, false},
        {"speed at the minimum", {10}, 0, 256, false, true, false},
        {"speed below the minimum", {10}, 0, 255, false, true, true},
        {"forced", {5000}, 0, 1, true, true, false},
        {"deferring switched off", {5000}, 0, 1, false, false, false},
    };
    for (const auto& c : cases) {
        updater::Manifest manifest;
        for (const auto size : c.chain)
            manifest.packageChain.push_back(package(size));
        manifest.primaryPackage = package(c.primary);
        // The configuration is shared by the cases, so this switch is set anew each time.
        config.deferLargeDownloads = c.deferLarge;
        EXPECT_EQ(updater::shouldDeferDownload(manifest, config, c.force, c.speed), c.defer) << c.name;
    }
}

TEST(DeferRule, SizesAddUpWithoutWrapping)
{
    updater::UpdaterConfig config;
    config.maxImmediatePackageSizeBytes = UINT64_MAX - 1;
    updater::Manifest manifest;
    // The first two sizes add up to UINT64_MAX - 1, exactly the limit. Adding 2 would wrap the sum
    // to 0, which would look small enough to download at once.
    manifest.packageChain = {package(UINT64_MAX / 2), package(UINT64_MAX / 2), package(2)};
    EXPECT_TRUE(updater::shouldDeferDownload(manifest, config, false, std::nullopt));
}

} // namespace
