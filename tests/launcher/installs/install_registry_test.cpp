/*
 * Exercises the stored list of installations: saving and loading installed.json, pruning it,
 * merging it with freshly discovered records, and caching the version stamp read from a program.
 * Each test starts without a registry file and with the log drained, stores records through the
 * save call or as raw JSON, then compares the returned records, the file and the log lines. Most
 * folders are real small installations on disk, because pruning and merging look at what exists
 * there. Merges that depend on a program's stamp run on a worker thread, since on the GUI thread
 * only stamps that were read earlier count.
 */
#include "launcher/installs/install_registry.h"

#include "launcher/core/json_file.h"
#include "launcher/core/well_known_files.h"
#include "launcher/installs/install_validation.h"
#include "tests/launcher/installs/installs_test_env.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QtConcurrent/QtConcurrentRun>
#include <gtest/gtest.h>

#include <thread>

#include <fcntl.h>
#include <sys/stat.h>

using namespace installstest;

namespace {

// Runs the call on a thread that is not the GUI thread, as the rediscovery does. (A QFuture's
// result() may run a task that no pool thread has taken yet on the waiting thread itself, where
// the merge reads no program for its stamp.)
template <typename Call>
auto onWorkerThread(Call call)
{
    // The result is created first and assigned later, so the call must return a
    // default-constructible, assignable value; a call returning void does not compile here.
    decltype(call()) result{};
    // Joining before the return keeps the captured references valid and makes the value written by
    // the thread visible to the caller.
    std::thread([&] { result = call(); }).join();
    return result;
}


class InstallRegistry : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetMachineState();
        // The trailing star also catches the copies named installed.json.unreadable-*, which a
        // leftover from an earlier test would otherwise add to the count of set-aside files.
        for (const QString& f : QDir(QFileInfo(installRegistryPath()).absolutePath())
                                     .entryList({QStringLiteral("installed.json*")}, QDir::Files))
            QFile::remove(QFileInfo(installRegistryPath()).absoluteDir().filePath(f));
        // Drains what the reset itself logged, so that the exact line counts in the tests cover
        // only their own calls.
        takeLogLines();
    }

    // A missing file and one that cannot be opened both give empty bytes, so a comparison with
    // non-empty content also proves that the file is still there.
    static QByteArray registryBytes()
    {
        QFile f(installRegistryPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Goes around saveInstallRegistry, so that a test can store text the save would not produce,
    // such as broken JSON or wrongly typed fields.
    static void writeRegistryJson(const QByteArray& json) { writeFile(installRegistryPath(), json); }

    // Builds the record in memory only and creates no folder; a test that needs the installation
    // to exist passes the path returned by makeInstall.
    static InstallRecord record(const QString& path, const QString& productId = QStringLiteral("human"))
    {
        InstallRecord r;
        r.path = path;
        r.folder = QDir(path).dirName();
        r.product = r.folder;
        r.productId = productId;
        r.version = QStringLiteral("1.6.0.0");
        r.source = QStringLiteral("discovered");
        // A whole second in UTC, because the stored text (2024-05-01T12:34:56Z) carries no
        // fraction and a finer time would not compare equal after loading.
        r.lastSeenAt = QDateTime(QDate(2024, 5, 1), QTime(12, 34, 56), Qt::UTC);
        r.hasVozurevozev = true;
        r.installId = productJobKey(productId, path);
        return r;
    }
};

TEST_F(InstallRegistry, SaveAndLoadRoundTrip)
{
    // A missing file is an empty registry, not an error.
    QString error;
    EXPECT_TRUE(loadInstallRegistry(&error).isEmpty());
    EXPECT_TRUE(error.isEmpty());

    // The blank, the umlaut and the quotes in the folder name must survive both JSON escaping and
    // the file's encoding.
    InstallRecord a = record(makeInstall(path(QStringLiteral("rt/Human Ü \"q\"")), QStringLiteral("1.6.0.0")));
    a.shortcutName = QStringLiteral("Quorentix Human");
    // The second record covers the sparse side: no product id, no date, a false flag, and a folder
    // that is never created, since plain saving and loading do not check the disk.
    InstallRecord b = record(path(QStringLiteral("rt/other")), QString());
    b.lastSeenAt = QDateTime();
    b.hasVozurevozev = false;
    b.installId = QStringLiteral("|");
    ASSERT_TRUE(saveInstallRegistry({a, b}, &error)) << error.toStdString();
    EXPECT_EQ(loadInstallRegistry(), (InstallRecordList{a, b}));

    // Looks at the raw JSON as well, because a round trip would still pass if saving and loading
    // shared the same wrong format.
    const QJsonObject root = QJsonDocument::fromJson(registryBytes()).object();
    EXPECT_EQ(root.value(QStringLiteral("schemaVersion")).toInt(), 1);
    const QJsonArray installs = root.value(QStringLiteral("installs")).toArray();
    ASSERT_EQ(installs.size(), 2);
    EXPECT_EQ(installs[0].toObject().value(QStringLiteral("lastSeenAt")).toString(), QStringLiteral("2024-05-01T12:34:56Z"));
    // An empty label is left out of the element altogether. The date check below is looser: it
    // passes for an absent key as well as for an empty string.
    EXPECT_FALSE(installs[1].toObject().contains(QStringLiteral("shortcutName")));
    EXPECT_EQ(installs[1].toObject().value(QStringLiteral("lastSeenAt")).toString(), QString());
}

TEST_F(InstallRegistry, ReadsLooselyTypedElements)
{
    // Only objects become records, so the number, the string and the null between them are skipped
    // and two of the five elements remain. The missing schemaVersion does not stop the load
    // either.
    writeRegistryJson(R"({"installs": [
        {"path": "/a", "version": 5, "hasVozurevozev": "no", "lastSeenAt": "yesterday"},
        7, "x", null,
        {"path": "/b", "hasVozurevozev": false, "lastSeenAt": "2024-05-01T12:34:56Z", "extra": 1}
    ]})");
    const InstallRecordList records = loadInstallRegistry();
    ASSERT_EQ(records.size(), 2);
    EXPECT_EQ(records[0].path, QStringLiteral("/a"));
    // The JSON number 5 is not converted to text; a field of the wrong type reads as empty.
    EXPECT_EQ(records[0].version, QString());
    // The string "no" is not a JSON boolean, so its meaning is ignored and the flag falls back to
    // true; only a real false, as in the second record, clears it.
    EXPECT_TRUE(records[0].hasVozurevozev);
    EXPECT_FALSE(records[0].lastSeenAt.isValid());
    EXPECT_FALSE(records[1].hasVozurevozev);
    EXPECT_EQ(records[1].lastSeenAt, QDateTime(QDate(2024, 5, 1), QTime(12, 34, 56), Qt::UTC));
}

