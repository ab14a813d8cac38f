// Without the MySQL driver plugin every open fails with a clear text and nothing is thrown.
#include "launcher/news/mysql_news_source.h"
#include "launcher/news/news_database.h"
#include "launcher/core/settings_file.h"
#include "tests/support/hang_guard.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSqlDatabase>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>

namespace {

// Set in the run of this program that the test starts for its checks.
const char* const kFreshRun = "QUORENTIX_NEWS_DRIVER_MISSING_RUN";

TEST(NewsDriverMissing, OpenFetchAndReactionFailWithTheDriverText)
{
    // A driver once loaded stays loaded for the life of the program, and the other news tests of
    // this program load it: the checks run in a fresh run of the program that runs this test only.
    if (!qEnvironmentVariableIsSet(kFreshRun)) {
        QProcess run;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(kFreshRun), QStringLiteral("1"));
        run.setProcessEnvironment(environment);
        run.setProcessChannelMode(QProcess::MergedChannels);
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        // The run's result is read from its report file: its log lines share its output with the
        // test's own lines and may land inside them.
        QTemporaryDir reportDir;
        ASSERT_TRUE(reportDir.isValid());
        const QString report = reportDir.filePath(QStringLiteral("result.json"));
        run.start(QCoreApplication::applicationFilePath(),
                  {QStringLiteral("--gtest_filter=%1.%2").arg(QLatin1String(test->test_suite_name()),
                                                              QLatin1String(test->name())),
                   QStringLiteral("--gtest_output=json:") + report});
        ASSERT_TRUE(run.waitForFinished(120000 * testsupport::timeFactor()));
        const QString output = QString::fromUtf8(run.readAll());
        EXPECT_EQ(run.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(run.exitCode(), 0) << output.toStdString();
        QFile reportFile(report);
        ASSERT_TRUE(reportFile.open(QIODevice::ReadOnly)) << output.toStdString();
        const QJsonObject result = QJsonDocument::fromJson(reportFile.readAll()).object();
        EXPECT_EQ(result.value(QStringLiteral("tests")).toInt(), 1) << output.toStdString();
        EXPECT_EQ(result.value(QStringLiteral("failures")).toInt(-1), 0) << output.toStdString();
        return;
    }

    // No plugin folder at all, before anything in this program loaded an SQL driver.
    QCoreApplication::setLibraryPaths({});
    ASSERT_TRUE(writeSettingsValues({{QStringLiteral("newsDatabase"),
                                      QJsonObject{{QStringLiteral("host"), QStringLiteral("127.0.0.1")},
                                                  {QStringLiteral("user"), QStringLiteral("reader")}}}}));
    std::thread([] {
        QString error;
        EXPECT_FALSE(openSystemDatabase(&error));
        EXPECT_EQ(error.toStdString(), "MySQL driver is not available");
        EXPECT_FALSE(QSqlDatabase::contains(systemConnectionName()));

        const MySqlNewsSource::FetchResult result = MySqlNewsSource::fetchNews(QStringLiteral("en"), 10);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.errorText.toStdString(), "MySQL driver is not available");

        QString reactionError;
        EXPECT_FALSE(MySqlNewsSource::storeReaction(1, 1, QStringLiteral("like"), nullptr, nullptr, &reactionError));
        EXPECT_EQ(reactionError.toStdString(), "MySQL driver is not available");
    }).join();
}

} // namespace
