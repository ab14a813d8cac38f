// The launcher reads the job files that the updater writes with Qt's JSON reader. The file here is
// written by the updater's own writer (tools/job-file-tool), for a product folder with a Cyrillic
// name and a message with a quote, a newline and a tab.
#include "launcher/catalog/product_job_file_reader.h"
#include "tests/support/hang_guard.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>

namespace {

// Runs the writer as a separate process and reads its file twice, first as plain JSON and then
// through readProductJobFile, so a failure shows whether the file or the catalogue's reader is at
// odds.
TEST(UpdaterJobFile, QtReadsWhatTheUpdaterWrote)
{
    testsupport::TempDir dir;
    const QString tool = QString::fromStdString((testsupport::binaryDir() / "tools" / "job-file-tool" / "job-file-tool").string());
    ASSERT_TRUE(QFile::exists(tool)) << "build the job-file-tool target";

    const QString jobPath = QString::fromStdString(dir.str()) + QStringLiteral("/product-download.human.job.json");
    // The quotes and the backslash must be escaped in JSON, and the Cyrillic letters must come
    // through as UTF-8.
    const QString productDir = QStringLiteral("/home/user/Игры/Человек \"KT\"\\сборка");
    const QString message = QStringLiteral("Загрузка \"прервана\"\nпопробуйте\tснова");
    QProcess writer;
    // The arguments go to the program as a list without a shell, so the quotes, newline and tab in
    // the message arrive unchanged.
    writer.start(tool, {jobPath, QStringLiteral("paused"), QStringLiteral("human"), QStringLiteral("1.4.0.7"),
                        QStringLiteral("https://updates.example.com/human.zip"), QStringLiteral("/tmp/pkg.zip"),
                        productDir, QStringLiteral("123"), QStringLiteral("5000000000"), QStringLiteral("64"), message});
    ASSERT_TRUE(writer.waitForFinished(testsupport::scaledMs(30000)));
    ASSERT_EQ(writer.exitCode(), 0);

    QFile file(jobPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QJsonParseError error;
    const QByteArray bytes = file.readAll();
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    ASSERT_TRUE(doc.isObject());
    const QJsonObject job = doc.object();
    EXPECT_EQ(job.value("status").toString(), QStringLiteral("paused"));
    EXPECT_EQ(job.value("product").toString(), QStringLiteral("human"));
    EXPECT_EQ(job.value("productDir").toString(), productDir);
    EXPECT_EQ(job.value("message").toString(), message);
    EXPECT_EQ(job.value("bytesDownloaded").toInteger(), 123);
    // 5000000000 is above the 32-bit limit of 4294967295, so a narrower type in the writer or the
    // reader would show here.
    EXPECT_EQ(job.value("bytesTotal").toInteger(), 5000000000LL);
    EXPECT_EQ(job.value("speedKbps").toInt(), 64);
    // Counts the fields too, so one added to or dropped from the writer has to be reflected here.
    EXPECT_EQ(job.keys().size(), 11);
    // The time is not among the arguments; the writer sets it itself, so the test can only ask
    // that it is there.
    EXPECT_FALSE(job.value("updatedAt").toString().isEmpty());

    // The catalogue's reader takes the same record from it.
    const std::optional<ProductJobFileRecord> record = readProductJobFile(bytes);
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->product, QStringLiteral("human"));
    EXPECT_EQ(record->productDir, productDir);
    EXPECT_TRUE(record->dirKeyed());
    EXPECT_TRUE(record->hasStatus);
    EXPECT_EQ(record->status, QStringLiteral("paused"));
    EXPECT_EQ(record->message, message);
    EXPECT_EQ(record->version, QStringLiteral("1.4.0.7"));
    EXPECT_EQ(record->bytesDownloaded, 123);
    EXPECT_EQ(record->bytesTotal, 5000000000LL);
    EXPECT_EQ(record->speedKbps, 64);
}

} // namespace
