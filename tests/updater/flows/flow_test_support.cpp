/*
 * Gives flow tests a release server, an install tree and access to the updater's log. A release
 * tree is generated by a Python script into the folder that the HTTPS server serves, and its
 * tree.json then tells the helpers which files and digests belong to each release. Tests either
 * install such files directly or run the updater copy against the server, then ask which release a
 * product folder holds. Failures of the helpers themselves are thrown as runtime_error, apart from
 * the updater's exit code, which is returned for the test to judge.
 */
#include "tests/updater/flows/flow_test_support.h"

#include "platform/process.h"
#include "tests/support/fake_product.h"
#include "tests/support/tree_files.h"
#include "updater/app/log.h"
#include "updater/transfer/sha256.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <zip.h>

namespace fs = std::filesystem;

namespace flowtest {

namespace {

// A log that does not exist yet gives an empty list, not an error.
std::vector<std::string> readLogFile(const fs::path& file)
{
    std::vector<std::string> result;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
        result.push_back(line.size() > 20 ? line.substr(20) : line); // "YYYY-MM-DD HH:MM:SS "
    return result;
}

// Returns the bytes of the archive's entry named "payload". A missing entry or a short read
// throws, so a damaged object cannot pass for a release file.
std::string payloadOf(const fs::path& archive)
{
    int error = 0;
    zip_t* z = zip_open(archive.c_str(), ZIP_RDONLY, &error);
    if (!z)
        throw std::runtime_error("cannot open " + archive.string());
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat(z, "payload", 0, &st) != 0) {
        zip_close(z);
        throw std::runtime_error("no payload in " + archive.string());
    }
    std::string data(st.size, '\0');
    zip_file_t* f = zip_fopen(z, "payload", 0);
    // A failed open is turned into -1, which differs from the expected size and so reaches the
    // throw below, after the archive has been closed.
    const zip_int64_t got = f ? zip_fread(f, data.data(), st.size) : -1;
    if (f)
        zip_fclose(f);
    zip_close(z);
    if (got != static_cast<zip_int64_t>(st.size))
        throw std::runtime_error("cannot read payload of " + archive.string());
    return data;
}

} // namespace

// The log target belongs to the process, so two captures alive at once would disturb each other:
// the later one takes the lines, and the first to end stops the capture.
LogCapture::LogCapture()
{
    updater::setLogFilePath(dir_.path() / "updater.log");
}

LogCapture::~LogCapture()
{
    // The destructor body runs before dir_ is removed, so the log lets go of the file while its
    // folder still exists.
    updater::setLogFilePath({});
}

std::vector<std::string> LogCapture::lines() const
{
    return readLogFile(dir_.path() / "updater.log");
}

bool LogCapture::has(const std::string& line) const
{
    const auto all = lines();
    return std::find(all.begin(), all.end(), line) != all.end();
}

ReleaseServer::ReleaseServer(const std::vector<std::string>& generatorArguments, testserver::Connections connections)
{
    ::setenv("QUORENTIX_CA_FILE", testserver::tlsMaterial().caFile.c_str(), 1);
    // The server must exist before the tree is generated, because regenerate writes the server's
    // own address into it as the base URL. It starts on an empty folder that is filled afterwards.
    server_ = std::make_unique<testserver::FixtureServer>(root_.path(), testserver::Scheme::Https, connections);
    regenerate(generatorArguments);
}

void ReleaseServer::regenerate(const std::vector<std::string>& generatorArguments)
{
    std::vector<std::string> args = {
        (testsupport::sourceDir() / "tools" / "release-tree" / "make_release_tree.py").string(),
        "--out", root_.str(), "--base-url", server_->url(""),
        "--fake-product", testsupport::fakeProductBinary().string()};
    // The caller's arguments come last, after the fixed ones, for example "--latest" and "A".
    args.insert(args.end(), generatorArguments.begin(), generatorArguments.end());
    std::string error;
    const auto result = platform::runAndWait("/usr/bin/python3", args, std::chrono::seconds(300), {}, &error);
    if (!result.started || result.exitCode != 0)
        throw std::runtime_error("make_release_tree.py failed " + error);
    // Read again after each generation, so tree() describes what is on disk now; values taken from
    // the earlier tree may be outdated.
    std::ifstream in(root_.path() / "tree.json");
    tree_ = nlohmann::json::parse(in);
}

std::vector<std::string> ReleaseServer::gets() const
{
    std::vector<std::string> paths;
    for (const testserver::Request& r : server_->requestsWhenIdle()) {
        if (r.method == "GET")
            paths.push_back(r.path);
    }
    return paths;
}

void installReleaseFiles(const ReleaseServer& server, const std::string& channel, const std::string& release,
                         const fs::path& productDir)
{
    // Channel and release must exist in the tree: operator[] on a const json does not add missing
    // keys and must not be given one.
    const nlohmann::json& files = server.tree()["releases"][channel][release]["files"];
    for (const auto& [path, file] : files.items()) {
        // Drops the leading slash: joined to the root as it stands, an absolute path would replace
        // the root instead of extending it.
        const std::string object = file["objectPath"].get<std::string>().substr(1);
        testtree::writeFile(productDir / path, payloadOf(server.root() / object));
        if (path == "vozurevozev.exe")
            fs::permissions(productDir / path, fs::perms(0755));
    }
}

// Compares digests on disk with the tree. Files with the policy "installOnly" are skipped, so
// their content or absence does not affect the answer.
std::string releaseIn(const ReleaseServer& server, const fs::path& productDir)
{
    for (const char* release : {"A", "B"}) {
        bool all = true;
        for (const auto& [path, file] : server.tree()["releases"]["stable"][release]["files"].items()) {
            // A file without a digest becomes "missing", which equals no SHA-256 value, so its
            // release is ruled out.
            if (file["policy"] != "installOnly"
                && updater::sha256File(productDir / path).value_or("missing") != file["sha256"].get<std::string>())
                all = false;
        }
        // Extra files are otherwise not noticed, so B needs this check: all of B's files plus a
        // leftover legacy.dll give "neither", since the update has not removed it.
        if (all && !(std::string(release) == "B" && fs::exists(productDir / "legacy.dll")))
            return release;
    }
    return "neither";
}

InstallTree::InstallTree()
{
    fs::create_directories(configDir());
    fs::copy_file(testsupport::stageDir() / "updater.exe", updaterExe());
    fs::permissions(updaterExe(), fs::perms(0755));
}

// Runs in the install root and waits up to 300 seconds. An updater that cannot be started throws,
// so a returned code comes from a run that did start.
int InstallTree::run(const std::vector<std::string>& arguments) const
{
    std::string error;
    const auto result = platform::runAndWait(updaterExe(), arguments, std::chrono::seconds(300), root(), &error);
    if (!result.started)
        throw std::runtime_error("cannot run the updater: " + error);
    return result.exitCode;
}

std::vector<std::string> InstallTree::logLines() const
{
    return readLogFile(configDir() / "updater.log");
}

// The whole line has to match, level included, as in "[INFO] Updater started."; part of a line is
// not found.
bool InstallTree::logHas(const std::string& line) const
{
    const auto all = logLines();
    return std::find(all.begin(), all.end(), line) != all.end();
}

} // namespace flowtest
