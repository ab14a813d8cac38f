// Which single-instance commands the launcher acts on.
#include "launcher/app/instance_commands.h"

#include <gtest/gtest.h>

namespace {

// Verb and argument are both matched whole and in exact case, so "Update-Product", "Human" and
// "humans" all give an empty id. An empty argument gives one too, even with the right verb.
TEST(InstanceCommandsTest, OnlyUpdateProductWithAKnownProductActs)
{
    const struct {
        const char* verb;
        const char* argument;
        const char* productId; // empty: ignored
    } cases[] = {
        {"update-product", "human", "human"},
        {"update-product", "dog", "dog"},
        {"update-product", "horse", "horse"},
        {"update-product", "", ""},
        {"Update-Product", "human", ""},
        {"update-product", "Human", ""},
        {"update-product", "humans", ""},
        {"update-product", "1", ""},
        {"update-product", "../human", ""},
        {"update-product", "human dog", ""},
        {"update-product", "cat", ""},
        {"ACTIVATE", "", ""},
        {"launch", "human", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.verb) + " " + c.argument);
        EXPECT_EQ(productIdForUpdateCommand(QString::fromUtf8(c.verb), QString::fromUtf8(c.argument)).toStdString(),
                  c.productId);
    }
}

TEST(InstanceCommandsTest, LoggedCommandsCannotForgeLogLines)
{
    // The carriage return and the escape byte each become one "?", while the harmless remainder
    // "[31m" stays as text.
    EXPECT_EQ(commandForLog(QStringLiteral("say"), QStringLiteral("a\rb\x1b[31mc")), QStringLiteral("say a?b?[31mc"));
    // With no argument, no trailing space is added after the verb.
    EXPECT_EQ(commandForLog(QStringLiteral("verb"), QString()), QStringLiteral("verb"));
    // 200 characters are cut to 80, and the ellipsis counts as one QChar, hence 81.
    const QString longLine = commandForLog(QString(200, QLatin1Char('x')), QString());
    EXPECT_EQ(longLine.size(), 81);
    EXPECT_TRUE(longLine.endsWith(QStringLiteral("…")));
}

} // namespace
