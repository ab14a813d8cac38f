// Which installed state holds while a release folder replaces a product folder: the pending one
// exactly when the folder it was written for is the product folder on disk.
#include "platform/pending_release_state.h"
#include "tests/support/test_paths.h"
#include "tests/support/tree_files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

namespace fs = std::filesystem;

namespace {

// Each case starts from a fresh tree: an old product folder, the next release beside it,
// installed.json saying "old" and a pending state saying "new". The case then changes the tree,
// and the text reported as installed shows which state was believed.
TEST(PendingReleaseState, FollowsTheFolderOnDisk)
{
    struct Case {
        const char* name;
        // Changes the tree after the pending state was written for `next`.
        std::function<void(const fs::path& product, const fs::path& next, const fs::path& pending)> after;
        // The state text that must be in force. "new" also means that pendingReleaseInPlace
        // returns a value; "old" and the empty text mean that it returns none.
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"not exchanged yet", [](auto&, auto&, auto&) {}, "old"},
        {"exchanged",
         [](const fs::path& product, const fs::path& next, auto&) {
             // The old folder has to go aside first, because a rename onto a folder that is not
             // empty fails. Renaming keeps the directory itself, so the one now at `product` is
             // the one the pending state was written for.
             fs::rename(product, product.string() + ".aside");
             fs::rename(next, product);
         },
         "new"},
        {"first install: the folder was absent", [](const fs::path& product, const fs::path& next,
                                                   auto&) { fs::remove_all(product), fs::rename(next, product); },
         "new"},
        {"exchanged and back again",
         [](const fs::path& product, const fs::path& next, auto&) {
             // After four renames both folders are back under their first names, so the pending
             // state must no longer count, although it was in force halfway.
             fs::rename(product, product.string() + ".aside");
             fs::rename(next, product);
             fs::rename(product, next);
             fs::rename(product.string() + ".aside", product);
         },
         "old"},
        {"a link to the new folder is not the folder",
         [](const fs::path& product, const fs::path& next, auto&) {
             // A lookup that followed the link would arrive at the right folder and wrongly answer
             // "new".
             fs::remove_all(product);
             fs::create_directory_symlink(next, product);
         },
         "old"},
        {"a folder in place of both files",
         [](auto&, auto&, const fs::path& pending) {
             // With folders under both names there is no text to read, and the answer must be
             // empty.
             fs::remove(pending);
             fs::create_directories(pending);
             fs::remove(pending.parent_path() / "installed.json");
             fs::create_directories(pending.parent_path() / "installed.json");
         },
         ""},
        {"pending file cut short",
         [](const fs::path& product, const fs::path& next, const fs::path& pending) {
             // The exchange is completed first, here and in the next two cases, so that only the
             // damage to the pending file can lead back to "old".
             fs::rename(product, product.string() + ".aside");
             fs::rename(next, product);
             fs::resize_file(pending, fs::file_size(pending) - 20);
         },
         "old"},
        {"pending file grown by a byte",
         [](const fs::path& product, const fs::path& next, const fs::path& pending) {
             fs::rename(product, product.string() + ".aside");
             fs::rename(next, product);
             // Nothing is missing from the file here; a single surplus byte at the end is enough
             // to have it refused.
             fs::resize_file(pending, fs::file_size(pending) + 1);
         },
         "old"},
        {"pending file's sizes line damaged",
         [](const fs::path& product, const fs::path& next, const fs::path& pending) {
             fs::rename(product, product.string() + ".aside");
             fs::rename(next, product);
             std::string text = testtree::readFile(pending);
             // The sizes line begins with 3, the length of "new". Searching from the line break
             // finds it at the start of a line, and sizes + 1 steps over that break to the digit.
             const std::size_t sizes = text.find("\n3 ");
             ASSERT_NE(sizes, std::string::npos);
             // One character replaces another, so the file keeps its length and a check of the
             // total size alone would not notice.
             text.replace(sizes + 1, 1, "x");
             testtree::writeFile(pending, text);
         },
         "old"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir tmp;
        const fs::path product = tmp.path() / "Product";
        // A sibling of the product folder, so the renames stay within one file system.
        const fs::path next = tmp.path() / ".Product.v3-next";
        const fs::path stateDir = tmp.path() / "state";
        testtree::writeFile(product / "a", "old release");
        testtree::writeFile(next / "a", "new release");
        testtree::writeFile(stateDir / "installed.json", "old");
        const fs::path pending = stateDir / platform::kPendingReleaseFileName;
        // This must come before the case's changes, while the new release still lies at `next`;
        // installed.json keeps saying "old" throughout.
        ASSERT_TRUE(platform::writePendingReleaseState(pending, product, next, "new", "a manifest of some length"));
        c.after(product, next, pending);
        EXPECT_EQ(platform::effectiveInstalledStateText(stateDir), c.expected);
        const auto inPlace = platform::pendingReleaseInPlace(pending);
        // Both functions must come to the same decision about the pending file.
        EXPECT_EQ(inPlace.has_value(), std::string(c.expected) == "new");
        if (inPlace) {
            EXPECT_EQ(inPlace->manifestText, "a manifest of some length");
        }
    }
}

} // namespace
