// The record of a product folder changed in place, and what the next run makes of it: an install
// that the installed state does not name is undone from its backup (the user data it seeded
// stays), one it names is kept; schema v2 installs are named by version and runtime, schema v3
// installs by release id.
#include "tests/support/test_paths.h"
#include "tests/support/tree_files.h"
#include "updater/flows/in_place_change.h"
#include "updater/transfer/installed_state.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

using updater::InPlaceReleaseName;

struct InPlaceBench {
    testsupport::TempDir temp;
    fs::path config = temp.path() / "config";
    fs::path dir = temp.path() / "Dog";
    fs::path backup = temp.path() / "config/products/dog/rollback.new/files";

    // Release A was installed; a run changing it into B died after it had replaced app.dll, added
    // new.dll, plugins/extra.dll, a fresh users.db and settings.ini (the release preserves
    // "*.ini"), and while it copied profile.db (its temporary file is there).
    InPlaceBench()
    {
        testtree::writeFiles(dir, {{"vozurevozev.exe", "A"}, {"legacy.dll", "A"}});
        testtree::writeFiles(backup, {{"app.dll", "app of A"}});
        testtree::writeFiles(dir, {{"app.dll", "app of B"},
                                   {"new.dll", "B"},
                                   {"plugins/extra.dll", "B"},
                                   {"resources/db/users.db", "used since"},
                                   {"resources/db/.profile.db.a1b2c3d4.tmp", "half"},
                                   {"settings.ini", "changed since"}});
    }

    bool record(InPlaceReleaseName name, const std::string& releaseId, const std::string& previousReleaseId) const
    {
        updater::InPlaceChange change;
        change.productDir = dir;
        change.backup = backup;
        change.releaseName = name;
        change.releaseId = releaseId;
        change.previousReleaseId = previousReleaseId;
        change.added = {"new.dll", "plugins/extra.dll", "resources/db/users.db", "resources/db/profile.db",
                        "settings.ini"};
        change.preserveList = {"*.ini"};
        return updater::recordInPlaceChange(config, "dog", change);
    }

    fs::path journal() const { return config / "products/dog/in-place.journal"; }
};

TEST(InPlaceChange, TheNextRunKeepsACommittedInstallAndUndoesAnyOther)
{
    struct Case {
        const char* name;
        InPlaceReleaseName releaseName;
        std::string releaseId, previousReleaseId;
        // The installed state as the killed run left it.
        std::string version, runtime, stateReleaseId;
        bool undone;
    };
    const std::string a = std::string("1.0.0.1\t") + "qt6";
    const std::string b = std::string("1.0.0.2\t") + "qt6";
    const Case cases[] = {
        {"v2, state of A", InPlaceReleaseName::VersionAndRuntime, b, a, "1.0.0.1", "qt6", "", true},
        {"v2, state of B", InPlaceReleaseName::VersionAndRuntime, b, a, "1.0.0.2", "qt6", "", false},
        {"v2, B's version on another runtime", InPlaceReleaseName::VersionAndRuntime, b, a, "1.0.0.2", "qt5", "",
         true},
        {"v2 first install, no state", InPlaceReleaseName::VersionAndRuntime, b, "", "", "", "", true},
        {"v2 reinstall of the same release", InPlaceReleaseName::VersionAndRuntime, a, a, "1.0.0.1", "qt6", "", true},
        {"v3, state of A", InPlaceReleaseName::ReleaseId, "rel-b", "rel-a", "1.0.0.2", "qt6", "rel-a", true},
        {"v3, state of B", InPlaceReleaseName::ReleaseId, "rel-b", "rel-a", "1.0.0.1", "qt6", "rel-b", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InPlaceBench bench;
        if (!c.version.empty()) {
            updater::ProductInstalledState state;
            state.present = true;
            state.version = c.version;
            state.runtimeId = c.runtime;
            state.releaseId = c.stateReleaseId;
            ASSERT_TRUE(updater::writeInstalledState(bench.config, "dog", state));
        }
        ASSERT_TRUE(bench.record(c.releaseName, c.releaseId, c.previousReleaseId));
        const testtree::Snapshot left = testtree::snapshot(bench.dir);

        updater::settleInPlaceChange(bench.config, "dog");

        EXPECT_FALSE(fs::exists(bench.journal()));
        if (!c.undone) {
            EXPECT_EQ(testtree::snapshot(bench.dir), left);
            continue;
        }
        EXPECT_EQ(testtree::readFile(bench.dir / "app.dll"), "app of A");
        EXPECT_FALSE(fs::exists(bench.dir / "new.dll"));
        EXPECT_FALSE(fs::exists(bench.dir / "plugins")); // made for an added file, now empty
        EXPECT_EQ(testtree::readFile(bench.dir / "legacy.dll"), "A");
        // The seeded data files have been the user's since the run died; a half copy is not.
        EXPECT_EQ(testtree::readFile(bench.dir / "resources/db/users.db"), "used since");
        EXPECT_EQ(testtree::readFile(bench.dir / "settings.ini"), "changed since");
        EXPECT_FALSE(fs::exists(bench.dir / "resources/db/.profile.db.a1b2c3d4.tmp"));
    }
}

TEST(InPlaceChange, ARecordWithoutTheReleaseFormNamesTheReleaseById)
{
    // As written before schema v2 installs kept such records.
    InPlaceBench bench;
    testtree::writeFile(bench.journal(), "kind=install\nproductDir=" + bench.dir.string() + "\nbackup="
                                             + bench.backup.string()
                                             + "\nreleaseId=rel-b\npreviousReleaseId=rel-a\nadded=new.dll\nend=1\n");
    updater::ProductInstalledState state;
    state.present = true;
    state.version = "1.0.0.2";
    state.releaseId = "rel-b";
    ASSERT_TRUE(updater::writeInstalledState(bench.config, "dog", state));

    updater::settleInPlaceChange(bench.config, "dog");

    EXPECT_FALSE(fs::exists(bench.journal()));
    EXPECT_EQ(testtree::readFile(bench.dir / "app.dll"), "app of B");
    EXPECT_TRUE(fs::exists(bench.dir / "new.dll"));
}

} // namespace
