/*
 * Builds schema v3 URLs purely by string work, either from a product id and channel or from an
 * existing URL. latestV3Url extracts the product and channel and puts them under the root that
 * v3BaseUrl finds, so the result stays on the same server.
 */
#include "updater/manifest/v3_urls.h"

#include "updater/manifest/updater_config.h"

namespace updater {

std::string defaultLatestV3Url(std::string_view productId, std::string_view channel)
{
    // The id and channel are inserted as they are, without escaping or normalizing.
    return std::string(kUpdateServerBaseUrl) + "/v3/products/" + std::string(productId) + "/channels/"
           + std::string(channel.empty() ? std::string_view("stable") : channel) + "/latest.json";
}

std::string v3BaseUrl(std::string_view url)
{
    constexpr std::string_view v3Products = "/v3/products/";
    // Tested before the plain "/products/", which would also match here and give a doubled
    // "/v3/v3".
    if (std::size_t at = url.find(v3Products); at != std::string_view::npos)
        return std::string(url.substr(0, at + 3)); // up to and including "/v3"
    if (std::size_t at = url.find("/products/"); at != std::string_view::npos)
        return std::string(url.substr(0, at)) + "/v3";
    return std::string(kUpdateServerBaseUrl) + "/v3";
}

std::string latestV3Url(std::string_view manifestUrl)
{
    constexpr std::string_view products = "/products/";
    const std::size_t at = manifestUrl.find(products);
    if (at == std::string_view::npos)
        return {};
    const std::size_t idStart = at + products.size();
    const std::size_t idEnd = manifestUrl.find('/', idStart);
    if (idEnd == std::string_view::npos)
        return {};
    const std::string_view productId = manifestUrl.substr(idStart, idEnd - idStart);
    if (productId.empty())
        return {};

    std::string_view channel = "stable";
    constexpr std::string_view channels = "/channels/";
    // The search starts at the slash that ends the product id, so only text after the product can
    // name the channel. An empty channel name keeps "stable".
    if (std::size_t c = manifestUrl.find(channels, idEnd); c != std::string_view::npos) {
        const std::size_t start = c + channels.size();
        const std::size_t end = manifestUrl.find('/', start);
        const std::string_view named = manifestUrl.substr(start, end == std::string_view::npos ? end : end - start);
        if (!named.empty())
            channel = named;
    } else if (manifestUrl.find("/test/") != std::string_view::npos
               || manifestUrl.find("catalog-test") != std::string_view::npos) {
        channel = "test";
    }
    return v3BaseUrl(manifestUrl) + "/products/" + std::string(productId) + "/channels/" + std::string(channel)
           + "/latest.json";
}

} // namespace updater
