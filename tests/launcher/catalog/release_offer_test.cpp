// What a product's release offers: the evaluation of a received manifest, the choice of a schema
// v3 runtime, the runtime-migration candidates, and per row the update, install and migration.
#include "launcher/catalog/product_release_offer.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

#include <limits>

namespace {

const QString kPlatform = QStringLiteral("windows-x64");
const QString kDash = QStringLiteral("\u2014");

QJsonObject json(const char* text)
{
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(text));
    EXPECT_TRUE(document.isObject()) << text;
    return document.object();
}

// A v3 release of "human" 1.0.0.2 on "stable", runtime qt6-win64 (files of 100 + 50 bytes, one
// archive shared by two files) and a second runtime qt7-win64 that replaces qt6-win64.
const char* kV3 = R"({"schemaVersion":3,"productId":"human","channel":"stable","version":"1.0.0.2",
  "releaseSequence":102,"releaseNotes":"notes",
  "runtimes":[
    {"runtimeId":"qt6-win64","platform":"windows-x64","files":[
      {"archive":{"url":"https://127.0.0.1/o/a.zip","size":100}},
      {"archive":{"url":" https://127.0.0.1/o/a.zip ","size":100}},
      {"archive":{"url":"https://127.0.0.1/o/b.zip","size":50}}]},
    {"runtimeId":"qt7-win64","platform":"WINDOWS-X64","replacesRuntimeIds":[" qt6-win64 ",""],"files":[
      {"archive":{"url":"https://127.0.0.1/o/c.zip","size":3000}}]}]})";

// A v2 release 2.0 with a full package, an update package from 1.0, and two runtime candidates.
const char* kV2 = R"({"schemaVersion":2,"version":"2.0","channel":"stable","runtimeId":"top-rt",
  "runtimes":[
    {"runtimeId":"rt-a","packages":[
      {"platform":"windows-x64","kind":"full","url":"https://127.0.0.1/full.zip","size":4096},
      {"platform":"windows-x64","kind":"update","fromVersion":"1.0","toVersion":"2.0",
       "url":"https://127.0.0.1/upd.zip","size":1024}]},
    {"runtimeId":"rt-b","packages":[
      {"platform":"windows-x64","kind":"Runtime","url":"https://127.0.0.1/rt-b.zip","size":2048},
      {"platform":"windows-x64","kind":"full","distribution":"Direct","url":"https://127.0.0.1/store.zip"}]}]})";

TEST(ReleaseOffer, SelectsTheV3Runtime)
{
    struct Case {
        const char* manifest;
        const char* current;
        const char* runtimeId;
        const char* objectUrl;
        int64_t size;
        QStringList replaces;
    };
    const Case cases[] = {
        // No runtime installed: the first runtime of the platform; a shared archive counts once.
        {kV3, "", "qt6-win64", "https://127.0.0.1/o/a.zip", 150, {}},
        // The installed runtime is chosen although it is the second; the platform matched in capitals.
        {kV3, "qt7-win64", "qt7-win64", "https://127.0.0.1/o/c.zip", 3000, {"qt6-win64"}},
        // An entry without "platform" is never chosen, nor one without archive URL or runtime id.
        {R"({"runtimes":[{"runtimeId":"x","files":[{"archive":{"url":"https://h/x"}}]},
            {"runtimeId":"y","platform":"windows-x64","files":[{"archive":{}}]},
            {"runtimeId":"","platform":"windows-x64","files":[{"archive":{"url":"https://h/z"}}]}]})",
         "x", "", "", 0, {}},
        // Archives without a size: total 0.
        {R"({"runtimes":[{"runtimeId":"r","platform":"windows-x64","files":[{"archive":{"url":"https://h/r"}}]}]})",
         "", "r", "https://h/r", 0, {}},
        // Sizes too large to add up: the total is held at the limit, not wrapped round.
        {R"({"runtimes":[{"runtimeId":"r","platform":"windows-x64","files":[
            {"archive":{"url":"https://h/a","size":9e18}},{"archive":{"url":"https://h/b","size":9e18}}]}]})",
         "", "r", "https://h/a", std::numeric_limits<int64_t>::max(), {}},
    };
    for (const Case& c : cases) {
        const V3RuntimeSelection s = selectV3Runtime(json(c.manifest), kPlatform, QString::fromUtf8(c.current));
        EXPECT_EQ(s.runtimeId, QString::fromUtf8(c.runtimeId)) << c.current;
        EXPECT_EQ(s.objectUrl, QString::fromUtf8(c.objectUrl)) << c.current;
        EXPECT_EQ(s.hasObjectUrl, !s.objectUrl.isEmpty());
        EXPECT_EQ(s.totalSize, c.size) << c.current;
        EXPECT_EQ(s.replacesRuntimeIds, c.replaces) << c.current;
    }
}

