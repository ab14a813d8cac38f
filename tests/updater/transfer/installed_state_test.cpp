/*
 * Checks the per-product record of what is installed: its exact JSON text, how forgiving reads
 * are, the channel and sequence values derived from it, and the commit that replaces manifest and
 * record together. Tests that touch the disk work in a temporary config folder of their own,
 * mostly starting from fullRecord() and changing only the fields they are about. Path helpers from
 * the updater name the files, so a test can plant folders, FIFOs or broken text exactly where the
 * updater will look. Crash and race tests fork, and the child reports through its exit status,
 * because a failed expectation inside a child would not reach the parent's test result.
 */
#include "updater/transfer/installed_state.h"

#include "tests/support/test_paths.h"
#include "tests/support/tree_files.h"

#include "platform/pending_release_state.h"
#include "updater/transfer/document_limits.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <chrono>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using testtree::readFile;
using testtree::writeFile;
using updater::ProductInstalledState;

namespace {

// The sequence 12 equals the map entry for "stable", the installed channel. Raising the map from
// releaseSequence on a read therefore changes nothing, and tests can compare maps and text
// directly. The requested channel differs from the installed one so that a mix-up between the two
// shows.
ProductInstalledState fullRecord()
{
    ProductInstalledState s;
    s.present = true;
    s.version = "2.4.0.7";
    s.runtimeId = "rt-2024";
    s.releaseId = "rel-77";
    s.channel = "stable";
    s.installedChannelId = "stable";
    s.requestedChannelId = "test";
    s.releaseSequence = 12;
    s.usersDbCompatibilityId = "human-usersdb-v2";
    s.maxReleaseSequenceByChannel = {{"beta", 3}, {"stable", 12}};
    return s;
}

TEST(InstalledState, WritesTheFixedLayout)
{
    testsupport::TempDir dir;
    // Nothing creates products/human beforehand, so the write has to make the folders itself.
    ASSERT_TRUE(updater::writeInstalledState(dir.path(), "human", fullRecord()));
    // The path is spelled out here instead of asked from installedStatePath(), which pins the
    // location as well as the text. Member order is part of the expectation, and the channel map
    // comes out sorted because std::map iterates in key order.
    EXPECT_EQ(readFile(dir.path() / "products" / "human" / "installed.json"),
              "{\n"
              "  \"productId\": \"human\",\n"
              "  \"version\": \"2.4.0.7\",\n"
              "  \"runtimeId\": \"rt-2024\",\n"
              "  \"releaseId\": \"rel-77\",\n"
              "  \"releaseSequence\": 12,\n"
              "  \"channel\": \"stable\",\n"
              "  \"installedChannelId\": \"stable\",\n"
              "  \"requestedChannelId\": \"test\",\n"
              "  \"usersDbCompatibilityId\": \"human-usersdb-v2\",\n"
              "  \"maxReleaseSequenceByChannel\": {\n"
              "    \"beta\": 3,\n"
              "    \"stable\": 12\n"
              "  }\n"
              "}\n");

    // An empty record has exactly the three members that are always written.
    ProductInstalledState bare;
    bare.present = true;
    bare.version = "1.0";
    ASSERT_TRUE(updater::writeInstalledState(dir.path(), "dog", bare));
    // runtimeId stays in the file even when empty, whereas an empty releaseId, empty channels, a
    // zero sequence and an empty map are left out.
    EXPECT_EQ(readFile(updater::installedStatePath(dir.path(), "dog")),
              "{\n  \"productId\": \"dog\",\n  \"version\": \"1.0\",\n  \"runtimeId\": \"\"\n}\n");
}

// On a read, the map entry of the installed channel is lifted to at least releaseSequence. With
// stable stored as 5 and a sequence of 7 the result is 7; with 9 stored, 9 stays. The installed
// channel is installedChannelId when the file has it, else channel, so the last case gains no
// entry for "x". Entries of zero, like beta in the third case, disappear.
TEST(InstalledState, ReadsAnyLayoutAndFoldsTheReleaseSequence)
{
    struct Case {
        const char* name;
        std::string text;
        std::string installedChannel;
        std::map<std::string, std::uint64_t> map;
        std::string usersDb;
    };
    // Three of the cases name no users database id and get the default built from the product id
    // passed to the read. The last three also lack productId, which does not stop the read.
    const std::vector<Case> cases = {
        {"three members", R"({"productId":"human","version":"1","runtimeId":"r"})", "", {}, "human-usersdb-v1"},
        {"channel only", R"({"runtimeId":"r","channel":"test","version":"1"})", "test", {}, "human-usersdb-v1"},
        {"sequence raises the map", R"({"version":"1","channel":"stable","releaseSequence":7,
            "maxReleaseSequenceByChannel":{"stable":5,"beta":0}})", "stable", {{"stable", 7}}, "human-usersdb-v1"},
        {"a larger stored value stays", R"({"version":"1","installedChannelId":"stable","channel":"x",
            "releaseSequence":7,"usersDbCompatibilityId":"u2","maxReleaseSequenceByChannel":{"stable":9}})",
         "stable", {{"stable", 9}}, "u2"},
    };
    for (const Case& c : cases) {
        testsupport::TempDir dir;
        writeFile(updater::installedStatePath(dir.path(), "human"), c.text);
        const auto s = updater::readInstalledState(dir.path(), "human");
        ASSERT_TRUE(s) << c.name;
        // present has no member in the JSON; a successful read is what sets it.
        EXPECT_TRUE(s->present) << c.name;
        EXPECT_EQ(s->version, "1") << c.name;
        EXPECT_EQ(s->installedChannelId, c.installedChannel) << c.name;
        EXPECT_EQ(s->maxReleaseSequenceByChannel, c.map) << c.name;
        EXPECT_EQ(s->usersDbCompatibilityId, c.usersDb) << c.name;
    }

    // Missing, empty and broken files read as nothing.
    testsupport::TempDir dir;
    EXPECT_FALSE(updater::readInstalledState(dir.path(), "human"));
    // The second text lacks its closing brace and the third is valid JSON but no object. Neither
    // may yield a partly filled record, even though the second contains a complete version member.
    for (const std::string text : {"", "{\"version\":\"1\"", "[1,2]"}) {
        writeFile(updater::installedStatePath(dir.path(), "human"), text);
        EXPECT_FALSE(updater::readInstalledState(dir.path(), "human")) << text;
    }
}

