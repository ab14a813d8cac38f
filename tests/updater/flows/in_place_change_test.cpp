// The record of a product folder changed in place, and what the next run for that folder makes of
// it: an install that the installed state does not name is undone from its backup (the user data
// it seeded stays), one it names is kept; schema v2 installs are named by version and runtime,
// schema v3 installs by release id; an interrupted rollback is finished. A record the updater did
// not write as it stands (another folder, a foreign backup, names leading out, a FIFO) changes
// nothing and stays for a person.
#include "platform/posix_file.h"
#include "tests/support/test_paths.h"
#include "tests/support/tree_files.h"
#include "tests/updater/flows/flow_test_support.h"
#include "updater/flows/in_place_change.h"
#include "updater/transfer/installed_state.h"

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

using updater::InPlaceReleaseName;

struct InPlaceBench {
    testsupport::TempDir temp;
    // The install tree is the temporary folder; its product folders lie in it.
    updater::RuntimePaths paths = updater::runtimePathsFor(temp.path() / "updater.exe");
    fs::path config = paths.configDir;
    fs::path dir = temp.path() / "Dog";
    fs::path backup = temp.path() / "config/products/dog/rollback.new/files";
    // Another folder of the machine, which no record of Dog's may touch.
    fs::path victim = temp.path() / "Victim";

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
        testtree::writeFiles(victim, {{"app.dll", "the victim's own"}, {"new.dll", "the victim's thesis"}});
    }

    updater::InPlaceChange change(InPlaceReleaseName name, const std::string& releaseId,
                                  const std::string& previousReleaseId) const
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
        return change;
    }

    bool record(InPlaceReleaseName name, const std::string& releaseId, const std::string& previousReleaseId) const
    {
        return updater::recordInPlaceChange(config, "dog", change(name, releaseId, previousReleaseId));
    }

    fs::path journal() const { return config / "products/dog/in-place.journal"; }

    // The record as the updater writes it for Dog, with `edit` applied to its text.
    std::string recordText(const std::function<void(std::string&)>& edit = {}) const
    {
        std::string text = "kind=install\nproductDir=" + dir.string() + "\nbackup=" + backup.string()
                           + "\nreleaseName=releaseId\nreleaseId=rel-b\npreviousReleaseId=rel-a\nadded=new.dll\n"
                             "added=plugins/extra.dll\nend=1\n";
        if (edit)
            edit(text);
        return text;
    }

    void expectUndone() const
    {
        EXPECT_EQ(testtree::readFile(dir / "app.dll"), "app of A");
        EXPECT_FALSE(fs::exists(dir / "new.dll"));
        EXPECT_FALSE(fs::exists(dir / "plugins")); // made for an added file, now empty
        EXPECT_EQ(testtree::readFile(dir / "legacy.dll"), "A");
    }
};

void replace(std::string& text, const std::string& from, const std::string& to)
{
    const std::size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
}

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
        testtree::Snapshot left = testtree::snapshot(bench.dir);

        updater::settleInPlaceChange(bench.paths, "dog", bench.dir);

        EXPECT_FALSE(fs::exists(bench.journal()));
        // A half copy is no one's, whether the install stays or goes.
        EXPECT_FALSE(fs::exists(bench.dir / "resources/db/.profile.db.a1b2c3d4.tmp"));
        if (!c.undone) {
            left.erase("resources/db/.profile.db.a1b2c3d4.tmp");
            EXPECT_EQ(testtree::snapshot(bench.dir), left);
            continue;
        }
        bench.expectUndone();
        // The seeded data files have been the user's since the run died.
        EXPECT_EQ(testtree::readFile(bench.dir / "resources/db/users.db"), "used since");
        EXPECT_EQ(testtree::readFile(bench.dir / "settings.ini"), "changed since");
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

    updater::settleInPlaceChange(bench.paths, "dog", bench.dir);

    EXPECT_FALSE(fs::exists(bench.journal()));
    EXPECT_EQ(testtree::readFile(bench.dir / "app.dll"), "app of B");
    EXPECT_TRUE(fs::exists(bench.dir / "new.dll"));
}