TEST_F(InstallRegistry, PruneDropsVanishedFoldersAndSaves)
{
    const QString kept = makeInstall(path(QStringLiteral("prune/kept")), QStringLiteral("1.6.0.0"));
    const QString gone = path(QStringLiteral("prune/gone"));
    // A record without a path can never match a folder, so it is pruned too and appears in the log
    // as <empty>.
    InstallRecord empty = record(QString());
    ASSERT_TRUE(saveInstallRegistry({record(gone), record(kept), empty}));
    takeLogLines();

    const InstallRecordList result = loadInstallRegistryPruned();
    ASSERT_EQ(result.size(), 1);
    EXPECT_EQ(result[0].path, kept);
    // Loading again without pruning shows that the shortened list was written back and not just
    // returned.
    EXPECT_EQ(loadInstallRegistry(), result);
    const QStringList log = takeLogLines().filter(QStringLiteral("installed.json:"));
    ASSERT_EQ(log.size(), 1);
    // One line covers the whole prune and names the dropped paths in stored order: the vanished
    // folder first, then the empty one, hence the count of 2.
    EXPECT_TRUE(log[0].endsWith(QStringLiteral("pruned 2 missing install(s): %1; <empty>").arg(gone))) << log[0].toStdString();
}

// An unreadable registry is never silently replaced: loads report it, the merge leaves it alone
// and a save first moves it aside under a name of its own.
TEST_F(InstallRegistry, UnreadableRegistryIsKeptAside)
{
    // The text breaks off inside the first element, so the document as a whole does not parse and
    // no record is salvaged from it.
    const QByteArray broken = "{\"installs\": [ {\"path\": \"/precious\"";
    writeRegistryJson(broken);
    QString error;
    EXPECT_TRUE(loadInstallRegistryPruned(&error).isEmpty());
    EXPECT_TRUE(error.startsWith(QStringLiteral("Invalid JSON in"))) << error.toStdString();
    EXPECT_EQ(registryBytes(), broken);

    const InstallRecord d = record(path(QStringLiteral("nowhere/x")));
    // With no usable registry the merge hands its input back untouched: even the duplicate stays,
    // whereas a merge with a readable registry folds equal folders into one.
    EXPECT_EQ(mergeWithInstallRegistry({d, d}), (InstallRecordList{d, d}));

    ASSERT_TRUE(saveInstallRegistry({d}, &error)) << error.toStdString();
    EXPECT_EQ(loadInstallRegistry(), InstallRecordList{d});
    const QDir config = QFileInfo(installRegistryPath()).absoluteDir();
    // The pattern needs a suffix after the file name, so the newly saved installed.json is not
    // counted.
    const QStringList aside = config.entryList({QStringLiteral("installed.json.unreadable-*")}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    QFile kept(config.filePath(aside[0]));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), broken);

    // Something that cannot be read at all (a folder in the file's place) is not replaced.
    QFile::remove(installRegistryPath());
    ASSERT_TRUE(QDir().mkpath(installRegistryPath()));
    EXPECT_FALSE(saveInstallRegistry({d}, &error));
    EXPECT_TRUE(QFileInfo(installRegistryPath()).isDir());
    // The fixture's clean-up lists plain files only, so this folder has to be removed here or it
    // could block the registry path for the next test.
    QDir(installRegistryPath()).removeRecursively();
}

