// Every well-known file name, the product id forms in file names, path keys and job keys.
#include "launcher/core/install_paths.h"
#include "launcher/core/path_key_pass.h"
#include "launcher/core/well_known_files.h"
#include "platform/path_key.h"
#include "tests/launcher/core/core_test_env.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <thread>

#include <gtest/gtest.h>

using coretest::underRoot;

// Checks the functions that turn product ids, folders and configured names into file paths and
// keys, mostly against paths under the test root. An id goes through a trimmed, lowercase form or
// a plain character replacement, or is refused, depending on the file it names. A folder goes
// through canonicalPathKey, whose result forms the job key and, shortened, part of the job file
// name. Links are resolved on the real file system, so those tests create their own folders and
// links under the root. A PathKeyPass makes the keys stick for one thread until the outermost pass
// ends.
TEST(WellKnownFiles, EveryFileLiesInItsFolder)
{
    const QString app = QCoreApplication::applicationDirPath();
    // A product job without a folder has the same name form as the legacy one, with no folder key
    // in it. The two installed.json files differ by place: one per product under config/products,
    // one register under launcher/config.
    const struct {
        QString actual;
        QString expected;
    } cases[] = {
        {launcherJobFilePath(), underRoot("config/download.job.json")},
        {legacyProductJobFilePath("human"), underRoot("config/product-download.human.job.json")},
        {productJobFilePath("dog", ""), underRoot("config/product-download.dog.job.json")},
        {copyStateFiles("horse", QString()).installedState, underRoot("config/products/horse/installed.json")},
        {productCatalogCachePath(), underRoot("config/products.catalog.json")},
        {updaterConfigPath(), underRoot("config/updater.config.json")},
        {productUpdateNoticePath(" Human "), underRoot("config/product-update.human.json")},
        {productUpdateRequestPath("dog"), underRoot("config/product-update-request.dog.json")},
        {productUpdateCapablePath("horse"), underRoot("config/product-update-capable.horse")},
        // Both markers in the shared folder, where the updater writes them.
        {updaterQuitRequestPath(), underRoot("config/updater-request-quit")},
        {skipAutoUpdateMarkerPath(), underRoot("config/skip-auto-update-once")},
        {installRegistryPath(), underRoot("launcher/config/installed.json")},
        {settingsFilePath(), underRoot("launcher/config/settings.json")},
        {launcherSettingsPath(), underRoot("launcher/config/settings.json")},
        {newsImageCacheDir(), underRoot("launcher/config/cache/news_images")},
        {launcherLogPath(), app + "/launcher.log"},
        {installConfigDir(), sharedConfigDir()},
        {vozurevozevExeName(), "vozurevozev.exe"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.actual, c.expected);
}

TEST(WellKnownFiles, ProductJobFileCarriesTheFolderKey)
{
    const QString dir = underRoot("games/Human");
    QDir().mkpath(dir);
    const QString key = canonicalPathKey(dir + "/");
    EXPECT_EQ(key, dir);
    const QString dirKey = QString::fromStdString(platform::dirKeyOfKeyText(dir.toStdString()));
    // The detour through /../Human/ must lead to the same folder key as the plain path, otherwise
    // one folder would get two job files.
    EXPECT_EQ(productJobFilePath("human", dir + "/../Human/"),
              underRoot("config/product-download.human." + dirKey + ".job.json"));
    // A fixed expected value: if the calculation changed, job files already on disk would no
    // longer be found under their names.
    EXPECT_EQ(dirKeyForPathKey("c:\\games\\human"), "4549fc5e");
    // The job key is the id, a bar and the canonical folder, so an empty folder leaves the bar at
    // the end. The id keeps its case here, unlike in productFileId, and surplus slashes are
    // dropped from the folder.
    EXPECT_EQ(productJobKey("dog", ""), "dog|");
    EXPECT_EQ(productJobKey("Dog", dir + "//"), "Dog|" + dir);
}

TEST(WellKnownFiles, IdsThatAreNotPlainNeverBecomePaths)
{
    // Dots, a separator, an inner blank or no text at all give an empty path instead of a
    // cleaned-up one, so a caller has to check for empty before using the result.
    for (const QString& id : {QString(".."), QString("../x"), QString("a/b"), QString(), QString("h man")}) {
        EXPECT_EQ(productJobFilePath(id, underRoot("games")), "") << id.toStdString();
        EXPECT_EQ(legacyProductJobFilePath(id), "") << id.toStdString();
        EXPECT_EQ(copyStateFiles(id, QString()).installedState, "") << id.toStdString();
    }
    // The hand-off names reduce any text to a safe file name.
    EXPECT_EQ(productUpdateRequestPath("../../etc"), underRoot("config/product-update-request.______etc.json"));
}

TEST(WellKnownFiles, ProductIdFormsInFileNames)
{
    // The file-safe form replaces characters one for one and keeps case and outer blanks; the file
    // id trims and lowercases as well. So " Human " gives _Human_ and human. Three blanks give ___
    // in the first form, but nothing is left after trimming in the second, which then says
    // unknown. Cyrillic letters stay.
    const struct {
        QString id;
        QString fileSafe;
        QString fileId;
    } cases[] = {
        {"human", "human", "human"},
        {"My Product:2", "My_Product_2", "my_product_2"},
        {" Human ", "_Human_", "human"},
        {"Dog Care", "Dog_Care", "dog_care"},
        {"a/b\\c\"d", "a_b_c_d", "a_b_c_d"},
        {"Пёс", "Пёс", "пёс"},
        {"", "", "unknown"},
        {"   ", "___", "unknown"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fileSafeProductId(c.id), c.fileSafe) << c.id.toStdString();
        EXPECT_EQ(productFileId(c.id), c.fileId) << c.id.toStdString();
    }
}

TEST(WellKnownFiles, PathKeysOfFolders)
{
    EXPECT_EQ(canonicalPathKey(""), "");
    EXPECT_EQ(canonicalPathKey("   "), "");
    // The root keeps its slash, although a trailing slash is cut from other folders; without it
    // the key would be empty.
    EXPECT_EQ(canonicalPathKey("/"), "/");
    // Case is kept: two folders that differ in case are two folders on Linux.
    EXPECT_NE(canonicalPathKey(underRoot("games/HUMAN")), canonicalPathKey(underRoot("games/human")));
    EXPECT_EQ(normalizeInstallPath(underRoot("Игры/Дог/")), underRoot("Игры/Дог"));
    // A link to a folder of its own (another test's folders may not be there yet).
    ASSERT_TRUE(QDir().mkpath(underRoot("keys/games/Human")));
    QFile::link(underRoot("keys/games"), underRoot("keys/gameslink"));
    // Both spellings must give the key of the link's target, so that one folder is not taken for
    // two.
    EXPECT_EQ(canonicalPathKey(underRoot("keys/gameslink/Human")), canonicalPathKey(underRoot("keys/games/Human")));
    EXPECT_EQ(canonicalPathKey(underRoot("keys/gameslink/Human")), underRoot("keys/games/Human"));
}

// Keys are remembered inside a pass only: a link changed between two passes gives the next pass
// the new key, whatever the previous pass had seen. Another thread resolves anew.
TEST(WellKnownFiles, PathKeysRememberedForOnePassOnly)
{
    QDir().mkpath(underRoot("pass/a/Human"));
    QDir().mkpath(underRoot("pass/b/Human"));
    ASSERT_TRUE(QFile::link(underRoot("pass/a"), underRoot("pass/current")));
    const QString viaLink = underRoot("pass/current/Human");
    // QFile::link does not overwrite an existing link, so the old one is removed first. A failed
    // assert in here leaves the lambda, not the test.
    const auto pointLinkAt = [](const QString& target) {
        ASSERT_TRUE(QFile::remove(underRoot("pass/current")));
        ASSERT_TRUE(QFile::link(target, underRoot("pass/current")));
    };

    {
        const PathKeyPass pass;
        EXPECT_EQ(canonicalPathKey(viaLink), underRoot("pass/a/Human"));
        // The link now leads to b, but this pass has already stored a for the path and must go on
        // answering a.
        pointLinkAt(underRoot("pass/b"));
        {
            const PathKeyPass inner; // shares the outer pass and does not end it
            EXPECT_EQ(canonicalPathKey(viaLink), underRoot("pass/a/Human"));
        }
        // The inner pass has ended by now; had it cleared the stored keys, this would give b.
        EXPECT_EQ(canonicalPathKey(viaLink), underRoot("pass/a/Human"));
        QString otherThread;
        // The new thread has no pass of its own and resolves the link as it stands now. It is
        // joined before the result is read.
        std::thread([&] { otherThread = canonicalPathKey(viaLink); }).join();
        EXPECT_EQ(otherThread, underRoot("pass/b/Human"));
    }
    EXPECT_EQ(canonicalPathKey(viaLink), underRoot("pass/b/Human"));
    {
        const PathKeyPass next;
        EXPECT_EQ(canonicalPathKey(viaLink), underRoot("pass/b/Human"));
        // Moves the link after this pass has stored b, so the pass that follows would show any key
        // carried over.
        pointLinkAt(underRoot("pass/a"));
    }
    const PathKeyPass after;
    EXPECT_EQ(canonicalPathKey(viaLink), underRoot("pass/a/Human"));
    EXPECT_EQ(canonicalPathKey(""), "");
}

TEST(WellKnownFiles, ListsProductJobFiles)
{
    QDir().mkpath(underRoot("config/product-download.x.job.json.d"));  // a folder, not a job file
    // The first two must be listed, with and without a folder key in the name. download.job.json
    // lacks the product prefix, and the .tmp name does not end in .job.json.
    for (const char* name : {"product-download.human.job.json", "product-download.dog.0123abcd.job.json",
                             "download.job.json", "product-download.horse.job.json.tmp"}) {
        QFile f(underRoot(QString("config/") + name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    QStringList files = listProductJobFiles();
    // Sorting makes the comparison independent of the order in which the folder is listed.
    files.sort();
    EXPECT_EQ(files, QStringList({underRoot("config/product-download.dog.0123abcd.job.json"),
                                  underRoot("config/product-download.human.job.json")}));
}

TEST(WellKnownFiles, NameTestsOfDiscovery)
{
    // Adding or removing a reserved name has to change this number as well.
    EXPECT_EQ(reservedFolderNames().size(), 18);
    for (const char* name : {"Launcher", "config", "QML", "relocate", "vozurevozev"})
        EXPECT_TRUE(isReservedFolderName(name)) << name;
    // The whole name is compared, ignoring case but not blanks, so a leading blank or an extra
    // letter makes a name ordinary.
    for (const char* name : {"launchers", " config", "humans"})
        EXPECT_FALSE(isReservedFolderName(name)) << name;

    // Whole path components are compared, split at both kinds of slash and without regard to case.
    // So RELOCATE matches while relocated does not, and updater-temp matches while updater-temps
    // does not.
    const struct {
        QString path;
        bool relocate;
        bool staging;
    } cases[] = {
        {"D:\\Relocate\\human", true, false},
        {"/data/relocated/human", false, false},
        {"/opt/x/RELOCATE/", true, false},
        {"/opt/updater-temp/human", false, true},
        {"C:\\Q\\Updater-Backup", false, true},
        {"/opt/updater-temps", false, false},
        {"", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(hasRelocatePathComponent(c.path), c.relocate) << c.path.toStdString();
        EXPECT_EQ(hasUpdaterStagingComponent(c.path), c.staging) << c.path.toStdString();
    }
}

TEST(WellKnownFiles, LogFileLiesBesideTheLauncher)
{
    const QString app = QCoreApplication::applicationDirPath();
    // A bare launcher.log in any case, or a path ending in exactly that lowercase name after
    // either kind of slash, is moved beside the executable. /var/logs/Launcher.LOG differs in case
    // and stays where it is. Other relative names are joined to the executable's folder, and an
    // empty value gives logs/app.log there.
    const struct {
        QString value;
        QString path;
    } cases[] = {
        {"launcher.log", app + "/launcher.log"},
        {" LAUNCHER.LOG ", app + "/launcher.log"},
        {"/var/logs/launcher.log", app + "/launcher.log"},
        {"D:\\logs\\launcher.log", app + "/launcher.log"},
        {"/var/logs/Launcher.LOG", "/var/logs/Launcher.LOG"},
        {"", app + "/logs/app.log"},
        {"sub/other.log", app + "/sub/other.log"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(resolveLogFilePath(c.value), c.path) << c.value.toStdString();
}
