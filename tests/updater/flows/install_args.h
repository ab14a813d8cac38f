#pragma once
// The command line of a product install the way the launcher starts one, against a release tree
// that flow_test_support serves.
#include "tests/updater/flows/flow_test_support.h"

#include <filesystem>
#include <string>
#include <vector>

namespace flowtest {

// --install-product `productId` into `dir`, with the tree's manifest of that product, no busy window
// and no launcher start; `extra` appended.
inline std::vector<std::string> installArgs(const ReleaseServer& server, const std::string& productId,
                                            const std::filesystem::path& dir, std::vector<std::string> extra = {})
{
    std::vector<std::string> args = {"--install-product", productId,     "--product-dir",
                                     dir.string(),        "--manifest-url", server.url("/products/" + productId + "/manifest.json"),
                                     "--no-ui",           "--no-launch"};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

} // namespace flowtest