TEST_F(InstallRegistry, MergeRules)
{
    // Here s plays the stored record and d the discovered one, which is also the argument order of
    // mergeInstallRecord.
    InstallRecord s, d;
    s.installId = QStringLiteral("old-id");
    s.productId = QStringLiteral("human");
    s.version = QStringLiteral("1.6.0.0");
    s.source = QStringLiteral("registry");
    s.shortcutName = QStringLiteral("Old label");
    d.path = QStringLiteral("/x/y");
    d.folder = QStringLiteral("y");
    d.product = QStringLiteral("y");
    d.source = QStringLiteral("shortcut-scan");
    d.lastSeenAt = QDateTime::currentDateTimeUtc();
    d.hasVozurevozev = true;

    // The found version replaces the stored one unless it is empty or "unknown" while a stored
    // version exists. With nothing stored, even "unknown" is taken, as the last row shows.
    struct Case {
        const char* name;
        QString storedVersion, foundVersion, expectVersion;
    };
    const Case cases[] = {
        {"known version survives unknown", "1.6.0.0", "unknown", "1.6.0.0"},
        {"known version survives empty", "1.6.0.0", "", "1.6.0.0"},
        {"new version wins", "1.6.0.0", "1.7.0.0", "1.7.0.0"},
        {"unknown fills an empty one", "", "unknown", "unknown"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        s.version = c.storedVersion;
        d.version = c.foundVersion;
        const InstallRecord m = mergeInstallRecord(s, d);
        EXPECT_EQ(m.version, c.expectVersion);
        // The discovered record has no id, product id or label at this point, so the stored ones
        // stay. The source stays too, although the discovered record has one, while path and time
        // come from the new find.
        EXPECT_EQ(m.installId, s.installId);
        EXPECT_EQ(m.productId, s.productId);
        EXPECT_EQ(m.source, s.source);
        EXPECT_EQ(m.shortcutName, s.shortcutName);
        EXPECT_EQ(m.path, d.path);
        EXPECT_EQ(m.lastSeenAt, d.lastSeenAt);
    }
    // Now the other direction: an empty stored source is filled from the find, and a label or
    // product id that the find does carry beats the stored one, so "dog" replaces "human".
    s.source.clear();
    d.shortcutName = QStringLiteral("New label");
    d.productId = QStringLiteral("dog");
    const InstallRecord m = mergeInstallRecord(s, d);
    EXPECT_EQ(m.source, d.source);
    EXPECT_EQ(m.shortcutName, d.shortcutName);
    EXPECT_EQ(m.productId, d.productId);
}

TEST_F(InstallRegistry, MergeWithStoredRegistry)
{
    const QString human = makeInstall(path(QStringLiteral("merge/QUORENTIX HUMAN KT")), QStringLiteral("1.6.0.0"));
    const QString other = makeInstall(path(QStringLiteral("merge/other")), QStringLiteral("1.5.0.0"));
    const QString old = makeInstall(path(QStringLiteral("merge/old")), QStringLiteral("1.4.0.0"));
    const QString relocated = makeInstall(path(QStringLiteral("merge/relocate/human")), QStringLiteral("1.6.0.0"));
    const QString gone = path(QStringLiteral("merge/gone"));

    // Stored: the human installation written another way (its id has no product yet), a duplicate
    // of it, one still valid but not discovered, and three that no longer count.
    InstallRecord storedHuman = record(human + QStringLiteral("/"), QString());
    storedHuman.installId = QStringLiteral("first-id");
    storedHuman.source = QStringLiteral("registry");
    storedHuman.shortcutName = QStringLiteral("My Human");
    // The trailing slash above and the "/./" here name the same folder as the discovered path, so
    // matching must compare normalised paths and not the stored text.
    InstallRecord dupHuman = record(human + QStringLiteral("/./"));
    InstallRecord storedOther = record(other, QString());
    storedOther.folder.clear();
    storedOther.product.clear();
    storedOther.version = QStringLiteral("1.0");
    storedOther.installId = QStringLiteral("other-id");
    // The stored order matters twice: the labelled record comes before its duplicate, and the log
    // lines expected at the end follow this order.
    ASSERT_TRUE(saveInstallRegistry({storedHuman, dupHuman, record(old), record(relocated), storedOther, record(gone)}));
    takeLogLines();

    InstallRecord found = record(human);
    found.version = QStringLiteral("unknown");
    found.source = QStringLiteral("discovered");
    found.shortcutName.clear();
    // This folder does not exist on disk, yet the record comes back unchanged: the existence and
    // version checks apply to stored records that were not discovered.
    InstallRecord fresh = record(path(QStringLiteral("merge/fresh")), QStringLiteral("dog"));
    // On a worker thread, as the rediscovery merges: the stored programs' stamps are read there.
    const InstallRecordList merged =
        onWorkerThread([&] { return mergeWithInstallRegistry({found, fresh, found}); });

    // Discovered records come first in their given order, with the repeated one folded away,
    // followed by the stored ones that still count: human, fresh, other.
    ASSERT_EQ(merged.size(), 3);
    EXPECT_EQ(merged[0].path, human);
    // The stored id was made while the product was unknown. Once the find supplies "human", the id
    // is rebuilt from product and path instead of keeping "first-id".
    EXPECT_EQ(merged[0].installId, productJobKey(QStringLiteral("human"), human));
    EXPECT_EQ(merged[0].source, QStringLiteral("registry"));
    EXPECT_EQ(merged[0].shortcutName, QStringLiteral("My Human"));
    EXPECT_EQ(merged[0].version, QStringLiteral("1.6.0.0"));
    EXPECT_EQ(merged[1], fresh);
    EXPECT_EQ(merged[2].path, other);
    EXPECT_EQ(merged[2].folder, QStringLiteral("other"));
    EXPECT_EQ(merged[2].product, QStringLiteral("other"));
    EXPECT_EQ(merged[2].version, QStringLiteral("1.5.0.0"));
    EXPECT_EQ(merged[2].productId, QStringLiteral("other"));
    EXPECT_EQ(merged[2].installId, productJobKey(QStringLiteral("other"), other));
    EXPECT_TRUE(merged[2].hasVozurevozev);

    const QStringList log = takeLogLines().filter(QStringLiteral("installed.json:"));
    const QStringList expected = {
        QStringLiteral("removed missing/incompatible install %1 (vozurevozev version 1.4.0.0 < 1.5)").arg(old),
        QStringLiteral("dropped legacy relocate path %1").arg(relocated),
        QStringLiteral("removed missing/incompatible install %1 (vozurevozev.exe missing)").arg(gone),
    };
    // Must stop the test on a mismatch, because the loop below indexes the log by the expected
    // list's positions.
    ASSERT_EQ(log.size(), expected.size()) << log.join(u'\n').toStdString();
    for (int i = 0; i < expected.size(); ++i)
        EXPECT_TRUE(log[i].endsWith(expected[i])) << log[i].toStdString();
}

// A merge matches a stored folder written through a link by where the link leads at that merge:
// after the link was turned to another installation, the next merge matches the other one.
TEST_F(InstallRegistry, EachMergeFollowsLinksAsTheyAreNow)
{
    const QString first = makeInstall(path(QStringLiteral("link-merge/a/QUORENTIX HUMAN KT")), QStringLiteral("1.6.0.0"));
    const QString second = makeInstall(path(QStringLiteral("link-merge/b/QUORENTIX HUMAN KT")), QStringLiteral("1.6.0.0"));
    const QString link = path(QStringLiteral("link-merge/current"));
    ASSERT_TRUE(QFile::link(path(QStringLiteral("link-merge/a")), link));
    // The stored path runs through the link, so it equals neither real folder as text and can only
    // match after the link is resolved.
    InstallRecord stored = record(link + QStringLiteral("/QUORENTIX HUMAN KT"));
    stored.installId = QStringLiteral("stored-id");
    stored.shortcutName = QStringLiteral("Via link");
    ASSERT_TRUE(saveInstallRegistry({stored}));

    const auto mergedWith = [&](const QString& found) {
        return onWorkerThread([&] { return mergeWithInstallRegistry({record(found)}); });
    };
    InstallRecordList merged = mergedWith(first);
    ASSERT_EQ(merged.size(), 1);
    EXPECT_EQ(merged[0].path, first);
    EXPECT_EQ(merged[0].shortcutName, QStringLiteral("Via link"));

    // The old link has to go first, since QFile::link does not replace an existing name.
    ASSERT_TRUE(QFile::remove(link));
    ASSERT_TRUE(QFile::link(path(QStringLiteral("link-merge/b")), link));
    // If the link's earlier target were remembered, this find would not match and the merge would
    // return two records instead of one.
    merged = mergedWith(second);
    ASSERT_EQ(merged.size(), 1);
    EXPECT_EQ(merged[0].path, second);
    EXPECT_EQ(merged[0].shortcutName, QStringLiteral("Via link"));
    // The first folder is now a new find without a label, and the stored record, matched by
    // nothing, is kept under its link spelling: two records.
    merged = mergedWith(first);
    ASSERT_EQ(merged.size(), 2);
    EXPECT_EQ(merged[0].path, first);
    EXPECT_TRUE(merged[0].shortcutName.isEmpty());
    EXPECT_EQ(merged[1].path, stored.path);
}

// The GUI thread never reads a program for its stamp: a stored installation whose stamp was not
// read yet keeps its stored version until a worker has read it.
TEST_F(InstallRegistry, MergeOnTheGuiThreadUsesOnlyStampsAlreadyRead)
{
    const QString old = makeInstall(path(QStringLiteral("gui-merge/old")), QStringLiteral("1.4.0.0"));
    InstallRecord stored = record(old);
    stored.version = QStringLiteral("1.9");
    ASSERT_TRUE(saveInstallRegistry({stored}));

    InstallRecordList merged = mergeWithInstallRegistry({});
    ASSERT_EQ(merged.size(), 1);
    EXPECT_EQ(merged[0].version, QStringLiteral("1.9"));

    // The returned 0 only gives onWorkerThread a value to hold; the effect that matters is that
    // the stamp is known afterwards.
    onWorkerThread([&] { warmExeFileVersions({old}); return 0; });
    EXPECT_TRUE(mergeWithInstallRegistry({}).isEmpty()) << "1.4 is refused once its stamp is known";
}

// A program's stamp is read once per file identity: the same file is not read again, a replaced
// one is.
TEST_F(InstallRegistry, ProgramStampIsReadOncePerFileIdentity)
{
    const QString folder = makeInstall(path(QStringLiteral("stamp/a")), QStringLiteral("1.6.0.0"));
    const QString exe = QDir(folder).filePath(vozurevozevExeName());
    // knownExeFileVersion only looks up what was read before and never reads the program itself,
    // so it has no value until exeFileVersion has run.
    EXPECT_FALSE(knownExeFileVersion(exe).has_value());
    EXPECT_EQ(exeFileVersion(exe), QStringLiteral("1.6.0.0"));
    EXPECT_EQ(knownExeFileVersion(exe), QStringLiteral("1.6.0.0"));

    // The same bytes count changed in place with the time put back: the same identity, not read.
    struct stat before {};
    // The times must be taken before the file is written, because they are put back afterwards.
    ASSERT_EQ(::stat(QFile::encodeName(exe).constData(), &before), 0);
    {
        // The inner block closes the file, and so flushes it, before the times are restored; a
        // later flush would move the modification time again.
        QFile f(exe);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        QByteArray bytes = f.readAll();
        const qsizetype at = bytes.indexOf("QUORENTIX_FILE_VERSION:1.6.0.0");
        ASSERT_GE(at, 0);
        // The stamp text is 30 characters long, 23 up to the colon and 7 for the version, and its
        // replacement is equally long, so the file size stays the same.
        bytes.replace(at, 30, "QUORENTIX_FILE_VERSION:1.7.0.0");
        // Reading left the position at the end; without going back, the bytes would be appended
        // and the size would change.
        f.seek(0);
        f.write(bytes);
    }
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(exe).constData(), times, 0), 0);
    EXPECT_EQ(exeFileVersion(exe), QStringLiteral("1.6.0.0"));

    // Replaced (a new file, as an update writes it): read again.
    makeInstall(folder, QStringLiteral("1.8.0.0"));
    // A changed identity makes the lookup come back empty rather than return the remembered
    // 1.6.0.0.
    EXPECT_FALSE(knownExeFileVersion(exe).has_value());
    EXPECT_EQ(exeFileVersion(exe), QStringLiteral("1.8.0.0"));
}

} // namespace