TEST(InstalledState, ARoundTripKeepsEveryValue)
{
    // Quotes, backslashes, control characters and non-ASCII text must come back unchanged, and the
    // launcher's JSON parser must accept the file.
    testsupport::TempDir dir;
    ProductInstalledState s = fullRecord();
    s.version = "2.0 \"beta\" C:\\path\\x";
    s.runtimeId = "line\nbreak\ttab";
    s.channel = s.installedChannelId = "канал";
    s.requestedChannelId.clear();
    // The entry for the installed channel equals the releaseSequence of 12 kept from fullRecord(),
    // so the fold on reading leaves this map as written. The second key puts a quote into a member
    // name, not just into a value.
    s.maxReleaseSequenceByChannel = {{"канал", 12}, {"a\"b", 4}};
    ASSERT_TRUE(updater::writeInstalledState(dir.path(), "human", s));
    const std::string text = readFile(updater::installedStatePath(dir.path(), "human"));
    EXPECT_TRUE(nlohmann::json::accept(text)) << text;

    // Each cycle writes back what it has just read, so an escaping error that adds or loses a
    // character would grow from round to round and show in the final comparison with the first
    // text.
    for (int cycle = 0; cycle < 3; ++cycle) {
        const auto back = updater::readInstalledState(dir.path(), "human");
        ASSERT_TRUE(back);
        EXPECT_EQ(back->version, s.version);
        EXPECT_EQ(back->runtimeId, s.runtimeId);
        EXPECT_EQ(back->effectiveChannel(), "канал");
        EXPECT_EQ(back->maxReleaseSequenceByChannel, s.maxReleaseSequenceByChannel);
        ASSERT_TRUE(updater::writeInstalledState(dir.path(), "human", *back));
    }
    EXPECT_EQ(readFile(updater::installedStatePath(dir.path(), "human")), text);
}

// The version write reads the existing record, replaces version and runtimeId, and writes the
// whole record back. With no file to read, as for "horse", it starts from an empty record and
// produces just the three fixed members.
TEST(InstalledState, WriteInstalledVersionKeepsTheOtherMembers)
{
    testsupport::TempDir dir;
    ASSERT_TRUE(updater::writeInstalledVersion(dir.path(), "horse", "1.2", "rt1"));
    EXPECT_EQ(readFile(updater::installedStatePath(dir.path(), "horse")),
              "{\n  \"productId\": \"horse\",\n  \"version\": \"1.2\",\n  \"runtimeId\": \"rt1\"\n}\n");

    ASSERT_TRUE(updater::writeInstalledState(dir.path(), "human", fullRecord()));
    ASSERT_TRUE(updater::writeInstalledVersion(dir.path(), "human", "3.0", "rt3"));
    const auto s = updater::readInstalledState(dir.path(), "human");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->version, "3.0");
    EXPECT_EQ(s->runtimeId, "rt3");
    EXPECT_EQ(s->releaseId, "rel-77");
    EXPECT_EQ(s->requestedChannelId, "test");
    EXPECT_EQ(s->maxReleaseSequenceFor("beta"), 3u);
}

