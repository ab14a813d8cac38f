/*
 * Decides whether a path in a product folder is user data. isPreservedPath brings the path to
 * lower case with forward slashes, then applies either the "keep all resources" rule or the
 * exceptions, the defaults and the caller's patterns, in that order. Matching works on views and
 * lowers only the pattern's letters, so a path must be normalised before it gets there.
 */
#include "updater/transfer/preserve_rules.h"

#include "updater/manifest/ascii_case.h"

#include <string_view>

namespace updater {

namespace {

const char* const kNeverPreserved[] = {
    "resources/db/vozurevozev.db",
    "resources/db/scan_collections.db",
    "resources/db/translations.db",
};

bool startsWith(const std::string& text, const std::string& prefix)
{
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

} // namespace

std::vector<std::string> defaultPreserveList()
{
    return {
        "resources/models4.dat", "resources/models3.dat", "resources/models2.dat",
        "resources/models.dat",  "resources/db/users.db", "resources/db/*.db",
    };
}

namespace {


// Whether `text` (already lower case) equals `pattern` with its letters lowered.
bool equalsLowered(std::string_view text, std::string_view pattern)
{
    if (text.size() != pattern.size())
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != lowerAscii(pattern[i]))
            return false;
    }
    return true;
}

// One pattern against a normalised path, without copying either: the test runs for every file of
// a product folder, against every pattern.
bool matchesOne(std::string_view p, std::string_view pattern)
{
    const std::size_t star = pattern.find('*');
    if (star == std::string_view::npos)
        return equalsLowered(p, pattern);
    const std::string_view prefix = pattern.substr(0, star);
    const std::string_view suffix = pattern.substr(star + 1);
    if (p.size() < prefix.size() + suffix.size() || !equalsLowered(p.substr(0, prefix.size()), prefix)
        || !equalsLowered(p.substr(p.size() - suffix.size()), suffix))
        return false;
    return p.substr(prefix.size(), p.size() - prefix.size() - suffix.size()).find('/') == std::string_view::npos;
}

bool matchesAny(std::string_view p, const std::vector<std::string>& patterns)
{
    for (const std::string& pattern : patterns) {
        if (matchesOne(p, pattern))
            return true;
    }
    return false;
}

} // namespace

// A path with a capital letter in it matches no pattern, since only the pattern is lowered here.
bool matchesPreservePattern(const std::string& p, const std::vector<std::string>& patterns)
{
    return matchesAny(p, patterns);
}

bool isPreservedPath(const std::filesystem::path& relPath, const std::vector<std::string>& patterns,
                     bool keepAllResources)
{
    std::string normalised = relPath.string();
    for (char& c : normalised)
        c = c == '\\' ? '/' : lowerAscii(c);

    // This branch comes before the exceptions, so the three shipped databases are kept too.
    if (keepAllResources) {
        if (normalised == "resources" || startsWith(normalised, "resources/"))
            return true;
        return matchesAny(normalised, patterns);
    }
    // Tested before both lists, so a caller's pattern cannot make one of these preserved.
    for (const char* never : kNeverPreserved) {
        if (normalised == never)
            return false;
    }
    static const std::vector<std::string> defaults = defaultPreserveList();
    return matchesAny(normalised, defaults) || matchesAny(normalised, patterns);
}

} // namespace updater
