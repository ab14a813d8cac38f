/*
 * Checks how addresses of product manifests are turned into the latest.json addresses of the v3
 * layout, and which base address and channel apply when the input does not name them. The
 * functions work on the URL text alone, so the hosts here need not exist.
 */
#include "updater/manifest/v3_urls.h"

#include <gtest/gtest.h>

#include "updater/manifest/updater_config.h"

namespace {

TEST(V3Urls, LatestJsonOfAProductManifest)
{
    // The channel is the path segment after the product, or after "channels" in a v3 address. If
    // the address has no channel, "catalog-test" in the path makes it test; an empty channel
    // segment becomes stable. Without a product name followed by a further segment the result is
    // empty.
    const std::pair<const char*, std::string> cases[] = {
        {"https://cdn.test/products/human/stable/manifest.json",
         "https://cdn.test/v3/products/human/channels/stable/latest.json"},
        {"https://cdn.test/products/human/test/manifest.json",
         "https://cdn.test/v3/products/human/channels/test/latest.json"},
        {"https://cdn.test/catalog-test/products/dog/manifest.json",
         "https://cdn.test/catalog-test/v3/products/dog/channels/test/latest.json"},
        {"https://cdn.test/v3/products/horse/channels/beta/manifest.json",
         "https://cdn.test/v3/products/horse/channels/beta/latest.json"},
        {"https://cdn.test/v3/products/horse/channels/beta", "https://cdn.test/v3/products/horse/channels/beta/latest.json"},
        {"https://cdn.test/v3/products/horse/channels//x.json",
         "https://cdn.test/v3/products/horse/channels/stable/latest.json"},
        {"http://127.0.0.1:8080/products/human/stable/manifest.json",
         "http://127.0.0.1:8080/v3/products/human/channels/stable/latest.json"},
        {"https://cdn.test/launcher/stable/manifest.json", ""},
        {"https://cdn.test/products/human", ""},
        {"https://cdn.test/products//stable/manifest.json", ""},
    };
    for (const auto& [url, expected] : cases)
        EXPECT_EQ(updater::latestV3Url(url), expected) << url;
}

TEST(V3Urls, BaseAndDefaultLatest)
{
    const std::string server = updater::kUpdateServerBaseUrl;
    // The base ends at the first "/v3/products/"; the second one further along is ignored.
    EXPECT_EQ(updater::v3BaseUrl("https://a.test/x/v3/products/human/y/v3/products/z"), "https://a.test/x/v3");
    EXPECT_EQ(updater::v3BaseUrl("https://a.test/products/human/stable/manifest.json"), "https://a.test/v3");
    // No product part to cut at, so the built-in server is used rather than the host of this URL.
    EXPECT_EQ(updater::v3BaseUrl("https://a.test/catalog.json"), server + "/v3");
    EXPECT_EQ(updater::defaultLatestV3Url("dog", "test"), server + "/v3/products/dog/channels/test/latest.json");
    EXPECT_EQ(updater::defaultLatestV3Url("dog", ""), server + "/v3/products/dog/channels/stable/latest.json");
}

} // namespace