// maxReleaseSequenceFor() takes the larger of the map entry and releaseSequence, but counts
// releaseSequence only for the effective channel. At first that is "stable", so stable gives 4 and
// beta 0. Once installedChannelId is "beta", the 4 belongs to beta, and stable gets its 9 from the
// map alone.
TEST(InstalledState, DerivedValues)
{
    ProductInstalledState s;
    s.channel = "stable";
    s.releaseSequence = 4;
    EXPECT_EQ(s.effectiveChannel(), "stable");
    // An empty channel name gives 0 although releaseSequence is 4: no channel means no sequence to
    // compare with.
    EXPECT_EQ(s.maxReleaseSequenceFor(""), 0u);
    EXPECT_EQ(s.maxReleaseSequenceFor("stable"), 4u);
    EXPECT_EQ(s.maxReleaseSequenceFor("beta"), 0u);
    s.installedChannelId = "beta";
    s.maxReleaseSequenceByChannel["stable"] = 9;
    EXPECT_EQ(s.effectiveChannel(), "beta");
    EXPECT_EQ(s.maxReleaseSequenceFor("beta"), 4u);
    EXPECT_EQ(s.maxReleaseSequenceFor("stable"), 9u);
    EXPECT_EQ(updater::defaultUsersDbCompatibilityId("dog"), "dog-usersdb-v1");
    // Without a product id there is no default at all, not a bare "-usersdb-v1".
    EXPECT_EQ(updater::defaultUsersDbCompatibilityId(""), "");
}

// The commit writes the marker first, then the manifest, then installed.json, and removes the
// marker at the end. Since installed.json is written last, a failure at either earlier step leaves
// the old version on record. Changing this order would let the record name a release whose
// manifest was never saved.
TEST(InstalledState, CommitWritesManifestBeforeStateAndNeverClaimsAnUnsavedRelease)
{
    testsupport::TempDir dir;
    const fs::path config = dir.path();
    ProductInstalledState old;
    old.present = true;
    old.version = "1.0";
    ASSERT_TRUE(updater::writeInstalledState(config, "human", old));
    const std::string oldText = readFile(updater::installedStatePath(config, "human"));

    ProductInstalledState next = fullRecord();
    // The commit replaces this value with installedChannelId; the read at the end finds "stable".
    next.channel = "ignored";

    // A folder where the manifest goes: nothing claims the new release, and no marker is left.
    fs::create_directories(updater::localManifestV3Path(config, "human") / "blocker");
    EXPECT_FALSE(updater::commitInstalledState(config, "human", next, "{\"schema\":3}\n"));
    EXPECT_EQ(readFile(updater::installedStatePath(config, "human")), oldText);
    EXPECT_FALSE(fs::exists(updater::stateCommitPath(config, "human")));
    // The child folder keeps this path non-empty, so a plain remove could not clear it. It has to
    // be free again, as the next block takes the absence of a manifest as evidence.
    fs::remove_all(updater::localManifestV3Path(config, "human"));

    // A folder where the marker goes: nothing is written at all.
    fs::create_directories(updater::stateCommitPath(config, "human") / "blocker");
    EXPECT_FALSE(updater::commitInstalledState(config, "human", next, "{\"schema\":3}\n"));
    // The manifest path was cleared just above, so finding nothing here shows that the commit
    // stopped at the marker and never reached its second write.
    EXPECT_FALSE(fs::exists(updater::localManifestV3Path(config, "human")));
    EXPECT_EQ(readFile(updater::installedStatePath(config, "human")), oldText);
    fs::remove_all(updater::stateCommitPath(config, "human"));

    // This is above the 12 that the map holds for "stable". After the commit that channel answers
    // 15, while beta keeps its 3.
    next.releaseSequence = 15;
    ASSERT_TRUE(updater::commitInstalledState(config, "human", next, "{\"schema\":3}\n"));
    EXPECT_FALSE(fs::exists(updater::stateCommitPath(config, "human")));
    EXPECT_EQ(updater::readLocalManifestV3(config, "human"), std::optional<std::string>("{\"schema\":3}\n"));
    const auto s = updater::readInstalledState(config, "human");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->version, "2.4.0.7");
    EXPECT_EQ(s->channel, "stable");
    // fullRecord() asked for "test"; the commit drops the request along with the old record.
    EXPECT_EQ(s->requestedChannelId, "");
    EXPECT_EQ(s->maxReleaseSequenceFor("stable"), 15u);
    EXPECT_EQ(s->maxReleaseSequenceFor("beta"), 3u);
}

