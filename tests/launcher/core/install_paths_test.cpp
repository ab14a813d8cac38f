// Install root, layout, config folders and updater look-up, each scenario in a fresh process of
// the probe program placed in a temporary tree (the values are decided once per process); and the
// walk from a path up to its product installation folder.
#include "launcher/core/install_paths.h"
#include "tests/support/hang_guard.h"
#include "tests/launcher/core/core_test_env.h"
#include "tests/support/test_paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

namespace {

// The files are empty, so the scenarios depend on names and presence alone. A failed assertion
// leaves only this helper; the calling test goes on.
void createFile(const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
}

// Copies the probe to <root>/<relative>, runs it with QUORENTIX_INSTALL_ROOT set to envValue
// ("-": unset) and returns what it printed.
QJsonObject runProbe(const QString& root, const QString& relative, const QString& envValue)
{
    const QString exe = QDir(root).filePath(relative);
    QDir().mkpath(QFileInfo(exe).absolutePath());
    // QFile::copy does not overwrite, so an earlier file at this place has to go first.
    QFile::remove(exe);
    EXPECT_TRUE(QFile::copy(QString::fromStdString(coretest::probeProgram().string()), exe));
    QFile::setPermissions(exe, QFile::permissions(exe) | QFile::ExeOwner);
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The test program itself may run with this variable set, so the inherited value is removed
    // first. An empty envValue is still inserted: set but empty is a scenario of its own,
    // different from "-".
    env.remove("QUORENTIX_INSTALL_ROOT");
    if (envValue != "-")
        env.insert("QUORENTIX_INSTALL_ROOT", envValue);
    p.setProcessEnvironment(env);
    p.start(exe, {"paths"});
    EXPECT_TRUE(p.waitForFinished(testsupport::scaledMs(30000)));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    // Output that is not a JSON object gives an empty one, and the caller's comparisons then fail
    // on empty values.
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

} // namespace

TEST(InstallPaths, RootLayoutConfigAndUpdaterPerTree)
{
    // Paths are relative to the scenario's temporary root R; "-" leaves the variable unset.
    const struct {
        // files and dirs are created before the probe starts. probe is where its copy is placed,
        // which makes that file's folder the application folder.
        const char* name;
        QStringList files;
        QStringList dirs;
        QString probe;
        // {R} stands for the temporary root. One row puts blanks around the path and a slash after
        // it, and still expects plain <R>/other.
        QString env;
        QString root;
        // "cmake-dev" is expected for a folder spelled exactly "launcher" below the root, even in
        // an empty tree; "Launcher" gives "unknown".
        QString layout;
        // "override to a missing folder" and "empty override" start from the same tree, in which
        // <R>/config exists. Only the first, with a non-empty variable, expects config; the other
        // keeps launcher/config.
        QString launcherConfig;
        // The same as launcherConfig in every row: creating folders must not move the choice to
        // another place.
        QString launcherConfigAfterCreate;
        // A path is expected even where no such file exists: updater/updater.exe in a "cmake-dev"
        // tree, otherwise updater.exe in the root, unless one is found from the application folder
        // as in the last two rows.
        QString updater;
        // 2 where the root and the application folder differ, 1 in the flat rows where they are
        // the same folder.
        int baseDirs;
    } cases[] = {
        {"launcher folder in an empty root", {}, {}, "launcher/launcher.exe", "-",
         "", "cmake-dev", "launcher/config", "launcher/config", "updater/updater.exe", 2},
        {"launcher folder name in other case", {}, {}, "Launcher/launcher.exe", "-",
         "", "unknown", "Launcher/config", "Launcher/config", "updater.exe", 2},
        {"installed tree, updater.exe", {"updater.exe"}, {}, "bin/launcher.exe", "-",
         "", "installed", "bin/config", "bin/config", "updater.exe", 2},
        {"installed tree, config/updater.config.json", {"config/updater.config.json"}, {}, "app/launcher.exe", "-",
         "", "installed", "app/config", "app/config", "updater.exe", 2},
        {"installed tree, download job", {"config/download.job.json"}, {}, "app/launcher.exe", "-",
         "", "installed", "app/config", "app/config", "updater.exe", 2},
        {"development tree", {"updater/updater.exe"}, {}, "launcher/launcher.exe", "-",
         "", "cmake-dev", "launcher/config", "launcher/config", "updater/updater.exe", 2},
        {"flat folder", {}, {}, "flat/launcher.exe", "-",
         "flat", "unknown", "flat/config", "flat/config", "flat/updater.exe", 1},
        {"updater beside the launcher", {"flat/updater.exe"}, {}, "flat/launcher.exe", "-",
         "flat", "installed", "flat/config", "flat/config", "flat/updater.exe", 1},
        // The override names a folder without config folders: the launcher keeps its own, also
        // after the start-up created <root>/config.
        {"override, no config folders yet", {}, {"other"}, "launcher/launcher.exe", "  {R}/other/  ",
         "other", "unknown", "launcher/config", "launcher/config", "other/updater.exe", 2},
        {"override with launcher/config", {}, {"other/launcher/config"}, "launcher/launcher.exe", "{R}/other",
         "other", "unknown", "other/launcher/config", "other/launcher/config", "other/updater.exe", 2},
        {"override with config only", {}, {"other/config"}, "launcher/launcher.exe", "{R}/other",
         "other", "unknown", "other/config", "other/config", "other/updater.exe", 2},
        // A missing override folder is ignored for the root, but still selects the root's folders.
        {"override to a missing folder", {}, {"config"}, "launcher/launcher.exe", "{R}/missing",
         "", "cmake-dev", "config", "config", "updater/updater.exe", 2},
        {"empty override", {}, {"config"}, "launcher/launcher.exe", "",
         "", "cmake-dev", "launcher/config", "launcher/config", "updater/updater.exe", 2},
        // Updater found from the application folder when the root has none.
        {"updater one level up", {"updater/updater.exe"}, {"other"}, "launcher/launcher.exe", "{R}/other",
         "other", "unknown", "launcher/config", "launcher/config", "updater/updater.exe", 2},
        {"updater in the application folder", {"launcher/updater.exe"}, {"other"}, "launcher/launcher.exe",
         "{R}/other", "other", "unknown", "launcher/config", "launcher/config", "launcher/updater.exe", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new tree for each row, so files of one scenario cannot decide the next. It is made
        // canonical because the probe's answers are compared as text, and a link in the temporary
        // path would make them differ.
        testsupport::TempDir tmp;
        const QString r = QString::fromStdString(std::filesystem::canonical(tmp.path()).string());
        // An empty name means the root itself, without the trailing slash that would break the
        // comparison.
        const auto at = [&](const QString& rel) { return rel.isEmpty() ? r : r + "/" + rel; };
        for (const QString& f : c.files)
            createFile(at(f));
        for (const QString& d : c.dirs)
            QDir().mkpath(at(d));
        // The value is copied because replace() changes the string it is called on, and the table
        // is const.
        const QJsonObject out = runProbe(r, c.probe, QString(c.env).replace("{R}", r));
        EXPECT_EQ(out["installRoot"].toString(), at(c.root));
        EXPECT_EQ(out["layout"].toString(), c.layout);
        // The shared config folder follows the root in every row, unlike the launcher's own.
        EXPECT_EQ(out["sharedConfigDir"].toString(), at(c.root) + "/config");
        EXPECT_EQ(out["launcherConfigDir"].toString(), at(c.launcherConfig));
        EXPECT_EQ(out["launcherConfigDirAfterCreate"].toString(), at(c.launcherConfigAfterCreate));
        EXPECT_EQ(out["updaterExe"].toString(), at(c.updater));
        EXPECT_EQ(out["candidateBaseDirs"].toArray().size(), c.baseDirs);
        EXPECT_EQ(out["candidateBaseDirs"].toArray().first().toString(), at(c.root));
    }
}

TEST(InstallPaths, UpdaterFoundThroughALinkIsReportedByItsTarget)
{
    testsupport::TempDir tmp;
    const QString r = QString::fromStdString(std::filesystem::canonical(tmp.path()).string());
    createFile(r + "/dist/updater-1.2.exe");
    // The target has a different file name, so the link's name is what makes the tree count as
    // installed, while the reported path is the target's.
    ASSERT_TRUE(QFile::link(r + "/dist/updater-1.2.exe", r + "/updater.exe"));
    const QJsonObject out = runProbe(r, "launcher/launcher.exe", "-");
    EXPECT_EQ(out["updaterExe"].toString(), r + "/dist/updater-1.2.exe");
    EXPECT_EQ(out["layout"].toString(), "installed");
}

TEST(InstallPaths, FindProductInstallDirWalksUpToTheInstallation)
{
    testsupport::TempDir tmp;
    const QString r = QString::fromStdString(std::filesystem::canonical(tmp.path()).string());
    // An installation is a folder holding both vozurevozev.exe and resources. The nested folders
    // below give start points at different depths for the limit on the walk.
    const auto install = [&](const QString& rel) {
        createFile(r + "/" + rel + "/vozurevozev.exe");
        QDir().mkpath(r + "/" + rel + "/resources/db/a/b/c/d");
    };
    install("Games/Dog");
    install("Program Files/Human");
    install("Program Files/Quorentix");  // bears a stop name: never taken when reached from below
    // Horse has no program, so the walk from its resources goes on up to Quorentix. That folder
    // has both parts, but its name stops the walk, and the input comes back.
    QDir().mkpath(r + "/Program Files/Quorentix/Horse/resources");
    // NoExe and NoResources each lack one of the two parts, so neither may be taken for an
    // installation.
    QDir().mkpath(r + "/Games/NoExe/resources/sub");
    createFile(r + "/Games/NoResources/vozurevozev.exe");
    ASSERT_TRUE(QFile::link(r + "/Games/Dog", r + "/DogLink"));

    // Where no installation is found the input itself is the result, also for a folder that does
    // not exist.
    const struct {
        QString input;
        QString result;
    } cases[] = {
        {"Games/Dog", "Games/Dog"},
        {"Games/Dog/resources/db", "Games/Dog"},
        {"Games/Dog/resources/db/a/b/c", "Games/Dog"},          // five levels up: still found
        {"Games/Dog/resources/db/a/b/c/d", "Games/Dog/resources/db/a/b/c/d"},  // six: too deep
        {"Games/Dog/resources/../resources//db/", "Games/Dog"},
        {"DogLink/resources", "Games/Dog"},                      // links resolved
        {"Program Files/Human/resources", "Program Files/Human"},
        {"Program Files/Quorentix/Horse/resources", "Program Files/Quorentix/Horse/resources"},
        {"Games/NoExe/resources/sub", "Games/NoExe/resources/sub"},
        {"Games/NoResources", "Games/NoResources"},
        {"Games/missing/deeper", "Games/missing/deeper"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(findProductInstallDir(r + "/" + c.input), r + "/" + c.result) << c.input.toStdString();
    EXPECT_EQ(productInstallDirFor(""), "");
    // The file system root has no parent; the walk must end there and hand it back.
    EXPECT_EQ(findProductInstallDir("/"), "/");
}

TEST(InstallPaths, SmallFolderHelpers)
{
    testsupport::TempDir tmp;
    const QString r = QString::fromStdString(std::filesystem::canonical(tmp.path()).string());
    QDir().mkpath(r + "/real/sub");
    ASSERT_TRUE(QFile::link(r + "/real", r + "/link"));
    EXPECT_EQ(canonicalDirPath(""), "");
    // For an existing folder the link and the ".." are resolved. The missing one in the next check
    // is only tidied as text, so its link stays in the path.
    EXPECT_EQ(canonicalDirPath(r + "/link/sub/../sub/"), r + "/real/sub");
    EXPECT_EQ(canonicalDirPath(r + "/link//missing/./x"), r + "/link/missing/x");
    EXPECT_EQ(resolveFinalPathName(r + "/link/sub"), r + "/real/sub");
    // When the end of the path does not exist, the path comes back unchanged, with its link
    // unresolved.
    EXPECT_EQ(resolveFinalPathName(r + "/link/none"), r + "/link/none");
    // An empty folder must not turn into "/resources" at the top of the file system.
    EXPECT_EQ(resourcesDirIn(""), "");
    // The path is given although no such folder was created here.
    EXPECT_EQ(productResourcesDir(r), r + "/resources");

    // Entries are compared as cleaned text, ignoring case: REAL and real/sub/.. both repeat the
    // first and are dropped. The link is kept although it leads to the same folder, because its
    // target is not looked at.
    QStringList dirs;
    appendUniqueAbsoluteDir(dirs, r + "/real");
    appendUniqueAbsoluteDir(dirs, r + "/REAL");
    appendUniqueAbsoluteDir(dirs, r + "/real/sub/..");
    appendUniqueAbsoluteDir(dirs, r + "/link");
    EXPECT_EQ(dirs, QStringList({r + "/real", r + "/link"}));
}
