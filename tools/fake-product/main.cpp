// A stand-in for the product application (vozurevozev.exe) in tests.
//
// What it does is set per copy by a trailer appended to the executable file (an ELF program
// ignores trailing bytes), "QFAKE_BEHAVIOUR{key=value;key=value}", and may be overridden for a
// whole process tree by environment variables QUORENTIX_FAKE_<KEY> (key in upper case):
//   exit=N            exit code of an ordinary run (default 0)
//   run_ms=N|forever  keep running this long before exiting (default 0)
//   ignore_sigterm=1  ignore SIGTERM (a polite close then has no effect)
//   record=PATH       write "pid\0cwd\0arg1\0arg2\0..." to PATH (atomically) at start
//   ready=PATH        create PATH once the signal settings are in place
//   self_check=pass|fail|hang|crash  answer to a start with the single argument "--self-check":
//                     exit 0, exit 3, never end, or die of SIGSEGV (default pass)
//   handoff_dir=PATH, handoff_product=ID  at an ordinary start, ask the launcher for an update as
//                     the product application does: write PATH/product-update-capable.ID and
//                     PATH/product-update-request.ID.json naming ID and the working folder
// The version stamp below leaves room for tests to write another version into a copy; the
// self-check marker is not in this program and is appended to the copies that need it.
#include "platform/atomic_file.h"
#include "platform/version_stamp.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <sys/resource.h>
#include <unistd.h>

QUORENTIX_EMBED_VERSION_STAMP("1.0.0.1" "\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0");

namespace {

std::map<std::string, std::string> trailerSettings()
{
    std::map<std::string, std::string> out;
    std::ifstream in("/proc/self/exe", std::ios::binary);
    if (!in)
        return out;
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    const std::streamoff tail = std::min<std::streamoff>(size, 4096);
    in.seekg(size - tail);
    std::string bytes(static_cast<std::size_t>(tail), '\0');
    in.read(bytes.data(), tail);
    // Built at run time so that the program's own data never holds the whole needle.
    std::string needle = "QFAKE_";
    needle += "BEHAVIOUR{";
    const auto at = bytes.rfind(needle);
    if (at == std::string::npos)
        return out;
    const auto end = bytes.find('}', at);
    if (end == std::string::npos)
        return out;
    const std::string body = bytes.substr(at + needle.size(), end - at - needle.size());
    std::size_t pos = 0;
    while (pos < body.size()) {
        auto semi = body.find(';', pos);
        if (semi == std::string::npos)
            semi = body.size();
        const std::string item = body.substr(pos, semi - pos);
        const auto eq = item.find('=');
        if (eq != std::string::npos)
            out[item.substr(0, eq)] = item.substr(eq + 1);
        pos = semi + 1;
    }
    return out;
}

std::string setting(const std::map<std::string, std::string>& trailer, const std::string& key, const std::string& def)
{
    std::string env = "QUORENTIX_FAKE_";
    for (char c : key)
        env += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    if (const char* v = std::getenv(env.c_str()))
        return v;
    auto it = trailer.find(key);
    return it == trailer.end() ? def : it->second;
}

// Whole or not at all: the tests read these files while the program runs.
void writeWhole(const std::string& path, const std::string& bytes)
{
    platform::writeFileAtomically(path, bytes);
}

[[noreturn]] void runForever()
{
    for (;;)
        std::this_thread::sleep_for(std::chrono::hours(1));
}

} // namespace

int main(int argc, char** argv)
{
    const auto trailer = trailerSettings();
    if (setting(trailer, "ignore_sigterm", "0") == "1")
        std::signal(SIGTERM, SIG_IGN);

    const std::string record = setting(trailer, "record", "");
    if (!record.empty()) {
        std::string bytes = std::to_string(::getpid());
        bytes.push_back('\0');
        char cwd[4096];
        if (::getcwd(cwd, sizeof cwd))
            bytes += cwd;
        bytes.push_back('\0');
        for (int i = 1; i < argc; ++i) {
            bytes += argv[i];
            bytes.push_back('\0');
        }
        writeWhole(record, bytes);
    }
    const std::string ready = setting(trailer, "ready", "");
    if (!ready.empty())
        writeWhole(ready, "ready");

    if (argc == 2 && std::string(argv[1]) == "--self-check") {
        const std::string answer = setting(trailer, "self_check", "pass");
        if (answer == "hang")
            runForever();
        if (answer == "crash") {
            const rlimit noCore{0, 0}; // no core file left behind by a test
            ::setrlimit(RLIMIT_CORE, &noCore);
            std::signal(SIGSEGV, SIG_DFL);
            std::raise(SIGSEGV);
        }
        return answer == "fail" ? 3 : 0;
    }

    const std::string handoffDir = setting(trailer, "handoff_dir", "");
    const std::string handoffProduct = setting(trailer, "handoff_product", "");
    if (!handoffDir.empty() && !handoffProduct.empty()) {
        char cwd[4096];
        const std::string folder = ::getcwd(cwd, sizeof cwd) ? cwd : "";
        writeWhole(handoffDir + "/product-update-capable." + handoffProduct, "");
        // Test paths hold no characters that JSON would need escaped.
        writeWhole(handoffDir + "/product-update-request." + handoffProduct + ".json",
                   "{\"productId\": \"" + handoffProduct + "\", \"installPath\": \"" + folder + "\"}\n");
    }

    const std::string runMs = setting(trailer, "run_ms", "0");
    if (runMs == "forever")
        runForever();
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoll(runMs.c_str())));
    return std::atoi(setting(trailer, "exit", "0").c_str());
}