TEST(InstalledState, ACrashDuringACommitLeavesTheOldOrTheNewStateWhole)
{
    // The commit runs in a child process that dies right after one of its writes; whatever the
    // moment, installed.json is whole and names the new release only once its manifest is saved.
    const std::vector<std::string> steps = {"state.commit", "manifest.v3.json", "installed.json"};
    for (std::size_t crashAfter = 0; crashAfter < steps.size(); ++crashAfter) {
        testsupport::TempDir dir;
        ProductInstalledState old;
        old.present = true;
        old.version = "1.0";
        // The old state is committed too, not merely written, so each round starts with a manifest
        // and a record that belong together and with no marker present.
        ASSERT_TRUE(updater::commitInstalledState(dir.path(), "human", old, "old manifest"));
        const std::string oldText = readFile(updater::installedStatePath(dir.path(), "human"));

        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The observer is set in the child only, so it cannot cut short a commit in the
            // parent. _exit() ends the child without running destructors, which keeps its copy of
            // the TempDir from deleting the folder the parent is about to inspect.
            updater::setCommitStepObserver([&](const std::string& file) {
                if (file == steps[crashAfter])
                    ::_exit(42);
            });
            // If the observer never sees the expected name, the commit runs to its end and the
            // child exits with 0. The parent's check for 42 then fails instead of passing a round
            // in which nothing crashed.
            updater::commitInstalledState(dir.path(), "human", fullRecord(), "new manifest");
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 42) << steps[crashAfter];

        const auto state = updater::readInstalledState(dir.path(), "human");
        ASSERT_TRUE(state) << steps[crashAfter];
        const auto manifest = updater::readLocalManifestV3(dir.path(), "human");
        // Only a crash after the marker or after the manifest may leave the old version. The
        // manifest is not compared in this branch, because at index 1 it may already be the new
        // one while the record is still the old.
        if (state->version == "1.0") {
            EXPECT_EQ(readFile(updater::installedStatePath(dir.path(), "human")), oldText);
            EXPECT_LT(crashAfter, 2u);
        } else {
            EXPECT_EQ(state->version, "2.4.0.7");
            EXPECT_EQ(manifest, std::optional<std::string>("new manifest"));
        }
        EXPECT_TRUE(fs::exists(updater::stateCommitPath(dir.path(), "human"))) << "the marker tells of the crash";
        // Removal has to clear the marker of an interrupted commit too, or the product would still
        // look half committed after it is gone.
        EXPECT_TRUE(updater::removeInstalledState(dir.path(), "human"));
        EXPECT_FALSE(fs::exists(updater::stateCommitPath(dir.path(), "human")));
    }
}

