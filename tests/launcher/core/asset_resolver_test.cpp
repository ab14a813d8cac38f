// Asset look-ups against the built-in resources, an assets folder on disk
// (QUORENTIX_LAUNCHER_ASSETS) and fixture docs folders.
#include "tests/support/qt_print.h"
#include "launcher/core/asset_resolver.h"
#include "launcher/core/install_paths.h"
#include "tests/support/test_paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace {

// Expected results built from this prefix mean that the built-in resource was chosen; results
// returned by touch() mean that a file on disk was.
const QString R = QStringLiteral(":/assets/launcher/");

// The shared config folder must lie in a temporary install root, never in the build tree.
class InstallRootIfUnset : public ::testing::Environment {
public:
    void SetUp() override
    {
        // A root chosen by whoever started the program is kept. tmp_ then stays empty and TearDown
        // has nothing to delete.
        if (std::getenv("QUORENTIX_INSTALL_ROOT"))
            return;
        tmp_ = std::make_unique<testsupport::TempDir>();
        // The config folder is made before the variable names the root, and both before the first
        // test body runs, so no test sees a root without it.
        QDir().mkpath(QString::fromStdString(tmp_->str()) + "/config");
        qputenv("QUORENTIX_INSTALL_ROOT", tmp_->str().c_str());
    }
    void TearDown() override { tmp_.reset(); }
    std::unique_ptr<testsupport::TempDir> tmp_;
};
// Registered while the program's globals are initialised, so no main() of its own is needed.
// GoogleTest takes ownership of the object and deletes it.
const auto* g_env = ::testing::AddGlobalTestEnvironment(new InstallRootIfUnset);

// Creates a one-byte file with its parent folders and returns its absolute, cleaned path, so tests
// can compare it directly with what a look-up returns. Links are not resolved here, which is why
// the fixture starts from a canonical base.
QString touch(const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write("x");
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// Gives each test an assets folder of its own. The assets root is remembered for the whole process
// once found, so it is forgotten before and after each test; otherwise a test would search the
// deleted folder of the one before.
class AssetResolverTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        base = QString::fromStdString(std::filesystem::canonical(dir.path()).string());
        root = base + "/assets";
        QDir().mkpath(root);
        // The variable is set before the reset, so the next look-up starts with nothing remembered
        // and finds this folder.
        qputenv("QUORENTIX_LAUNCHER_ASSETS", root.toLocal8Bit().constData());
        resetLauncherAssetsRootForTests();
    }
    void TearDown() override
    {
        qunsetenv("QUORENTIX_LAUNCHER_ASSETS");
        resetLauncherAssetsRootForTests();
    }
    testsupport::TempDir dir;
    QString base;
    QString root;
};

} // namespace

