/*
 * Makes test programs by patching a copy of one built binary, and reads back the record such a
 * program leaves. writeFakeProduct changes the version in its reserved room, appends optional text
 * after the end of the file and moves the result into place. waitForFakeProductRecord waits for a
 * file of NUL-terminated fields: process id, working directory, then arguments.
 */
#include "tests/support/fake_product.h"

#include "platform/version_stamp.h"
#include "tests/support/test_paths.h"

#include <chrono>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

namespace testsupport {

namespace fs = std::filesystem;

fs::path fakeProductBinary()
{
    return stageDir() / "fake-product" / "vozurevozev.exe";
}

void writeFakeProduct(const fs::path& target, const FakeProductSpec& spec)
{
    std::ifstream in(fakeProductBinary(), std::ios::binary);
    if (!in)
        throw std::runtime_error("fake product not built: " + fakeProductBinary().string());
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    const std::string prefix = platform::kVersionStampPrefix;
    const auto at = bytes.find(prefix);
    constexpr std::size_t kRoom = 23; // the room the fake product reserves after the prefix
    if (at == std::string::npos || spec.version.size() > kRoom)
        throw std::runtime_error("cannot stamp fake product with " + spec.version);
    // One changed letter breaks the prefix, so the first stamp can no longer be recognised, while
    // the file keeps its length.
    if (spec.version.empty()) {
        bytes[at] = 'X';
    } else {
        std::string field = spec.version;
        field.resize(kRoom, '\0');
        bytes.replace(at + prefix.size(), kRoom, field);
    }
    if (spec.selfCheckMarker)
        bytes += "QUORENTIX_SELF_CHECK_V1";
    if (!spec.behaviour.empty()) {
        bytes += "QFAKE_BEHAVIOUR{";
        bool first = true;
        for (const auto& [key, value] : spec.behaviour) {
            if (!first)
                bytes += ';';
            first = false;
            bytes += key + "=" + value;
        }
        bytes += "}";
    }
    fs::create_directories(target.parent_path());
    // Written next to the target so that the rename stays within one file system. The target is
    // then replaced in one step, and a program already running from the old file keeps it.
    const fs::path tmp = target.string() + ".writing";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out)
            throw std::runtime_error("cannot write " + tmp.string());
    }
    fs::permissions(tmp, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec
                             | fs::perms::others_read | fs::perms::others_exec);
    fs::rename(tmp, target);
}

bool waitForFile(const fs::path& file, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // An error while checking counts as not there yet, and the wait goes on until the deadline.
    std::error_code ec;
    while (!fs::exists(file, ec)) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

std::optional<FakeProductRecord> waitForFakeProductRecord(const fs::path& file, int timeoutMs)
{
    if (!waitForFile(file, timeoutMs))
        return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> fields;
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        const auto nul = bytes.find('\0', pos);
        // Each field must end with a NUL, so a record cut in the middle of a field is refused.
        // "12", "/tmp" and "-x", each with its NUL, give process id 12, that folder and one
        // argument.
        if (nul == std::string::npos)
            return std::nullopt;
        fields.push_back(bytes.substr(pos, nul - pos));
        pos = nul + 1;
    }
    if (fields.size() < 2)
        return std::nullopt;
    FakeProductRecord r;
    r.pid = std::stol(fields[0]);
    r.cwd = fields[1];
    r.arguments.assign(fields.begin() + 2, fields.end());
    return r;
}

} // namespace testsupport