TEST(InstalledState, ADownloadedManifestIsSavedByteForByteFromItsOpenFile)
{
    // Bytes of every value, over several read blocks; the file's name is gone before it is saved.
    std::string manifest;
    // 7919 is odd, so multiplying by it modulo 256 runs through all 256 byte values in every
    // stretch of 256 bytes. Zero bytes and line ends are therefore included, and a copy that
    // treats the data as text would differ. The odd length means the data cannot end on the
    // boundary of an even-sized read block.
    for (std::size_t i = 0; i < 200001; ++i)
        manifest += static_cast<char>((i * 7919) % 256);
    testsupport::TempDir dir;
    const fs::path config = dir.path() / "config";
    const fs::path download = dir.path() / "manifest.json";
    writeFile(download, manifest);
    const std::optional<updater::OpenDocument> document = updater::OpenDocument::open(download);
    ASSERT_TRUE(document);
    // On POSIX a removed file stays readable through a descriptor that is still open. From here on
    // the bytes can come only from the OpenDocument, not from a second look at the path.
    fs::remove(download);

    // The commit, twice from the same document.
    for (int round = 0; round < 2; ++round) {
        // The second round catches a save that starts at the current file position: after the
        // first round that position could be the end, and the manifest would come out empty.
        ASSERT_TRUE(updater::commitInstalledState(config, "human", fullRecord(), *document));
        EXPECT_EQ(readFile(updater::localManifestV3Path(config, "human")), manifest);
        EXPECT_FALSE(fs::exists(updater::stateCommitPath(config, "human")));
    }

    // Recorded for a release folder: once that folder is the product folder, the pending state
    // names the same bytes.
    ASSERT_TRUE(updater::writeLocalManifestV3(config, "human", std::string("manifest before")));
    const fs::path productDir = dir.path() / "Human";
    const fs::path next = dir.path() / "Human.next";
    fs::create_directories(productDir);
    fs::create_directories(next);
    ProductInstalledState state = fullRecord();
    state.version = "9.9.9.9";
    // Staging must leave the current state in force. Until the staged folder takes the product
    // folder's place, reads still return "manifest before".
    ASSERT_TRUE(updater::stagePendingRelease(config, "human", &state, *document, productDir, next));
    EXPECT_EQ(updater::readLocalManifestV3(config, "human"), std::optional<std::string>("manifest before"));
    // These two renames are the whole switch. No updater call lies between them and the reads
    // below, so the readers themselves have to notice that the staged folder is now the product
    // folder.
    fs::rename(productDir, dir.path() / "Human.old");
    fs::rename(next, productDir);
    EXPECT_EQ(updater::readLocalManifestV3(config, "human"), std::optional<std::string>(manifest));
    EXPECT_EQ(updater::readInstalledState(config, "human")->version, "9.9.9.9");
}

