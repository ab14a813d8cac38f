// The server of a catalogue URL, where the launcher finds channels.json and the updater latest.json.
#include "platform/update_server_origin.h"

#include <gtest/gtest.h>

namespace {

TEST(ServerOrigin, SchemeAndAuthorityOfTheUrl)
{
    const struct {
        const char* url;
        const char* origin;
    } cases[] = {
        {"https://updates.example.com/catalog.json", "https://updates.example.com"},
        {"http://127.0.0.1:8443/test/catalog-test.json", "http://127.0.0.1:8443"},
        {"https://user@host:99/a/b?c#d", "https://user@host:99"},
        {"https://[::1]:8080/catalog.json", "https://[::1]:8080"},
        {"https://host?x=1", "https://host"},
        {"https://host", "https://host"},
        // Nothing to take the server from: the caller keeps its built-in one.
        {"", ""},
        {"catalog.json", ""},
        {"/catalog.json", ""},
        {"https:///catalog.json", ""},
        {"https://:8080/catalog.json", ""},
        {"https://user@/catalog.json", ""},
        {"://host/catalog.json", ""},
        {"1http://host/catalog.json", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(platform::serverOrigin(c.url), c.origin);
    }
}

} // namespace
