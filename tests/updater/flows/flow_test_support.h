#pragma once
// Helpers for the flow tests: the updater log captured into a file, an update-server tree written
// by tools/release-tree and served over HTTPS on 127.0.0.1, and runs of a copy of the real updater.
#include "tests/support/fixture_server.h"
#include "tests/support/test_paths.h"

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace flowtest {

// Sends the updater's log lines into a temporary file while it lives.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    // Lines without their time stamp: "[INFO] text", "[WARN] text", "[ERROR] text".
    std::vector<std::string> lines() const;
    bool has(const std::string& line) const;

private:
    testsupport::TempDir dir_;
};

// An HTTPS fixture server (test CA, given to the updater through QUORENTIX_CA_FILE) serving a
// tree that make_release_tree.py wrote with `generatorArguments`.
class ReleaseServer {
public:
    explicit ReleaseServer(const std::vector<std::string>& generatorArguments = {},
                           testserver::Connections connections = testserver::Connections::Close);
    // Writes the tree again with other arguments (the server keeps running on the same folder).
    void regenerate(const std::vector<std::string>& generatorArguments);
    testserver::FixtureServer& server() { return *server_; }
    // tree.json of the generator.
    const nlohmann::json& tree() const { return tree_; }
    std::string url(const std::string& path) const { return server_->url(path); }
    const std::filesystem::path& root() const { return root_.path(); }
    // Paths of the GET requests served so far.
    std::vector<std::string> gets() const;

private:
    testsupport::TempDir root_;
    std::unique_ptr<testserver::FixtureServer> server_;
    nlohmann::json tree_;
};

// Writes the files of one release as the tree names them (release "A" or "B" of a channel) into
// a product folder, taking each file's bytes from its object on the server's disk.
void installReleaseFiles(const ReleaseServer& server, const std::string& channel, const std::string& release,
                         const std::filesystem::path& productDir);

// Which release of the channel "stable" the product folder holds whole: "A", "B" or "neither"
// (each managed file with its digest; B without the library that B drops).
std::string releaseIn(const ReleaseServer& server, const std::filesystem::path& productDir);

// An install tree in a temporary folder with a copy of the built updater at its root (so the root
// is the install root) and the config folder.
class InstallTree {
public:
    InstallTree();
    const std::filesystem::path& root() const { return dir_.path(); }
    std::filesystem::path configDir() const { return root() / "config"; }
    std::filesystem::path updaterExe() const { return root() / "updater.exe"; }
    // Runs the updater copy with the arguments; its exit code.
    int run(const std::vector<std::string>& arguments) const;
    // updater.log of the last runs, without time stamps.
    std::vector<std::string> logLines() const;
    bool logHas(const std::string& line) const;

private:
    testsupport::TempDir dir_;
};

} // namespace flowtest