TEST(ReleaseOffer, MigrationCandidates)
{
    struct Case {
        const char* platform;
        const char* kind;
        const char* distribution;
        const char* url;
        const char* runtimeId;
        bool expected;
    };
    const Case cases[] = {
        {"windows-x64", "full", "", "https://h/p", "rt-b", true},
        {"Windows-X64", "", "direct", "https://h/p", "rt-b", true}, // an empty kind is "full"
        {"windows-x64", "Runtime", "", "https://h/p", "rt-b", true},
        {"windows-x64", "update", "", "https://h/p", "rt-b", false},
        {"windows-x64", "full", "Direct", "https://h/p", "rt-b", false}, // "direct" exactly
        {"windows-x64", "full", "store", "https://h/p", "rt-b", false},
        {"windows-x64", "full", "", "", "rt-b", false},
        {"windows-x64", "full", "", "https://h/p", "rt-a", false}, // the current runtime
        {"windows-x64", "full", "", "https://h/p", "", false},
        {"linux-x64", "full", "", "https://h/p", "rt-b", false},
    };
    for (const Case& c : cases) {
        ReleasePackage p;
        p.platform = QString::fromUtf8(c.platform);
        p.kind = QString::fromUtf8(c.kind);
        p.distribution = QString::fromUtf8(c.distribution);
        p.url = QString::fromUtf8(c.url);
        EXPECT_EQ(isMigrationCandidate(kPlatform, QStringLiteral("rt-a"), p, QString::fromUtf8(c.runtimeId)),
                  c.expected)
            << c.platform << " " << c.kind << " " << c.distribution << " " << c.runtimeId;
    }
}