// The installed manifest is read only when it is a file no larger than any manifest the updater
// takes from a server: anything else counts as none, at once, whatever it holds.
TEST(InstalledState, TheInstalledManifestIsReadOnlyAsAFileOfAManifestsSize)
{
    // The limit is inclusive: exactly kMaxManifestV3Bytes is read, one byte more is not. Four
    // gigabytes is 4294967296, which a 32-bit size would cut to 0 and take for a small file. The
    // cast comes before the shift because the result does not fit an int.
    const struct {
        const char* name;
        std::uintmax_t size; // 0: a FIFO
        bool read;
    } cases[] = {
        {"FIFO", 0, false},
        {"the largest manifest", updater::kMaxManifestV3Bytes, true},
        {"one byte more", updater::kMaxManifestV3Bytes + 1, false},
        {"four gigabytes", std::uintmax_t(4) << 30, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir dir;
        const fs::path manifest = updater::localManifestV3Path(dir.path(), "human");
        fs::create_directories(manifest.parent_path());
        // Opening a FIFO for reading normally blocks until a writer appears, and none ever does
        // here. A reader that opens it that way hangs the test instead of failing it.
        if (c.size == 0) {
            ASSERT_EQ(::mkfifo(manifest.c_str(), 0644), 0);
        } else {
            // The text only brings the file into being; resize_file() fills the rest with zero
            // bytes. The result is not valid JSON, and the read still returns it at the right
            // size, since it does not parse the content.
            writeFile(manifest, "{");
            fs::resize_file(manifest, c.size); // takes no disk space
        }
        const std::optional<std::string> text = updater::readLocalManifestV3(dir.path(), "human");
        EXPECT_EQ(text.has_value(), c.read);
        if (text) {
            EXPECT_EQ(text->size(), c.size);
        }
    }
}

// The size is judged on the file that is read: a manifest swapped for a huge file between the two
// costs nothing more than one of a manifest's size. Read in a child whose peak memory is then
// taken; a huge file read whole would take a gigabyte.
TEST(InstalledState, TheInstalledManifestSwappedWhileReadCostsNoMoreThanAManifest)
{
    testsupport::TempDir dir;
    const fs::path manifest = updater::localManifestV3Path(dir.path(), "human");
    fs::create_directories(manifest.parent_path());
    const fs::path small = dir.path() / "small";
    const fs::path huge = dir.path() / "huge";
    writeFile(small, "{\"schema\":3}\n");
    writeFile(huge, "{");
    fs::resize_file(huge, std::uintmax_t(1) << 30); // takes no disk space
    writeFile(manifest, "{\"schema\":3}\n");

    // Three processes take part: the test itself, a child that reads, and the child's own child
    // that swaps the file. The reads get a process of their own because the peak memory of a
    // process never goes down, so earlier tests would blur a measurement taken here.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        const fs::path swap = dir.path() / "swap";
        const pid_t swapper = ::fork();
        if (swapper == 0) {
            for (;;) {
                // A hard link followed by a rename switches the name in one step, so the path
                // always leads to a whole file, small or huge, and no data is copied. The helper
                // name is unlinked first because link() fails when its target name exists.
                for (const fs::path* source : {&small, &huge}) {
                    ::unlink(swap.c_str());
                    if (::link(source->c_str(), swap.c_str()) == 0)
                        ::rename(swap.c_str(), manifest.c_str());
                }
            }
        }
        // What the reads add to the peak of this child: it starts with the test program's own pages.
        struct rusage before {};
        ::getrusage(RUSAGE_SELF, &before);
        int wrong = 0;
        // Reads for two seconds at most: enough for the swaps to fall between open and read.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        for (int i = 0; i < 20000 && std::chrono::steady_clock::now() < end; ++i) {
            const std::optional<std::string> text = updater::readLocalManifestV3(dir.path(), "human");
            // No text is a proper answer, as the huge file may hold the name at that moment. Any
            // text other than the small file's is a mixture or a cut piece of the huge one.
            if (text && *text != "{\"schema\":3}\n")
                ++wrong;
        }
        ::kill(swapper, SIGKILL);
        ::waitpid(swapper, nullptr, 0);
        struct rusage after {};
        ::getrusage(RUSAGE_SELF, &after);
        // ru_maxrss counts kilobytes on Linux, so the bound is 256 MB, far below the 1 GB one full
        // read of the huge file would add. The exit code carries the verdict: 1 for wrong text,
        // which takes precedence, 2 for too much memory, 0 for neither.
        const bool tooMuch = after.ru_maxrss - before.ru_maxrss >= 256L * 1024; // kilobytes
        ::_exit(wrong != 0 ? 1 : tooMuch ? 2 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // A child ended by a signal, for instance when memory runs out, has no exit code to interpret
    // and fails here.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 1) << "a read returned what the manifest never held";
    EXPECT_NE(WEXITSTATUS(status), 2) << "the reads took 256 MB or more";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(InstalledState, RemovalAndProductIdsThatCannotNameAFolder)
{
    testsupport::TempDir dir;
    const fs::path config = dir.path();
    ASSERT_TRUE(updater::commitInstalledState(config, "dog", fullRecord(), "m"));
    writeFile(updater::stateCommitPath(config, "dog"), "committing\n"); // left by an interrupted commit
    // A rollback folder is not part of the state. Removal deletes the record, the manifest and the
    // marker by name, so the product folder survives as long as it holds something else.
    fs::create_directories(config / "products" / "dog" / "rollback" / "files");
    ASSERT_TRUE(updater::removeInstalledState(config, "dog"));
    EXPECT_FALSE(fs::exists(updater::installedStatePath(config, "dog")));
    EXPECT_FALSE(fs::exists(updater::localManifestV3Path(config, "dog")));
    EXPECT_FALSE(fs::exists(updater::stateCommitPath(config, "dog")));
    EXPECT_TRUE(fs::is_directory(config / "products" / "dog" / "rollback"));

    ASSERT_TRUE(updater::writeInstalledVersion(config, "horse", "1", ""));
    ASSERT_TRUE(updater::removeInstalledState(config, "horse"));
    // With nothing else inside, as for "horse", the emptied product folder goes as well.
    EXPECT_FALSE(fs::exists(config / "products" / "horse"));

    // installed.json as a non-empty folder cannot be removed.
    fs::create_directories(updater::installedStatePath(config, "human") / "x");
    EXPECT_FALSE(updater::removeInstalledState(config, "human"));

    // These ids would give no folder name, climb out of products, or name a nested folder; "dog.."
    // is refused although it has no separator. The path helper answers with an empty path, and
    // reads and writes built on the same id fail.
    for (const std::string id : {"", "../escape", "a/b", "dog.."}) {
        EXPECT_TRUE(updater::installedStatePath(config, id).empty()) << id;
        EXPECT_FALSE(updater::writeInstalledVersion(config, id, "1", "")) << id;
        EXPECT_FALSE(updater::readInstalledState(config, id)) << id;
    }
    // products/../escape would resolve to this folder, so its absence shows that the refused write
    // left nothing outside products.
    EXPECT_FALSE(fs::exists(config / "escape"));
}

} // namespace
