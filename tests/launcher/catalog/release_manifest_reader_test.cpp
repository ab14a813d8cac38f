// Reading schema v2 release manifests in the launcher: which package, or chain of packages, brings
// a local installation up to the release, and the errors when none can.
#include "launcher/catalog/release_manifest_reader.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <gtest/gtest.h>

#include <limits>

namespace {

QJsonObject parse(const char* json)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(json), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << json;
    return document.object();
}

// The chain as "kind:url" items, easy to compare in a table.
QString describe(const QList<ReleasePackage>& chain)
{
    QStringList items;
    for (const ReleasePackage& package : chain)
        items << package.kind + QLatin1Char(':') + package.url;
    return items.join(QLatin1Char(' '));
}

struct ChainCase {
    const char* name;
    const char* manifest;
    const char* localVersion;
    const char* localRuntime;
    const char* chain;   // expected describe(chain)
    const char* target;
    qint64 totalSize;
};

TEST(ReleaseManifestReader, ChoosesTheChain)
{
    const ChainCase cases[] = {
        {"two hops beat the full package",
         R"({"schemaVersion":2,"version":"1.2.0.0","packages":[
              {"platform":"windows-x64","kind":"full","url":"f","size":900},
              {"platform":"windows-x64","kind":"update","url":"u2","fromVersion":"1.1.0.0","toVersion":"1.2.0.0","size":20},
              {"platform":"windows-x64","kind":"update","url":"u1","fromVersion":"1.0.0.0","toVersion":"1.1.0.0","size":10}]})",
         "1.0.0.0", "", "update:u1 update:u2", "1.2.0.0", 30},
        {"gap bridged from the full package's version in its file name",
         R"({"schemaVersion":2,"version":"1.2.0.0","packages":[
              {"platform":"windows-x64","kind":"full","url":"https://x/app-1.1.0.0-windows-x64.zip","size":900},
              {"platform":"windows-x64","kind":"update","url":"u","fromVersion":"1.1.0.0","toVersion":"1.2.0.0","size":20}]})",
         "1.0.0.0", "", "full:https://x/app-1.1.0.0-windows-x64.zip update:u", "1.2.0.0", 920},
        {"no local version: the last full package",
         R"({"schemaVersion":2,"version":"2.0","packages":[
              {"platform":"windows-x64","kind":"full","url":"f1"},
              {"platform":"windows-x64","kind":"Runtime","url":"f2","toVersion":"1.9"},
              {"platform":"windows-x64","kind":"update","url":"u","toVersion":"2.0"}]})",
         "", "", "runtime:f2", "1.9", 0},
        {"update without toVersion targets the release",
         R"({"schemaVersion":3,"version":"3.1","packages":[
              {"platform":"windows-x64","kind":"update","url":"u","fromVersion":"3.0","size":-5}]})",
         "3.0", "", "update:u", "3.1", 0},
        {"update that does not apply from the local version: full package",
         R"({"schemaVersion":2,"version":"1.2","packages":[
              {"platform":"windows-x64","kind":"update","url":"u","fromVersion":"1.1","toVersion":"1.2"},
              {"platform":"windows-x64","kind":"full","url":"f","size":7.9}]})",
         "1.0", "", "full:f", "1.2", 7},
        {"platform letter case, store and url-less packages skipped",
         R"({"schemaVersion":2,"version":"1.0","packages":[
              {"platform":"windows-x64","kind":"full","url":"store","distribution":"store"},
              {"platform":"windows-x64","kind":"full","url":""},
              {"platform":"Windows-X64","kind":"full","url":"ok","distribution":"direct"},
              {"platform":"linux-x64","kind":"full","url":"other"}]})",
         "", "", "full:ok", "1.0", 0},
        {"runtimes hide the top-level packages; runtime id inherited",
         R"({"schemaVersion":2,"version":"1.0","packages":[{"platform":"windows-x64","url":"top"}],
             "runtimes":[{"runtimeId":"rt1","packages":[{"platform":"windows-x64","url":"r1"}]},
                         {"runtimeId":"rt2","packages":[{"platform":"windows-x64","url":"r2"}]}, 5]})",
         "0.9", "rt1", "full:r1", "1.0", 0},
        {"empty runtimes: top-level packages",
         R"({"schemaVersion":2,"version":"1.0","runtimes":[],"packages":[{"platform":"windows-x64","url":"top"}]})",
         "", "rt9", "full:top", "1.0", 0},
        {"no package of the local runtime: the first complete package of any runtime",
         R"({"schemaVersion":2,"version":"1.0","runtimes":[{"runtimeId":"rt2","packages":[
              {"platform":"windows-x64","kind":"update","url":"u"},
              {"platform":"windows-x64","kind":"full","url":"a"},
              {"platform":"windows-x64","kind":"full","url":"b"}]}]})",
         "0.5", "rt1", "full:a", "1.0", 0},
        {"unknown kinds are never chosen",
         R"({"schemaVersion":2,"version":"1.0","packages":[
              {"platform":"windows-x64","kind":"delta","url":"d"},
              {"platform":"windows-x64","kind":"full","url":"f"}]})",
         "0.1", "", "full:f", "1.0", 0},
        {"sizes too large to add up: the total is held at the limit",
         R"({"schemaVersion":2,"version":"1.2","packages":[
              {"platform":"windows-x64","kind":"update","url":"u1","fromVersion":"1.0","toVersion":"1.1","size":9e18},
              {"platform":"windows-x64","kind":"update","url":"u2","fromVersion":"1.1","toVersion":"1.2","size":9e18}]})",
         "1.0", "", "update:u1 update:u2", "1.2", std::numeric_limits<qint64>::max()},
    };
    for (const ChainCase& c : cases) {
        SCOPED_TRACE(c.name);
        QList<ReleasePackage> chain;
        ReleasePackage first;
        qint64 total = -1;
        QString target;
        QString error = QStringLiteral("untouched");
        ASSERT_TRUE(parseReleaseManifest(parse(c.manifest), platformKey(), QString::fromUtf8(c.localVersion),
                                         QString::fromUtf8(c.localRuntime), &chain, &first, &total, &target, &error));
        EXPECT_EQ(describe(chain), QString::fromUtf8(c.chain));
        EXPECT_EQ(first.url, chain.first().url);
        EXPECT_EQ(target, QString::fromUtf8(c.target));
        EXPECT_EQ(total, c.totalSize);
        EXPECT_EQ(error, QStringLiteral("untouched"));
    }
}

