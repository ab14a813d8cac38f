// The one read-modify-write path of settings.json and the other shared JSON files: other owners'
// keys survive, unreadable files are never replaced, and concurrent writers (threads and another
// process) lose nothing.
#include "launcher/core/settings_file.h"
#include "tests/support/hang_guard.h"
#include "launcher/core/well_known_files.h"
#include "tests/launcher/core/core_test_env.h"
#include "tests/support/test_paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

using coretest::readObject;
using coretest::writeBytes;

// Runs the settings writer and the shared JSON writer on real files and compares what a later read
// returns. The fixture clears the settings path before a test, so a test starts with no file
// there; tests that call updateJsonFileLocked directly use a path in their own temporary folder. A
// test brings the file into some state (absent, damaged, at the size limit, a folder), calls a
// writer, then checks the keys and, where needed, the raw bytes or the files set aside. The last
// two tests let several writers with distinct keys work on one file at once, so a write based on a
// stale copy shows as a missing or older value.
class SettingsFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Both removals are needed: UnreadableFileIsNeverReplaced leaves a folder at this path,
        // which QFile::remove does not delete.
        QDir(settingsFilePath()).removeRecursively();
        QFile::remove(settingsFilePath());
    }
};

} // namespace

TEST_F(SettingsFile, WritersKeepOtherOwnersKeys)
{
    // An assert rather than an expect: with a path outside the test root, the test must end before
    // its first write.
    ASSERT_EQ(settingsFilePath(), coretest::underRoot("launcher/config/settings.json"));
    EXPECT_TRUE(readSettings().isEmpty());
    ASSERT_TRUE(writeSettingsValues({{"themeMode", "dark"}, {"language", "de"}}));
    ASSERT_TRUE(writeSettingsValues({{"updateChannel", "test"}}));
    ASSERT_TRUE(updateSettings([](QJsonObject& s) { s.insert("themeMode", "light"); }));
    // themeMode was written twice and holds the later value, while language and updateChannel come
    // from separate writes that did not name each other's key.
    EXPECT_EQ(readSettings(), (QJsonObject{{"themeMode", "light"}, {"language", "de"}, {"updateChannel", "test"}}));
}

// A damaged file (not JSON, or too large to be a settings file) is kept aside for the user before
// a new one holds the writer's keys.
TEST_F(SettingsFile, DamagedFileIsKeptAsideAndReplacedWithTheWritersKeys)
{
    // This text is complete, valid JSON, so size alone makes it unusable: the padding is already
    // kMaxJsonFileBytes long, and the keys and quotes around it push the file past the limit.
    const QByteArray oversized = "{\"themeMode\": \"dark\", \"pad\": \"" + QByteArray(kMaxJsonFileBytes, 'x') + "\"}";
    const QByteArray cases[] = {"{\"themeMode\": \"dark\",", oversized};
    for (const QByteArray& damaged : cases) {
        SCOPED_TRACE(damaged.size());
        const QDir config = QFileInfo(settingsFilePath()).dir();
        // Files set aside by the previous case must go first, because the check below expects
        // exactly one and SetUp clears the settings path alone.
        for (const QString& old : config.entryList({"settings.json.unreadable-*"}, QDir::Files))
            QFile::remove(config.filePath(old));
        writeBytes(settingsFilePath(), damaged);
        EXPECT_TRUE(readSettings().isEmpty());
        ASSERT_TRUE(writeSettingsValues({{"startWithWindows", true}}));
        // themeMode from the damaged text is not carried over, even from the oversized case where
        // it could be parsed: the new file starts from an empty object.
        EXPECT_EQ(readSettings(), (QJsonObject{{"startWithWindows", true}}));

        const QStringList aside = config.entryList({"settings.json.unreadable-*"}, QDir::Files);
        ASSERT_EQ(aside.size(), 1);
        QFile kept(config.filePath(aside.first()));
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing the whole oversized text,
        // which EXPECT_EQ would do.
        EXPECT_TRUE(kept.readAll() == damaged);
    }
}

// A settings file right at the size limit: the launcher's own write never makes it one that the
// next start refuses (and so resets every setting). A write of the same size goes out compact;
// one that would grow it past the limit is refused and the user's file stays as it was.
TEST_F(SettingsFile, WriteNeverGrowsTheFilePastTheReadLimit)
{
    QJsonObject original{{"language", "de"}, {"themeMode", "dark"}, {"pad", ""}};
    // pad is present but empty here, so frame counts all bytes except the padding:
    // {"language":"de","pad":"","themeMode":"dark"} is 45 bytes. Every x adds one byte, so
    // kMaxJsonFileBytes - 45 of them land exactly on the limit.
    const qsizetype frame = QJsonDocument(original).toJson(QJsonDocument::Compact).size();
    original.insert("pad", QString(kMaxJsonFileBytes - frame, u'x'));
    const QByteArray atLimit = QJsonDocument(original).toJson(QJsonDocument::Compact);
    ASSERT_EQ(atLimit.size(), kMaxJsonFileBytes);

    struct Case { const char* what; QJsonObject values; bool written; };
    // Replacing de with fr keeps the length, so the compact form still fits, while an indented one
    // would not. The new key adds ,"updateChannel":"test", which is 23 bytes too many.
    const Case cases[] = {
        {"same size", {{"language", "fr"}}, true},
        {"grows", {{"updateChannel", "test"}}, false},
    };
    const QDir config = QFileInfo(settingsFilePath()).dir();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const QString& old : config.entryList({"settings.json.unreadable-*"}, QDir::Files))
            QFile::remove(config.filePath(old));
        writeBytes(settingsFilePath(), atLimit);
        QString error;
        EXPECT_EQ(writeSettingsValues(c.values, &error), c.written) << error.toStdString();
        EXPECT_LE(QFileInfo(settingsFilePath()).size(), kMaxJsonFileBytes);
        // For a refused write this stays equal to the original, so the reads after the branch also
        // show that no setting was lost.
        QJsonObject expected = original;
        if (c.written) {
            for (auto it = c.values.begin(); it != c.values.end(); ++it)
                expected.insert(it.key(), it.value());
        } else {
            EXPECT_TRUE(error.contains("larger than")) << error.toStdString();
            QFile file(settingsFilePath());
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_TRUE(file.readAll() == atLimit);
        }
        // What the next start reads: every setting the user had.
        EXPECT_EQ(readSettings().value("themeMode"), expected.value("themeMode"));
        EXPECT_EQ(readSettings(), expected);
        EXPECT_TRUE(config.entryList({"settings.json.unreadable-*"}, QDir::Files).isEmpty());
    }
}