TEST_F(AssetResolverTest, ResourcesWinThenAssetsFolderAndNothingEscapesIt)
{
    const QString onDisk = touch(root + "/icons/only-on-disk.svg");
    const QString topLevel = touch(root + "/top.txt");
    touch(base + "/secret.txt"); // beside the assets folder, not in it

    struct Case { QString name; QString expected; };
    // Backslashes count as separators and leading slashes are dropped. The refused names lead to a
    // file that does exist: "icons/../../secret.txt" below <base>/assets is <base>/secret.txt, so
    // an empty result there means refused, not missing.
    const Case cases[] = {
        {"icons/news.svg", R + "icons/news.svg"},
        {"\\icons\\news.svg", R + "icons/news.svg"},
        {"//icons/news.svg", R + "icons/news.svg"},
        {"icons/only-on-disk.svg", onDisk},
        {"/top.txt", topLevel},               // a leading '/' stays inside the folder
        {"icons", R + "icons"},
        {"../secret.txt", ""},
        {"icons/../../secret.txt", ""},
        {"..\\secret.txt", ""},
        {"missing.svg", ""},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(resolveAsset(c.name), c.expected) << c.name.toStdString();
}

TEST_F(AssetResolverTest, AssetsRootCandidatesAndCache)
{
    // The order of these steps matters, as there is only one reset. The last check names base,
    // which also exists, so getting root back shows that the earlier result was kept.
    qputenv("QUORENTIX_LAUNCHER_ASSETS", (base + "/does-not-exist").toLocal8Bit().constData());
    resetLauncherAssetsRootForTests();
    EXPECT_EQ(launcherAssetsRoot(), ""); // ignored; no other candidate exists in a test build
    qputenv("QUORENTIX_LAUNCHER_ASSETS", root.toLocal8Bit().constData());
    EXPECT_EQ(launcherAssetsRoot(), root); // nothing was cached while none was found
    qputenv("QUORENTIX_LAUNCHER_ASSETS", base.toLocal8Bit().constData());
    EXPECT_EQ(launcherAssetsRoot(), root); // once found, it stays
}

TEST_F(AssetResolverTest, ProductPictures)
{
    // Product ids are matched by exact case: "Human" finds nothing, although "human" has a
    // picture.
    EXPECT_EQ(productBannerPath("human"), R + "products/human.png");
    EXPECT_EQ(productBannerPath("horse"), R + "products/horse.png");
    EXPECT_EQ(productBannerPath("Human"), "");
    EXPECT_EQ(productPortraitPathIn(QString(), "human"), R + "products/human.png");
    EXPECT_EQ(productPortraitPathIn(QString(), "Human"), "");

    // A disk file of an earlier candidate beats a resource of a later one.
    const QString avatar = touch(root + "/products/avatar_human.png");
    EXPECT_EQ(productBannerPath("human"), avatar);

    // Portraits: the assets folder, then the docs folder's transparent showcase picture.
    const QString docs = base + "/docs";
    // The file name is matched literally, so its spelling must stay as it is here. Both
    // human-zev.png beside it and the avatar_human.png made above have to lose against it.
    const QString transparent = touch(docs + "/software/himan-zev-transparent.png");
    touch(docs + "/software/human-zev.png");
    EXPECT_EQ(productPortraitPathIn(docs, "human"), transparent);
    const QString portrait = touch(root + "/products/portrait_dog.png");
    EXPECT_EQ(productPortraitPathIn(docs, "dog"), portrait);
    // The docs folder holds nothing for this product, so the search goes on to the built-in
    // picture.
    EXPECT_EQ(productPortraitPathIn(docs, "horse"), R + "products/horse.png");
}

TEST_F(AssetResolverTest, FirstImageInDirLooksOneLevelDownInNameOrder)
{
    // The second argument is the number of folder levels to descend. With 1, a/x.png wins over
    // b/a.jpg because folder a sorts first, and a/deeper/0.png is out of reach; with 0 only
    // readme.txt is seen, which is no image.
    const QString d = base + "/pictures";
    touch(d + "/readme.txt");
    const QString first = touch(d + "/a/x.png");
    touch(d + "/b/a.jpg");
    touch(d + "/a/deeper/0.png");
    EXPECT_EQ(firstImageInDir(QDir(d), 1), first);
    EXPECT_EQ(firstImageInDir(QDir(d), 0), "");
    EXPECT_EQ(firstImageInDir(QDir(d + "/none"), 1), "");
    // An image directly in the folder beats those in subfolders, even though z.webp sorts after a.
    const QString direct = touch(d + "/z.webp");
    EXPECT_EQ(firstImageInDir(QDir(d), 1), direct);
}

TEST_F(AssetResolverTest, DocsLookupsRefuseNamesOutsideTheFolder)
{
    const QString docs = base + "/docs";
    const QString logo = touch(docs + "/logo/FirmLogo.svg");
    touch(base + "/outside.svg");
    EXPECT_EQ(docsFilePathIn(docs, "logo/FirmLogo.svg"), logo);
    EXPECT_EQ(docsFilePathIn(docs, "logo"), QDir::cleanPath(docs + "/logo"));
    // outside.svg exists, so both empty results are refusals. The absolute form needs its own
    // check, since joining an absolute path to a QDir yields that path unchanged.
    EXPECT_EQ(docsFilePathIn(docs, "../outside.svg"), "");
    EXPECT_EQ(docsFilePathIn(docs, base + "/outside.svg"), "");
    EXPECT_EQ(docsFilePathIn(docs, "missing.svg"), "");
    // Without a docs folder there is no result; the name must not be looked up in the current
    // folder instead.
    EXPECT_EQ(docsFilePathIn(QString(), "logo/FirmLogo.svg"), "");
}

TEST_F(AssetResolverTest, IconsFlagsAndLogos)
{
    const char* keys[] = {"applications", "updates", "news", "settings", "about", "minimize", "close",
                          "play", "refresh", "launch", "add", "like", "dislike", "share", "download",
                          "check", "search", "folder", "product_human", "product_dog", "product_horse"};
    for (const char* key : keys)
        EXPECT_EQ(iconPathForKey(key), R + "icons/" + key + ".svg") << key;
    // A matching file on disk does not make a key valid: unknown keys are refused before the files
    // are searched.
    touch(root + "/icons/no_such_key.svg");
    EXPECT_EQ(iconPathForKey("no_such_key"), "");

    struct FlagCase { const char* code; QString expected; };
    // Codes match in either case but only as a whole: " en" is not trimmed and "eng" not
    // shortened. Some map to another file name, as EN to gb.svg and cs to cz.svg.
    const FlagCase flags[] = {
        {"EN", R + "flags/gb.svg"}, {"ru", R + "flags/ru.svg"}, {"cs", R + "flags/cz.svg"},
        {"cz", R + "flags/cz.svg"}, {"Nl", R + "flags/nl.svg"}, {" en", ""}, {"eng", ""},
        {"pt", ""},                 {"zh", ""},                 {"", ""},
    };
    for (const FlagCase& f : flags)
        EXPECT_EQ(flagIconPath(f.code), f.expected) << f.code;
    // The empty answer for "zh" above must not be remembered: once the file exists it is found,
    // also for the upper-case code.
    const QString zh = touch(root + "/flags/zh.svg");
    EXPECT_EQ(flagIconPath("ZH"), zh);

    EXPECT_EQ(brandLogoPath(), R + "brand/qx-qel-no-margin.svg");
    EXPECT_EQ(windowIconPath(), R + "brand/launcher.ico");
    // This file lies in the shared config folder, outside the fixture's own folder, so it is
    // removed by hand below; left there, it would change the window icon for later tests.
    const QString ownIcon = touch(sharedConfigDir() + "/launcher.ico");
    EXPECT_EQ(windowIconPath(), ownIcon);
    QFile::remove(ownIcon);
}

TEST(AssetUrls, ResourceAndFileUrls)
{
    // No path gives no URL. A resource path has "qrc" put before its colon, and a disk path
    // becomes a file URL without having to exist.
    EXPECT_EQ(assetPathToUrl(""), "");
    EXPECT_EQ(assetPathToUrl(":/assets/launcher/icons/news.svg"), "qrc:/assets/launcher/icons/news.svg");
    EXPECT_EQ(assetPathToUrl("/opt/quorentix/assets/launcher/icons/news.svg"),
              "file:///opt/quorentix/assets/launcher/icons/news.svg");
}