TEST(ReleaseOffer, EvaluatesTheReceivedManifest)
{
    struct Case {
        const char* name;
        bool have;
        const char* manifest;
        bool notFound;
        const char* localVersion;
        ProductAvailability availability; // Unknown: the package is probed
        const char* probeUrl;
        const char* sizeText;
        const char* runtimeId;
        const char* log; // start of the warning or info line
    };
    const Case cases[] = {
        {"404", false, "{}", true, "", ProductAvailability::PackageMissing, "", "", "", ""},
        {"no document", false, "{}", false, "", ProductAvailability::CheckFailed, "", "", "", ""},
        {"no version", true, R"({"schemaVersion":3,"runtimes":[]})", false, "", ProductAvailability::CheckFailed, "",
         "", "", ""},
        {"v3", true, kV3, false, "", ProductAvailability::Unknown, "https://127.0.0.1/o/a.zip", "150 B", "qt6-win64",
         ""},
        {"v3 other product", true, R"({"schemaVersion":3,"productId":"dog","version":"1","runtimes":[]})", false, "",
         ProductAvailability::CheckFailed, "", "", "", "Product v3 manifest identity mismatch for human"},
        {"v3 unknown runtime", true,
         R"({"schemaVersion":3,"productId":"human","version":"1","runtimes":[{"runtimeId":"r","platform":"linux-arm64",
             "files":[{"archive":{"url":"https://h/r"}}]}]})",
         false, "", ProductAvailability::PlatformUnavailable, "", "\u2014", "", ""},
        {"v3 ftp object", true,
         R"({"schemaVersion":3,"productId":"human","version":"1","runtimes":[{"runtimeId":"r","platform":"windows-x64",
             "files":[{"archive":{"url":"ftp://127.0.0.1/r"}}]}]})",
         false, "", ProductAvailability::CheckFailed, "", "", "", "Product human v3 manifest has invalid object URL"},
        // Plain http from another machine would hand the updater digests anyone on the way could change.
        {"v3 http elsewhere", true,
         R"({"schemaVersion":3,"productId":"human","version":"1","runtimes":[{"runtimeId":"r","platform":"windows-x64",
             "files":[{"archive":{"url":"http://updates.example.com/r"}}]}]})",
         false, "", ProductAvailability::CheckFailed, "", "", "",
         "Product human v3 manifest has invalid object URL: http://updates.example.com/r"},
        {"v3 http loopback", true,
         R"({"schemaVersion":3,"productId":"human","version":"1","runtimes":[{"runtimeId":"r","platform":"windows-x64",
             "files":[{"archive":{"url":"http://127.0.0.1:8/r"}}]}]})",
         false, "", ProductAvailability::Unknown, "http://127.0.0.1:8/r", "\u2014", "r", ""},
        // v2 without an installation: the full package; with 1.0 installed: the update package.
        {"v2 fresh", true, kV2, false, "", ProductAvailability::Unknown, "https://127.0.0.1/rt-b.zip", "2 KB", "rt-b",
         ""},
        {"v2 from 1.0", true, kV2, false, "1.0", ProductAvailability::Unknown, "https://127.0.0.1/upd.zip", "1 KB",
         "rt-a", ""},
        {"v2 user info elsewhere", true,
         R"({"schemaVersion":2,"version":"2","packages":[{"platform":"windows-x64","url":"http://u:secret@example.com/p.zip"}]})",
         false, "", ProductAvailability::CheckFailed, "", "", "",
         "Product human manifest has invalid package URL: http://example.com/p.zip"},
        {"v2 other platform", true,
         R"({"schemaVersion":2,"version":"2","packages":[{"platform":"linux-x64","url":"https://h/p.zip"}]})", false,
         "", ProductAvailability::PlatformUnavailable, "", "\u2014", "",
         "Product human: no package for windows-x64 (no package for platform)"},
        {"v2 old schema", true, R"({"schemaVersion":1,"version":"2","packages":[]})", false, "",
         ProductAvailability::CheckFailed, "", "\u2014", "",
         "Product human: no package for windows-x64 (unsupported manifest schemaVersion)"},
    };
    for (const Case& c : cases) {
        const ManifestEvaluation e =
            evaluateReleaseManifest(QStringLiteral("human"), ProductCheckState{}, c.have, json(c.manifest), c.notFound,
                                    kPlatform, QString::fromUtf8(c.localVersion), QString());
        EXPECT_EQ(e.state.availability, c.availability) << c.name;
        EXPECT_EQ(e.probeUrl, QString::fromUtf8(c.probeUrl)) << c.name;
        EXPECT_EQ(e.state.packageSizeText, QString::fromUtf8(c.sizeText)) << c.name;
        EXPECT_EQ(e.state.remoteRuntimeId, QString::fromUtf8(c.runtimeId)) << c.name;
        const QString log = e.warning + e.info;
        EXPECT_TRUE(*c.log ? log.startsWith(QString::fromUtf8(c.log)) : log.isEmpty())
            << c.name << ": " << log.toStdString();
        EXPECT_FALSE(log.contains(QLatin1String("secret"))) << c.name;
    }
    // The release's own members are kept for the rows.
    const ManifestEvaluation v3 = evaluateReleaseManifest(QStringLiteral("human"), ProductCheckState{}, true,
                                                          json(kV3), false, kPlatform, QString(), QString());
    EXPECT_EQ(v3.state.remoteVersion, QStringLiteral("1.0.0.2"));
    EXPECT_EQ(v3.state.releaseNotes, QStringLiteral("notes"));
    EXPECT_EQ(v3.state.releaseSequence, 102u);
    EXPECT_EQ(v3.state.manifest, json(kV3));
}

// One row against one check state; the columns name what differs from an installed 1.0.0.1 row
// on "stable" with runtime qt6-win64 and a reachable v3 release 1.0.0.2 (sequence 102).
struct OfferCase {
    const char* name;
    const char* manifest = kV3;
    bool installed = true;
    const char* localVersion = "1.0.0.1";
    const char* localRuntime = "qt6-win64";
    const char* installedChannel = "stable";
    uint64_t installedSequence = 101;
    uint64_t remoteSequence = 102;
    bool reachable = true;
    bool comingSoon = false;
    const char* verifiedUrl = "";
    // expected
    bool update = false;
    bool install = false;
    bool migration = false;
    const char* remoteVersion = "1.0.0.2";
    const char* remoteRuntime = "qt6-win64";
    const char* sizeText = "150 B";
};

const char* kV3Replacing = R"({"schemaVersion":3,"productId":"human","channel":"stable","version":"1.0.0.2",
  "releaseSequence":102,"runtimes":[{"runtimeId":"qt6-win64","platform":"windows-x64",
  "replacesRuntimeIds":[" qt5-win64 "],"files":[{"archive":{"url":"https://h/a","size":2048}}]}]})";