// Both entry points must fail before anything is edited. The edit callback may not run at all,
// since the empty object it would get would stand for content that nobody could read.
TEST_F(SettingsFile, UnreadableFileIsNeverReplaced)
{
    // A folder where the file should be: it exists, but cannot be read.
    QDir().mkpath(settingsFilePath() + "/keep");
    QString error;
    EXPECT_FALSE(writeSettingsValues({{"language", "fr"}}, &error));
    EXPECT_EQ(error, "Cannot open file: " + settingsFilePath());
    EXPECT_TRUE(QFileInfo(settingsFilePath() + "/keep").isDir());
    bool editCalled = false;
    EXPECT_FALSE(updateSettings([&](QJsonObject&) { editCalled = true; }));
    EXPECT_FALSE(editCalled);
}

TEST_F(SettingsFile, EditSeesHowTheFileWasRead)
{
    testsupport::TempDir tmp;
    // The test does not create cfg itself, so the first case also needs the writer to make the
    // parent folder.
    const QString path = QString::fromStdString(tmp.str()) + "/cfg/file.json";
    // An absent file and an invalid one both reach the edit as an empty object; the status is what
    // tells them apart. [1] parses as JSON but is no object, so it counts as Invalid. The update
    // succeeds in all three cases.
    const struct {
        QByteArray content;  // null: no file
        JsonReadStatus status;
        QJsonObject given;
    } cases[] = {
        {QByteArray(), JsonReadStatus::Missing, {}},
        {"{\"a\": 1}", JsonReadStatus::Ok, {{"a", 1}}},
        {"[1]", JsonReadStatus::Invalid, {}},
    };
    for (const auto& c : cases) {
        QFile::remove(path);
        if (!c.content.isNull())
            writeBytes(path, c.content);
        // No case expects NoOutput, so this start value would reveal an edit that was never
        // called.
        JsonReadStatus seen = JsonReadStatus::NoOutput;
        QJsonObject given;
        ASSERT_TRUE(updateJsonFileLocked(path, [&](QJsonObject& o, JsonReadStatus s) {
            seen = s;
            given = o;
            o.insert("b", 2);
        }));
        EXPECT_EQ(seen, c.status);
        EXPECT_EQ(given, c.given);
        QJsonObject expected = c.given;
        expected.insert("b", 2);
        EXPECT_EQ(readObject(path), expected);
    }
}

TEST_F(SettingsFile, ConcurrentThreadsLoseNoKey)
{
    // Six threads with 40 rounds make 240 read-modify-write cycles on one file. If two cycles
    // overlapped, the later save would put back an old copy of the other thread's key.
    constexpr int kThreads = 6;
    constexpr int kRounds = 40;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop goes on changing it while the threads run.
        threads.emplace_back([t] {
            for (int i = 1; i <= kRounds; ++i)
                writeSettingsValues({{QStringLiteral("owner%1").arg(t), i}});
        });
    }
    for (auto& th : threads)
        th.join();
    const QJsonObject settings = readSettings();
    ASSERT_EQ(settings.size(), kThreads);
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(settings.value(QStringLiteral("owner%1").arg(t)).toInt(), kRounds);
}

TEST_F(SettingsFile, ConcurrentProcessesLoseNoKey)
{
    testsupport::TempDir tmp;
    const QString path = QString::fromStdString(tmp.str()) + "/settings.json";
    const QString probe = QString::fromStdString(coretest::probeProgram().string());
    constexpr int kRounds = 150;
    std::vector<std::unique_ptr<QProcess>> children;
    // Separate processes share no in-process mutex, so this passes reliably only if the lock also
    // holds between processes.
    for (const char* key : {"processA", "processB"}) {
        auto p = std::make_unique<QProcess>();
        p->start(probe, {"json-writer", path, key, QString::number(kRounds)});
        ASSERT_TRUE(p->waitForStarted());
        children.push_back(std::move(p));
    }
    // Starts once both children are running, so three writers compete for the file. The path is
    // fresh, which means that its creation is contested too.
    for (int i = 1; i <= kRounds; ++i)
        ASSERT_TRUE(updateJsonFileLocked(path, [&](QJsonObject& o, JsonReadStatus) { o.insert("here", i); }));
    for (auto& p : children) {
        ASSERT_TRUE(p->waitForFinished(testsupport::scaledMs(60000)));
        EXPECT_EQ(p->exitCode(), 0);
    }
    EXPECT_EQ(readObject(path), (QJsonObject{{"processA", kRounds}, {"processB", kRounds}, {"here", kRounds}}));
}
