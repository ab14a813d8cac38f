/*
 * Builds throwaway product installs on disk and checks which of them the discovery search reports,
 * under which product, version and source. The shared fixture lays out one machine: installs under
 * the install root, in program files, in the registry, behind desktop shortcuts and in a handed-in
 * path, along with folders that must be passed over. Tests then run a discovery pass and compare
 * its records, log lines and settings marks with what that layout should give. The records are
 * also merged with the stored registry, since the merge decides which product id survives. A last
 * test writes the settings file from two threads at once.
 */
#include "launcher/installs/install_discovery.h"

#include "launcher/core/json_file.h"
#include "launcher/core/settings_file.h"
#include "launcher/core/well_known_files.h"
#include "launcher/installs/install_discovery_marks.h"
#include "launcher/installs/install_registry.h"
#include "tests/launcher/installs/installs_test_env.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QJsonDocument>
#include <QThreadPool>
#include <QtConcurrent>
#include <gtest/gtest.h>

#include <algorithm>

#include <sys/stat.h>
#include <utime.h>

using namespace installstest;

namespace {

// The exec text goes in as given, so callers put the quotes around paths with spaces themselves.
// Both placeholders are filled by one arg call, so a percent sign in the name is not taken for the
// second placeholder.
QString desktopEntry(const QString& file, const QString& name, const QString& exec)
{
    return writeFile(file, QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nExec=%2\n").arg(name, exec).toUtf8());
}

// Holds only what differs from record to record; folder, product and installId are derived from
// these in expectRecords. The cases fill it by position and all fields are strings, so two swapped
// values still compile and show up only as a failed comparison.
struct Expected {
    QString path, productId, version, source, shortcutName;
};

class Discovery : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetMachineState();
        // Both search roots are emptied first, because tests add installs of their own there, such
        // as MyHuman or Tools, and a leftover would appear as an extra record in the next test.
        QDir(installRootDir()).removeRecursively();
        QDir().mkpath(installRootDir() + QStringLiteral("/launcher/config"));
        QDir(programFilesDir()).removeRecursively();

        human = makeInstall(installRootDir() + QStringLiteral("/QUORENTIX HUMAN KT"), QStringLiteral("1.6.0.0"));
        // A complete install of an accepted version, yet in a folder with a reserved name. Neither
        // this one nor Launcher may appear in the results or in the decision log.
        makeInstall(installRootDir() + QStringLiteral("/config"), QStringLiteral("1.6.0.0"));
        makeInstall(installRootDir() + QStringLiteral("/Launcher"), QStringLiteral("1.6.0.0"));
        // A resources folder without an executable is not an install at all, so it is passed over
        // without even a "Skipped install" line.
        QDir().mkpath(installRootDir() + QStringLiteral("/empty/resources"));
        // Below the minimum of 1.5, so it is found but rejected, and the log gives the reason.
        old = makeInstall(installRootDir() + QStringLiteral("/old"), QStringLiteral("1.4.0.0"));
        dog = makeInstall(programFilesDir() + QStringLiteral("/QUORENTIX/QUORENTIX DOG ZEV"), QStringLiteral("1.5.2.0"));
        stored = makeInstall(path(QStringLiteral("stored/Humans")), QStringLiteral("1.6.0.0"));
        // No version is given here, so the 1.7.1 that the tests expect for this install can come
        // only from the version.h written next to the executable.
        horse = makeInstall(path(QStringLiteral("games/horses")));
        const QString header = writeFile(horse + QStringLiteral("/version.h"), "#define APP_VERSION \"1.7.1\"\n");
        // Executable and header get the same modification time, so neither is newer than the other
        // however long the set-up took between writing them.
        struct utimbuf t {1700000000, 1700000000};
        ::utime(QFile::encodeName(horse + QStringLiteral("/vozurevozev.exe")).constData(), &t);
        ::utime(QFile::encodeName(header).constData(), &t);
        // Has neither a version nor a version.h, and no shortcut or registry entry points to it.
        // It is found only when a caller hands in a path inside it, and its version is then
        // "unknown".
        extra = makeInstall(path(QStringLiteral("extra/dogs")));
        writeFile(extra + QStringLiteral("/resources/db/users.db"), "db");
        // The mode is set by a separate chmod because the umask would strip the write bits when
        // the folder is created. 01777 is what /tmp has: everyone may write. The install inside is
        // of a good version, so the parent folder is the only ground for rejecting it.
        QDir().mkpath(path(QStringLiteral("shared")));
        ::chmod(QFile::encodeName(path(QStringLiteral("shared"))).constData(), 01777);
        shared = makeInstall(path(QStringLiteral("shared/human")), QStringLiteral("1.6.0.0"));

        InstallRecord s1, s2;
        // Only the path is stored, so the product id "human" expected for this record has to be
        // worked out by discovery, here from the folder name Humans.
        s1.path = stored;
        s2.path = human; // also a sub-folder of the install root: found there first
        ASSERT_TRUE(saveInstallRegistry({s1, s2}));

        // The shortcuts are spread over the desktop, a sub-folder of the user menu and the system
        // menu, so a pass that misses one of these places or does not descend loses a record or a
        // shortcut name.
        desktopEntry(desktopDir() + QStringLiteral("/human.desktop"), QStringLiteral("Quorentix Human"),
              QStringLiteral("\"%1/vozurevozev.exe\"").arg(human));
        desktopEntry(userMenuDir() + QStringLiteral("/QUORENTIX/Dog Trainer.desktop"), QStringLiteral("Dog Trainer"),
              QStringLiteral("\"%1/vozurevozev.exe\"").arg(dog));
        desktopEntry(systemMenuDir() + QStringLiteral("/horse.desktop"), QStringLiteral("QUORENTIX HORSE ZEV"),
              QStringLiteral("\"%1/vozurevozev.exe\"").arg(horse));
        desktopEntry(desktopDir() + QStringLiteral("/tmp-human.desktop"), QStringLiteral("Planted"),
              QStringLiteral("\"%1/vozurevozev.exe\"").arg(shared));
        // The quote in Exec is never closed, so no program path can be read from it. Like the
        // Notes entry below, which starts a program that is no product, it must give neither a
        // record nor a decision line.
        writeFile(desktopDir() + QStringLiteral("/broken.desktop"), "[Desktop Entry]\nName=Broken\nExec=\"/opt/x\n");
        desktopEntry(systemMenuDir() + QStringLiteral("/notes.desktop"), QStringLiteral("Notes"), QStringLiteral("/usr/bin/true"));
        // globalScanDone is deliberately a string instead of a boolean, and themeMode stands for a
        // key that belongs to another part of the launcher. Tests check what becomes of both when
        // discovery writes its marks.
        writeFile(settingsFilePath(), R"({"themeMode": "dark", "installDiscovery": {"globalScanDone": "yes"}})");
        // Drains what was logged so far, so that a test counting log lines sees only those of its
        // own passes.
        takeLogLines();
    }

