/*
 * Checks how desktop entries are found, labelled, created and removed for the installations they
 * start. The tests build installation folders with makeInstall, put entries on the desktop and in
 * the menus through entryFor or createProductShortcuts, and compare what scanShortcutsForInstalls
 * and shortcutLabels make of them. The fixture resets the machine state before a test. Home,
 * desktop and menu folders are shared by the tests, so a test that adds folders or settings of its
 * own to them takes these away again at its end.
 */
#include "launcher/installs/product_shortcuts.h"
#include "tests/support/hang_guard.h"
#include "launcher/installs/shortcut_scan.h"

#include "launcher/core/desktop_entry.h"
#include "tests/launcher/installs/installs_test_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

using namespace installstest;

namespace {

// Gives an empty string for a valid entry and the tool's output with the exit code otherwise, so
// that a comparison with "" prints the reason. Output alongside exit code 0, such as a warning,
// counts as a failure too.
QString validate(const QString& file)
{
    QProcess p;
    p.start(QStringLiteral("desktop-file-validate"), {file});
    // This is also false when the program could not be started, so a machine without
    // desktop-file-validate fails the test rather than passing it.
    if (!p.waitForFinished(testsupport::scaledMs(30000)))
        return QStringLiteral("desktop-file-validate did not finish");
    const QString out = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError()).trimmed();
    return p.exitCode() == 0 && out.isEmpty() ? QString() : out + QStringLiteral(" (exit %1)").arg(p.exitCode());
}

