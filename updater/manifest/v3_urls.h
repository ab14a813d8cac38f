#pragma once
// Where the schema v3 documents of a product lie on the update server.
#include <string>
#include <string_view>

namespace updater {

// <update server>/v3/products/<productId>/channels/<channel or "stable">/latest.json
std::string defaultLatestV3Url(std::string_view productId, std::string_view channel);

// The root of the schema v3 tree that belongs to any update-server URL.
std::string v3BaseUrl(std::string_view url);

// The channel's latest.json that matches a schema v2 product manifest URL; empty when the URL
// names no product (no "/products/<id>/").
std::string latestV3Url(std::string_view manifestUrl);

} // namespace updater