    // Compares position by position, so the order of discovery is part of the check. The size is
    // asserted first because the loop indexes both lists; a failed assertion leaves only this
    // helper, not the calling test.
    static void expectRecords(const InstallRecordList& got, const QList<Expected>& want)
    {
        ASSERT_EQ(got.size(), want.size());
        for (int i = 0; i < want.size(); ++i) {
            SCOPED_TRACE(want[i].path.toStdString());
            const InstallRecord& r = got[i];
            EXPECT_EQ(r.path, want[i].path);
            EXPECT_EQ(r.folder, QFileInfo(want[i].path).fileName());
            EXPECT_EQ(r.product, r.folder);
            EXPECT_EQ(r.productId, want[i].productId);
            EXPECT_EQ(r.version, want[i].version);
            EXPECT_EQ(r.source, want[i].source);
            EXPECT_EQ(r.shortcutName, want[i].shortcutName);
            // Computed from the record's own fields, which is enough because productId and path
            // were compared with the expected values just above.
            EXPECT_EQ(r.installId, productJobKey(r.productId, r.path));
            EXPECT_TRUE(r.hasVozurevozev);
            // The time differs from run to run, so only its validity can be checked.
            EXPECT_TRUE(r.lastSeenAt.isValid());
        }
    }

    QString human, old, dog, stored, horse, extra, shared;
};