// Writes an entry readable and writable by its owner, without the executable bit, and returns its
// path. A failed write is recorded by EXPECT_TRUE and the test goes on.
QString entryFor(const QString& file, const QString& program, const QString& name, const QString& workDir = {})
{
    DesktopEntry e;
    e.name = name;
    e.program = program;
    e.workingDir = workDir;
    EXPECT_TRUE(writeDesktopEntry(file, e, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    return file;
}

class Shortcuts : public ::testing::Test {
protected:
    void SetUp() override { resetMachineState(); }
};

TEST_F(Shortcuts, RootsInOrder)
{
    // Made before the OneDrive folder but expected after it: the order under test is that of
    // shortcutRoots(), not that of creation.
    QDir().mkpath(homeDir() + QStringLiteral("/Schreibtisch"));
    QDir().mkpath(homeDir() + QStringLiteral("/OneDrive - Work/Desktop"));
    QDir().mkpath(publicDir() + QStringLiteral("/Desktop"));
    EXPECT_EQ(shortcutRoots(), (QStringList{desktopDir(), publicDir() + QStringLiteral("/Desktop"), userMenuDir(),
                                            systemMenuDir(), homeDir() + QStringLiteral("/OneDrive - Work/Desktop"),
                                            homeDir() + QStringLiteral("/Schreibtisch")}));
    // Existing folders become roots, so these must not be left behind for the tests that follow.
    QDir(homeDir() + QStringLiteral("/Schreibtisch")).removeRecursively();
    QDir(homeDir() + QStringLiteral("/OneDrive - Work")).removeRecursively();
    QDir(publicDir() + QStringLiteral("/Desktop")).removeRecursively();
}

// What an entry leads to: the installation of the program it starts, of a program beside one,
// or the installations beside the launcher and updater; nothing for anything else.
TEST_F(Shortcuts, TargetsLeadToInstalls)
{
    // x holds a product and a second program. tree holds the updater, the launcher in its own
    // folder and two products beside them.
    const QString x = makeInstall(path(QStringLiteral("sc/X")), QStringLiteral("1.6.0.0"));
    writeFile(x + QStringLiteral("/Tool.exe"), "tool");
    const QString tree = path(QStringLiteral("sc/tree"));
    writeFile(tree + QStringLiteral("/updater.exe"), "u");
    writeFile(tree + QStringLiteral("/launcher/launcher.exe"), "l");
    // A launcher outside the folder named "launcher"; the entry e.desktop that starts it adds
    // nothing to the expected list.
    writeFile(tree + QStringLiteral("/elsewhere/launcher.exe"), "l");
    const QString treeHuman = makeInstall(tree + QStringLiteral("/human"), QStringLiteral("1.6.0.0"));
    const QString treeDog = makeInstall(tree + QStringLiteral("/dog"), QStringLiteral("1.6.0.0"));
    makeInstall(tree + QStringLiteral("/config"), QStringLiteral("1.6.0.0")); // reserved: never an install
    // Just a path, with no folder made for it. The scan is still expected to report it, because
    // f.desktop names a program there.
    const QString gone = path(QStringLiteral("sc/gone"));
    QDir().mkpath(path(QStringLiteral("sc/docs")));
    writeFile(path(QStringLiteral("sc/docs/readme.txt")), "r");

    const QString d = desktopDir();
    // a1 and a2 both lead to x. The scan must list x once, and the label must come from a1, which
    // is found first.
    entryFor(d + QStringLiteral("/a1.desktop"), x + QStringLiteral("/vozurevozev.exe"), QStringLiteral("Dog Trainer"));
    entryFor(d + QStringLiteral("/a2.desktop"), x + QStringLiteral("/Tool.exe"), QStringLiteral("Second"));
    entryFor(d + QStringLiteral("/b.desktop"), tree + QStringLiteral("/updater.exe"), QStringLiteral("Updater"));
    // A bare program name that can be resolved through the entry's working folder. It leads to the
    // same tree as b.desktop, so human and dog are reached twice and must be listed once.
    entryFor(userMenuDir() + QStringLiteral("/QUORENTIX/c.desktop"), QStringLiteral("launcher.exe"),
             QStringLiteral("Launcher"), tree + QStringLiteral("/launcher"));
    entryFor(d + QStringLiteral("/e.desktop"), tree + QStringLiteral("/elsewhere/launcher.exe"), QStringLiteral("E"));
    entryFor(d + QStringLiteral("/f.desktop"), gone + QStringLiteral("/vozurevozev.exe"), QStringLiteral("Gone"));
    entryFor(d + QStringLiteral("/g.desktop"), path(QStringLiteral("sc/docs")), QStringLiteral("Folder"));
    entryFor(d + QStringLiteral("/h.desktop"), path(QStringLiteral("sc/docs/readme.txt")), QStringLiteral("Doc"));
    // The same kind of bare name without a working folder gives no place to look, so no
    // installation follows from it.
    entryFor(d + QStringLiteral("/i.desktop"), QStringLiteral("vozurevozev.exe"), QStringLiteral("Through PATH"));
    // The quote in Exec is not closed. The scan has to pass over this entry and still deliver the
    // others.
    writeFile(d + QStringLiteral("/broken.desktop"), "[Desktop Entry]\nExec=\"/opt/unterminated\n");
    writeFile(d + QStringLiteral("/x.lnk"), "not an entry");

    const QStringList found = scanShortcutsForInstalls();
    QStringList sorted = found;
    // Sorting both lists leaves the order of the scan open, while the comparison still catches a
    // folder listed twice.
    std::sort(sorted.begin(), sorted.end());
    QStringList expected = {x, treeHuman, treeDog, gone};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(sorted, expected);

    // Labels only for folders whose vozurevozev.exe (or a program beside it) an entry starts;
    // the entry found first wins.
    const QHash<QString, QString> labels = shortcutLabels();
    // Four installations are found but two have labels: human and dog in the tree are reached
    // through the updater and the launcher alone, whose titles say nothing about a product.
    EXPECT_EQ(labels.size(), 2);
    EXPECT_EQ(labels.value(x), QStringLiteral("Dog Trainer"));
    EXPECT_EQ(labels.value(gone), QStringLiteral("Gone"));
}

// Entries written for awkward folder names validate and lead back to the same folder.
// A desktop without a folder of its own (XDG_DESKTOP_DIR="$HOME/") gives the entries lying in the
// home folder itself; the rest of the home tree is not walked.
TEST_F(Shortcuts, ADesktopThatIsTheHomeFolderGivesOnlyItsOwnEntries)
{
    const QString userDirs = homeDir() + QStringLiteral("/.config/user-dirs.dirs");
    writeFile(userDirs, "XDG_DESKTOP_DIR=\"$HOME/\"\n");
    // Confirms that Qt took the setting, since the rest would otherwise test an ordinary desktop
    // folder. cleanPath drops the slash at the end of "$HOME/".
    ASSERT_EQ(QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation)), homeDir());
    const QString near = makeInstall(path(QStringLiteral("sc-home/near")), QStringLiteral("1.6.0.0"));
    const QString deep = makeInstall(path(QStringLiteral("sc-home/deep")), QStringLiteral("1.6.0.0"));
    entryFor(homeDir() + QStringLiteral("/near.desktop"), near + QStringLiteral("/vozurevozev.exe"), QStringLiteral("Near"));
    // Three folders below home, so it would turn up if the home folder were walked like a menu
    // folder.
    entryFor(homeDir() + QStringLiteral("/projects/a/b/deep.desktop"), deep + QStringLiteral("/vozurevozev.exe"),
             QStringLiteral("Deep"));

    EXPECT_EQ(scanShortcutsForInstalls(), QStringList{near});
    EXPECT_EQ(shortcutLabels().keys(), QStringList{near});

    // Left in place, this file would keep the home folder as the desktop for later tests.
    QFile::remove(userDirs);
    QFile::remove(homeDir() + QStringLiteral("/near.desktop"));
    QDir(homeDir() + QStringLiteral("/projects")).removeRecursively();
}

