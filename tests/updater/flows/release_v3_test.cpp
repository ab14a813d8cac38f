/*
 * Checks, without a server, the rules that stand between a parsed v3 manifest and a download plan.
 * Paths are tested one at a time, then whole file lists for duplicates and unsupported addresses,
 * and last the plan, which compares a release with a folder on disk and with the previous release.
 * The entries are built in memory by small helpers, so each case states just the fields its rule
 * looks at. The plan tests write real files to a temporary folder, because the decision to fetch
 * or reuse depends on their content.
 */
#include "updater/flows/release_v3.h"

#include "tests/support/tree_files.h"
#include "tests/updater/flows/flow_test_support.h"
#include "updater/transfer/file_utilities.h"
#include "updater/transfer/sha256.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace fs = std::filesystem;

namespace {

using flowtest::LogCapture;
using updater::ManifestV3;
using updater::ManifestV3File;

// "d/d/.../f": a file path of `elements` names.
std::string nestedPath(std::size_t elements)
{
    // The last element is the file "f", and each further one puts "d/" in front: 3 elements give
    // "d/d/f". Both 0 and 1 give "f".
    std::string path = "f";
    for (std::size_t n = 1; n < elements; ++n)
        path = "d/" + path;
    return path;
}

// Manifest paths come from a server and are joined to the product folder, so whatever could lead
// out of it or mean something else on Windows is refused. Dots inside a name are fine; "." and
// ".." as whole elements are not.
TEST(ManifestFilePaths, OnlyPlainPathsInsideTheProductFolder)
{
    const std::pair<std::string, bool> cases[] = {
        {"vozurevozev.exe", true},
        {"resources/db/users.db", true},
        {"dir..name/file..dat", true},
        {"", false},
        {"a/../b", false},
        {"./a", false},
        {"a/", false},
        {"a//b", false},
        {"/x", false},
        {"C:/x", false},
        {"C:x", false},
        {"a:b", false},
        {"//server/share/x", false},
        {"\\\\server\\share\\x", false},
        {"a\\..\\b", false},
        {"Games\\Human", false}, // joined as it stands, it would be one name with a backslash
        {"..", false},
        {std::string("a\0b", 3), false},
        {"a\nb", false},
        {"a\rb", false},
        // As deep as a walk of the product folder goes, and one level deeper: a file no walk
        // reaches could be installed but never backed up or restored.
        {nestedPath(updater::kTreeWalkMaxDepth), true},
        {nestedPath(updater::kTreeWalkMaxDepth + 1), false},
    };
    // The path is printed on failure, since the cases have no names of their own.
    for (const auto& [path, safe] : cases)
        EXPECT_EQ(updater::isSafeManifestFilePath(path), safe) << path;
}

// An entry for the list checks: only the path and the object URL matter there.
ManifestV3File file(const std::string& path, const std::string& url = "https://updates.test/o.zip")
{
    ManifestV3File f;
    f.path = path;
    f.policy = "managed";
    f.archive.url = url;
    return f;
}

// The whole list is refused at the first bad entry, with a single log line. The vector comparison
// of the lines would catch a second message.
TEST(ValidateManifestFiles, RefusesTheFirstBadEntryWithItsPath)
{
    struct Case {
        const char* name;
        std::vector<ManifestV3File> files;
        std::string error; // empty: valid
    };
    const std::vector<Case> cases = {
        {"plain list", {file("a.dll"), file("data/a.bin")}, ""},
        {"same path in other letter case",
         {file("Data/A.bin"), file("x.dll"), file("data/a.bin")},
         "[ERROR] Duplicate case-insensitive path in v3 manifest: data/a.bin"},
        {"unsafe path", {file("ok.dll"), file("a:b")},
         "[ERROR] Unsafe path in v3 manifest: a:b"},
        {"ftp object", {file("a.dll", "ftp://updates.test/o.zip")},
         "[ERROR] Unsupported object URL in v3 manifest: ftp://updates.test/o.zip"},
        {"upper-case scheme", {file("a.dll", "HTTPS://updates.test/o.zip")},
         "[ERROR] Unsupported object URL in v3 manifest: HTTPS://updates.test/o.zip"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        EXPECT_EQ(updater::validateManifestV3Files(c.files), c.error.empty());
        if (c.error.empty())
            EXPECT_TRUE(log.lines().empty());
        else
            EXPECT_EQ(log.lines(), std::vector<std::string>{c.error});
    }
}

std::string shaOf(const std::string& text)
{
    // The digest is taken through a real file with the updater's own function, so it has the same
    // form as the one the plan computes for files on disk. The result is used unchecked and relies
    // on the file just written being readable.
    testsupport::TempDir dir;
    testtree::writeFile(dir.path() / "f", text);
    return *updater::sha256File(dir.path() / "f");
}

// A folder, a release and perhaps a release before it, together with the plan expected from them.
struct PlanCase {
    const char* name;
    std::map<std::string, std::string> folder;     // files in the product folder
    std::vector<ManifestV3File> release;           // the new release
    // No value means that no earlier manifest is known; then nothing can be deleted, as a file is
    // judged dropped by comparison with this list.
    std::optional<std::vector<ManifestV3File>> previous;
    bool fetchAll = false;
    // A vector, because the planned files must come in the order of the release. The paths to
    // remove are compared as a set, without regard to order.
    std::vector<std::string> fetch;
    std::set<std::string> remove;
    // The sum of the archive sizes, not of the unpacked files, with an object shared by several
    // files counted once.
    std::uint64_t bytes = 0;
};

ManifestV3File entry(const std::string& path, const std::string& policy, const std::string& content,
                     const std::string& archive, std::uint64_t archiveSize = 10)
{
    // The file's digest and size come from its content, but the archive's name doubles as its
    // digest. Two entries with the same archive name are therefore the same object, and nothing is
    // downloaded that could contradict it.
    ManifestV3File f;
    f.path = path;
    f.policy = policy;
    f.sha256 = shaOf(content);
    f.size = content.size();
    f.archive.url = "https://updates.test/" + archive + ".zip";
    f.archive.sha256 = archive;
    f.archive.size = archiveSize;
    return f;
}

// The result has one flag per file, true where an earlier file already needs the same object. This
// is what lets the plan count a shared object once.
TEST(ObjectPlan, AnObjectIsNamedEarlierWhenAFileBeforeHasItsDigestInAnyLetterCase)
{
    // In the last row "cc" and "aa" come first and give false, "CC" and "Aa" repeat them, "bb" is
    // new, and "cC" and "aA" repeat again. An empty list gives an empty result.
    const std::vector<std::pair<std::vector<std::string>, std::vector<bool>>> cases = {
        {{}, {}},
        {{"aa"}, {false}},
        {{"aa", "bb", "cc"}, {false, false, false}},
        {{"cc", "aa", "CC", "Aa", "bb", "cC", "aA"}, {false, false, true, true, false, true, true}},
    };
    for (const auto& [digests, expected] : cases) {
        updater::ManifestV3FileList files;
        for (const std::string& digest : digests) {
            ManifestV3File f;
            // Every file gets a path of its own, so nothing but the digest can make two of them
            // match.
            f.path = "f" + std::to_string(files.size());
            f.archive.sha256 = digest;
            files.push_back(f);
        }
        EXPECT_EQ(updater::objectsNamedEarlier(files), expected) << testing::PrintToString(digests);
    }
}

// A managed file is fetched if it is missing or differs. An installOnly file is fetched only into
// a folder that holds no installation yet.
TEST(ObjectPlan, FetchesWhatDiffersReusesWhatMatchesDeletesWhatIsGone)
{
    const std::string exe = "vozurevozev.exe";
    // The sums follow from the archive sizes. In the fresh folder 100 + 20 + 5 = 125: "o2" and
    // "O2" are one object, though both files that need it are listed. In the update 100 + 7 = 107,
    // for the program and the new model file. The last case also has "../escape.dll" in the
    // previous release; a path that leaves the folder is never put on the list for removal.
    const std::vector<PlanCase> cases = {
        {"fresh folder: every file, a shared object counted once",
         {},
         {entry(exe, "managed", "exe B", "o1", 100), entry("platforms/q.dll", "managed", "plug", "o2", 20),
          entry("imageformats/j.dll", "managed", "plug", "O2", 20),
          entry("resources/db/users.db", "installOnly", "db", "o3", 5)},
         std::nullopt, false,
         {exe, "platforms/q.dll", "imageformats/j.dll", "resources/db/users.db"}, {}, 125},
        {"update: changed fetched, unchanged reused, dropped deleted, user data kept",
         {{exe, "exe A"}, {"runtime.dll", "same"}, {"legacy.dll", "old"}, {"resources/db/users.db", "mine"}},
         {entry(exe, "managed", "exe B", "o1", 100), entry("runtime.dll", "managed", "same", "o2", 20),
          entry("resources/models4.dat", "managed", "new", "o4", 7),
          entry("resources/db/users.db", "installOnly", "fresh db", "o3", 5)},
         std::vector<ManifestV3File>{entry(exe, "managed", "exe A", "p1"), entry("runtime.dll", "managed", "same", "o2"),
                                     entry("legacy.dll", "managed", "old", "p3"),
                                     entry("resources/db/users.db", "installOnly", "fresh db", "o3")},
         false, {exe, "resources/models4.dat"}, {"legacy.dll"}, 107},
        {"a file changed on disk is fetched again",
         {{exe, "exe B"}, {"runtime.dll", "damaged"}},
         {entry(exe, "managed", "exe B", "o1"), entry("runtime.dll", "managed", "same", "o2")},
         std::nullopt, false, {"runtime.dll"}, {}, 10},
        {"fetch-all takes matching managed files but never present installOnly ones",
         {{exe, "exe B"}},
         {entry(exe, "managed", "exe B", "o1"), entry("resources/db/users.db", "installOnly", "db", "o3")},
         std::nullopt, true, {exe}, {}, 10},
        {"users.db alone is an installation: missing installOnly files are not fetched",
         {{"resources/db/users.db", "mine"}},
         {entry(exe, "managed", "exe B", "o1"), entry("resources/settings.ini", "installOnly", "defaults", "o5")},
         std::nullopt, false, {exe}, {}, 10},
        {"still listed in another letter case, or now installOnly, or installOnly before: never deleted",
         {{exe, "exe B"}},
         {entry(exe, "managed", "exe B", "o1"), entry("Data/A.bin", "managed", "a", "o6"),
          entry("keep.ini", "installOnly", "k", "o7")},
         std::vector<ManifestV3File>{entry("data/a.bin", "managed", "a", "o6"), entry("keep.ini", "managed", "k", "o7"),
                                     entry("user.cfg", "installOnly", "u", "o8"),
                                     entry("../escape.dll", "managed", "x", "o9")},
         false, {"Data/A.bin"}, {}, 10},
    };
    for (const PlanCase& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir dir;
        testtree::writeFiles(dir.path(), c.folder);
        ManifestV3 release;
        release.files = c.release;
        std::optional<ManifestV3> previous;
        // Without an earlier release the optional stays empty, which is different from a release
        // with an empty file list.
        if (c.previous) {
            previous.emplace();
            previous->files = *c.previous;
        }
        const updater::ObjectPlanV3 plan = updater::buildObjectPlanV3(release, dir.path(), previous, c.fetchAll);
        std::vector<std::string> fetched;
        for (const ManifestV3File& f : plan.files) {
            fetched.push_back(f.path);
            // Each planned file is the release's entry whole (a plan may share the release's text).
            const auto listed = std::find_if(c.release.begin(), c.release.end(),
                                              [&](const ManifestV3File& r) { return r.path == f.path; });
            EXPECT_TRUE(listed != c.release.end() && *listed == f) << f.path;
        }
        EXPECT_EQ(fetched, c.fetch);
        EXPECT_EQ(std::set<std::string>(plan.removePaths.begin(), plan.removePaths.end()), c.remove);
        EXPECT_EQ(plan.downloadBytes, c.bytes);
    }
}

} // namespace