TEST_F(Discovery, StandardPlacesWithShortcuts)
{
    // The candidate is a file deep inside the install, while the expected record names the install
    // folder itself: discovery has to climb from resources/db/users.db up to the folder holding
    // the executable.
    const InstallRecordList found =
        discoverInstalls({extra + QStringLiteral("/resources/db/users.db")}, QStringLiteral("extended-scan"), true);
    // The order is that of the search: install root, program files, registry, shortcuts, handed-in
    // paths. The first place to find a folder sets its source, so human stays "discovered"
    // although the registry and a desktop entry name it too; the shortcut adds just its name.
    expectRecords(found, {
        {human, "human", "1.6.0.0", "discovered", "Quorentix Human"},
        {dog, "dog", "1.5.2.0", "quorentix-scan", "Dog Trainer"},
        {stored, "human", "1.6.0.0", "registry", ""},
        {horse, "horse", "1.7.1", "shortcut-scan", "QUORENTIX HORSE ZEV"},
        {extra, "dog", "unknown", "extended-scan", ""},
    });

    // One line per decision.
    const QStringList log = takeLogLines();
    const QStringList decisions = log.filter(QRegularExpression(QStringLiteral("Discovered install|Skipped install|Accepted install")));
    // Lines come in search order, with rejected folders in between. A folder met again in a later
    // place gets no second line, so human appears once although three places lead to it. The
    // extended-scan install gets two lines, one for accepting it without a version and one for the
    // discovery.
    const QStringList expected = {
        QStringLiteral("Discovered install [discovered]: QUORENTIX HUMAN KT (%1) productId=human version=1.6.0.0").arg(human),
        QStringLiteral("Skipped install [discovered]: old (%1) — vozurevozev version 1.4.0.0 < 1.5").arg(old),
        QStringLiteral("Discovered install [quorentix-scan]: QUORENTIX DOG ZEV (%1) productId=dog version=1.5.2.0").arg(dog),
        QStringLiteral("Discovered install [registry]: Humans (%1) productId=human version=1.6.0.0").arg(stored),
        QStringLiteral("Skipped install [shortcut-scan]: human (%1) — untrusted location: %2 is writable by everyone")
            .arg(shared, path(QStringLiteral("shared"))),
        QStringLiteral("Discovered install [shortcut-scan]: horses (%1) productId=horse version=1.7.1").arg(horse),
        QStringLiteral("Accepted install without FileVersion [extended-scan]: %1").arg(extra),
        QStringLiteral("Discovered install [extended-scan]: dogs (%1) productId=dog version=unknown").arg(extra),
    };
    ASSERT_EQ(decisions.size(), expected.size()) << decisions.join(u'\n').toStdString();
    // Only the end of each line is compared, which leaves room for whatever the logger puts in
    // front of the message.
    for (int i = 0; i < expected.size(); ++i)
        EXPECT_TRUE(decisions[i].endsWith(expected[i])) << decisions[i].toStdString();

    // The extended pass records that it ran, keeping the other owners' keys.
    const QJsonObject settings = readSettings();
    EXPECT_EQ(settings.value(QStringLiteral("themeMode")).toString(), QStringLiteral("dark"));
    const QJsonObject d = settings.value(QStringLiteral("installDiscovery")).toObject();
    EXPECT_TRUE(d.value(QStringLiteral("standardLocationsScanDone")).toBool());
    // The trailing Z marks the time as UTC.
    EXPECT_TRUE(d.value(QStringLiteral("standardLocationsScanAt")).toString().endsWith(u'Z'));
    // The string "yes" from the set-up has become a real false. Comparing with a JSON value
    // instead of calling toBool matters, since toBool would also give false for a missing key or
    // for the unchanged string.
    EXPECT_EQ(d.value(QStringLiteral("globalScanDone")), QJsonValue(false));

    // The merged registry keeps what it found, then saves and loads back unchanged.
    const InstallRecordList merged = mergeWithInstallRegistry(found);
    ASSERT_TRUE(saveInstallRegistry(merged));
    EXPECT_EQ(loadInstallRegistry(), merged);
    // Still five: the two registry entries of the set-up have the same paths as records in the
    // found list, so they are merged into those instead of being appended.
    ASSERT_EQ(merged.size(), 5);
    EXPECT_EQ(merged[0].source, QStringLiteral("discovered"));
}

