#pragma once
// Copies of the compiled fake product (tools/fake-product) for tests: with a chosen version
// stamp, with or without the self-check marker, and with a behaviour of their own.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

// The built fake product: <stage>/fake-product/vozurevozev.exe.
std::filesystem::path fakeProductBinary();

struct FakeProductSpec {
    // Version stamp of the copy ("a.b.c.d", at most 23 characters); empty: the copy has no stamp.
    std::string version = "1.0.0.1";
    // Appends "QUORENTIX_SELF_CHECK_V1" to the copy.
    bool selfCheckMarker = false;
    // Behaviour of the copy (keys of tools/fake-product/main.cpp: exit, run_ms, ignore_sigterm,
    // record, ready, self_check). Values must not hold ';' or '}'.
    std::map<std::string, std::string> behaviour;
};

// Writes a copy to `target` (parent folders created, mode 0755). Throws on failure.
void writeFakeProduct(const std::filesystem::path& target, const FakeProductSpec& spec = {});

// What a copy started with behaviour "record" wrote.
struct FakeProductRecord {
    long pid = 0;
    std::string cwd;
    std::vector<std::string> arguments;
};

// Waits up to `timeoutMs` for the record file and reads it.
std::optional<FakeProductRecord> waitForFakeProductRecord(const std::filesystem::path& file, int timeoutMs = 10000);

// Waits up to `timeoutMs` for a file to exist.
bool waitForFile(const std::filesystem::path& file, int timeoutMs = 10000);

} // namespace testsupport
