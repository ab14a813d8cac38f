#include "updater/manifest/package_chain.h"

#include <gtest/gtest.h>

#include "tests/updater/manifest/manifest_test_support.h"

namespace {

using updater::LocalInstallState;
using updater::Manifest;
using updater::ManifestPackage;

// The optional arguments are positional, so a full package with a target version has to pass an
// empty fromVersion before it, as full12 does.
ManifestPackage pkg(const std::string& url, const std::string& kind, const std::string& runtimeId = "",
                    const std::string& fromVersion = "", const std::string& toVersion = "")
{
    ManifestPackage p;
    p.url = url;
    // A SHA-256 written in hex has 64 digits, so this has the right shape. The digest is the same
    // for each package and cannot tell two of them apart.
    p.sha256 = std::string(64, 'a');
    p.kind = kind;
    p.runtimeId = runtimeId;
    p.fromVersion = fromVersion;
    p.toVersion = toVersion;
    return p;
}

// Rows fill this by position. The three neighbouring bools are preferFull, migrate and chosen in
// that order, and swapping two of them still compiles.
struct ChainCase {
    const char* name;
    std::vector<ManifestPackage> packages;
    LocalInstallState local;
    bool preferFull;
    bool migrate;
    bool chosen;
    std::vector<std::string> chainUrls; // the chosen chain, primary first
    // The complete expected output with level tags; an empty list means that nothing may be
    // logged.
    std::vector<std::string> log;
};

// The runtime id is empty as well, so it rules out no package. Cases that need a known runtime
// without an installation write {false, "", "rt1"} instead.
const LocalInstallState kNotInstalled{false, "", ""};
// The default rt1 matches most of the packages below; pass "" for an installation whose runtime is
// unknown.
LocalInstallState installed(const std::string& version, const std::string& runtimeId = "rt1")
{
    return {true, version, runtimeId};
}

// Release 1.2.0.0; each case names the packages it offers and what the installation has.
TEST(SelectPackageChain, ChoosesTheChainForEachLocalState)
{
    const ManifestPackage up10to11 = pkg("u10-11", "update", "rt1", "1.0.0.0", "1.1.0.0");
    const ManifestPackage up11to12 = pkg("u11-12", "update", "rt1", "1.1.0.0", "1.2.0.0");
    const ManifestPackage full12 = pkg("full-1.2.0.0-windows-x64.zip", "full", "rt1", "", "1.2.0.0");
    const ManifestPackage full11 = pkg("full11", "full", "rt1", "", "1.1.0.0");
    // Neither toVersion nor the file name gives a version, so this package cannot be the baseline
    // that later updates build on.
    const ManifestPackage fullNoVersion = pkg("https://u.test/full.zip", "full", "rt1");
    const ManifestPackage fullUrlVersion = pkg("https://u-1.test/p-1.1.0.0-windows-x64.zip", "full", "rt1");
    const ManifestPackage rt2Runtime = pkg("rt2-runtime", "runtime", "rt2");
    const ManifestPackage rt3Full = pkg("rt3-full", "full", "rt3");

    const std::vector<ChainCase> cases = {
        {"updates chain from the installed version, full unused",
         {full12, up11to12, up10to11}, installed("1.0.0.0"), false, false, true,
         {"u10-11", "u11-12"}, {"[INFO] Selected update chain count=2 from=1.0.0.0 to=1.2.0.0"}},
        {"update chain from the middle",
         {up10to11, up11to12, full12}, installed("1.1.0.0"), false, false, true,
         {"u11-12"}, {"[INFO] Selected update chain count=1 from=1.1.0.0 to=1.2.0.0"}},
        {"fromVersion is a lower bound, an empty toVersion is the release",
         {pkg("u09", "update", "rt1", "0.9")}, installed("1.0.0.0"), false, false, true,
         {"u09"}, {"[INFO] Selected update chain count=1 from=0.9 to="}},
        {"gap bridge: full baseline from toVersion plus updates",
         {up11to12, full11}, installed("1.0.0.0"), false, false, true,
         {"full11", "u11-12"}, {"[INFO] Gap bridge: full baseline=1.1.0.0 + 1 update hop(s) -> 1.2.0.0"}},
        {"gap bridge: baseline from the file name",
         {up11to12, fullUrlVersion}, installed("1.0.0.0"), false, false, true,
         {"https://u-1.test/p-1.1.0.0-windows-x64.zip", "u11-12"},
         {"[INFO] Gap bridge: full baseline=1.1.0.0 + 1 update hop(s) -> 1.2.0.0"}},
        {"no baseline: the full package alone",
         {up11to12, fullNoVersion}, installed("1.0.0.0"), false, false, true,
         {"https://u.test/full.zip"}, {"[INFO] No matching updates; falling back to full package for same runtime."}},
        {"preferFull never takes updates while a full package fits",
         {up10to11, up11to12, full12}, installed("1.0.0.0"), true, false, true,
         {"full-1.2.0.0-windows-x64.zip"}, {"[INFO] Selected package kind=full"}},
        {"fresh install takes the last fitting full or runtime package",
         {full11, up10to11, pkg("rt1-runtime", "Runtime", "rt1"), full12}, kNotInstalled, false, false, true,
         {"full-1.2.0.0-windows-x64.zip"}, {"[INFO] Selected package kind=full"}},
        {"installed at the release version: full package, no updates",
         {up10to11, full12}, installed("1.2.0.0"), false, false, true,
         {"full-1.2.0.0-windows-x64.zip"}, {"[INFO] Selected package kind=full"}},
        {"other runtime only, installed: automatic migration to the last one",
         {rt3Full, up11to12, rt2Runtime}, installed("1.0.0.0", "rt9"), false, false, true,
         {"rt2-runtime"}, {"[INFO] Auto runtime migration: selected kind=runtime runtimeId=rt2 (no package for local runtime rt9)"}},
        {"other runtime only, not installed: nothing fits",
         {rt2Runtime}, {false, "", "rt1"}, true, false, false, {}, {}},
        {"unknown local runtime: every package fits",
         {rt3Full}, installed("1.0.0.0", ""), false, false, true,
         {"rt3-full"}, {"[INFO] Selected package kind=full"}},
        {"only updates for a fresh install: first fitting package as fallback",
         {pkg("other-rt", "update", "rt2"), up11to12, up10to11}, {false, "", "rt1"}, true, false, true,
         {"u11-12"}, {"[WARN] Selected fallback package kind=update"}},
        {"same target twice keeps the manifest order",
         {pkg("first", "update", "rt1", "1.0.0.0", "1.2.0.0"), pkg("second", "update", "rt1", "1.0.0.0", "1.2.0.0")},
         installed("1.0.0.0"), false, false, true,
         {"first"}, {"[INFO] Selected update chain count=1 from=1.0.0.0 to=1.2.0.0"}},
        {"migration takes the last full or runtime package of another runtime",
         {rt2Runtime, full12, rt3Full, pkg("rt4-update", "update", "rt4")}, installed("1.0.0.0"), false, true, true,
         {"rt3-full"}, {"[INFO] Selected package kind=full for runtime migration to rt3"}},
        {"migration without another runtime",
         {full12, up10to11}, installed("1.0.0.0"), false, true, false,
         {}, {"[ERROR] No full/runtime package available for runtime migration."}},
    };

    for (const ChainCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new capture for each case, created before the selection runs, keeps the lines of one
        // case out of the next comparison.
        manifesttest::LogCapture log;
        Manifest manifest;
        manifest.version = "1.2.0.0";
        manifest.packages = c.packages;
        // An earlier choice in both result fields shows that a successful selection replaces the
        // old chain instead of appending to it.
        const ManifestPackage before = pkg("earlier choice", "full");
        manifest.primaryPackage = before;
        manifest.packageChain = {before};

        EXPECT_EQ(updater::selectPackageChain(manifest, c.local, c.preferFull, c.migrate), c.chosen);
        std::vector<std::string> urls;
        for (const ManifestPackage& p : manifest.packageChain)
            urls.push_back(p.url);
        // When no package is chosen the expected list is empty, so the earlier chain must be gone,
        // although primaryPackage below keeps its earlier value.
        EXPECT_EQ(urls, c.chainUrls);
        if (c.chosen)
            EXPECT_EQ(manifest.primaryPackage, manifest.packageChain.front());
        else
            EXPECT_EQ(manifest.primaryPackage, before);
        EXPECT_EQ(log.lines(), c.log);
    }
}

// With no packages at all the earlier chain stays in place and nothing is logged, whereas a failed
// choice among existing packages empties the chain.
TEST(SelectPackageChain, EmptyPackageListChangesNothing)
{
    manifesttest::LogCapture log;
    Manifest manifest;
    manifest.version = "1.0";
    manifest.packageChain = {pkg("kept", "full")};
    EXPECT_FALSE(updater::selectPackageChain(manifest, installed("0.9"), false, false));
    // Stops the test here if the chain is empty, because the next line indexes its first element.
    ASSERT_EQ(manifest.packageChain.size(), 1u);
    EXPECT_EQ(manifest.packageChain[0].url, "kept");
    EXPECT_TRUE(log.lines().empty());
}

TEST(FullPackageBaselineVersion, FromToVersionElseFileName)
{
    const std::pair<ManifestPackage, std::string> cases[] = {
        {pkg("p-9.9-windows-x64.zip", "full", "", "", "1.4.0.0"), "1.4.0.0"},
        {pkg("https://cdn-1.test/product-1.0.3.7-windows-x64.zip", "full"), "1.0.3.7"},
        {pkg("p-1.0-windows-a-2.0-windows-x64.zip", "full"), "2.0"}, // the last marker counts
        {pkg("-windows-x64.zip", "full"), ""},
        {pkg("product1.0-windows-x64.zip", "full"), ""},
        {pkg("product-1.0b-windows-x64.zip", "full"), ""},
        {pkg("product--windows-x64.zip", "full"), ""},
        {pkg("product-1.0.zip", "full"), ""},
    };
    for (const auto& [package, expected] : cases)
        EXPECT_EQ(updater::fullPackageBaselineVersion(package), expected) << package.url;
}

} // namespace