TEST_F(Discovery, QuickPassWithoutShortcuts)
{
    // Without shortcuts and handed-in paths, horse and extra cannot be reached, and human and dog
    // have no shortcut name although their desktop entries exist.
    const InstallRecordList found = discoverInstalls({}, QStringLiteral("quick-seed"), false);
    expectRecords(found, {
        {human, "human", "1.6.0.0", "discovered", ""},
        {dog, "dog", "1.5.2.0", "quorentix-scan", ""},
        {stored, "human", "1.6.0.0", "registry", ""},
    });
    // Only the extended pass records itself.
    EXPECT_FALSE(readSettings().value(QStringLiteral("installDiscovery")).toObject().contains(
        QStringLiteral("standardLocationsScanDone")));
}

// A copy in a folder of the user's own naming stays the product that was put there: what the
// registry or the updater's job file for the folder says counts before the folder's name, and a
// merge does not trade a recorded product for the name's guess.
TEST_F(Discovery, ProductIsWhatWasRecordedForTheFolder)
{
    // Each folder tests another kind of evidence: MyHuman has a registry record only, "human (2)"
    // a job file only, Ours both with different answers, and Tools none.
    const QString root = installRootDir();
    const QString mine = makeInstall(root + QStringLiteral("/MyHuman"), QStringLiteral("1.6.0.0"));
    const QString second = makeInstall(root + QStringLiteral("/human (2)"), QStringLiteral("1.6.0.0"));
    const QString guessed = makeInstall(root + QStringLiteral("/Ours"), QStringLiteral("1.6.0.0"));
    const QString tools = makeInstall(root + QStringLiteral("/Tools"), QStringLiteral("1.6.0.0"));
    // Builds a record as the registry might hold it, with no version or installId. The product id
    // is passed in separately so that it can differ from what the folder name suggests.
    auto stored = [](const QString& folder, const QString& productId) {
        InstallRecord r;
        r.path = folder;
        r.folder = QFileInfo(folder).fileName();
        r.product = r.folder;
        r.productId = productId;
        r.hasVozurevozev = true;
        return r;
    };
    ASSERT_TRUE(saveInstallRegistry({stored(mine, QStringLiteral("human")), stored(guessed, QStringLiteral("ours"))}));
    // The job file is found by product and folder together, so each copy needs its own. MyHuman
    // gets none, which leaves the registry as the only source for its product.
    for (const QString& folder : {second, guessed})
        ASSERT_TRUE(writeJsonObject(productJobFilePath(QStringLiteral("human"), folder),
                                    {{"product", "human"}, {"productDir", normalizeInstallPath(folder)},
                                     {"status", "completed"}, {"version", "1.6.0.0"}}));

    const struct {
        QString folder;
        QString productId;
    } cases[] = {
        {mine, QStringLiteral("human")},    // the launcher's record
        {second, QStringLiteral("human")},  // the updater's job for the folder
        {guessed, QStringLiteral("human")}, // a stored guess of the name yields to the job
        {tools, QString()},                 // nothing recorded, and no product's name: none of ours
        {human, QStringLiteral("human")},
    };
    const InstallRecordList found = discoverInstalls({}, QStringLiteral("quick-seed"), false);
    const InstallRecordList merged = mergeWithInstallRegistry(found);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder.toStdString());
        // Both lists are checked because the merge reads the stored registry again and could bring
        // back "ours" for a folder that discovery had already settled as human.
        for (const InstallRecordList* list : {&found, &merged}) {
            const auto it = std::find_if(list->cbegin(), list->cend(),
                                         [&](const InstallRecord& r) { return r.path == c.folder; });
            if (c.productId.isEmpty()) {
                EXPECT_EQ(it, list->cend());
                // The iterator is the end of the list here, so the checks below must not
                // dereference it.
                continue;
            }
            ASSERT_NE(it, list->cend());
            EXPECT_EQ(it->productId, c.productId);
            // The key contains the product id, so it has to follow the corrected product: for Ours
            // it is the key of human, not that of the stored "ours".
            EXPECT_EQ(it->installId, productJobKey(c.productId, c.folder));
        }
    }

    // A discovered record that knows only the folder's name keeps the stored product; one that
    // names another product on record replaces it.
    InstallRecord byName = stored(mine, QStringLiteral("myhuman"));
    // The first argument is the stored record, the second the discovered one. "myhuman" is just
    // the folder name MyHuman in lower case, so it loses to "human" and wins only over an empty
    // id; "dog" cannot come from that name and therefore replaces "human".
    EXPECT_EQ(mergeInstallRecord(stored(mine, QStringLiteral("human")), byName).productId, QStringLiteral("human"));
    EXPECT_EQ(mergeInstallRecord(stored(mine, QString()), byName).productId, QStringLiteral("myhuman"));
    EXPECT_EQ(mergeInstallRecord(stored(mine, QStringLiteral("human")), stored(mine, QStringLiteral("dog"))).productId,
              QStringLiteral("dog"));
}