TEST_F(Shortcuts, CreatedEntriesValidateAndScanBack)
{
    // Each name serves as folder and as title, so its characters pass through the quoting of Exec
    // and through the Name value. "%f" is a field code in Exec: unless the percent sign is
    // escaped, the program read back differs from exe.
    const QStringList names = {
        QStringLiteral("Human Games"), QStringLiteral("say \"hi\""), QStringLiteral("100% Dog %f"),
        QStringLiteral("Pferd Übung Лошадь"), QStringLiteral("back\\slash $HOME `x`"),
    };
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        // Entries of the previous name would otherwise still be found, and the scan below expects
        // exactly one folder.
        resetMachineState();
        const QString folder = makeInstall(path(QStringLiteral("made/") + name), QStringLiteral("1.6.0.0"));
        const QString exe = folder + QStringLiteral("/vozurevozev.exe");
        const QStringList written = createProductShortcuts(QStringLiteral("QUORENTIX: ") + name, exe);
        // ASSERT, because the next lines index the list: first the desktop entry, then the menu
        // entry.
        ASSERT_EQ(written.size(), 2);
        EXPECT_EQ(QFileInfo(written[0]).absolutePath(), desktopDir());
        EXPECT_EQ(QFileInfo(written[1]).absolutePath(), userMenuDir() + QStringLiteral("/QUORENTIX"));
        for (const QString& file : written) {
            EXPECT_EQ(validate(file).toStdString(), "");
            const auto entry = readDesktopEntry(file);
            ASSERT_TRUE(entry.has_value());
            EXPECT_EQ(entry->program, exe);
            EXPECT_EQ(entry->workingDir, folder);
            EXPECT_EQ(entry->arguments, QStringList());
        }
        EXPECT_TRUE(QFileInfo(written[0]).isExecutable());
        // Both written entries lead to the same folder, which must appear once.
        EXPECT_EQ(scanShortcutsForInstalls(), QStringList{folder});
        // The label keeps the colon of the title, a character that shortcutBaseName takes out of
        // file names.
        EXPECT_EQ(shortcutLabels().value(folder), QStringLiteral("QUORENTIX: ") + name);
    }
}

