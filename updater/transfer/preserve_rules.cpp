#include "updater/transfer/preserve_rules.h"

#include <algorithm>

namespace updater {

namespace {

const char* const kNeverPreserved[] = {
    "resources/db/vozurevozev.db",
    "resources/db/scan_collections.db",
    "resources/db/translations.db",
};

std::string asciiLower(std::string text)
{
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

bool startsWith(const std::string& text, const std::string& prefix)
{
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

bool endsWith(const std::string& text, const std::string& suffix)
{
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

} // namespace

std::vector<std::string> defaultPreserveList()
{
    return {
        "resources/models4.dat", "resources/models3.dat", "resources/models2.dat",
        "resources/models.dat",  "resources/db/users.db", "resources/db/*.db",
    };
}

bool matchesPreservePattern(const std::string& p, const std::vector<std::string>& patterns)
{
    for (const std::string& raw : patterns) {
        const std::string pattern = asciiLower(raw);
        const std::size_t star = pattern.find('*');
        if (star == std::string::npos) {
            if (pattern == p)
                return true;
            continue;
        }
        const std::string prefix = pattern.substr(0, star);
        const std::string suffix = pattern.substr(star + 1);
        if (p.size() < prefix.size() + suffix.size() || !startsWith(p, prefix) || !endsWith(p, suffix))
            continue;
        const std::string middle = p.substr(prefix.size(), p.size() - prefix.size() - suffix.size());
        if (middle.find('/') == std::string::npos)
            return true;
    }
    return false;
}

bool isPreservedPath(const std::filesystem::path& relPath, const std::vector<std::string>& patterns,
                     bool keepAllResources)
{
    std::string normalised = relPath.string();
    std::replace(normalised.begin(), normalised.end(), '\\', '/');
    normalised = asciiLower(normalised);

    if (keepAllResources) {
        if (normalised == "resources" || startsWith(normalised, "resources/"))
            return true;
        return matchesPreservePattern(normalised, patterns);
    }
    for (const char* never : kNeverPreserved) {
        if (normalised == never)
            return false;
    }
    std::vector<std::string> all = defaultPreserveList();
    all.insert(all.end(), patterns.begin(), patterns.end());
    return matchesPreservePattern(normalised, all);
}

} // namespace updater
