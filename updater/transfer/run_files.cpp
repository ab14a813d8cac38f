#include "updater/transfer/run_files.h"

#include "platform/process.h"

#include <charconv>
#include <string>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace updater {

namespace {

// The process id in a run file's name; 0 when the name is not one.
pid_t runOf(std::string_view name, std::string_view prefix, std::string_view suffix)
{
    constexpr std::string_view part = ".part";
    if (name.size() >= part.size() && name.substr(name.size() - part.size()) == part)
        name.remove_suffix(part.size());
    if (name.size() <= prefix.size() + suffix.size() || name.substr(0, prefix.size()) != prefix
        || name.substr(name.size() - suffix.size()) != suffix)
        return 0;
    const std::string_view digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    pid_t pid = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
    if (error != std::errc() || end != digits.data() + digits.size() || pid <= 0)
        return 0;
    return pid;
}

} // namespace

void removeLeftoverRunFiles(const fs::path& folder, std::string_view prefix, std::string_view suffix)
{
    const pid_t self = ::getpid();
    const fs::path program = platform::canonicalForCompare(platform::currentExecutablePath());
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const pid_t pid = runOf(it->path().filename().native(), prefix, suffix);
        if (pid == 0 || pid == self)
            continue;
        // A live updater still works with its files; any other owner of that id is not the run
        // that named them.
        const fs::path owner = platform::executablePathOf(pid);
        const bool live = owner.empty() ? platform::processStartTime(pid).has_value()
                                        : platform::canonicalForCompare(owner) == program;
        if (live)
            continue;
        std::error_code removeError;
        fs::remove(it->path(), removeError);
    }
}

} // namespace updater