TEST(ReleaseOffer, DecidesWhatARowOffers)
{
    const OfferCase cases[] = {
        {.name = "newer version", .update = true},
        {.name = "same version, same sequence", .localVersion = "1.0.0.2", .installedSequence = 102},
        {.name = "same version, lower installed sequence", .localVersion = "1.0.0.2", .update = true},
        {.name = "same version, release without sequence", .localVersion = "1.0.0.2", .installedSequence = 0,
         .remoteSequence = 0},
        {.name = "installed newer than the release", .localVersion = "1.0.0.9", .installedSequence = 109},
        // A discovered installation has no recorded release: only its version speaks.
        {.name = "no recorded release, installed newer", .localVersion = "1.7.0.0", .installedSequence = 0},
        {.name = "no recorded release, same version", .localVersion = "1.0.0.2", .installedSequence = 0},
        {.name = "no recorded release, installed older", .localVersion = "1.0.0.1", .installedSequence = 0,
         .update = true},
        {.name = "release of another channel", .installedChannel = "test", .remoteVersion = ""},
        {.name = "release of another channel, row without a channel", .installedChannel = "", .update = true},
        {.name = "package not reachable", .reachable = false},
        {.name = "coming soon", .comingSoon = true},
        {.name = "not installed", .installed = false, .localVersion = "0.0.0.0", .localRuntime = "",
         .installedSequence = 0, .install = true},
        {.name = "not installed, package missing", .installed = false, .localVersion = "0.0.0.0", .localRuntime = "",
         .installedSequence = 0, .reachable = false},
        {.name = "not installed, coming soon", .installed = false, .localVersion = "0.0.0.0", .comingSoon = true},
        {.name = "v3 runtime replaces the installed one", .manifest = kV3Replacing, .localRuntime = "qt5-win64",
         .update = true, .migration = true, .sizeText = "2 KB"},
        {.name = "v3 runtime that does not replace the installed one", .localRuntime = "qt5-win64", .update = true},
        {.name = "v3 migration needs a reachable package, even when coming soon", .manifest = kV3Replacing,
         .localRuntime = "qt5-win64", .comingSoon = true, .migration = true, .sizeText = "2 KB"},
        // v2: the chain from 1.0 is the update package; the migration is the later candidate
        // (rt-b, "Runtime") and is offered only when its URL is the one the probe verified.
        {.name = "v2 chain and migration", .manifest = kV2, .localVersion = "1.0", .localRuntime = "rt-a",
         .remoteSequence = 0, .verifiedUrl = "https://127.0.0.1/rt-b.zip", .update = true, .migration = true,
         .remoteVersion = "2.0", .remoteRuntime = "rt-b", .sizeText = "2 KB"},
        {.name = "v2 migration of an unprobed URL", .manifest = kV2, .localVersion = "1.0", .localRuntime = "rt-a",
         .remoteSequence = 0, .verifiedUrl = "https://127.0.0.1/upd.zip", .update = true, .remoteVersion = "2.0",
         .remoteRuntime = "rt-a", .sizeText = "1 KB"},
    };
    for (const OfferCase& c : cases) {
        ProductCheckState state;
        state.manifest = json(c.manifest);
        state.remoteVersion = state.manifest.value(QLatin1String("version")).toString();
        state.releaseSequence = c.remoteSequence;
        state.packageReachable = c.reachable;
        state.packageSizeText = QStringLiteral("150 B");
        state.remoteRuntimeId = QStringLiteral("qt6-win64");
        state.verifiedPackageUrl = QString::fromUtf8(c.verifiedUrl);
        ProductUpdateRow row;
        row.productId = QStringLiteral("human");
        row.installed = c.installed;
        row.localVersion = QString::fromUtf8(c.localVersion);
        row.localRuntimeId = QString::fromUtf8(c.localRuntime);
        row.installedChannelId = QString::fromUtf8(c.installedChannel);
        row.installedReleaseSequence = c.installedSequence;
        applyReleaseOffer(row, state, kPlatform, c.comingSoon);
        EXPECT_EQ(row.updateAvailable, c.update) << c.name;
        EXPECT_EQ(row.installAvailable, c.install) << c.name;
        EXPECT_EQ(row.runtimeMigrationAvailable, c.migration) << c.name;
        EXPECT_EQ(row.remoteVersion, QString::fromUtf8(c.remoteVersion)) << c.name;
        EXPECT_EQ(row.remoteRuntimeId, QString::fromUtf8(c.remoteRuntime)) << c.name;
        EXPECT_EQ(row.packageSizeText, QString::fromUtf8(c.sizeText)) << c.name;
        EXPECT_EQ(row.remoteReleaseSequence, c.remoteSequence) << c.name;
    }
}

TEST(ReleaseOffer, RowWithoutReleaseKeepsItsFlags)
{
    ProductUpdateRow row;
    row.installed = true;
    row.updateAvailable = true;
    row.runtimeMigrationAvailable = true;
    ProductCheckState state;
    state.checking = true;
    applyReleaseOffer(row, state, kPlatform, false);
    EXPECT_TRUE(row.checking);
    EXPECT_TRUE(row.updateAvailable);
    EXPECT_TRUE(row.runtimeMigrationAvailable);
}

} // namespace