TEST(InPlaceChange, ARecordTheUpdaterWouldNotHaveWrittenChangesNothingAndStays)
{
    const std::string refused = "[ERROR] Refusing the in-place change record ";
    struct Case {
        const char* name;
        // Makes the record (and what it names) in the bench.
        std::function<void(InPlaceBench&)> plant;
        std::string logStart;
    };
    const auto writeRecord = [](InPlaceBench& b, const std::function<void(std::string&)>& edit) {
        testtree::writeFile(b.journal(), b.recordText(edit));
    };
    const Case cases[] = {
        {"another folder of the machine (the run is for Dog)",
         [&](InPlaceBench& b) {
             writeRecord(b, [&](std::string& t) { replace(t, "productDir=" + b.dir.string(), "productDir=" + b.victim.string()); });
         },
         "[INFO] The in-place change recorded for "},
        {"the install root",
         [&](InPlaceBench& b) {
             testtree::writeFiles(b.temp.path(), {{"new.dll", "the tree's own"}});
             writeRecord(b, [&](std::string& t) { replace(t, "productDir=" + b.dir.string(), "productDir=" + b.temp.str()); });
         },
         refused},
        {"the config folder",
         [&](InPlaceBench& b) {
             testtree::writeFiles(b.config, {{"new.dll", "the tree's own"}});
             writeRecord(b, [&](std::string& t) { replace(t, "productDir=" + b.dir.string(), "productDir=" + b.config.string()); });
         },
         refused},
        {"a relative folder",
         [&](InPlaceBench& b) { writeRecord(b, [&](std::string& t) { replace(t, "productDir=" + b.dir.string(), "productDir=Dog"); }); },
         refused},
        {"a backup of its own choosing",
         [&](InPlaceBench& b) {
             testtree::writeFiles(b.temp.path() / "elsewhere", {{"app.dll", "forged"}});
             writeRecord(b, [&](std::string& t) {
                 replace(t, "backup=" + b.backup.string(), "backup=" + (b.temp.path() / "elsewhere").string());
             });
         },
         refused},
        {"the bundle folder a link to another",
         [&](InPlaceBench& b) {
             testtree::writeFiles(b.temp.path() / "elsewhere/files", {{"app.dll", "forged"}});
             fs::remove_all(b.backup.parent_path());
             fs::create_directory_symlink(b.temp.path() / "elsewhere", b.backup.parent_path());
             writeRecord(b, {});
         },
         refused},
        {"a rollback from the bundle being built",
         [&](InPlaceBench& b) { writeRecord(b, [&](std::string& t) { replace(t, "kind=install", "kind=rollback"); }); },
         refused},
        {"a file name leading out of the folder",
         [&](InPlaceBench& b) { writeRecord(b, [&](std::string& t) { replace(t, "added=new.dll", "added=../Victim/new.dll"); }); },
         refused},
        {"an incomplete record",
         [&](InPlaceBench& b) { writeRecord(b, [&](std::string& t) { replace(t, "end=1\n", ""); }); },
         refused},
        // Opening a FIFO to read waits for a writer that never comes: refused at once, and the run
        // ends (the refusal names the record).
        {"a FIFO in its place",
         [&](InPlaceBench& b) {
             fs::create_directories(b.journal().parent_path());
             ASSERT_EQ(::mkfifo(b.journal().c_str(), 0600), 0);
         },
         refused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InPlaceBench bench;
        c.plant(bench);
        const bool fifo = fs::is_fifo(bench.journal());
        const std::string record = fifo ? std::string() : testtree::readFile(bench.journal());
        const testtree::Snapshot dog = testtree::snapshot(bench.dir);
        const testtree::Snapshot victim = testtree::snapshot(bench.victim);
        const testtree::Snapshot config = testtree::snapshot(bench.config / "products/dog/rollback.new");
        const std::string rootFile = fs::exists(bench.temp.path() / "new.dll") ? "there" : "";
        const std::string configFile = fs::exists(bench.config / "new.dll") ? "there" : "";
        flowtest::LogCapture log;

        std::string ended;
        try {
            updater::settleInPlaceChange(bench.paths, "dog", bench.dir);
        } catch (const platform::OwnFileRefused& refusal) {
            ended = refusal.what();
        }
        EXPECT_EQ(ended, fifo ? bench.journal().string() + ": not a regular file" : std::string());

        EXPECT_EQ(testtree::snapshot(bench.dir), dog);
        EXPECT_EQ(testtree::snapshot(bench.victim), victim);
        EXPECT_EQ(testtree::snapshot(bench.config / "products/dog/rollback.new"), config);
        EXPECT_EQ(fs::exists(bench.temp.path() / "new.dll") ? "there" : "", rootFile);
        EXPECT_EQ(fs::exists(bench.config / "new.dll") ? "there" : "", configFile);
        if (fifo) {
            EXPECT_TRUE(fs::is_fifo(bench.journal()));
        } else {
            EXPECT_EQ(testtree::readFile(bench.journal()), record);
        }
        bool logged = false;
        for (const std::string& line : log.lines())
            logged = logged || line.rfind(c.logStart, 0) == 0;
        EXPECT_TRUE(logged || fifo) << testing::PrintToString(log.lines());

        // While it stands, no other in-place change can take its place.
        EXPECT_FALSE(bench.record(InPlaceReleaseName::ReleaseId, "rel-b", "rel-a"));
        if (!fifo) {
            EXPECT_EQ(testtree::readFile(bench.journal()), record);
        }
    }
}

TEST(InPlaceChange, AnInterruptedRollbackIsFinishedWithoutItsHalfCopies)
{
    // A rollback of Dog from B to A died while it copied app.dll back (its temporary file is
    // there) and before it deleted new.dll. A file of the user's named like a copy stays.
    InPlaceBench bench;
    const fs::path bundle = bench.config / "products/dog/rollback";
    testtree::writeFiles(bundle, {{"files/app.dll", "app of A"},
                                  {"added.txt", "new.dll\nplugins/extra.dll\n"},
                                  {"info.txt", "productId=dog\nproductDir=" + bench.dir.string()
                                                   + "\nfromVersion=1.0.0.1\ntoVersion=1.0.0.2\nhadInstalledJson=0\n"
                                                     "hadManifestV3=0\n"}});
    testtree::writeFiles(bench.dir, {{".app.dll.a1b2c3d4.tmp", "app of"}, {".notes.txt.a1b2c3d4.tmp", "the user's"}});
    updater::InPlaceChange change;
    change.kind = updater::InPlaceChangeKind::Rollback;
    change.productDir = bench.dir;
    change.backup = bundle;
    ASSERT_TRUE(updater::recordInPlaceChange(bench.config, "dog", change));

    updater::settleInPlaceChange(bench.paths, "dog", bench.dir);

    bench.expectUndone();
    EXPECT_FALSE(fs::exists(bench.dir / ".app.dll.a1b2c3d4.tmp"));
    EXPECT_EQ(testtree::readFile(bench.dir / ".notes.txt.a1b2c3d4.tmp"), "the user's");
    EXPECT_FALSE(fs::exists(bench.journal()));
    EXPECT_FALSE(fs::exists(bundle));
}

} // namespace
