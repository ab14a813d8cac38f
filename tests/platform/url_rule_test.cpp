/*
 * Holds platform::isAllowedFetchUrl to a table of scheme and host pairs: https passes with a named
 * host, http only with a loopback address or name, and the other schemes and an empty host are
 * refused.
 */
#include "platform/url_rule.h"

#include <gtest/gtest.h>

TEST(UrlRule, HttpsAnywhereHttpOnlyToThisMachine)
{
    struct Case {
        const char* scheme;
        const char* host;
        bool allowed;
    };
    const Case cases[] = {
        {"https", "updates.example.com", true},
        {"HTTPS", "updates.example.com", true},
        {"http", "updates.example.com", false},
        {"http", "127.0.0.1", true},
        {"http", "127.8.9.10", true},
        {"http", "localhost", true},
        {"http", "LocalHost.", true},
        {"http", "::1", true},
        {"http", "[::1]", true},
        {"http", "128.0.0.1", false},
        {"http", "127.0.0.1.evil.com", false},
        {"http", "localhost.evil.com", false},
        {"http", "127.0.0.256", false},
        {"http", "127.1", false},
        {"ftp", "127.0.0.1", false},
        {"file", "", false},
        {"https", "", false},
    };
    // All rows share one assertion, so the pair is added to the failure text to tell them apart.
    for (const Case& c : cases)
        EXPECT_EQ(platform::isAllowedFetchUrl(c.scheme, c.host), c.allowed) << c.scheme << "://" << c.host;
}