// With the launcher's own records gone, a copy is the product the updater's installed state of its
// folder names, and a folder that no record and no product's name claims is none of ours: the
// same folder gets the same answer through a shortcut as through the install search.
TEST_F(Discovery, SameFolderSameProductThroughShortcutAndSearch)
{
    // With the registry gone, only the updater's state files and the folder names are left to tell
    // the product.
    QFile::remove(installRegistryPath());
    const QString copy1 = makeInstall(installRootDir() + QStringLiteral("/human"), QStringLiteral("1.6.0.0"));
    const QString mine = makeInstall(path(QStringLiteral("elsewhere/MyHuman")), QStringLiteral("1.6.0.0"));
    const QString copyOf = makeInstall(path(QStringLiteral("elsewhere/CopyOfHuman")), QStringLiteral("1.6.0.0"));
    const QString pets = makeInstall(path(QStringLiteral("elsewhere/Pets")), QStringLiteral("1.6.0.0"));
    // Leaves productDir out altogether for an empty folder, which is how a state that names no
    // folder looks on disk.
    auto updaterState = [](const QString& productId, const QString& folder) {
        QJsonObject state{{"productId", productId}, {"version", "1.6.0.0"}, {"runtimeId", "qt6-win64"},
                          {"installedChannelId", "stable"}};
        if (!folder.isEmpty())
            state.insert("productDir", folder);
        return state;
    };
    // human: the product's state folder serves copy 1, MyHuman has a state folder of its own.
    ASSERT_TRUE(writeJsonObject(copyStateFiles(QStringLiteral("human"), QString()).installedState,
                                updaterState(QStringLiteral("human"), copy1)));
    const QString mineState = copyStateFiles(QStringLiteral("human"), mine).installedState;
    // If both were the same file, the next write would replace the state of copy 1 and the test
    // would no longer show two copies being told apart.
    ASSERT_NE(mineState, copyStateFiles(QStringLiteral("human"), QString()).installedState);
    ASSERT_TRUE(writeJsonObject(mineState, updaterState(QStringLiteral("human"), mine)));
    // dog: a state written before folders were told apart names none; it claims no folder.
    ASSERT_TRUE(writeJsonObject(copyStateFiles(QStringLiteral("dog"), QString()).installedState, updaterState(QStringLiteral("dog"), {})));
    // All three shortcuts carry the name "Quorentix Human", yet two of the folders are expected to
    // be refused: the title of a shortcut does not make its target a product.
    for (const QString& folder : {mine, copyOf, pets})
        desktopEntry(desktopDir() + u'/' + QFileInfo(folder).fileName() + QStringLiteral(".desktop"),
                     QStringLiteral("Quorentix Human"), QStringLiteral("\"%1/vozurevozev.exe\"").arg(folder));

    const struct {
        QString folder;
        QString productId; // empty: not an installation of ours
    } cases[] = {
        {mine, QStringLiteral("human")},
        {copyOf, QString()},
        {pets, QString()},
    };
    const InstallRecordList viaShortcuts = discoverInstalls({}, QStringLiteral("extended-scan"), true);
    const InstallRecordList viaSearch = evaluateInstallCandidates({mine, copyOf, pets}, QStringLiteral("global-scan"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder.toStdString());
        for (const InstallRecordList* list : {&viaShortcuts, &viaSearch}) {
            // Looked up by path, since the shortcut pass also returns the installs of the set-up.
            const auto it = std::find_if(list->cbegin(), list->cend(),
                                         [&](const InstallRecord& r) { return r.path == c.folder; });
            // The message dereferences the iterator, but it is evaluated only when the comparison
            // fails, and then the iterator points to a record.
            if (c.productId.isEmpty())
                EXPECT_EQ(it, list->cend()) << it->productId.toStdString();
            else if (it == list->cend())
                ADD_FAILURE() << "not found";
            else
                EXPECT_EQ(it->productId, c.productId);
        }
    }
    const QStringList skipped = takeLogLines().filter(QStringLiteral("not a known product"));
    // Two lines for each folder, one from the shortcut pass and one from the search: both routes
    // must refuse it for the same reason.
    for (const QString& folder : {copyOf, pets})
        EXPECT_EQ(skipped.filter(folder).size(), 2) << folder.toStdString();
}

