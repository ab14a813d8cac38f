// Without the MySQL driver plugin every open fails with a clear text and nothing is thrown.
#include "launcher/news/mysql_news_source.h"
#include "launcher/news/news_database.h"
#include "launcher/core/settings_file.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <QSqlDatabase>

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(NewsDriverMissing, OpenFetchAndReactionFailWithTheDriverText)
{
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
