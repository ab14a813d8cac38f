#pragma once
// The fixture HTTP(S) server (tools/fixture-server/fixture_server.py) run for one test on
// 127.0.0.1 with a free port, serving a folder; stopped when the object goes away.
#include <filesystem>
#include <string>
#include <vector>

namespace testserver {

// Throw-away TLS material made by tools/fixture-server/make_test_ca.sh, once per test program.
struct TlsMaterial {
    std::filesystem::path caFile;        // the CA the client is given
    std::filesystem::path serverCert;    // signed by that CA
    std::filesystem::path serverKey;
    std::filesystem::path rogueCert;     // same names, signed by a CA the client does not know
    std::filesystem::path rogueKey;
};
const TlsMaterial& tlsMaterial();

enum class Scheme { Http, Https, HttpsRogueCertificate };
// Close: every answer closes its connection. KeepAlive: a complete answer leaves it open.
enum class Connections { Close, KeepAlive };

struct Request {
    std::string method;
    std::string path;
    std::string range;
    int status = 0;
    long long sent = 0;
    int peerPort = 0; // the client's port: requests with the same one came over one connection
};

class FixtureServer {
public:
    explicit FixtureServer(const std::filesystem::path& root, Scheme scheme = Scheme::Http,
                           Connections connections = Connections::Close);
    ~FixtureServer();
    FixtureServer(const FixtureServer&) = delete;
    FixtureServer& operator=(const FixtureServer&) = delete;

    // "http(s)://127.0.0.1:<port>" + path (path starts with '/').
    std::string url(const std::string& path) const;
    int port() const { return port_; }
    // The server process.
    int pid() const { return pid_; }
    // Replaces the rules (see the server's description), e.g.
    // R"({"rules":[{"path":"/a.zip","times":1,"cutAfter":1000}]})".
    void setRules(const std::string& json);
    // The requests served so far, in order. The server logs a request once it has answered it,
    // which may be a moment after the client is done: waits (up to 30 s) for `atLeast` of them.
    std::vector<Request> requests(std::size_t atLeast = 0) const;
    // The requests made before the call, once none is still being answered (up to 30 s): for
    // counting what a client that is done asked for.
    std::vector<Request> requestsWhenIdle() const;
    // Forgets the requests logged so far (between the cases of one test), once none is still
    // being answered.
    void clearRequests();

private:
    // Waits (up to 30 s) until the server answers no request.
    void waitUntilIdle() const;

    std::filesystem::path work_;
    std::string scheme_;
    int pid_ = -1;
    int port_ = 0;
};

} // namespace testserver