TEST(ReleaseManifestReader, ReadsEveryMember)
{
    const QJsonObject manifest = parse(R"({"schemaVersion":2,"version":"1.5","runtimes":[{"runtimeId":"rt2","packages":[
        {"platform":"windows-x64","format":"zip","kind":"","url":"https://x/p.zip","sha256":"ab","size":123.7,
         "distribution":"direct","storeUrl":"s","fromVersion":"1.0","toVersion":"1.5","runtimeId":7}]}]})");
    ReleasePackage package;
    QString error;
    ASSERT_TRUE(pickPlatformPackage(manifest, QStringLiteral("windows-x64"), &package, &error));
    EXPECT_EQ(package.platform, QStringLiteral("windows-x64"));
    EXPECT_EQ(package.format, QStringLiteral("zip"));
    EXPECT_EQ(package.kind, QStringLiteral("full"));
    EXPECT_EQ(package.url, QStringLiteral("https://x/p.zip"));
    EXPECT_EQ(package.sha256, QStringLiteral("ab"));
    EXPECT_EQ(package.size, 123);
    EXPECT_EQ(package.runtimeId, QStringLiteral("rt2")); // a number is no runtime id: the runtime's
    EXPECT_EQ(package.distribution, QStringLiteral("direct"));
    EXPECT_EQ(package.storeUrl, QStringLiteral("s"));
    EXPECT_EQ(package.fromVersion, QStringLiteral("1.0"));
    EXPECT_EQ(package.toVersion, QStringLiteral("1.5"));
}