// The discovery marks are written from a pool thread while the window saves its own keys.
TEST_F(Discovery, MarksFromPoolThreadKeepOtherKeys)
{
    // Both threads change the same settings file, each a different part of it. If an update wrote
    // back a copy it had read before the other side's change, a key would be lost or fall back to
    // an older value, and 50 rounds give that many chances to happen.
    QFuture<void> marks = QtConcurrent::run([] {
        for (int i = 0; i < 50; ++i) {
            markStandardLocationsScanDone();
            markGlobalScanDone();
        }
    });
    for (int i = 0; i < 50; ++i)
        ASSERT_TRUE(updateSettings([i](QJsonObject& s) { s.insert(QStringLiteral("windowX"), i); }));
    // The file may be read only after the pool thread has finished, or the marks could still be
    // missing.
    marks.waitForFinished();
    const QJsonObject s = readSettings();
    EXPECT_EQ(s.value(QStringLiteral("windowX")).toInt(), 49);
    EXPECT_EQ(s.value(QStringLiteral("themeMode")).toString(), QStringLiteral("dark"));
    const QJsonObject d = s.value(QStringLiteral("installDiscovery")).toObject();
    // The set-up stored the string "yes" here, for which toBool gives false, so a true shows that
    // the mark was really written.
    EXPECT_TRUE(d.value(QStringLiteral("globalScanDone")).toBool());
    EXPECT_TRUE(d.value(QStringLiteral("standardLocationsScanDone")).toBool());
}

} // namespace