TEST_F(Shortcuts, CreationNamesAndReplacement)
{
    // The colon becomes a blank, runs of blanks shrink to one and the ends are trimmed.
    EXPECT_EQ(shortcutBaseName(QStringLiteral("  Alpha: Beta ")), QStringLiteral("Alpha Beta"));
    // The slash, the backslash and the newline each give one blank, and the six characters after c
    // give one together: "a b c d .x". The dot stays because it is not at the start.
    EXPECT_EQ(shortcutBaseName(QStringLiteral("a/b\\c*?\"<>|d\n.x")), QStringLiteral("a b c d .x"));
    // A leading dot would make the file a hidden one.
    EXPECT_EQ(shortcutBaseName(QStringLiteral("..hidden")), QStringLiteral("hidden"));

    const QString first = makeInstall(path(QStringLiteral("two/QUORENTIX HUMAN KT")), QStringLiteral("1.6.0.0"));
    const QString second = makeInstall(path(QStringLiteral("two/QUORENTIX HUMAN KT 2")), QStringLiteral("1.6.0.0"));
    const QString title = QStringLiteral("QUORENTIX HUMAN KT");
    const QStringList a = createProductShortcuts(title, first + QStringLiteral("/vozurevozev.exe"));
    // Same title, another program: the taken name must not be overwritten, so the second
    // installation gets " (2)" in its file names and in the Name value.
    const QStringList b = createProductShortcuts(title, second + QStringLiteral("/vozurevozev.exe"));
    ASSERT_EQ(a.size(), 2);
    ASSERT_EQ(b.size(), 2);
    EXPECT_EQ(QFileInfo(a[0]).fileName(), QStringLiteral("QUORENTIX HUMAN KT.desktop"));
    EXPECT_EQ(QFileInfo(b[0]).fileName(), QStringLiteral("QUORENTIX HUMAN KT (2).desktop"));
    EXPECT_EQ(readDesktopEntry(a[0])->program, first + QStringLiteral("/vozurevozev.exe"));
    EXPECT_EQ(readDesktopEntry(b[1])->name, QStringLiteral("QUORENTIX HUMAN KT (2)"));
    // Running it again for either installation replaces its own entries.
    EXPECT_EQ(createProductShortcuts(title, second + QStringLiteral("/vozurevozev.exe")), b);
    // The first installation gets its plain name back although the numbered one exists too: an
    // entry is matched by its program, not by the title alone.
    EXPECT_EQ(createProductShortcuts(title, first + QStringLiteral("/vozurevozev.exe")), a);
    // Four calls with two installations leave two files on the desktop, not four.
    EXPECT_EQ(QDir(desktopDir()).entryList(QDir::Files).size(), 2);

    // A blank name or a missing program: nothing written.
    takeLogLines();
    EXPECT_TRUE(createProductShortcuts(QStringLiteral("   "), first + QStringLiteral("/vozurevozev.exe")).isEmpty());
    EXPECT_TRUE(createProductShortcuts(title, path(QStringLiteral("two/none/vozurevozev.exe"))).isEmpty());
    // One line for each of the two refused calls; the log was emptied just before them.
    EXPECT_EQ(takeLogLines().filter(QStringLiteral("Shortcut: skipped (name empty or exe missing)")).size(), 2);

    // A name made only of unusable characters is named after the product.
    const QStringList odd = createProductShortcuts(QStringLiteral(":?*"), first + QStringLiteral("/vozurevozev.exe"));
    ASSERT_EQ(odd.size(), 2);
    EXPECT_EQ(QFileInfo(odd[0]).fileName(), QStringLiteral("human.desktop"));
}

// An uninstalled installation takes its own entries along: those of another installation of the
// product and a user's entry of another program stay.
TEST_F(Shortcuts, RemovalTakesOnlyTheEntriesOfTheProgram)
{
    const QString gone = makeInstall(path(QStringLiteral("rm/QUORENTIX HUMAN KT")), QStringLiteral("1.6.0.0"));
    const QString stays = makeInstall(path(QStringLiteral("rm/QUORENTIX HUMAN KT 2")), QStringLiteral("1.6.0.0"));
    const QString title = QStringLiteral("QUORENTIX HUMAN KT");
    const QStringList own = createProductShortcuts(title, gone + QStringLiteral("/vozurevozev.exe"));
    const QStringList other = createProductShortcuts(title, stays + QStringLiteral("/vozurevozev.exe"));
    ASSERT_EQ(own.size(), 2);
    ASSERT_EQ(other.size(), 2);
    const QString users = entryFor(desktopDir() + QStringLiteral("/notes.desktop"), QStringLiteral("/usr/bin/notes"),
                                   QStringLiteral("Notes"));
    const QString link = desktopDir() + QStringLiteral("/linked.desktop");
    // A link to an entry that is about to be removed. It is not in the expected list, so removal
    // must leave it alone.
    ASSERT_TRUE(QFile::link(own[0], link));

    // The program is gone before its entries are removed, so they have to be matched by the path
    // they record and not by a file on disk.
    QDir(gone).removeRecursively();
    QStringList removed = removeProductShortcuts(gone + QStringLiteral("/vozurevozev.exe"));
    removed.sort();
    QStringList expected = own;
    expected.sort();
    EXPECT_EQ(removed, expected);
    for (const QString& file : own)
        EXPECT_FALSE(QFileInfo::exists(file)) << file.toStdString();
    for (const QString& file : other + QStringList{users})
        EXPECT_TRUE(QFileInfo::exists(file)) << file.toStdString();
    // The link now points nowhere. QFileInfo::exists follows links and would say false, hence
    // isSymLink.
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(scanShortcutsForInstalls(), QStringList{stays});
    // An empty program path must match no entry, or entries of other programs could be taken.
    EXPECT_TRUE(removeProductShortcuts(QString()).isEmpty());
}

} // namespace