TEST(ReleaseManifestReader, Errors)
{
    const struct {
        const char* manifest;
        const char* error;
    } cases[] = {
        {R"({"version":"1.0","packages":[{"platform":"windows-x64","url":"f"}]})", kManifestErrorSchema},
        {R"({"schemaVersion":1,"packages":[{"platform":"windows-x64","url":"f"}]})", kManifestErrorSchema},
        {R"({"schemaVersion":"2","packages":[{"platform":"windows-x64","url":"f"}]})", kManifestErrorSchema},
        {R"({"schemaVersion":2,"packages":[]})", kManifestErrorNoPackages},
        {R"({"schemaVersion":2,"packages":[1,"x"],"runtimes":{}})", kManifestErrorNoPackages},
        {R"({"schemaVersion":2,"runtimes":[{"runtimeId":"a","packages":[]}]})", kManifestErrorNoPackages},
        {R"({"schemaVersion":2,"packages":[{"platform":"windows-x64","url":"f","distribution":"store"}]})",
         kManifestErrorNoPlatformPackage},
        {R"({"schemaVersion":2,"packages":[{"platform":"linux-x64","url":"f"}]})", kManifestErrorNoPlatformPackage},
        {R"({"schemaVersion":2,"packages":[{"platform":"windows-x64","kind":"update","url":"u"}]})",
         kManifestErrorNoPlatformPackage},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.manifest);
        QList<ReleasePackage> chain{ReleasePackage{}};
        ReleasePackage package;
        package.url = QStringLiteral("stale");
        qint64 total = 5;
        QString target = QStringLiteral("stale");
        QString error;
        EXPECT_FALSE(parseReleaseManifest(parse(c.manifest), platformKey(), QStringLiteral("1.0"), QString(), &chain,
                                          &package, &total, &target, &error));
        EXPECT_EQ(error, QString::fromLatin1(c.error));
        // Nothing of an earlier call survives a failure.
        EXPECT_TRUE(chain.isEmpty());
        EXPECT_TRUE(package.url.isEmpty());
        EXPECT_EQ(total, 0);
        EXPECT_TRUE(target.isEmpty());
    }
    // Every out-parameter may be left out.
    EXPECT_FALSE(parseReleaseManifest(parse(R"({"schemaVersion":2})"), platformKey(), QString(), QString()));
}

TEST(ReleaseManifestReader, PackageVersionFromFileName)
{
    const struct {
        const char* url;
        const char* version;
    } cases[] = {
        {"https://x/app-1.0.3.7-windows-x64.zip", "1.0.3.7"},
        {"https://x/app-1.0-rc1-windows-x64.zip", ""},   // not only digits and dots
        {"https://x/app1.0.3.7-windows-x64.zip", ""},     // no "-" before the version ("https://x/app1.0.3.7")
        {"-windows-x64.zip", ""},                          // marker at the start
        {"https://x/app--windows-x64.zip", ""},
        {"https://x/app-1.0-WINDOWS-x64.zip", ""},        // case-sensitive marker
        {"https://x/app-١.٢-windows-x64.zip", "١.٢"},     // other decimal digits are digits too
    };
    for (const auto& c : cases) {
        ReleasePackage package;
        package.url = QString::fromUtf8(c.url);
        EXPECT_EQ(releasePackageVersion(package), QString::fromUtf8(c.version)) << c.url;
    }
    ReleasePackage withTarget;
    withTarget.url = QStringLiteral("https://x/app-1.0-windows-x64.zip");
    withTarget.toVersion = QStringLiteral("2.0");
    EXPECT_EQ(releasePackageVersion(withTarget), QStringLiteral("2.0"));
}

TEST(ReleaseManifestReader, PlatformKeyIsTheReleaseLabel)
{
    EXPECT_EQ(platformKey(), QStringLiteral("windows-x64"));
}

} // namespace
