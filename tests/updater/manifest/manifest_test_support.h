#pragma once
// Helpers for the release document tests: fixture documents (optionally changed through a real
// JSON writer) and the updater log captured into a temporary file.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/test_paths.h"

namespace manifesttest {

using Json = nlohmann::ordered_json;

// The text of tests/fixtures/manifests/<name>.
std::string fixtureText(const std::string& name);
// The fixture parsed, changed by `edit` and written again.
std::string fixtureWith(const std::string& name, const std::function<void(Json&)>& edit);

// Sends the updater log into a temporary file while it lives.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    // The lines written so far without their time stamp: "[INFO] text", "[WARN] text", ...
    std::vector<std::string> lines() const;
    // Forgets the lines written so far.
    void clear();

private:
    testsupport::TempDir dir_;
    std::filesystem::path file_;
};

} // namespace manifesttest
