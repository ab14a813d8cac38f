// Reading and writing JSON object files: results, messages, folders and atomic replacement.
#include "launcher/core/json_file.h"
#include "tests/launcher/core/core_test_env.h"
#include "tests/support/test_paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using coretest::writeBytes;

// The trailing slash lets the tests append a file name or a relative path directly.
QString tempDir(const testsupport::TempDir& tmp)
{
    return QString::fromStdString(tmp.str()) + "/";
}

// A file that cannot be opened yields the same empty array as an empty file, so compare the result
// against non-empty content.
QByteArray readBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// Runs each kind of file through both readers, readJsonObject with its message and
// readJsonObjectStatus with its status, and expects both to leave the same object behind.
TEST(JsonFile, ReadResultsAndMessages)
{
    testsupport::TempDir tmp;
    const QString dir = tempDir(tmp);
    writeBytes(dir + "empty.json", "");
    writeBytes(dir + "array.json", "[1, 2]");
    writeBytes(dir + "broken.json", "{\"a\": ");
    writeBytes(dir + "good.json", "{\"a\": 1, \"b\": {\"c\": \"d\"}}");
    // Well-formed JSON, so only its size can get it rejected: the text around the value adds 9
    // bytes to kMaxJsonFileBytes.
    writeBytes(dir + "huge.json", "{\"a\": \"" + QByteArray(kMaxJsonFileBytes, 'a') + "\"}");
    // A folder exists but cannot be read as a file, which separates CannotOpen from Missing.
    QDir().mkpath(dir + "folder.json");

    // Not empty, so a cleared output differs from an untouched one: a missing file empties the
    // output, while Invalid and CannotOpen keep what the caller had.
    const QJsonObject previous{{"kept", true}};
    const struct {
        QString name;
        JsonReadStatus status;
        QString message;  // "" = no message; a message ending in ": " is followed by the parser's reason
        QJsonObject result;
    } cases[] = {
        {"missing.json", JsonReadStatus::Missing, "", QJsonObject()},
        {"good.json", JsonReadStatus::Ok, "", QJsonObject{{"a", 1}, {"b", QJsonObject{{"c", "d"}}}}},
        {"empty.json", JsonReadStatus::Invalid, "Invalid JSON in " + dir + "empty.json: ", previous},
        {"array.json", JsonReadStatus::Invalid, "Invalid JSON in " + dir + "array.json: ", previous},
        {"broken.json", JsonReadStatus::Invalid, "Invalid JSON in " + dir + "broken.json: ", previous},
        {"huge.json", JsonReadStatus::Invalid, "Invalid JSON in " + dir + "huge.json: ", previous},
        {"folder.json", JsonReadStatus::CannotOpen, "Cannot open file: " + dir + "folder.json", previous},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        // A missing file counts as success for readJsonObject; only the status variant tells it
        // apart from a file that was read.
        const bool ok = c.status == JsonReadStatus::Ok || c.status == JsonReadStatus::Missing;
        QJsonObject out = previous;
        // A marker rather than an empty string, because success must leave the caller's error text
        // alone, not clear it.
        QString error = "untouched";
        EXPECT_EQ(readJsonObject(dir + c.name, &out, &error), ok);
        EXPECT_EQ(out, c.result);
        if (c.message.isEmpty())
            EXPECT_EQ(error, "untouched");
        else if (c.message.endsWith(": "))
            EXPECT_TRUE(error.startsWith(c.message) && error.size() > c.message.size()) << error.toStdString();
        else
            EXPECT_EQ(error, c.message);

        QJsonObject again = previous;
        EXPECT_EQ(readJsonObjectStatus(dir + c.name, &again), c.status);
        EXPECT_EQ(again, c.result);
    }
    QString error;
    // The file itself is good, so the null output alone causes the failure; the last call also
    // drops the error pointer and must still just return false.
    EXPECT_FALSE(readJsonObject(dir + "good.json", nullptr, &error));
    EXPECT_EQ(error, "Output object is null");
    EXPECT_FALSE(readJsonObject(dir + "good.json", nullptr, nullptr));
}

TEST(JsonFile, WriteCreatesFoldersAndReadsBack)
{
    testsupport::TempDir tmp;
    const QString path = tempDir(tmp) + "a/b/c/state.json";
    const QJsonObject object{{"text", "Grüße \"quoted\" \\ /"}, {"n", 3}, {"list", QJsonArray{1, "x"}}};
    QString error = "untouched";
    ASSERT_TRUE(writeJsonObject(path, object, &error));
    EXPECT_EQ(error, "untouched");
    QJsonObject back;
    ASSERT_TRUE(readJsonObject(path, &back));
    EXPECT_EQ(back, object);
    EXPECT_EQ(readBytes(path), QJsonDocument(object).toJson(QJsonDocument::Indented));

    // Overwrites the existing file with a shorter one; leftover bytes of the old content would
    // break the parse.
    ASSERT_TRUE(writeJsonObject(path, QJsonObject()));
    EXPECT_EQ(QJsonDocument::fromJson(readBytes(path)), QJsonDocument(QJsonObject()));
    // Hidden files are listed too, so a temporary file left by either write would show up even
    // with a dot name.
    EXPECT_TRUE(QDir(tempDir(tmp) + "a/b/c").entryList(QDir::Files | QDir::Hidden) == QStringList{"state.json"});
}

TEST(JsonFile, WriteFailuresLeaveEverythingAsItWas)
{
    testsupport::TempDir tmp;
    const QString dir = tempDir(tmp);
    writeBytes(dir + "plainfile", "not a folder");
    // The target of the second case is a folder with content, so the parent exists and only the
    // final write can fail.
    QDir().mkpath(dir + "folder.json/inside");
    const struct {
        QString path;
        QString message;
    } cases[] = {
        {dir + "plainfile/x.json", "Cannot create directory for " + dir + "plainfile/x.json"},
        {dir + "folder.json", "Cannot write file: " + dir + "folder.json"},
    };
    for (const auto& c : cases) {
        QString error;
        EXPECT_FALSE(writeJsonObject(c.path, QJsonObject{{"a", 1}}, &error));
        EXPECT_EQ(error, c.message);
        EXPECT_FALSE(writeJsonObject(c.path, QJsonObject{{"a", 1}}, nullptr));
    }
    EXPECT_EQ(readBytes(dir + "plainfile"), "not a folder");
    EXPECT_TRUE(QFileInfo(dir + "folder.json/inside").isDir());
    // Only the parent of the given path matters: a plain file in its place is a failure, while
    // missing levels are created.
    EXPECT_FALSE(ensureParentDir(dir + "plainfile/x.json"));
    EXPECT_TRUE(ensureParentDir(dir + "new/deeper/x.json"));
    EXPECT_TRUE(QFileInfo(dir + "new/deeper").isDir());
}

TEST(JsonFile, ReadersNeverSeeAHalfWrittenFile)
{
    testsupport::TempDir tmp;
    const QString path = tempDir(tmp) + "shared.json";
    QJsonObject small{{"v", "small"}};
    QJsonObject big{{"v", "big"}};
    QJsonArray filler;
    // Makes the big object long, so that a write in place would give the reader time to see part
    // of it.
    for (int i = 0; i < 20000; ++i)
        filler.append(QStringLiteral("entry %1").arg(i));
    big.insert("filler", filler);
    // The file has to exist before the reader starts: a missing file reads as success with an
    // empty object, which matches neither version and would count as torn.
    ASSERT_TRUE(writeJsonObject(path, small));

    std::atomic<bool> done{false};
    std::atomic<int> reads{0};
    std::atomic<int> torn{0};
    std::thread reader([&] {
        while (!done.load()) {
            QJsonObject o;
            if (!readJsonObject(path, &o) || (o != small && o != big))
                ++torn;
            ++reads;
        }
    });
    // Even rounds write big and odd ones small, so the content changes each time and round 59 ends
    // on small.
    for (int i = 0; i < 60; ++i)
        ASSERT_TRUE(writeJsonObject(path, i % 2 ? small : big));
    done = true;
    reader.join();
    // Without at least one finished read, a torn count of zero would prove nothing.
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(torn.load(), 0);
}
